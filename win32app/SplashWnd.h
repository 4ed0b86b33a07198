// The splash window: picture 155 in a thin border, top-most and owned by the main window, in
// the middle of the screen for two seconds while the program starts. It closes itself when its
// timer fires, or with its owner.
#pragma once

#include "win32app/Pictures.h"

namespace win {

class CSplashWnd {
public:
    static constexpr UINT kShowMilliseconds = 2000;

    CSplashWnd();
    ~CSplashWnd();
    CSplashWnd(const CSplashWnd&) = delete;
    CSplashWnd& operator=(const CSplashWnd&) = delete;

    // Creates and shows the window over `owner`; false when it cannot be made (the program goes
    // on without it).
    bool Create(HWND owner);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint(HWND window);

    UniqueBitmap m_picture;
    int m_width = 0;
    int m_height = 0;
    HWND m_window = nullptr;
};

} // namespace win
