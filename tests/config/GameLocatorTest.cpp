// The game locator over home folders made by the tests: the launchers' records are read, each
// folder that holds the game comes once, in a stable order, and nothing is written but the
// remembered choice.
#include "config/GameLocator.h"
#include "config/KeyValues.h"
#include "config/LauncherRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace vt_test;

namespace {

// ---- Valve's KeyValues
// ---------------------------------------------------------------------------

TEST(KeyValues, ReadsBothFormsOfTheLibraryList) {
    // A text, the library folders it must give and whether the parser must refuse it.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> libraries;
        // Rows that leave this out expect a text that parses.
        bool damaged = false;
    };
    // In the current form a library is a numbered block with a "path" in it; in the older form the
    // numbered key holds the path itself. Other keys beside them, such as "TimeNextStatsReport",
    // must not be taken for libraries, nor the numbers inside "apps".
    const Case cases[] = {
        {"current form",
         "\xEF\xBB\xBF\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/p/.local/share/"
         "Steam\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}"
         "\n\t}"
         "\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/SteamLibrary\"\n\t}\n}\n",
         {"/home/p/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"older form, other case, comments and extra keys",
         "// written by Steam\n\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n"
         "\t\"contentstatsid\"\t\"-1\"\n\t\"1\"\t\t\"D:\\\\Games\\\\Steam Library\"\n}\n",
         {"D:\\Games\\Steam Library"}},
        {"bare tokens, escapes and a condition",
         "libraryfolders { 0 { path \"/a \\\"b\\\"\" [$LINUX] } }",
         {"/a \"b\""}},
        {"other records list nothing", "\"config\" { \"path\" \"/x\" }", {}},
        {"empty", "", {}},
        {"unclosed block", "\"libraryfolders\" { \"0\" { \"path\" \"/x\" }", {}, true},
        {"unclosed quote", "\"libraryfolders\" { \"0\" \"/x }", {}, true},
        {"key without a value", "\"libraryfolders\" { \"0\" }", {}, true},
        {"stray closing brace", "}", {}, true},
        {"nested too deep", std::string(200, '{'), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = ParseKeyValues(c.text);
        // Damage is told by a result without entries. The empty text is not damaged: it parses and
        // simply lists nothing. The ASSERT also keeps the code below from going on with a wrong
        // parse.
        ASSERT_EQ(!entries, c.damaged);
        if (entries) {
            // The outer key decides: "config" holds a "path" too but gives no library, while
            // "LibraryFolders" counts in spite of its letter case.
            EXPECT_EQ(SteamLibraryFolders(*entries), c.libraries);
        }
    }
}

TEST(LauncherRecords, ReadOnlyTheFieldsTheLocatorNeeds) {
    // The doubled quote inside a single-quoted YAML text stands for one quote. The second prefix
    // belongs to the system block and must not replace "/g", which comes from the game block.
    const CLutrisGame lutris =
        ReadLutrisGame("game:\n  args: ''\n  exe: '/g/drive_c/It''s/Varlock.exe'"
                       "\n  prefix: \"/g\" \nsystem:\n  prefix: /other\n");
    EXPECT_EQ(lutris.exe, "/g/drive_c/It's/Varlock.exe");
    EXPECT_EQ(lutris.prefix, "/g");
    // A prefix at the top level is outside the game block and is not taken.
    EXPECT_EQ(ReadLutrisGame("name: x\nprefix: /top\n").prefix, "");

    EXPECT_EQ(ReadHeroicWinePrefixes("{\"Varlock\": {\"winePrefix\" : \"/h/Pr\\u00e9fixes/V\","
                                     "\"other\": \"winePrefix\"}, \"b\": {\"winePrefix\": \"\"}}"),
              (std::vector<std::string>{"/h/Pr\xC3\xA9"
                                        "fixes/V"}));
    // A string that never closes gives no prefix instead of the part read so far.
    EXPECT_TRUE(ReadHeroicWinePrefixes("{\"winePrefix\": \"/unclosed").empty());
}

// ---- The locator -------------------------------------------------------------------------------

#ifndef _WIN32
constexpr const char* kInPrefix = "drive_c/Program Files/Halvard Games/Varlock";

// A home folder of launchers' records, and the places games lie in.
struct FakeHome {
    // Must stay the first member: the two paths below are built from it as the members are
    // initialised in order.
    TempDir root;
    std::string home = root / "home";
    // The current directory of a search. No row puts a game here, so the current folder gives
    // nothing unless a row names another one.
    std::string elsewhere = root / "elsewhere";

    FakeHome() {
        MakeDirs(home);
        MakeDirs(elsewhere);
    }

    // A game at `folder`; `exe` is the executable's spelling.
    static std::string Game(const std::string& folder, const std::string& exe = "Varlock.exe") {
        // An empty file is enough, since the game is known by the file's name. The rows do not
        // make the folder first, so WriteFile has to create it.
        WriteFile(folder + "/" + exe, "");
        // Handed back so that a row can use the call directly as the folder it expects.
        return folder;
    }

    // Writes the current form of the list, with the position as the key: two libraries get the
    // keys "0" and "1". The paths go in without escaping, so they must hold no quote or backslash.
    static std::string Vdf(const std::vector<std::string>& libraries) {
        std::string text = "\"libraryfolders\"\n{\n";
        for (std::size_t i = 0; i < libraries.size(); ++i)
            text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i] +
                    "\"\n\t}\n";
        return text + "}\n";
    }

    GameSearch Search() const {
        // Only the three folders are set. The option, the environment's game folder and the wine
        // prefix stay at their defaults until a row fills them in.
        GameSearch search;
        search.home = home;
        search.currentDirectory = elsewhere;
        search.configFolder = home + "/.config";
        return search;
    }
};

using Found = std::vector<std::pair<std::string, std::string>>; // source word, folder

Found Located(const GameSearch& search) {
    Found found;
    // The order of the candidates is kept, so comparing two Found lists checks the ranking as well
    // as the folders.
    for (const auto& c : LocateGame(search))
        found.emplace_back(SourceWord(c.source), c.folder);
    return found;
}

TEST(GameLocator, FindsTheGameWherePlayersKeepIt) {
    // A row prepares the disk and may also change the search; it returns the candidates in the
    // order in which they must come.
    struct Case {
        const char* name;
        // Makes the home folder's records and games; gives what the locator must find.
        std::function<Found(FakeHome&, GameSearch&)> make;
    };
    const Case cases[] = {
        {"nothing anywhere", [](FakeHome&, GameSearch&) { return Found{}; }},
        {"native Steam with two libraries, one on a missing disk",
         [](FakeHome& t, GameSearch&) {
             const std::string steam = t.home + "/.local/share/Steam";
             const std::string second = t.root / "disk2/SteamLibrary";
             // The third library is listed but never created, as with a disk that is not plugged
             // in; it must be passed over without spoiling the others.
             WriteFile(steam + "/steamapps/libraryfolders.vdf",
                       FakeHome::Vdf({steam, second, t.root / "unplugged/SteamLibrary"}));
             // A library folder with some other game in it gives no candidate.
             MakeDirs(steam + "/steamapps/common/Other Game");
             // The executable is spelled in capitals on a file system that may tell case apart, so
             // the name has to be compared without case.
             const std::string game =
                 FakeHome::Game(second + "/steamapps/common/Varlock", "VARLOCK.EXE");
             return Found{{"steam", game}};
         }},
        {"~/.steam/steam is a link to the same Steam: found once",
         [](FakeHome& t, GameSearch&) {
             // The game is made below the real folder, but the expected path runs through the
             // link: ~/.steam/steam is the spelling that is kept, and the other one is recognised
             // as the same folder.
             const std::string steam = t.home + "/.local/share/Steam";
             FakeHome::Game(steam + "/steamapps/common/Varlock");
             MakeDirs(t.home + "/.steam");
             EXPECT_EQ(::symlink(steam.c_str(), (t.home + "/.steam/steam").c_str()), 0);
             return Found{{"steam", t.home + "/.steam/steam/steamapps/common/Varlock"}};
         }},
        {"damaged libraryfolders.vdf: Steam's own library is still searched",
         [](FakeHome& t, GameSearch&) {
             const std::string steam = t.home + "/.local/share/Steam";
             // The record breaks off inside a block, so it cannot be parsed. The library next to
             // the record has to be found without its help.
             WriteFile(steam + "/steamapps/libraryfolders.vdf", "\"libraryfolders\" { \"0\" {");
             return Found{{"steam", FakeHome::Game(steam + "/steamapps/common/Varlock")}};
         }},
        {"Flatpak Steam and a Proton prefix",
         [](FakeHome& t, GameSearch&) {
             const std::string steam =
                 t.home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
             const std::string game = FakeHome::Game(steam + "/steamapps/common/Varlock");
             // The prefix spells "program files" in small letters, so folder names on the way to
             // the game are matched without case too.
             const std::string proton = FakeHome::Game(
                 steam + "/steamapps/compatdata/4242/pfx/drive_c/program files/Halvard "
                         "Games/Varlock");
             return Found{{"steam-flatpak", game}, {"proton", proton}};
         }},
        {"Lutris: the exe and the prefix",
         [](FakeHome& t, GameSearch&) {
             // One record leads to two games: the exe names a portable copy, the prefix holds an
             // installed one.
             const std::string prefix = t.root / "Games/varlock";
             const std::string inPrefix = FakeHome::Game(prefix + "/" + kInPrefix);
             const std::string portable = FakeHome::Game(t.root / "Portable Varlock");
             WriteFile(t.home + "/.config/lutris/games/varlock-1.yml",
                       "game:\n  exe: " + portable + "/Varlock.exe\n  prefix: " + prefix +
                           "\nname: Varlock\n");
             // The folder taken from the exe keeps its last separator, hence the added "/"; the
             // one found through the prefix has none.
             return Found{{"lutris", portable + "/"}, {"lutris", inPrefix}};
         }},
        {"Heroic: a wine prefix from its settings and its games folder",
         [](FakeHome& t, GameSearch&) {
             const std::string prefix = t.root / "Heroic Prefixes/Varlock";
             // The settings name the outer folder, but the game lies below "pfx" inside it, so
             // that level has to be tried as well.
             const std::string inPrefix = FakeHome::Game(prefix + "/pfx/" + kInPrefix);
             WriteFile(t.home + "/.config/heroic/GamesConfig/abc123.json",
                       "{\"abc123\": {\"winePrefix\": \"" + prefix + "\"}}");
             // This copy is named in no record; it is found because Heroic's usual games folder is
             // searched too.
             const std::string installed = FakeHome::Game(t.home + "/Games/Heroic/Varlock");
             return Found{{"heroic", inPrefix}, {"heroic", installed}};
         }},
        {"Bottles",
         [](FakeHome& t, GameSearch&) {
             return Found{
                 {"bottles",
                  FakeHome::Game(t.home + "/.local/share/bottles/bottles/Games/" + kInPrefix)}};
         }},
        {"WINEPREFIX and ~/.wine",
         [](FakeHome& t, GameSearch& search) {
             // Set in the search itself and not in the process environment, so the rows cannot
             // disturb one another.
             search.winePrefix = t.root / "prefix";
             const std::string own = FakeHome::Game(*search.winePrefix + "/" + kInPrefix);
             const std::string wine = FakeHome::Game(t.home + "/.wine/" + kInPrefix);
             return Found{{"wineprefix", own}, {"wine", wine}};
         }},
        {"several, and those the user named or chose first",
         [](FakeHome& t, GameSearch& search) {
             // The games are made in the reverse of the expected order, so the result cannot come
             // out right just by following the order in which they were created.
             const std::string wine = FakeHome::Game(t.home + "/.wine/" + kInPrefix);
             const std::string steam =
                 FakeHome::Game(t.home + "/.steam/steam/steamapps/common/Varlock");
             const std::string remembered = FakeHome::Game(t.root / "remembered");
             std::string reason;
             // The choice is written below the home folder here, before the loop takes its picture
             // of that folder, so it does not count as something the search wrote.
             EXPECT_TRUE(RememberGameFolder(search.configFolder, remembered, reason)) << reason;
             search.currentDirectory = FakeHome::Game(t.root / "current");
             search.varlockGame = FakeHome::Game(t.root / "from environment");
             // The folder is never created and is still expected first: what the option names is
             // taken at its word.
             search.gameFolder = t.root / "named"; // need not hold the game
             return Found{{"option", t.root / "named"},
                          {"environment", *search.varlockGame},
                          {"current", t.root / "current"},
                          {"remembered", remembered},
                          {"steam", steam},
                          {"wine", wine}};
         }},
        {"VARLOCK_GAME without the game is passed over",
         [](FakeHome& t, GameSearch& search) {
             // Unlike the option, a folder from the environment is offered only when it holds the
             // game; this one exists and is empty.
             search.varlockGame = t.root / "empty";
             MakeDirs(*search.varlockGame);
             return Found{};
         }},
        {"started in the home folder, a remembered folder that lost the game, empty names: none",
         [](FakeHome& t, GameSearch& search) {
             // The home folder is current and contains something called Varlock.exe, but that is a
             // folder, made by the file written inside it below. Only a file of that name marks a
             // game.
             search.currentDirectory = t.home;
             const std::string lost = t.root / "lost";
             // The folder still exists but has no game in it, so the remembered choice is left
             // out.
             MakeDirs(lost);
             std::string reason;
             EXPECT_TRUE(RememberGameFolder(search.configFolder, lost, reason)) << reason;
             // An empty value must act like one that is not set.
             search.varlockGame = "";
             WriteFile(t.home + "/Varlock.exe/readme.txt", ""); // a folder of that name
             return Found{};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHome fake;
        // Made before the row runs, so that the row can change it.
        GameSearch search = fake.Search();
        const Found expected = c.make(fake, search);
        // Taken after the row has written its records and games; from here on a difference can
        // only come from the search.
        const Tree homeBefore = TreeOf(fake.home);
        EXPECT_EQ(Located(search), expected);
        // The second run would show an order that depends on chance, or a first run that left
        // something behind.
        EXPECT_EQ(Located(search), expected) << "the same every time";
        EXPECT_EQ(TreeOf(fake.home), homeBefore) << "nothing is written";
        EXPECT_TRUE(TreeOf(fake.elsewhere).empty());
    }
}
#endif

TEST(GameLocatorChoice, OpensWithoutAskingOnlyWhatTheUserNamedChoseOrTheOnlyOne) {
    using S = GameSource;
    // Turns a list of sources into candidates with the folders "f0", "f1" and so on, so that a
    // folder tells its position in the list.
    const auto with = [](std::vector<S> sources) {
        std::vector<CGameCandidate> list;
        for (std::size_t i = 0; i < sources.size(); ++i)
            list.push_back({"f" + std::to_string(i), sources[i]});
        return list;
    };
    struct Case {
        std::vector<S> sources;
        // The position of the candidate that is opened; without a value the user has to be asked.
        std::optional<std::size_t> opened;
    };
    // A single candidate is opened whatever its source. With several, the first one is opened if
    // the user named or chose it: Steam and Wine together stay open, but Remembered before the
    // same two settles it.
    const Case cases[] = {
        {{}, std::nullopt},
        {{S::Steam}, 0},
        {{S::Steam, S::Wine}, std::nullopt},
        {{S::Remembered, S::Steam, S::Wine}, 0},
        {{S::CurrentFolder, S::Remembered, S::Steam}, 0},
        {{S::Environment, S::CurrentFolder}, 0},
        {{S::CommandLine}, 0},
    };
    for (const auto& c : cases) {
        const auto list = with(c.sources);
        const auto settled = SettledGame(list);
        // Presence is compared first, as both values are read through below.
        ASSERT_EQ(settled.has_value(), c.opened.has_value()) << list.size();
        if (settled) {
            EXPECT_EQ(settled->folder, list[*c.opened].folder);
        }
    }
}

TEST(GameLocatorChoice, IsRememberedInTheUsersConfigurationFolder) {
    TempDir config;
    // A configuration folder that does not exist means no choice yet, not an error.
    EXPECT_EQ(RememberedGameFolder(config / "missing"), std::nullopt);
    std::string reason;
    // This folder is never created, so remembering does not depend on it being there. The blank
    // and the two-byte letter must come back unchanged.
    const std::string folder = config / "Games/Varlock \xC3\xA9";
    // The configuration folder "new" does not exist yet either; it is made on the way.
    ASSERT_TRUE(RememberGameFolder(config / "new", folder, reason)) << reason;
    EXPECT_EQ(RememberedGameFolder(config / "new"), folder);
    // A second choice replaces the first.
    ASSERT_TRUE(RememberGameFolder(config / "new", config.Path(), reason)) << reason;
    EXPECT_EQ(RememberedGameFolder(config / "new"), config.Path());
    // A folder name with a line break is refused.
    EXPECT_FALSE(RememberGameFolder(config / "new", "two\nlines", reason));
    // Counted from the top folder, so a stray file beside or below "new" would show up too.
    EXPECT_EQ(Snapshot(config.Path()).size(), 1u) << "one file, no temporary file left";
}

} // namespace
