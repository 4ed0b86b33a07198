/*
 * Finds a marked top-level window, sends it a list of paths in one message and reports whether it
 * took them. The mark is a window property, set and removed by the window's owner, so the search
 * depends on neither title nor class. PackPaths and UnpackPaths are the two ends of the same byte
 * format and must change together.
 */
#include "win32app/HandOver.h"

#include <cstring>

namespace win {
namespace {

constexpr wchar_t kMainWindowMark[] = L"VarlockTessel.MainWindow";
// A window that does not answer within this time is taken as gone.
constexpr UINT kAnswerMilliseconds = 5000;

// Returning FALSE stops the enumeration at the first marked window; `found` is the address of the
// caller's HWND, which stays null if none is marked.
BOOL CALLBACK FindMarked(HWND window, LPARAM found) {
    if (!::GetPropW(window, kMainWindowMark))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

} // namespace

std::string PackPaths(const std::vector<std::string>& paths) {
    std::string packed;
    for (const std::string& path : paths) {
        packed += path;
        packed += '\0';
    }
    return packed;
}

std::vector<std::string> UnpackPaths(const void* data, std::size_t size) {
    std::vector<std::string> paths;
    const char* text = static_cast<const char*>(data);
    std::size_t at = 0;
    // The limit counts kept paths, not empty ones. The bytes "a\0\0b\0" (size 5) give "a" at 0, an
    // empty path at 2 that is skipped, and "b" at 3.
    while (text && at < size && paths.size() < kMaxHandedPackages) {
        // The search is bounded by the bytes left, so data without a final NUL is never read past
        // its end.
        const void* end = std::memchr(text + at, '\0', size - at);
        if (!end)
            break; // cut short
        const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - (text + at));
        if (length > 0)
            paths.emplace_back(text + at, length);
        at += length + 1;
    }
    return paths;
}

void MarkMainWindow(HWND window) {
    ::SetPropW(window, kMainWindowMark, reinterpret_cast<HANDLE>(1));
}

void UnmarkMainWindow(HWND window) {
    ::RemovePropW(window, kMainWindowMark);
}

bool HandOver(const std::vector<std::string>& packages) {
    HWND window = nullptr;
    ::EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&window));
    if (!window)
        return false;
    // The window may come to the front, which Windows allows only when the program in front
    // (this one) says so.
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    ::AllowSetForegroundWindow(process);
    std::string packed = PackPaths(packages);
    // The size includes each path's NUL: "a" and "bc" make 5 bytes. The buffer is only lent, and
    // must outlive the send below.
    COPYDATASTRUCT copy{kHandOverTag, static_cast<DWORD>(packed.size()), packed.data()};
    DWORD_PTR taken = 0;
    // Success needs both an answer in time and TRUE as that answer; a timeout or any other reply
    // gives false, and the caller can carry on by itself.
    return ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMilliseconds, &taken) &&
           taken == TRUE;
}

} // namespace win
