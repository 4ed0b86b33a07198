// The game folder chosen by hand: the user picks the game's program, Varlock.exe, and its folder
// is kept for the next start.
#pragma once

#include "presenter/UserInterface.h"

#include <optional>
#include <string>

// Asks for Varlock.exe with the file-open dialog; its folder, or nullopt when the user cancels.
std::optional<std::string> ChooseGameFolder(IUserInterface& view);

// Keeps the folder for the next start; the user is told when it cannot be kept.
void RememberChosenFolder(IUserInterface& view, const std::string& folder);
