// Folders a mod's files need and the game does not have: made by the install, recorded, and
// taken away by the uninstall once nothing else is in them.
#include "EngineFixture.h"

#include "engine/Ledger.h"
#include "platform/Files.h"

#include <filesystem>

using namespace vt_test;

namespace {

struct Folders : EngineFixture {
    std::vector<std::string> DryRun(const std::string& package) {
        CMod mod;
        mod.SetConfig(config.get());
        mod.ReadPackage(package);
        return ValueOf(ui, DryRunInstall(*config, mod)).value_or(std::vector<std::string>{});
    }

    // A mod that places `files` (name=folder lines), each file holding the mod's name.
    std::string Mod(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& files) {
        std::string lines;
        std::vector<ZipEntry> entries;
        for (const auto& [file, folder] : files) {
            lines += file + "=" + folder + "\r\n";
            entries.push_back({file, name + " " + file});
        }
        return Package(name + ".vlm", Ini(name, "[Files]\r\n" + lines), entries);
    }
};

TEST_F(Folders, NestedChainIsPlannedMadeRecordedAndTakenAway) {
    const Tree before = TreeOf(game.Path());
    const std::string pkg =
        Mod("Deep", {{"a.dat", "data\\New\\Deeper"}, {"b.dat", "Data\\NEW"}, {"c.dat", "Data"}});
    // Each folder once, before the files beneath it, in the spelling of its first line; the game's
    // own Data is reached whatever the spelling.
    EXPECT_EQ(DryRun(pkg),
              (std::vector<std::string>{"mkdir\tData/New", "mkdir\tData/New/Deeper",
                                        "place\tData/New/Deeper/a.dat", "place\tData/New/b.dat",
                                        "place\tData/c.dat"}));
    EXPECT_EQ(TreeOf(game.Path()), before);
    ASSERT_TRUE(Install(pkg));
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_EQ(ReadFile(game / "Data/New/Deeper/a.dat"), "Deep a.dat");
    EXPECT_EQ(ReadFile(game / "Data/New/b.dat"), "Deep b.dat");
    const auto ledger = CLedger::Parse(ReadFile(game / "InstalledMods/Deep/ledger.txt"));
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->folders,
              (std::vector<std::string>{Native("Data/New"), Native("Data/New/Deeper")}));
    ASSERT_TRUE(Uninstall("Deep"));
    EXPECT_TRUE(ui.Errors().empty());
    auto after = TreeOf(game.Path());
    after.erase("instmods.ini");
    EXPECT_EQ(after, before);
}

// Two mods whose files share a folder that neither found: it stays while either is installed,
// and goes with the last of them, in either order. The second mod makes a folder of its own
// inside the shared one.
TEST_F(Folders, SharedNewFolderStaysUntilTheLastModThatNeedsItGoes) {
    const std::string first = Mod("First", {{"a.dat", "Data\\Shared"}});
    const std::string second =
        Mod("Second", {{"b.dat", "Data\\Shared"}, {"c.dat", "Data\\Shared\\Own"}});
    const Tree before = TreeOf(game.Path());
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "First uninstalled first" : "Second uninstalled first");
        ASSERT_TRUE(Install(first));
        EXPECT_EQ(DryRun(second),
                  (std::vector<std::string>{"place\tData/Shared/b.dat", "mkdir\tData/Shared/Own",
                                            "place\tData/Shared/Own/c.dat"}));
        ASSERT_TRUE(Install(second));
        ASSERT_TRUE(Uninstall(firstGoesFirst ? "First" : "Second"));
        EXPECT_EQ(std::filesystem::is_directory(game / "Data/Shared/Own"), firstGoesFirst);
        EXPECT_EQ(FileExists(game / "Data/Shared/a.dat"), !firstGoesFirst);
        EXPECT_EQ(FileExists(game / "Data/Shared/b.dat"), firstGoesFirst);
        ASSERT_TRUE(Uninstall(firstGoesFirst ? "Second" : "First"));
        EXPECT_TRUE(ui.Errors().empty());
        auto after = TreeOf(game.Path());
        after.erase("instmods.ini");
        EXPECT_EQ(after, before);
    }
}

// A folder that someone else makes between the plan and its making is not the install's: neither
// the undo of a failed install nor the uninstall takes it away.
TEST_F(Folders, FolderMadeMeanwhileIsNotTheInstalls) {
    const std::string pkg = Mod("Deep", {{"a.dat", "Data\\New\\Deeper"}});
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "install fails" : "install succeeds");
        // Made before the first folder the install makes (InstalledMods); with `fails`, making
        // Data/New/Deeper fails after Data/New was found there.
        plat::FaultPlan plan;
        plan.kind = plat::FaultPlan::Call::MakeFolder;
        plan.onCall = [&](unsigned call) {
            if (call == 1)
                std::filesystem::create_directories(game / "Data/New");
        };
        plan.failAt = fails ? 4 : 0;
        plan.error = EIO;
        config->GetGameRoot().SetFaultPlan(&plan);
        EXPECT_EQ(Install(pkg), !fails);
        config->GetGameRoot().SetFaultPlan(nullptr);
        if (!fails) {
            ASSERT_TRUE(Uninstall("Deep"));
        }
        EXPECT_TRUE(std::filesystem::is_directory(game / "Data/New"));
        EXPECT_FALSE(std::filesystem::exists(game / "Data/New/Deeper"));
        std::filesystem::remove(game / "Data/New");
    }
}

// A file the user put into a folder the mod made keeps that folder (and the folders above it);
// the uninstall succeeds without a word about it, and takes away what is empty.
TEST_F(Folders, UserFileKeepsItsFolder) {
    ASSERT_TRUE(
        Install(Mod("Deep", {{"a.dat", "Data\\New\\Deeper"}, {"b.dat", "Data\\New\\Side"}})));
    WriteFile(game / "Data/New/Deeper/mine.txt", "mine");
    ASSERT_TRUE(Uninstall("Deep"));
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_EQ(ReadFile(game / "Data/New/Deeper/mine.txt"), "mine");
    EXPECT_FALSE(FileExists(game / "Data/New/Deeper/a.dat"));
    EXPECT_FALSE(std::filesystem::exists(game / "Data/New/Side"));
    // Emptied later, the folder is the user's: the next mod that uses it does not take it away.
    std::filesystem::remove(game / "Data/New/Deeper/mine.txt");
    ASSERT_TRUE(Install(Mod("Next", {{"n.dat", "Data\\New\\Deeper"}})));
    ASSERT_TRUE(Uninstall("Next"));
    EXPECT_TRUE(std::filesystem::is_directory(game / "Data/New/Deeper"));
}

// A way that cannot be made refuses the install before any change: a file (or a link that
// leads nowhere) where a folder should be, or a folder name the program keeps for itself.
TEST_F(Folders, WaysThatCannotBeMadeAreRefusedBeforeAnyChange) {
    WriteFile(game / "Data/Block", "a file");
    struct Row {
        std::string folder;
        std::string named; // below the game folder, in the message
    };
    std::vector<Row> rows{
        {"Data\\Block\\Sub", "Data/Block"},
        {"Data\\New\\Old.BAK\\Sub", "Data/New/Old.BAK"},
        {"instmods.ini\\Sub", "instmods.ini"},
        {std::string("Data\\New\\") + plat::kTempPrefix + "x\\Sub",
         std::string("Data/New/") + plat::kTempPrefix + "x"},
    };
#ifndef _WIN32
    std::filesystem::create_symlink("Missing", game / "Data/Dangling");
    rows.push_back({"Data\\Dangling\\Sub", "Data/Dangling"});
#endif
    const Tree before = TreeOf(game.Path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        ui.events.clear();
        const std::string pkg =
            Package("r.vlm", Ini("R", "[Files]\r\nx.dat=" + row.folder + "\r\n"), {{"x.dat", "x"}});
        EXPECT_FALSE(Install(pkg));
        ASSERT_EQ(ui.Errors().size(), 1u);
        EXPECT_EQ(ui.Errors()[0].rfind("Error: Could not install the file x.dat into the "
                                       "destination ",
                                       0),
                  0u)
            << ui.Errors()[0];
        EXPECT_NE(ui.Errors()[0].find(game / Native(row.named)), std::string::npos)
            << ui.Errors()[0];
        EXPECT_EQ(ui.Count("progress-open"), 0);
        // The mod folder a refused install made may stay for the next try.
        auto withoutMods = [](Tree tree) {
            std::erase_if(tree,
                          [](const auto& e) { return e.first.rfind("InstalledMods", 0) == 0; });
            return tree;
        };
        EXPECT_EQ(withoutMods(TreeOf(game.Path())), withoutMods(before));
    }
}

// Files the user changed while the mod was installed stay at its uninstall. The message tells
// which of them kept a backup of the game's version (and where), and which replaced nothing. A
// later mod over such a file is refused with what to do, and installs once the user has chosen.
TEST_F(Folders, ChangedFilesAreToldApartByTheirBackups) {
    WriteFile(game / "Data/c.dat", "game c");
    ASSERT_TRUE(Install(Mod("Edit", {{"c.dat", "Data"}, {"n.dat", "Data\\New"}})));
    WriteFile(game / "Data/c.dat", "user c");
    WriteFile(game / "Data/New/n.dat", "user n");
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Edit"));
    const auto messages = ui.Errors();
    ASSERT_EQ(messages.size(), 2u);
    const std::string c = game / "Data/c.dat";
    const std::string n = game / Native("Data/New/n.dat");
    EXPECT_NE(messages[0].find(c + " (" + c + ".BAK)"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find(n), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("no backup"), std::string::npos) << messages[1];
    EXPECT_NE(messages[1].find(n), std::string::npos) << messages[1];
    EXPECT_EQ(messages[1].find(c), std::string::npos) << messages[1];
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
    EXPECT_EQ(ReadFile(game / "Data/New/n.dat"), "user n");

    const std::string later = Mod("Later", {{"c.dat", "Data"}});
    ui.events.clear();
    EXPECT_FALSE(Install(later));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("Move it back over " + c), std::string::npos) << ui.Errors()[0];
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "user c");
    // The user goes back to the game's version: the next install keeps it as its backup.
    std::filesystem::rename(game / "Data/c.dat.BAK", game / "Data/c.dat");
    ASSERT_TRUE(Install(later));
    ASSERT_TRUE(Uninstall("Later"));
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "game c");
    EXPECT_FALSE(FileExists(game / "Data/c.dat.BAK"));
}

} // namespace
