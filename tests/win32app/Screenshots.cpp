// Takes the documentation's screenshots of the Windows GUI under Wine (or Windows), on a display:
//
//   win32_screenshots.exe OUT_DIR GAME_FOLDER PACKAGE...
//
// The main window opens on the game folder and installs the packages one after the other; what
// each window has drawn is copied from its own drawing surface and saved as OUT_DIR/<name>.bmp: the
// confirmation of the last package (windows-confirm), the progress window of the first once its bar
// has moved (windows-progress; a package of many files gives it time), and the main window with the
// last package's mod selected (windows-main). scripts/windows-screenshots.sh runs it and turns the
// bitmaps into the PNG files of docs/.
#include "win32app/MainWnd.h"
#include "win32app/WinText.h"
#include "win32app/resource.h"

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Shots {
    std::string folder;
    std::size_t packages = 0;
    std::size_t confirmed = 0;
    bool progress = false;
    bool main = false;
};
Shots* g_shots = nullptr; // the timer's callback has no argument of its own

// Copies the window as it has drawn itself (its menu bar and client area; the frame is the
// window manager's) into a 24-bit bitmap file.
void Capture(HWND window, const std::string& name) {
    RECT box{};
    RECT client{};
    ::GetWindowRect(window, &box);
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    const int left = origin.x - box.left;
    int top = origin.y - box.top;
    MENUBARINFO menu{};
    menu.cbSize = sizeof menu;
    if (::GetMenu(window) && ::GetMenuBarInfo(window, OBJID_MENU, 0, &menu))
        top = menu.rcBar.top - box.top;
    const int width = client.right;
    const int height = origin.y - box.top - top + client.bottom;
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC screen = ::GetWindowDC(window);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const int stride = (width * 3 + 3) & ~3;
    std::string pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42; // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(std::filesystem::path(win::ToWide(g_shots->folder + "\\" + name + ".bmp")),
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}

BOOL CALLBACK OnWindow(HWND window, LPARAM /*unused*/) {
    if (!::IsWindowVisible(window))
        return TRUE;
    const std::string title = win::TextOf(window);
    if (title == "Modification Description") {
        if (++g_shots->confirmed == g_shots->packages)
            Capture(window, "windows-confirm");
        ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    } else if (title == "Progress" && !g_shots->progress &&
               ::SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0) >= 30) {
        g_shots->progress = true;
        Capture(window, "windows-progress");
    } else if (title.find(" - Varlock Tessel") != std::string::npos && !g_shots->main &&
               g_shots->confirmed == g_shots->packages && ::IsWindowEnabled(window)) {
        g_shots->main = true;
        Capture(window, "windows-main");
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

void CALLBACK OnTick(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
    ::EnumThreadWindows(::GetCurrentThreadId(), OnWindow, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fputs("usage: win32_screenshots OUT_DIR GAME_FOLDER PACKAGE...\n", stderr);
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    Shots shots;
    shots.folder = win::FromWide(argv[1]);
    g_shots = &shots;
    std::vector<std::string> packages;
    for (int i = 3; i < argc; ++i)
        packages.push_back(win::FromWide(argv[i]));
    shots.packages = packages.size();

    win::CMainWnd window;
    ConfigOptions options;
    options.gameFolder = win::FromWide(argv[2]);
    if (!window.Open(options))
        return 1;
    ::SetTimer(nullptr, 0, 200, OnTick);
    window.Run(std::move(packages));
    const bool all = shots.main && shots.progress && shots.confirmed == shots.packages;
    std::fprintf(stderr, "main %d, progress %d, confirmations %zu of %zu\n", shots.main,
                 shots.progress, shots.confirmed, shots.packages);
    return all ? 0 : 1;
}
