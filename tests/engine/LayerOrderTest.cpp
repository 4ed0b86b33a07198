// Mods that touch the same files, in fixed rows of installs and uninstalls checked step by step
// against the reference model of layer stacks (see LayerWalk.h), and stray backups that the
// program did not make.
#include "LayerWalk.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace vt_test;
using namespace vt_test::layers;

namespace {

// A stray backup that the program did not make is never taken as the game file's: the install is
// refused before any change, with one message that names the stray file.
TEST_F(LayerOrder, UnknownBackupRefusesTheInstallBeforeAnyChange) {
    struct Case {
        std::string stray;
        std::string sections;
    };
    const std::vector<Case> cases{
        // The line over the stray backup comes after lines that would change other files.
        {"Data/a.dat.BAK", "[HideFiles]\r\nc.dat=Data\r\n[Files]\r\nb.dat=Data\r\na.dat=Data\r\n"},
        {"Data/VarlockQuillonBackup/b.dat",
         "[Files]\r\na.dat=Data\r\n[HideFiles]\r\nc.dat=Data\r\nb.dat=Data\r\n"},
        {"Data/VarlockQuillonBackup/b.dat", "[HideFiles]\r\n*.dat=Data\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray + " with " + c.sections);
        NewGame(kGameData);
        WriteFile(game / c.stray, "left by another tool");
        const auto before = Snapshot(game.Path());
        const auto folders = FolderList(game.Path());
        ui.events.clear();
        EXPECT_FALSE(Install(
            Package("s.vlm", Ini("Stray", c.sections), {{"a.dat", "mod a"}, {"b.dat", "mod b"}})));
        const auto errors = ui.Errors();
        const std::string stray = Native(config->GetGameFolder() + "/" + c.stray);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_TRUE(std::ranges::any_of(
            errors, [&](const std::string& e) { return e.find(stray) != std::string::npos; }))
            << "no message names " << stray;
        EXPECT_EQ(Snapshot(game.Path()), before);
        EXPECT_EQ(FolderList(game.Path()), folders);
        EXPECT_FALSE(config->IsModInstalled("Stray"));
    }
}

TEST_F(LayerOrder, StrayBackupsOfUntouchedFilesStayAsTheyAre) {
    WriteFile(game / "Data/c.dat.BAK", "left by another tool");
    WriteFile(game / "Data/VarlockQuillonBackup/c.dat", "left by another tool");
    const GameState before = StateOf(gameFolder);
    ASSERT_TRUE(Install(
        Package("m.vlm", Ini("Near", "[Files]\r\na.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"),
                {{"a.dat", "mod a"}})));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "mod a");
    EXPECT_FALSE(FileExists(game / "Data/b.dat"));
    ASSERT_TRUE(Uninstall("Near"));
    EXPECT_EQ(StateDifferences(before, StateOf(gameFolder)), "");
}

// Fixed rows over the game's a.dat, b.dat and c.dat: mods, then steps ("+A" installs A, "-A"
// uninstalls it) that end with every mod uninstalled.
struct Row {
    std::string name;
    std::vector<TestMod> mods;
    std::vector<std::string> steps;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class LayerRows : public LayerOrder, public ::testing::WithParamInterface<Row> {};

TEST_P(LayerRows, EveryStepLeavesTheTopLayers) {
    const Row& row = GetParam();
    Walk walk(*this, row.mods, row.mods, kGameData);
    bool ok = true;
    for (const auto& step : row.steps) {
        const std::size_t mod = walk.IndexOf(step.substr(1));
        ASSERT_EQ(walk.Installed(mod), step[0] == '-') << step;
        if (!(ok = walk.Step(mod)))
            break;
    }
    ok = ok && walk.Finish({});
    EXPECT_TRUE(ok) << walk.Report();
}

TestMod Places(const std::string& name, std::vector<std::string> files) {
    return {.name = name, .files = std::move(files)};
}
TestMod Hides(const std::string& name, std::vector<std::string> hides) {
    return {.name = name, .hides = std::move(hides)};
}

const std::vector<Row> kRows{
    // One mod places a file that a later one hides, or hides one that a later one places; the
    // older is uninstalled first.
    {"PlacedThenHiddenOlderGoesFirst",
     {Places("A", {"b.dat"}), Hides("B", {"b.dat"})},
     {"+A", "+B", "-A", "-B"}},
    {"HiddenThenPlacedOlderGoesFirst",
     {Hides("H", {"c.dat"}), Places("P", {"c.dat"})},
     {"+H", "+P", "-H", "-P"}},
    // Two mods place one file, a game file or a new one, uninstalled in either order.
    {"GameFilePlacedTwiceNewerGoesFirst",
     {Places("A", {"a.dat"}), Places("B", {"a.dat"})},
     {"+A", "+B", "-B", "-A"}},
    {"GameFilePlacedTwiceOlderGoesFirst",
     {Places("A", {"a.dat"}), Places("B", {"a.dat"})},
     {"+A", "+B", "-A", "-B"}},
    {"NewFilePlacedTwiceNewerGoesFirst",
     {Places("A", {"n.dat"}), Places("B", {"n.dat"})},
     {"+A", "+B", "-B", "-A"}},
    {"NewFilePlacedTwiceOlderGoesFirst",
     {Places("A", {"n.dat"}), Places("B", {"n.dat"})},
     {"+A", "+B", "-A", "-B"}},
    // One mod lists a target twice.
    {"NewFileListedTwiceInOneMod", {Places("A", {"n.dat", "n.dat"})}, {"+A", "-A"}},
    {"GameFileListedTwiceInOneMod", {Places("A", {"a.dat", "a.dat"})}, {"+A", "-A"}},
    // Patterns pass over the backups of another mod's placed files, and hide its files.
    {"BakPatternPassesOverBackups",
     {Places("R", {"a.dat", "b.dat"}), Hides("H", {"*.BAK"})},
     {"+R", "+H", "-R", "-H"}},
    {"StarPatternHidesPlacedFilesNotBackups",
     {Places("R", {"a.dat", "n.dat"}), Hides("H", {"*"})},
     {"+R", "+H", "-R", "-H"}},
    // Round trips of one mod, and of mods that touch different files, leave nothing behind.
    {"RoundTripPlacingAGameFile", {Places("A", {"a.dat"})}, {"+A", "-A"}},
    {"RoundTripPlacingANewFile", {Places("A", {"n.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingAGameFile", {Hides("A", {"b.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingAnAbsentName", {Hides("A", {"n.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingByPattern", {Hides("A", {"*.DAT"})}, {"+A", "-A"}},
    {"RoundTripPatternMatchingNothing", {Hides("A", {"*.txt"})}, {"+A", "-A"}},
    {"RoundTripHidingAndPlacingAGameFile",
     {{.name = "A", .hides = {"c.dat"}, .files = {"c.dat"}, .filesFirst = true}},
     {"+A", "-A"}},
    {"RoundTripHidingAndPlacingANewName",
     {{.name = "A", .hides = {"n.dat"}, .files = {"n.dat"}}},
     {"+A", "-A"}},
    {"RoundTripOfModsOnDifferentFiles",
     {Places("A", {"a.dat"}), Hides("B", {"b.dat"}), Places("C", {"n.dat"})},
     {"+A", "+B", "+C", "-B", "-A", "-C"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LayerRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

} // namespace
