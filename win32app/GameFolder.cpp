/*
 * Gets the game folder from a program file the user picks and stores it in the user's
 * configuration folder; choosing and storing are separate calls, so a folder can be used without
 * being kept.
 */
#include "win32app/GameFolder.h"

#include "common/Paths.h"
#include "config/GameLocator.h"
#include "platform/Environment.h"

std::optional<std::string> ChooseGameFolder(IUserInterface& view) {
    const auto program = view.ChooseFile(
        "Varlock (Varlock.exe)|Varlock.exe|Programs (*.exe)|*.exe|All Files (*.*)|*.*||",
        "Varlock.exe", "exe");
    if (!program)
        return std::nullopt;
    return FolderOfPath(*program);
}

// A failure is only shown, not returned, so the caller goes on with the chosen folder for this
// run.
void RememberChosenFolder(IUserInterface& view, const std::string& folder) {
    std::string reason;
    if (!RememberGameFolder(plat::UserConfigFolder(), folder, reason))
        view.ShowError("The game folder will be asked for again at the next start: it cannot be "
                       "remembered (" +
                       reason + ").");
}
