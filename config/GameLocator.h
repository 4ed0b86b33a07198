// The game locator: the folders that hold the game, found where players keep it (the folder named
// on the command line or in VARLOCK_GAME, the current folder, the folder the user chose before,
// Steam's libraries and Proton prefixes, Lutris, Heroic and Bottles prefixes, WINEPREFIX,
// ~/.wine; on Windows the default folder, Steam's libraries and the uninstall entries of the
// registry). It reads the launchers' own records and writes nothing; only the user's choice is
// kept, in a file of its own in the user's configuration folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Where a candidate was found.
enum class GameSource {
    CommandLine,   // --game-folder
    Environment,   // VARLOCK_GAME
    CurrentFolder, // the folder the program was started in
    Remembered,    // the user's earlier choice
    Steam,         // a library of Steam
    SteamFlatpak,  // a library of Steam installed with Flatpak
    Proton,        // a Proton prefix of a Steam library
    Lutris,
    Heroic,
    Bottles,
    WinePrefix, // WINEPREFIX
    Wine,       // ~/.wine
    Default,    // the default install folder (Windows)
    Registry,   // an uninstall entry of the Windows registry
    Chosen,     // picked by hand (the GUI's Browse)
};

struct CGameCandidate {
    std::string folder; // holds Varlock.exe
    GameSource source = GameSource::Chosen;
};

// One word for a source, as `locate` prints it ("steam", "lutris", ...).
std::string SourceWord(GameSource source);
// The source as a person reads it ("Steam (Flatpak)", "Proton prefix", ...).
std::string SourceLabel(GameSource source);

// What the locator looks at. FromSystem fills it from the process's surroundings; tests build
// their own, with a home folder of their making.
struct GameSearch {
    std::string home;
    std::string currentDirectory;
    std::optional<std::string> gameFolder;  // --game-folder
    std::optional<std::string> varlockGame; // VARLOCK_GAME
    std::optional<std::string> winePrefix;  // WINEPREFIX
    // Where the user's choice is kept (see RememberedGameFolder).
    std::string configFolder;
    // Windows: the default install folders, Steam's install folders as the registry names them,
    // and the folders the registry's uninstall entries name.
    std::vector<std::string> defaultFolders;
    std::vector<std::string> steamFolders;
    std::vector<std::string> registeredFolders;

    static GameSearch FromSystem(const std::optional<std::string>& gameFolder = std::nullopt);
};

// True when the folder holds Varlock.exe (its name in any letter case).
bool HoldsGame(const std::string& folder);

// Every folder that holds the game, each once (by identity, whatever path reached it), in this
// order: --game-folder, VARLOCK_GAME, the current folder, the remembered one, then Steam (native,
// then Flatpak; each library and its Proton prefixes), Lutris, Heroic, Bottles, WINEPREFIX,
// ~/.wine, and on Windows the default folders and the registry's entries. A --game-folder is a
// candidate whether it holds the game or not (the user named it).
std::vector<CGameCandidate> LocateGame(const GameSearch& search);

// The candidate to open without asking: the first one named by the user (--game-folder,
// VARLOCK_GAME), found where the program was started, or remembered; else the only one found.
// nullopt when the user has to choose among several, or there is none.
std::optional<CGameCandidate> SettledGame(const std::vector<CGameCandidate>& candidates);

// The user's choice, kept in `configFolder`/varlock-tessel/game-folder; nullopt when there is
// none or it cannot be read.
std::optional<std::string> RememberedGameFolder(const std::string& configFolder);
// Keeps the choice (written whole, atomically). False with a reason when it cannot be written.
bool RememberGameFolder(const std::string& configFolder, const std::string& folder,
                        std::string& reason);
