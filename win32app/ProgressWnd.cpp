/*
 * Reports a long operation in a modeless dialog and passes a Cancel click back through a shared
 * flag. The constructor creates the dialog, and Proc stores the object pointer that arrives with
 * WM_INITDIALOG so that later messages can reach the flag. The setters write straight into the
 * controls and do nothing when the dialog could not be created. The number and placement helpers
 * need no object; the splash window uses CentreWindow too.
 */
#include "win32app/ProgressWnd.h"

#include "win32app/resource.h"

#include <algorithm>
#include <commctrl.h>

namespace win {

std::string GroupedNumber(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an insertion leaves the positions still to come unchanged: 1234567
    // gets a comma at 4, then at 1, giving 1,234,567. Three digits or fewer stay as they are.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

RECT CentredRect(const RECT& over, SIZE size, const RECT& work) {
    LONG left = over.left + (over.right - over.left - size.cx) / 2;
    LONG top = over.top + (over.bottom - over.top - size.cy) / 2;
    // The left and top edges of the work area are applied last, so a window larger than the area
    // keeps its top left corner visible and overflows at the right or bottom. With a work area
    // from 0 to 1000 and a width of 300, a left of 900 becomes 700.
    left = std::max(work.left, std::min(left, work.right - size.cx));
    top = std::max(work.top, std::min(top, work.bottom - size.cy));
    return RECT{left, top, left + size.cx, top + size.cy};
}

void CentreWindow(HWND window) {
    HWND owner = ::GetWindow(window, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST),
                      &monitor);
    RECT over = monitor.rcWork;
    // A minimized window's rectangle lies off the screen, so such an owner is passed over and the
    // work area is used.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &over);
    RECT own{};
    ::GetWindowRect(window, &own);
    const RECT at =
        CentredRect(over, SIZE{own.right - own.left, own.bottom - own.top}, monitor.rcWork);
    ::SetWindowPos(window, nullptr, at.left, at.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CProgressWnd::CProgressWnd(HWND owner, std::shared_ptr<bool> cancelled, const std::string* busyText)
    : m_cancelled(std::move(cancelled)) {
    m_window = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                    owner, Proc, reinterpret_cast<LPARAM>(this));
    if (!m_window)
        return; // the work goes on without a window
    // Named for the tools that find windows by their titles; it shows no title bar.
    ::SetWindowTextW(m_window, L"Progress");
    HWND bar = ::GetDlgItem(m_window, IDC_PROGRESS_BAR);
    ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    if (busyText)
        ShowBusy(*busyText);
    CentreWindow(m_window);
    ::ShowWindow(m_window, SW_SHOWNOACTIVATE);
    ::UpdateWindow(m_window);
}

CProgressWnd::~CProgressWnd() {
    if (m_window)
        ::DestroyWindow(m_window);
}

void CProgressWnd::ShowBusy(const std::string& text) {
    for (const int id : {IDC_PROGRESS_ITEM, IDC_PROGRESS_COUNT, IDCANCEL})
        ::ShowWindow(::GetDlgItem(m_window, id), SW_HIDE);
    SetItemText(m_window, IDC_PROGRESS_TEXT, text, TextShape::Paragraph);
    // The text may take two or three lines, in the room of the file's line too.
    HWND label = ::GetDlgItem(m_window, IDC_PROGRESS_TEXT);
    // Both rectangles are mapped to client coordinates below, because SetWindowPos places a child
    // relative to its parent.
    RECT textBox{};
    RECT itemBox{};
    ::GetWindowRect(label, &textBox);
    ::GetWindowRect(::GetDlgItem(m_window, IDC_PROGRESS_ITEM), &itemBox);
    ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&textBox), 2);
    ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&itemBox), 2);
    // Raises the label by the height of the file's line, but not above the client area, and
    // stretches it to that line's bottom. A label at 30 to 45 with the file's line at 50 to 65
    // ends up at 15 to 65.
    const LONG top = std::max(0L, textBox.top - (itemBox.bottom - itemBox.top));
    ::SetWindowPos(label, nullptr, textBox.left, top, textBox.right - textBox.left,
                   itemBox.bottom - top, SWP_NOZORDER);
    // The marquee style has to be in place before PBM_SETMARQUEE can start the movement.
    HWND bar = ::GetDlgItem(m_window, IDC_PROGRESS_BAR);
    ::SetWindowLongPtrW(bar, GWL_STYLE, ::GetWindowLongPtrW(bar, GWL_STYLE) | PBS_MARQUEE);
    ::SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
}

void CProgressWnd::SetProgress(std::uint16_t position) {
    if (m_window)
        ::SendDlgItemMessageW(m_window, IDC_PROGRESS_BAR, PBM_SETPOS,
                              std::min<std::uint16_t>(position, 100), 0);
}

void CProgressWnd::SetCurrentItem(const std::string& item) {
    if (m_window)
        SetItemText(m_window, IDC_PROGRESS_ITEM, item);
}

void CProgressWnd::SetCount(std::uint64_t done, std::uint64_t total) {
    if (m_window)
        SetItemText(m_window, IDC_PROGRESS_COUNT,
                    GroupedNumber(done) + " of " + GroupedNumber(total) + " files");
}

INT_PTR CALLBACK CProgressWnd::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; a dialog gets messages such as WM_SETFONT
    // before that.
    auto* self = reinterpret_cast<CProgressWnd*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return FALSE; // the main window keeps the focus until Cancel is clicked
    case WM_COMMAND:
        // Cancel, or Escape: the operation stops at its next safe point; Cancel is grayed.
        if (LOWORD(wParam) == IDCANCEL && self && self->m_cancelled) {
            *self->m_cancelled = true;
            ::EnableWindow(::GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace win
