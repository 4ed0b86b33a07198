// Path building with the native separator: the seam rules of JoinPath and FolderOfPath.

#include "common/Paths.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

struct JoinCase {
    const char* folder;
    const char* name;
    const char* expected;
};

void ExpectJoins(const JoinCase* begin, const JoinCase* end) {
    for (const JoinCase* c = begin; c != end; ++c) {
        std::string folder = c->folder;
        JoinPath(folder, c->name);
        EXPECT_EQ(folder, c->expected) << "\"" << c->folder << "\" + \"" << c->name << "\"";
        EXPECT_EQ(Joined(c->folder, c->name), c->expected);
    }
}

#ifdef _WIN32
TEST(Paths, JoinPathSeamRulesWithTheWindowsSeparator) {
    const JoinCase cases[] = {
        {"C:\\game\\", "\\Data", "C:\\game\\Data"},
        {"C:\\game", "Data", "C:\\game\\Data"},
        {"C:\\game\\", "Data", "C:\\game\\Data"},
        {"C:\\game ", " Data", "C:\\game \\ Data"}, // blanks are kept
        {"C:\\game", "", "C:\\game\\"},
        {"", "name", "\\name"},
        {"C:\\game", "Data\\Textures", "C:\\game\\Data\\Textures"},
        {"/game/", "x", "/game/\\x"}, // the slash is an ordinary character here
    };
    ExpectJoins(std::begin(cases), std::end(cases));
}

TEST(Paths, FolderOfPathKeepsTheDrive) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Games\\Varlock.exe", "C:\\Games\\"},
        {"C:\\Varlock.exe", "C:\\"},
        {"C:Varlock.exe", "C:"},
        {"Games\\Varlock.exe", "Games\\"},
        {"Varlock.exe", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FolderOfPath(path), expected) << path;
}
#else

TEST(Paths, JoinPathSeamRules) {
    const JoinCase cases[] = {
        {"/game/", "/Data", "/game/Data"}, // a separator on both sides gives one
        {"/game", "Data", "/game/Data"},   // neither: one is inserted
        {"/game/", "Data", "/game/Data"},  // one on either side is kept
        {"/game", "/Data", "/game/Data"},
        {"/game ", "Data", "/game /Data"}, // blanks are part of the names: all are kept
        {"/game/", " old.tmp", "/game/ old.tmp"},
        {"/game", " \tData", "/game/ \tData"},
        {" /game", "Data ", " /game/Data "},
        {"/game/ ", " /Data", "/game/ / /Data"},
        {"/game", "", "/game/"}, // an empty name adds a trailing separator
        {"/game/", "", "/game/"},
        {"/game", "   ", "/game/   "},
        {"", "name", "/name"}, // an empty folder gives a path from the root
        {"", "/name", "/name"},
        {"", "", "/"},
        {"/game", "Data/Textures", "/game/Data/Textures"},
        {"C:\\Games\\", "x", "C:\\Games\\/x"}, // the backslash is an ordinary character here
    };
    ExpectJoins(std::begin(cases), std::end(cases));
}

TEST(Paths, FolderOfPathKeepsTheFoldersAndTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/user/Games/Varlock.exe", "/home/user/Games/"},
        {"/Varlock.exe", "/"},
        {"Games/Varlock.exe", "Games/"},
        {"/home/user/Games/", "/home/user/Games/"},
        {"Varlock.exe", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FolderOfPath(path), expected) << path;
}
#endif

// An [ExclusiveFiles] line names a file below the game folder: separators, '.' and '..' do not
// change which file, blanks are part of the names they stand in; a line that leads out of the game
// folder, or to the game folder itself, claims nothing.
TEST(Paths, ClaimedPathsAreNormalisedBelowTheGameFolder) {
    const std::pair<const char*, const char*> claims[] = {
        {"Data\\Textures\\sky.pak", "Data/Textures/sky.pak"},
        {"Data/Textures/sky.pak", "Data/Textures/sky.pak"},
        {".\\Data\\.\\Textures\\\\sky.pak", "Data/Textures/sky.pak"},
        {"Data\\Models\\..\\Textures\\sky.pak", "Data/Textures/sky.pak"},
        {"Data \\ sky.pak", "Data / sky.pak"},
        {"Data\\ ..\\sky.pak", "Data/ ../sky.pak"},
        {"a=b", "a=b"},
        {"..\\sky.pak", nullptr},
        {"Data\\..\\..\\sky.pak", nullptr},
        {"/etc/passwd", nullptr},
        {"\\Data\\sky.pak", nullptr},
        {"C:\\sky.pak", nullptr},
        {"c:sky.pak", nullptr},
        {".\\C:\\sky.pak", nullptr},
        {".", nullptr},
        {"Data\\..", nullptr},
    };
    for (const auto& [claim, path] : claims) {
        const auto claimed = ClaimedPath(claim);
        if (path)
            EXPECT_EQ(claimed, std::optional<std::string>(path)) << claim;
        else
            EXPECT_EQ(claimed, std::nullopt) << claim;
    }
    EXPECT_EQ(ClaimedPath(std::string("Data\\a\0b", 9)), std::nullopt);

    EXPECT_TRUE(SameClaim("Data\\Textures\\sky.pak", "data/textures/SKY.PAK"));
    EXPECT_TRUE(SameClaim("\xC3\x84pfel.dat", "\xC3\xA4PFEL.DAT")); // "Äpfel.dat", "äPFEL.DAT"
    EXPECT_FALSE(SameClaim("Data\\sky.pak", "Data\\sky.pak.BAK"));
    EXPECT_FALSE(SameClaim("Data\\sky.pak", "Data\\Textures\\sky.pak"));
    EXPECT_FALSE(SameClaim("Data\\sky.pak", "Data\\ sky.pak"));
    EXPECT_FALSE(SameClaim("..\\x", "..\\x")); // outside: claims nothing, equals nothing
}

} // namespace
