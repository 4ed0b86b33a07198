// Packages handed from a second start of the program (a .vlm file opened in Explorer while the
// program runs) to the main window already open in the user's session, which installs them after
// their confirmations: a WM_COPYDATA message with the paths in UTF-8, each ended by a NUL.
#pragma once

#include "win32app/WinText.h"

#include <string>
#include <vector>

namespace win {

// Tells the message apart from other programs' WM_COPYDATA.
inline constexpr ULONG_PTR kHandOverTag = 0x314d4c56; // "VLM1"

// The paths as the message carries them, and back. Unpacking takes at most kMaxHandedPackages
// paths, skips empty ones, and drops a last path without its NUL (a message cut short).
inline constexpr std::size_t kMaxHandedPackages = 256;
std::string PackPaths(const std::vector<std::string>& paths);
std::vector<std::string> UnpackPaths(const void* data, std::size_t size);

// Marks the program's main window, so that a second start finds it; and unmarks it.
void MarkMainWindow(HWND window);
void UnmarkMainWindow(HWND window);
// Hands the packages (none: the window only comes to the front) to the main window open in this
// session; false when there is none or it did not take them.
bool HandOver(const std::vector<std::string>& packages);

} // namespace win
