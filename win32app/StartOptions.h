// The Windows program's command line:
//
//   varlock-tessel [--game-folder DIR] [PACKAGE...]
//
// Packages named there (as the shell passes a double-clicked .vlm file) are installed once the
// main window shows, one after the other, each after its confirmation.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StartOptions {
    std::optional<std::string> gameFolder;
    std::vector<std::string> packages; // as given; made absolute by the caller
    bool help = false;
    std::string error; // why the command line cannot be used; empty when it can
};

// The options of the arguments that follow the program's name.
StartOptions ParseStartOptions(const std::vector<std::string>& arguments);

// The text of --help, and of a command line that cannot be used (after its error).
std::string StartUsage();
