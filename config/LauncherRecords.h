// The few fields the game locator reads from the records of Linux game launchers: Lutris's game
// files (YAML) and Heroic's game settings (JSON). Each reader takes only what it needs and
// passes over everything else; text it cannot make sense of gives nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CLutrisGame {
    std::string exe;    // the program the game starts; may be relative to the game's folder
    std::string prefix; // the Wine prefix
};

// The `exe` and `prefix` of the `game:` section of a Lutris game file.
CLutrisGame ReadLutrisGame(std::string_view text);

// Every `winePrefix` text value of a Heroic game settings file, in its order.
std::vector<std::string> ReadHeroicWinePrefixes(std::string_view text);
