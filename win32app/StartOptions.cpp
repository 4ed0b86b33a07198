/*
 * Sorts command line arguments into a game folder, package paths and a help request in one pass
 * from left to right. The first error ends the pass and is returned with the options read so far,
 * so error has to be checked before the rest is used.
 */
#include "win32app/StartOptions.h"

StartOptions ParseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    static const std::string kGameFolder = "--game-folder";
    bool onlyPackages = false; // after "--"
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Tested before the package branch, because "/?" has no leading dash and would otherwise
        // be taken for a package.
        if (!onlyPackages && (argument == "--help" || argument == "-h" || argument == "/?")) {
            options.help = true;
        } else if (onlyPackages || argument.empty() || argument[0] != '-' || argument == "-") {
            options.packages.push_back(argument);
        } else if (argument == "--") {
            onlyPackages = true;
        } else if (argument == kGameFolder) {
            if (i + 1 == arguments.size()) {
                options.error = kGameFolder + " needs a folder.";
                return options;
            }
            // Takes the next argument whatever it looks like; the increment keeps the loop from
            // reading it again.
            options.gameFolder = arguments[++i];
        } else if (argument.rfind(kGameFolder + "=", 0) == 0) {
            // Skips the 13 characters of the name and the equals sign, so --game-folder=Games
            // gives Games.
            options.gameFolder = argument.substr(kGameFolder.size() + 1);
        } else {
            options.error = "Unknown option: " + argument;
            return options;
        }
        if (options.gameFolder && options.gameFolder->empty()) {
            options.error = kGameFolder + " needs a folder.";
            return options;
        }
    }
    return options;
}

std::string StartUsage() {
    return "Usage: varlock-tessel [--game-folder DIR] [PACKAGE...]\n\n"
           "Installs and uninstalls mods for Varlock.\n\n"
           "--game-folder DIR\tUse DIR as the game folder instead of looking for the game.\n"
           "PACKAGE\tMod packages to install once the window shows, one after the other, each "
           "after its confirmation.";
}
