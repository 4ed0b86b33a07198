// The progress window (template 136): a caption-less window with "Swapping ...", the file being
// handled, a bar from 0 to 100, the count of files done and Cancel, which asks the operation to
// stop and undo what it did. As a busy window (recovery at start, which cannot be cancelled) it
// shows a line of text and a moving bar only. Modeless; it closes when the object goes.
#pragma once

#include "presenter/UserInterface.h"
#include "win32app/WinText.h"

#include <memory>

namespace win {

class CProgressWnd final : public IProgressWindow {
public:
    // Opens the window over `owner` (centred over it when it is on screen, else on the screen).
    // `cancelled` is set once the user clicks Cancel. With `busyText`, a busy window.
    CProgressWnd(HWND owner, std::shared_ptr<bool> cancelled,
                 const std::string* busyText = nullptr);
    ~CProgressWnd() override;
    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    HWND Window() const { return m_window; }

    void SetProgress(std::uint16_t position) override;
    // The file, shortened in its middle to fit.
    void SetCurrentItem(const std::string& item) override;
    // "1,234 of 5,000 files".
    void SetCount(std::uint64_t done, std::uint64_t total) override;

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void ShowBusy(const std::string& text);

    HWND m_window = nullptr;
    std::shared_ptr<bool> m_cancelled;
};

// A count with a comma between each three digits: "1,234,567".
std::string GroupedNumber(std::uint64_t number);

// A rectangle of `size` centred over `over` and kept inside `work` (a monitor's work area).
RECT CentredRect(const RECT& over, SIZE size, const RECT& work);
// Moves a window to the middle of its owner when the owner is on screen and not minimized, else
// to the middle of the work area of the monitor nearest to it.
void CentreWindow(HWND window);

} // namespace win
