/*
 * Runs the main dialog and serves as the presenter's view: commands go into m_state, and ShowState
 * then copies the result into the controls. Chosen, dropped, handed-over and start-up packages all
 * join m_pending, which InstallPending works through one at a time. PumpMessages can dispatch
 * window messages in the middle of a command, so m_installing and the window's disabled state keep
 * a second install from starting inside the first. Open can come before Run, while m_window is
 * still null; message boxes then have no owner and ShowState does nothing.
 */
#include "win32app/MainWnd.h"

#include "platform/Files.h"
#include "win32app/ConfirmDlg.h"
#include "win32app/GameFolder.h"
#include "win32app/HandOver.h"
#include "win32app/ProgressWnd.h"
#include "win32app/ReportDlg.h"
#include "win32app/Reports.h"
#include "win32app/resource.h"

#include <commdlg.h>
#include <shellapi.h>

namespace win {
namespace {

// Packages named at start are offered once the splash window has gone, so that it does not
// cover their confirmation.
constexpr UINT_PTR kStartTimer = 10;
// Another program may change the game folder: the window looks again now and then while it is
// active, and when it is activated.
constexpr UINT_PTR kRefreshTimer = 11;
constexpr UINT kRefreshMilliseconds = 2000;
// Packages handed over while another dialog of the program is open wait until it has gone.
constexpr UINT_PTR kPendingTimer = 12;
constexpr UINT kPendingMilliseconds = 300;

// The icon is loaded without LR_SHARED, so the caller owns it and must destroy it, as the
// destructor does for both sizes.
HICON LoadProgramIcon(int metricX, int metricY) {
    return static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                     ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

// TRUE on WM_INITDIALOG lets the system give the focus to the first control. A modal dialog must
// be ended with EndDialog, not DestroyWindow, or its message loop would not return properly.
INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if ((message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) ||
        message == WM_CLOSE) {
        ::EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

} // namespace

CMainWnd::CMainWnd() : m_state(*this) {}

CMainWnd::~CMainWnd() {
    m_splash.reset();
    if (m_icon)
        ::DestroyIcon(m_icon);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool CMainWnd::Open(const ConfigOptions& options) {
    return m_state.Open(options) == CLocalConfig::State::Ready;
}

// The packages are stored before the dialog exists because OnInitDialog checks m_pending to decide
// whether to start the timer for them. DialogBoxParamW returns once the dialog has ended, and
// clearing m_window then stops later calls from using a dead handle.
void CMainWnd::Run(std::vector<std::string> packages) {
    m_pending = std::move(packages);
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc,
                      reinterpret_cast<LPARAM>(this));
    m_window = nullptr;
}

// The object's pointer arrives with WM_INITDIALOG and is kept in the dialog's DWLP_USER slot.
// Messages sent before that, such as WM_SETFONT, find no pointer there and get the default
// handling. m_window is set before OnMessage runs, since OnInitDialog already needs it.
INT_PTR CALLBACK CMainWnd::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<CMainWnd*>(lParam)->m_window = dialog;
    }
    auto* self = reinterpret_cast<CMainWnd*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CMainWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return FALSE; // the focus went to the list
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case WM_APP_INSTALLPENDING:
        InstallPending();
        return TRUE;
    case WM_COPYDATA:
        if (const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            copy && copy->dwData == kHandOverTag) {
            // The copied data is valid only while this message is handled, so the paths are
            // unpacked now and the installs come later. A dialog procedure's return value only
            // says that the message was handled; the sender's answer goes through DWLP_MSGRESULT.
            OnHandedPackages(UnpackPaths(copy->lpData, copy->cbData));
            ::SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        UnmarkMainWindow(m_window);
        return FALSE;
    case WM_APP_SHOWSPLASH:
        m_splash = std::make_unique<CSplashWnd>();
        if (!m_splash->Create(m_window))
            m_splash.reset(); // the program goes on without it
        return TRUE;
    case WM_TIMER:
        // A timer repeats until it is killed, and these two should fire once. InstallPending sets
        // the pending timer again if the window is still disabled.
        if (wParam == kStartTimer || wParam == kPendingTimer) {
            ::KillTimer(m_window, wParam);
            InstallPending();
        } else if (wParam == kRefreshTimer && !m_installing && ::IsWindowEnabled(m_window) &&
                   ::GetActiveWindow() == m_window && m_state.Refresh()) {
            ShowState();
        }
        return TRUE;
    case WM_ACTIVATE:
        // Coming back to the window checks the registry at once instead of waiting for the next
        // refresh tick. During an install this is skipped, so that the list is not refilled
        // underneath it.
        if (LOWORD(wParam) != WA_INACTIVE && !m_installing && m_state.Refresh())
            ShowState();
        return FALSE;
    case WM_CLOSE:
        ::EndDialog(m_window, 0);
        return TRUE;
    }
    return FALSE;
}

void CMainWnd::OnInitDialog() {
    m_icon = LoadProgramIcon(SM_CXICON, SM_CYICON);
    m_smallIcon = LoadProgramIcon(SM_CXSMICON, SM_CYSMICON);
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    ::DragAcceptFiles(m_window, TRUE);
    MarkMainWindow(m_window);

    // The splash is made once the window is on screen, so that it stays in front of it.
    ::PostMessageW(m_window, WM_APP_SHOWSPLASH, 0, 0);

    // The first drawing also covers the state left by Open, which ran before there were any
    // controls to fill.
    ShowState();
    ::SetFocus(::GetDlgItem(m_window, IDC_INSTALLED));
    if (!m_pending.empty())
        ::SetTimer(m_window, kStartTimer, CSplashWnd::kShowMilliseconds, nullptr);
    ::SetTimer(m_window, kRefreshTimer, kRefreshMilliseconds, nullptr);
}

void CMainWnd::OnCommand(int id, int notification) {
    switch (id) {
    case IDC_INSTALLED:
        if (notification == LBN_SELCHANGE) {
            // The list box reports LB_ERR when no row is selected; that becomes -1, the state's
            // own value for no selection.
            const auto row = ::SendDlgItemMessageW(m_window, IDC_INSTALLED, LB_GETCURSEL, 0, 0);
            m_state.Select(row == LB_ERR ? -1 : static_cast<int>(row));
            ShowState();
        }
        return;
    case ID_FILE_INSTALL:
        OnInstall();
        return;
    case ID_FILE_UNINSTALL:
        OnUninstall();
        return;
    case ID_FILE_GAMEFOLDER:
        OnChangeGameFolder();
        return;
    case ID_FILE_EXIT:
        ::EndDialog(m_window, 0);
        return;
    case ID_HELP_ABOUT:
        OnAbout();
        return;
    case ID_VIEW_DETAILS:
    case ID_VIEW_CONFLICTS:
    case ID_VIEW_VERIFY:
    case ID_VIEW_VERIFYALL:
        OnReport(id);
        return;
    default:
        // Enter and Escape (IDOK, IDCANCEL), which would end a dialog, do nothing here: the main
        // window has no default button and asks nothing. Exit and the close button end it.
        return;
    }
}

void CMainWnd::OnInstall() {
    const std::optional<std::string> path = ChooseFile(kPackageFilter, {}, {});
    if (!path)
        return;
    // The chosen file joins the end of the queue, so packages already waiting are installed before
    // it.
    m_pending.push_back(*path);
    InstallPending();
}

// Two checks guard the queue. A call that arrives while an install is pumping messages returns at
// once, because the outer loop reads m_pending again after each package and so picks up new
// arrivals. A disabled window means that a modal dialog or another command is running, so the
// queue is left untouched and tried again after 300 milliseconds.
void CMainWnd::InstallPending() {
    if (m_installing)
        return; // the install under way goes on with them
    if (!::IsWindowEnabled(m_window)) {
        // Not over a dialog that is open: tried again once it has gone.
        ::SetTimer(m_window, kPendingTimer, kPendingMilliseconds, nullptr);
        return;
    }
    m_installing = true;
    while (!m_pending.empty() && m_window) {
        // The path is copied and removed before the install starts. Install can pump messages, and
        // a drop handled then may append to m_pending and move its elements, which would leave a
        // reference to the front dangling.
        const std::string path = m_pending.front();
        m_pending.erase(m_pending.begin());
        (void)m_state.Install(path);    // the state shows the outcome; the user was told
        ::EnableWindow(m_window, TRUE); // the confirmation disabled the window for the install
        ShowState();
    }
    m_installing = false;
}

// The window is disabled for the whole uninstall, so that messages pumped meanwhile cannot start
// another command from it. It is enabled again whether or not the mod was removed.
void CMainWnd::OnUninstall() {
    if (!m_state.CanUninstall())
        return;
    ::EnableWindow(m_window, FALSE);
    (void)m_state.UninstallSelected(); // the state shows the outcome; the user was told
    ::EnableWindow(m_window, TRUE);
    ShowState();
}

void CMainWnd::OnChangeGameFolder() {
    const std::optional<std::string> folder = ChooseGameFolder(*this);
    // Picking the folder that is already open changes nothing, so the list and selection survive.
    // Another folder is remembered only once it has opened as Ready, while the window is redrawn
    // either way, since a failed attempt may have emptied the list.
    if (!folder || plat::SameFile(*folder, m_state.GameFolder()))
        return; // the folder open stays open as it is
    ConfigOptions options;
    options.gameFolder = *folder;
    if (m_state.Open(options) == CLocalConfig::State::Ready)
        RememberChosenFolder(*this, *folder);
    ShowState();
}

void CMainWnd::OnHandedPackages(const std::vector<std::string>& packages) {
    if (::IsIconic(m_window))
        ::ShowWindow(m_window, SW_RESTORE);
    ::SetForegroundWindow(m_window);
    // Appending keeps the order of arrival: with A waiting and B and C handed over, the installs
    // run A, B, C.
    m_pending.insert(m_pending.end(), packages.begin(), packages.end());
    // The sender waits for the answer; the installs start once it has it.
    ::PostMessageW(m_window, WM_APP_INSTALLPENDING, 0, 0);
}

void CMainWnd::OnDropFiles(HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The first call gives the length without the terminating null, the second the number of
        // characters copied, also without it. A path of 8 characters gets a buffer of 9 and is
        // then cut back to 8, so no null ends up inside the string.
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // Folders are left out.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            m_pending.push_back(FromWide(path));
    }
    ::DragFinish(drop);
    // The command runs modal dialogs; it starts once the drop itself has finished.
    ::PostMessageW(m_window, WM_APP_INSTALLPENDING, 0, 0);
}

void CMainWnd::OnReport(int command) {
    if (command == ID_VIEW_DETAILS) {
        if (const auto details = m_state.Details())
            ShowReport(m_window, DetailsReport(*details));
    } else if (command == ID_VIEW_CONFLICTS) {
        if (const auto conflicts = m_state.Conflicts())
            ShowReport(m_window, ConflictsReport(*conflicts));
    } else {
        const bool all = command == ID_VIEW_VERIFYALL;
        const int row = m_state.Selected();
        // The name is only for the report's heading and stays empty when all mods are verified.
        // With no row selected, Verify(false) returns nullopt and no report opens.
        const std::string mod =
            all || row < 0 ? std::string() : m_state.Entries()[static_cast<std::size_t>(row)];
        if (const auto lines = m_state.Verify(all))
            ShowReport(m_window, VerifyReport(mod, *lines));
    }
}

void CMainWnd::OnAbout() {
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_window,
                      AboutProc, 0);
}

void CMainWnd::ShowState() {
    if (!m_window)
        return;
    SetText(m_window, m_state.Title());
    const std::string folder = m_state.GameFolder();
    SetItemText(m_window, IDC_GAMEFOLDER, folder.empty() ? folder : "Game folder: " + folder);
    ShowList();
    SetItemText(m_window, IDC_DESCRIPTION, m_state.Description(), TextShape::Paragraph);
    ShowBanner();
    HMENU menu = ::GetMenu(m_window);
    // These three commands need a selected mod and are greyed together. Conflicts and verify of
    // all mods work without one, so they are left alone.
    const UINT selected = m_state.CanUninstall() ? MF_ENABLED : MF_GRAYED;
    for (const UINT command : {ID_FILE_UNINSTALL, ID_VIEW_DETAILS, ID_VIEW_VERIFY})
        ::EnableMenuItem(menu, command, MF_BYCOMMAND | selected);
    ::DrawMenuBar(m_window);
}

void CMainWnd::ShowList() {
    HWND list = ::GetDlgItem(m_window, IDC_INSTALLED);
    // The revision starts at 0 on both sides, so m_listShown is what forces the first fill. Later
    // calls refill only when the revision has moved, and otherwise just set the selection;
    // LB_SETCURSEL sends no LBN_SELCHANGE, so this does not lead back into OnCommand.
    if (!m_listShown || m_shownRevision != m_state.ListRevision()) {
        m_listShown = true;
        m_shownRevision = m_state.ListRevision();
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
        // The list's order, which is the registry's: inserted at the end, never sorted.
        for (const std::string& name : m_state.Entries()) {
            const std::wstring shown = Shown(name);
            ::SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(shown.c_str()));
        }
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(list, nullptr, TRUE);
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(m_state.Selected()), 0);
}

void CMainWnd::ShowBanner() {
    UniqueBitmap picture;
    switch (m_state.Banner()) {
    case CMainState::BannerShown::Program:
        picture = LoadBitmapResource(IDB_BANNER);
        break;
    case CMainState::BannerShown::Mod:
        // Select sets Mod only when a banner was taken, so the pointer is not null here. If its
        // bytes cannot be decoded, the picture is null and the box is emptied, as for None.
        picture = DecodeBanner(*m_state.ModBanner());
        break;
    case CMainState::BannerShown::None:
        break;
    }
    ShowPicture(::GetDlgItem(m_window, IDC_BANNER), std::move(picture), m_banner);
}

HWND CMainWnd::MessageOwner(const std::string& caption) const {
    return caption.empty() && m_window && ::IsWindowVisible(m_window) ? m_window : nullptr;
}

void CMainWnd::ShowError(const std::string& text, const std::string& caption) {
    ::MessageBoxW(MessageOwner(caption), Shown(text, TextShape::Paragraph).c_str(),
                  ToWide(caption.empty() ? kApplicationName : caption).c_str(),
                  MB_OK | MB_ICONWARNING);
}

bool CMainWnd::AskYesNo(const std::string& text, const std::string& caption) {
    return ::MessageBoxW(MessageOwner(caption), Shown(text, TextShape::Paragraph).c_str(),
                         ToWide(caption.empty() ? kApplicationName : caption).c_str(),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// A yes returns with the window still disabled, and InstallPending enables it after Install,
// whatever the outcome. A no leaves it as it was.
bool CMainWnd::ConfirmInstall(CMod& mod, const CInstallPreview& preview) {
    if (!win::ConfirmInstall(MessageOwner({}), mod, preview))
        return false;
    // From the user's yes to the end of the install, the window takes no commands.
    if (m_window)
        ::EnableWindow(m_window, FALSE);
    return true;
}

std::optional<std::string> CMainWnd::ChooseFile(const std::string& filter,
                                                const std::string& initialName,
                                                const std::string& defaultExtension) {
    // The dialog structure holds bare pointers into these strings, so they must live until
    // GetOpenFileNameW returns.
    const std::wstring filterText = DialogFilter(filter);
    const std::wstring extension = ToWide(defaultExtension);
    // Room for a long path.
    std::wstring file = ToWide(initialName);
    file.resize(32768, L'\0');
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = m_window && ::IsWindowVisible(m_window) ? m_window : nullptr;
    open.lpstrFilter = filterText.c_str();
    open.nFilterIndex = 1;
    open.lpstrFile = file.data();
    open.nMaxFile = static_cast<DWORD>(file.size());
    open.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!::GetOpenFileNameW(&open))
        return std::nullopt;
    // The buffer keeps its full 32768 characters after the call, so it is cut at the first null to
    // leave just the path.
    file.resize(file.find(L'\0'));
    return FromWide(file);
}

std::unique_ptr<IProgressWindow> CMainWnd::OpenProgress() {
    // A fresh flag for each progress window keeps an earlier Cancel from stopping the next
    // operation. The window shares it, and StopRequested reads it.
    m_cancelled = std::make_shared<bool>(false);
    auto progress = std::make_unique<CProgressWnd>(m_window, m_cancelled);
    m_progress = progress->Window();
    return progress;
}

std::unique_ptr<IProgressWindow> CMainWnd::OpenBusy(const std::string& text) {
    return std::make_unique<CProgressWnd>(m_window, nullptr, &text);
}

// Handles what is already queued and returns without waiting, so the work under way can call it
// often. WM_QUIT is posted again because removing it here would hide it from the outer loop.
void CMainWnd::PumpMessages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam)); // for the loop that ends
            return;
        }
        // The progress window's keys: Escape and Space on Cancel.
        if (m_progress && ::IsWindow(m_progress) && ::IsDialogMessageW(m_progress, &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

} // namespace win
