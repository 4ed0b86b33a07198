// The main window (template 102, menu 129): the banner, the list of installed mods, the selected
// mod's description, the game folder and the commands Install, Uninstall, Change game folder,
// Exit and About, and in the View menu the reports on the installed mods (a mod's details, the
// conflicts, verify). It is the view of the program's one presenter (through CMainState, which it
// draws after each command). Packages dropped on it, named on the command line or handed over by
// a second start are installed one after the other, each after its confirmation.
#pragma once

#include "presenter/UserInterface.h"
#include "win32app/MainState.h"
#include "win32app/Pictures.h"
#include "win32app/SplashWnd.h"

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace win {

class CMainWnd final : public IUserInterface {
public:
    // The file filter of the Install command's file dialog.
    static constexpr const char* kPackageFilter =
        "Varlock Mod Files (*.vlm)|*.vlm|Zip Files (*.zip)|*.zip|All Files (*.*)|*.*||";

    CMainWnd();
    ~CMainWnd() override;
    CMainWnd(const CMainWnd&) = delete;
    CMainWnd& operator=(const CMainWnd&) = delete;

    // Opens the game folder (its recovery may speak before the window exists); true when it
    // opened.
    bool Open(const ConfigOptions& options);
    // Shows the window modally until it is closed; `packages` are installed once it is on screen.
    void Run(std::vector<std::string> packages);

    // The view port.
    void ShowError(const std::string& text, const std::string& caption = {}) override;
    bool AskYesNo(const std::string& text, const std::string& caption = {}) override;
    bool ConfirmInstall(CMod& mod, const CInstallPreview& preview) override;
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initialName,
                                          const std::string& defaultExtension) override;
    std::unique_ptr<IProgressWindow> OpenProgress() override;
    std::unique_ptr<IProgressWindow> OpenBusy(const std::string& text) override;
    void PumpMessages() override;
    bool StopRequested() override { return m_cancelled && *m_cancelled; }
    std::string StopReason() override { return "Cancelled."; }

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id, int notification);
    void OnInstall();
    void OnUninstall();
    // Works on the folder of a Varlock.exe the user picks from now on; a folder that cannot be
    // opened leaves the window on the old one.
    void OnChangeGameFolder();
    void OnDropFiles(HDROP drop);
    // Packages handed over by a second start: the window comes to the front and installs them,
    // as if dropped on it.
    void OnHandedPackages(const std::vector<std::string>& packages);
    // Installs the packages waiting (dropped or named at start), one after the other.
    void InstallPending();
    void OnReport(int command);
    void OnAbout();
    // Draws the state: the list (when its entries changed), selection, description, banner,
    // menu and title.
    void ShowState();
    void ShowList();
    void ShowBanner();
    // Owner of a message box: the main window once it is on screen; start-up messages (which
    // come with their own caption) have none.
    HWND MessageOwner(const std::string& caption) const;

    CMainState m_state;
    HWND m_window = nullptr;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    UniqueBitmap m_banner; // the picture the banner control shows
    std::uint64_t m_shownRevision = 0;
    bool m_listShown = false;
    std::vector<std::string> m_pending;
    bool m_installing = false;
    std::shared_ptr<bool> m_cancelled; // Cancel of the progress window open
    HWND m_progress = nullptr;         // the progress window open, for its keys
    std::unique_ptr<CSplashWnd> m_splash;
};

} // namespace win
