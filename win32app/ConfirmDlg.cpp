/*
 * Asks the user about one install in a modal dialog and returns the answer as a bool.
 * ConfirmInstall keeps the state on its stack and passes its address to the dialog procedure,
 * which stores it with the window before filling the controls. Filling sets the texts and the
 * banner first, then shows either the plan with its question or the refusal alone. A refusal
 * cannot turn into a yes: it is tested both when OK arrives and when the result is read.
 */
#include "win32app/ConfirmDlg.h"

#include "mods/Mod.h"
#include "win32app/Pictures.h"
#include "win32app/resource.h"

#include <commctrl.h>

namespace win {
namespace {

// Groups this large start folded, so that the other groups stay in view.
constexpr std::size_t kFoldedGroupSize = 50;

// The references are borrowed from ConfirmInstall's caller, which is enough because the modal call
// returns only once the dialog has closed.
struct Confirmation {
    CMod& mod;
    const CInstallPreview& preview;
    UniqueBitmap banner; // shown in the dialog while it lives
};

// Appends after the existing siblings, so the tree keeps the order of the calls. The control
// copies the text, which is why callers may pass a temporary; the const_cast only satisfies the
// structure's type, as an insert does not write to it.
HTREEITEM AddTreeItem(HWND tree, HTREEITEM parent, const std::wstring& text) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void ShowPlan(HWND dialog, const CInstallPreview& preview) {
    SetItemText(dialog, IDC_CONFIRM_FOLDER, "Game folder: " + preview.gameFolder);
    // OK and Cancel are hidden too, so the default button and the focus must both move to Close;
    // otherwise the keyboard would still aim at a hidden button.
    if (preview.Refused()) {
        for (const int id :
             {IDC_CONFIRM_SUMMARY, IDC_CONFIRM_PLAN, IDC_CONFIRM_QUESTION, IDOK, IDCANCEL})
            ::ShowWindow(::GetDlgItem(dialog, id), SW_HIDE);
        SetItemText(dialog, IDC_CONFIRM_REFUSAL, preview.refusal, TextShape::Paragraph);
        ::ShowWindow(::GetDlgItem(dialog, IDC_CONFIRM_REFUSAL), SW_SHOW);
        HWND close = ::GetDlgItem(dialog, IDC_CONFIRM_CLOSE);
        ::ShowWindow(close, SW_SHOW);
        ::SendMessageW(dialog, DM_SETDEFID, IDC_CONFIRM_CLOSE, 0);
        ::SetFocus(close);
        return;
    }
    SetItemText(dialog, IDC_CONFIRM_SUMMARY, preview.Summary());
    SetItemText(dialog, IDC_CONFIRM_QUESTION, preview.Question());
    HWND tree = ::GetDlgItem(dialog, IDC_CONFIRM_PLAN);
    for (const CInstallPreview::Group& group : preview.groups) {
        // The count stands in the title so that a folded group still tells its size, for example
        // "(120)" after the group's title.
        const std::string title = group.Title() + " (" + std::to_string(group.paths.size()) + ")";
        HTREEITEM top = AddTreeItem(tree, TVI_ROOT, Shown(title));
        for (const std::string& path : group.paths)
            AddTreeItem(tree, top, Shown(path));
        // Expanding comes after the paths are added, since an item without children has nothing to
        // expand. A group of 49 opens, one of 50 stays folded.
        if (group.paths.size() < kFoldedGroupSize)
            TreeView_Expand(tree, top, TVE_EXPAND);
    }
    ::EnableWindow(tree, !preview.groups.empty());
    ::SetFocus(::GetDlgItem(dialog, IDOK));
}

void OnInitDialog(HWND dialog, Confirmation& confirmation) {
    SetItemText(dialog, IDC_CONFIRM_NAME, confirmation.mod.m_strName);
    SetItemText(dialog, IDC_CONFIRM_DESCRIPTION, confirmation.mod.m_strDescription,
                TextShape::Paragraph);
    HBanner banner;
    // This takes the banner out of the mod, so the mod passed to ConfirmInstall is changed even
    // when the user cancels.
    confirmation.mod.TakeBanner(banner);
    // Without a banner of its own (or one that cannot be drawn), the program's shows.
    UniqueBitmap picture = banner ? DecodeBanner(*banner) : nullptr;
    if (!picture)
        picture = LoadBitmapResource(IDB_BANNER);
    ShowPicture(::GetDlgItem(dialog, IDC_BANNER), std::move(picture), confirmation.banner);
    ShowPlan(dialog, confirmation.preview);
}

INT_PTR CALLBACK ConfirmProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT, because the pointer
    // is stored only there.
    auto* confirmation = reinterpret_cast<Confirmation*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Runs after the pointer is stored, as filling the controls can itself send messages to
        // this procedure.
        OnInitDialog(dialog, *reinterpret_cast<Confirmation*>(lParam));
        return FALSE; // the focus is set
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // Enter on a refusal closes it: there is nothing to say yes to.
            ::EndDialog(dialog, confirmation->preview.Refused() ? IDCANCEL : IDOK);
            return TRUE;
        case IDCANCEL:
        case IDC_CONFIRM_CLOSE:
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    // The child controls still exist during WM_DESTROY, so the banner's control can still be
    // reached here, before ConfirmInstall's Confirmation goes away.
    case WM_DESTROY:
        if (confirmation)
            ShowPicture(::GetDlgItem(dialog, IDC_BANNER), nullptr, confirmation->banner);
        break;
    }
    return FALSE;
}

} // namespace

bool ConfirmInstall(HWND owner, CMod& mod, const CInstallPreview& preview) {
    Confirmation confirmation{mod, preview, nullptr};
    const INT_PTR result =
        ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CONFIRM), owner,
                          ConfirmProc, reinterpret_cast<LPARAM>(&confirmation));
    // A dialog that could not be created returns 0 or -1, which also counts as a no.
    return result == IDOK && !preview.Refused();
}

} // namespace win
