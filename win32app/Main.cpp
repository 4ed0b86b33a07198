// Varlock Tessel for Windows: installs and uninstalls mods for the game Varlock.
//
//   varlock-tessel [--game-folder DIR] [PACKAGE...]
//
// Packages named on the command line (as the shell passes a double-clicked .vlm file) are
// installed once the main window shows, one after the other, each after its confirmation. When
// the program's window is open already (and no folder is named), they go to that window instead.
#include "config/GameLocator.h"
#include "platform/Environment.h"
#include "win32app/GameFolder.h"
#include "win32app/HandOver.h"
#include "win32app/MainWnd.h"
#include "win32app/StartOptions.h"
#include "win32app/WinText.h"

#include <commctrl.h>

namespace {

// The game folder to open: the one named, else the one the locator settles on, else the first it
// finds, else the folder of a Varlock.exe the user picks (kept for the next start). nullopt when
// the user cancels.
std::optional<std::string> StartFolder(const StartOptions& start, IUserInterface& view) {
    if (start.gameFolder)
        return win::AbsolutePath(*start.gameFolder);
    const GameSearch search = GameSearch::FromSystem();
    const std::vector<CGameCandidate> candidates = LocateGame(search);
    if (const auto settled = SettledGame(candidates))
        return settled->folder;
    if (!candidates.empty())
        return candidates.front().folder;
    const std::optional<std::string> folder = ChooseGameFolder(view);
    if (folder)
        RememberChosenFolder(view, *folder);
    return folder;
}

} // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    plat::SettleTimeZone();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS |
                                                       ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);

    std::vector<std::string> arguments = win::SplitCommandLine(::GetCommandLineW());
    if (!arguments.empty())
        arguments.erase(arguments.begin()); // the program's name
    StartOptions start = ParseStartOptions(arguments);
    if (start.help || !start.error.empty()) {
        const std::string text =
            start.error.empty() ? StartUsage() : start.error + "\n\n" + StartUsage();
        ::MessageBoxW(nullptr, win::ToWide(text).c_str(),
                      win::ToWide(win::kApplicationName).c_str(),
                      start.error.empty() ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONWARNING);
        return start.error.empty() ? 0 : 2;
    }
    // Made absolute now: the paths are relative to the folder the program was started in.
    for (std::string& package : start.packages)
        package = win::AbsolutePath(package);

    // Started for no folder in particular (as Explorer starts it for a .vlm file), the program
    // hands its packages to the window already open, which installs them, and ends.
    if (!start.gameFolder && win::HandOver(start.packages))
        return 0;

    win::CMainWnd window;
    ConfigOptions options;
    options.gameFolder = StartFolder(start, window);
    if (!options.gameFolder)
        return 0; // cancelled: nothing is written anywhere
    if (!window.Open(options))
        return 1; // the user was told why
    window.Run(std::move(start.packages));
    return 0;
}
