/*
 * Shows a bitmap in a small top-most popup that destroys itself when a timer fires. Create passes
 * the object to the window, and Proc keeps that pointer in the window's user data to reach the
 * picture and m_window. WM_NCDESTROY clears m_window, so the destructor does not destroy a window
 * that has already gone. The object must outlive its window, so the destructor destroys one that
 * is still open.
 */
#include "win32app/SplashWnd.h"

#include "win32app/ProgressWnd.h"
#include "win32app/resource.h"

namespace win {
namespace {

constexpr wchar_t kClassName[] = L"VarlockTesselSplash";
constexpr UINT_PTR kTimerId = 1;

} // namespace

CSplashWnd::CSplashWnd() : m_picture(LoadBitmapResource(IDB_SPLASH)) {
    BITMAP info{};
    if (m_picture && ::GetObjectW(m_picture.get(), sizeof info, &info) == sizeof info) {
        m_width = info.bmWidth;
        m_height = info.bmHeight;
    }
}

CSplashWnd::~CSplashWnd() {
    if (m_window && ::IsWindow(m_window))
        ::DestroyWindow(m_window);
}

bool CSplashWnd::Create(HWND owner) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // A second registration fails; the class from the first one serves.
    (void)::RegisterClassExW(&windowClass);
    // WS_BORDER takes one pixel on each side, so the 2 extra pixels give a client area the size of
    // the picture: a width of 400 needs 402.
    m_window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"",
                                 WS_POPUP | WS_BORDER, 0, 0, m_width + 2, m_height + 2, owner,
                                 nullptr, windowClass.hInstance, this);
    if (!m_window)
        return false;
    CentreWindow(m_window);
    ::SetTimer(m_window, kTimerId, kShowMilliseconds, nullptr);
    ::ShowWindow(m_window, SW_SHOWNOACTIVATE);
    ::UpdateWindow(m_window);
    return true;
}

void CSplashWnd::OnPaint(HWND window) {
    PAINTSTRUCT paint{};
    HDC target = ::BeginPaint(window, &paint);
    HDC memory = ::CreateCompatibleDC(target);
    // The previous object goes back in before the DC is deleted, so that the picture is no longer
    // selected and can be drawn again or freed.
    HGDIOBJ previous = ::SelectObject(memory, m_picture.get());
    ::BitBlt(target, 0, 0, m_width, m_height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::EndPaint(window, &paint);
}

LRESULT CALLBACK CSplashWnd::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CSplashWnd*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        // The default handling must still run: it returns TRUE, without which the creation would
        // stop.
        break;
    case WM_PAINT:
        if (self && self->m_picture) {
            self->OnPaint(window);
            return 0;
        }
        // Without a picture, DefWindowProcW validates the area; left invalid, it would bring
        // WM_PAINT again and again.
        break;
    case WM_TIMER:
        ::KillTimer(window, kTimerId);
        ::DestroyWindow(window);
        return 0;
    case WM_NCDESTROY:
        if (self)
            self->m_window = nullptr;
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace win
