/*
 * Finds the folders that hold the game by walking launcher records, Wine prefixes and known
 * places. GameSearch::FromSystem gathers the starting points; LocateGame goes through them in a
 * fixed order and offers folders to one CCandidates, which drops those already listed and, but for
 * the command line's, those without the game. The order matters twice: the first source to reach a
 * folder is the one recorded, and SettledGame uses that source to decide whether the user must
 * choose. RememberGameFolder writes the file that RememberedGameFolder reads back for a later
 * search.
 */
#include "config/GameLocator.h"

#include "common/Paths.h"
#include "config/KeyValues.h"
#include "config/LauncherRecords.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

// Serves both as the file that marks a game folder and as the key for looking up uninstall
// entries.
constexpr const char* kGameExe = "Varlock.exe";
// The game's install folder below a Wine prefix's drive C: (or below Program Files on Windows).
constexpr const char* kVendorFolder = "Halvard Games";
constexpr const char* kGameFolder = "Varlock";
// The user's choice, below the user's configuration folder.
constexpr const char* kSettingsFolder = "varlock-tessel";
constexpr const char* kRememberedFile = "game-folder";

// A path below `base` written with '/', its existing parts found without regard to case.
std::string Below(const std::string& base, const std::string& relative) {
    return plat::ResolveCase(base, NativePath(relative));
}

// The subfolders of a folder (links to folders included), in name order.
std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> found;
    // A link's entry does not tell what it leads to, so IsFolder is asked about the joined path; a
    // link to a file is left out.
    for (const auto& entry : plat::FindFiles(folder, "*"))
        if (entry.isFolder || (entry.isLink && plat::IsFolder(Joined(folder, entry.name))))
            found.push_back(Joined(folder, entry.name));
    return found;
}

// The files of a folder whose names end in `suffix` (any letter case), in name order.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    for (const auto& entry : plat::FindFiles(folder, "*" + suffix))
        if (!entry.isFolder)
            found.push_back(Joined(folder, entry.name));
    return found;
}

// Collects candidates, each folder once whatever path reached it.
class CCandidates {
public:
    // With mustHoldGame false only the check for the game is skipped; an empty folder and a
    // repeated one are still dropped.
    void Add(const std::string& folder, GameSource source, bool mustHoldGame = true) {
        if (folder.empty() || (mustHoldGame && !HoldsGame(folder)))
            return;
        // Equal text settles the simple case; SameFile catches one folder reached by two paths,
        // such as through a link. The earlier entry stays with its source, so callers must offer
        // the preferred sources first.
        for (const auto& known : m_list)
            if (known.folder == folder || plat::SameFile(known.folder, folder))
                return;
        m_list.push_back({folder, source});
    }

    // The game in its default place inside a Wine prefix (its drive_c folder's parent).
    void AddPrefix(const std::string& prefix, GameSource source) {
        // Both places are tried in each prefix, and Add drops the one without the game. For the
        // prefix "/home/u/.wine" the first is "/home/u/.wine/drive_c/Program Files/Halvard
        // Games/Varlock".
        for (const char* programs : {"Program Files", "Program Files (x86)"})
            Add(Below(prefix,
                      std::string("drive_c/") + programs + "/" + kVendorFolder + "/" + kGameFolder),
                source);
    }

    // Moves the list out, so this is the last call on a collector.
    std::vector<CGameCandidate> Take() { return std::move(m_list); }

private:
    std::vector<CGameCandidate> m_list;
};

// The folders Steam keeps games in: the install itself and every library its records list.
std::vector<std::string> SteamLibraries(const std::string& steam) {
    // The install comes first and needs no record, so it is searched even when neither file can be
    // read. Libraries named in both records appear twice here; CCandidates drops the repeated game
    // folders.
    std::vector<std::string> libraries{steam};
    for (const char* record : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
        const auto text = plat::ReadFile(Below(steam, record));
        if (!text)
            continue;
        // A damaged record lists nothing; the install's own library is still searched.
        if (const auto entries = ParseKeyValues(*text))
            for (auto& library : SteamLibraryFolders(*entries))
                libraries.push_back(NativePath(std::move(library)));
    }
    return libraries;
}

void AddSteam(CCandidates& found, const std::string& steam, GameSource source) {
    if (!plat::IsFolder(steam))
        return;
    for (const auto& library : SteamLibraries(steam)) {
        // Each game folder is tested for the executable instead of being picked by name, so the
        // folder may be called anything.
        for (const auto& game : Subfolders(Below(library, "steamapps/common")))
            found.Add(game, source);
        // The prefixes of all apps are probed, since nothing here tells which one belongs to the
        // game. They count as Proton whichever Steam source was passed in.
        for (const auto& app : Subfolders(Below(library, "steamapps/compatdata")))
            found.AddPrefix(Below(app, "pfx"), GameSource::Proton);
    }
}

// One record can lead to the game in two ways: through the folder of its exe and through the
// default places inside its prefix. Either field may be empty, and the other is still used.
void AddLutris(CCandidates& found, const std::string& home) {
    for (const char* records : {".config/lutris/games", ".local/share/lutris/games"}) {
        for (const auto& file : FilesEndingIn(Below(home, records), ".yml")) {
            const auto text = plat::ReadFile(file);
            if (!text)
                continue;
            const CLutrisGame game = ReadLutrisGame(*text);
            if (!game.exe.empty()) {
                // An exe given relative to the game is taken as relative to its prefix.
                const std::string exe = NativePath(game.exe);
                // Both separators and a drive such as "C:" count as absolute, so a Windows path is
                // not joined to the prefix.
                const bool absolute = !exe.empty() && (exe.front() == '/' || exe.front() == '\\' ||
                                                       (exe.size() > 1 && exe[1] == ':'));
                // With the prefix "/home/u/pfx", the exe "drive_c/Games/Varlock.exe" leads to the
                // folder "/home/u/pfx/drive_c/Games/". A relative exe without a prefix has no
                // starting point and gives an empty path, which is skipped.
                const std::string path = absolute              ? exe
                                         : game.prefix.empty() ? std::string()
                                                               : Joined(game.prefix, exe);
                // Only the exe's folder is used: Add looks there for the game's own executable, so
                // a record that starts another program in the same folder still leads to the game,
                // and records of other games drop out.
                if (!path.empty())
                    found.Add(FolderOfPath(path), GameSource::Lutris);
            }
            if (!game.prefix.empty())
                found.AddPrefix(NativePath(game.prefix), GameSource::Lutris);
        }
    }
}

void AddHeroic(CCandidates& found, const std::string& home) {
    for (const char* records : {".config/heroic/GamesConfig",
                                ".var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig"}) {
        for (const auto& file : FilesEndingIn(Below(home, records), ".json")) {
            const auto text = plat::ReadFile(file);
            if (!text)
                continue;
            for (const auto& prefix : ReadHeroicWinePrefixes(*text)) {
                found.AddPrefix(prefix, GameSource::Heroic);
                found.AddPrefix(Below(prefix, "pfx"), GameSource::Heroic); // a Proton prefix
            }
        }
    }
    // Heroic's default places: games in ~/Games/Heroic, their prefixes in its Prefixes folder.
    const std::string games = Below(home, "Games/Heroic");
    // This loop also offers the Prefixes folder itself, which Add drops unless it holds the game.
    for (const auto& game : Subfolders(games))
        found.Add(game, GameSource::Heroic);
    for (const auto& prefix : Subfolders(Below(games, "Prefixes"))) {
        found.AddPrefix(prefix, GameSource::Heroic);
        found.AddPrefix(Below(prefix, "pfx"), GameSource::Heroic);
    }
}

void AddBottles(CCandidates& found, const std::string& home) {
    for (const char* bottles :
         {".local/share/bottles/bottles", ".var/app/com.usebottles.bottles/data/bottles/bottles"})
        for (const auto& bottle : Subfolders(Below(home, bottles)))
            found.AddPrefix(bottle, GameSource::Bottles);
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can report a source
// added without a word. Chosen leaves the switch and takes the final return.
std::string SourceWord(GameSource source) {
    switch (source) {
    case GameSource::CommandLine:
        return "option";
    case GameSource::Environment:
        return "environment";
    case GameSource::CurrentFolder:
        return "current";
    case GameSource::Remembered:
        return "remembered";
    case GameSource::Steam:
        return "steam";
    case GameSource::SteamFlatpak:
        return "steam-flatpak";
    case GameSource::Proton:
        return "proton";
    case GameSource::Lutris:
        return "lutris";
    case GameSource::Heroic:
        return "heroic";
    case GameSource::Bottles:
        return "bottles";
    case GameSource::WinePrefix:
        return "wineprefix";
    case GameSource::Wine:
        return "wine";
    case GameSource::Default:
        return "default";
    case GameSource::Registry:
        return "registry";
    case GameSource::Chosen:
        break;
    }
    return "chosen";
}

std::string SourceLabel(GameSource source) {
    switch (source) {
    case GameSource::CommandLine:
        return "Named with --game-folder";
    case GameSource::Environment:
        return "Named in VARLOCK_GAME";
    case GameSource::CurrentFolder:
        return "Current folder";
    case GameSource::Remembered:
        return "Chosen before";
    case GameSource::Steam:
        return "Steam";
    case GameSource::SteamFlatpak:
        return "Steam (Flatpak)";
    case GameSource::Proton:
        return "Steam (Proton prefix)";
    case GameSource::Lutris:
        return "Lutris";
    case GameSource::Heroic:
        return "Heroic";
    case GameSource::Bottles:
        return "Bottles";
    case GameSource::WinePrefix:
        return "Wine (WINEPREFIX)";
    case GameSource::Wine:
        return "Wine (~/.wine)";
    case GameSource::Default:
        return "Default install folder";
    case GameSource::Registry:
        return "Windows uninstall entry";
    case GameSource::Chosen:
        break;
    }
    return "Chosen";
}

// Takes the environment and system folders once, so LocateGame works from this snapshot. Nothing
// is checked for the game yet; that is left to CCandidates::Add.
GameSearch GameSearch::FromSystem(const std::optional<std::string>& gameFolder) {
    GameSearch search;
    search.home = plat::HomeFolder();
    search.currentDirectory = plat::CurrentDirectory();
    search.gameFolder = gameFolder;
    search.varlockGame = plat::EnvironmentValue("VARLOCK_GAME");
    search.winePrefix = plat::EnvironmentValue("WINEPREFIX");
    search.configFolder = plat::UserConfigFolder();
    // "C:\Program Files" becomes "C:\Program Files\Halvard Games\Varlock".
    for (const auto& programs : plat::ProgramFilesFolders())
        search.defaultFolders.push_back(Joined(Joined(programs, kVendorFolder), kGameFolder));
    search.steamFolders = plat::SteamInstallFolders();
    search.registeredFolders = plat::UninstallEntryFolders(kGameExe);
    return search;
}

bool HoldsGame(const std::string& folder) {
    // ResolveName supplies the name as the folder spells it, so "varlock.exe" is found on a
    // case-sensitive file system too. IsFile keeps a folder of that name from counting.
    return plat::IsFile(Joined(folder, plat::ResolveName(folder, kGameExe)));
}

// The calls below are in order of preference, and moving one changes which source a shared folder
// is recorded with. The search does not stop at the first hit, because SettledGame needs to know
// whether there are several.
std::vector<CGameCandidate> LocateGame(const GameSearch& search) {
    CCandidates found;
    if (search.gameFolder)
        found.Add(*search.gameFolder, GameSource::CommandLine, /*mustHoldGame=*/false);
    // Unlike --game-folder, this one must hold the game; otherwise it is dropped without a message
    // and the search goes on.
    if (search.varlockGame)
        found.Add(*search.varlockGame, GameSource::Environment);
    found.Add(search.currentDirectory, GameSource::CurrentFolder);
    // The remembered folder is tested again, so a choice the game has since moved away from drops
    // out.
    if (auto remembered = RememberedGameFolder(search.configFolder))
        found.Add(*remembered, GameSource::Remembered);
    // Without a home folder the places below it are skipped, while the other sources are still
    // searched.
    if (!search.home.empty()) {
        for (const char* steam : {".steam/steam", ".local/share/Steam"})
            AddSteam(found, Below(search.home, steam), GameSource::Steam);
        for (const char* steam : {".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                  ".var/app/com.valvesoftware.Steam/data/Steam"})
            AddSteam(found, Below(search.home, steam), GameSource::SteamFlatpak);
    }
    // These may name an install already searched below the home folder; the games found again are
    // dropped as repeats.
    for (const auto& steam : search.steamFolders)
        AddSteam(found, steam, GameSource::Steam);
    if (!search.home.empty()) {
        AddLutris(found, search.home);
        AddHeroic(found, search.home);
        AddBottles(found, search.home);
    }
    if (search.winePrefix)
        found.AddPrefix(*search.winePrefix, GameSource::WinePrefix);
    if (!search.home.empty())
        found.AddPrefix(Below(search.home, ".wine"), GameSource::Wine);
    for (const auto& folder : search.defaultFolders)
        found.Add(folder, GameSource::Default);
    for (const auto& folder : search.registeredFolders)
        found.Add(folder, GameSource::Registry);
    return found.Take();
}

// With the current folder and two Steam copies in the list, the current folder is returned; with
// the two Steam copies alone there is no answer. A folder that is both remembered and in a Steam
// library carries Remembered, as LocateGame offers that source first, and so settles the choice.
std::optional<CGameCandidate> SettledGame(const std::vector<CGameCandidate>& candidates) {
    for (const auto& candidate : candidates)
        switch (candidate.source) {
        case GameSource::CommandLine:
        case GameSource::Environment:
        case GameSource::CurrentFolder:
        case GameSource::Remembered:
            return candidate;
        default:
            break;
        }
    // A single find from a launcher or default place is unambiguous, so its source does not
    // matter.
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

std::optional<std::string> RememberedGameFolder(const std::string& configFolder) {
    if (configFolder.empty())
        return std::nullopt;
    const auto text =
        plat::ReadFile(Joined(Joined(configFolder, kSettingsFolder), kRememberedFile));
    if (!text)
        return std::nullopt;
    // Only the first line counts. Without a line feed, find gives npos and substr takes the whole
    // text.
    std::string folder = text->substr(0, text->find('\n'));
    // Drops the rest of a CRLF line end, so "/games/V\r\n" gives "/games/V" and not a folder name
    // ending in a carriage return.
    if (!folder.empty() && folder.back() == '\r')
        folder.pop_back();
    if (folder.empty())
        return std::nullopt;
    return folder;
}

bool RememberGameFolder(const std::string& configFolder, const std::string& folder,
                        std::string& reason) {
    // A line feed inside the name cannot be kept, because reading stops at the first one: "/a\nb"
    // would come back as "/a".
    if (configFolder.empty() || folder.empty() || folder.find('\n') != std::string::npos) {
        reason = "no place to keep it";
        return false;
    }
    const std::string settings = Joined(configFolder, kSettingsFolder);
    // The configuration folder itself may not exist yet in a new account.
    for (const auto& step : {configFolder, settings}) {
        // The outer folder is made before the one inside it.
        const plat::FsResult made = plat::CreateFolder(step);
        // A result other than Ok is accepted when the folder is there anyway, as it is when an
        // earlier choice was saved.
        if (made != plat::FsResult::Ok && !plat::IsFolder(step)) {
            reason = "cannot make the folder " + step;
            return false;
        }
    }
    // The added line feed ends the line that RememberedGameFolder cuts at; a failed write puts its
    // explanation into `reason`.
    return plat::WriteFileAtomically(Joined(settings, kRememberedFile), folder + "\n", &reason);
}
