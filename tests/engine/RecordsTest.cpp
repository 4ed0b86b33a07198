// Records (ledgers, the registry, backups, mod folders) are checked before the engine acts on
// them: a record that is damaged, doubled or missing refuses the change, or leaves the files it
// cannot vouch for and names them, and never moves, deletes or merges anything on its word.
#include "EngineFixture.h"

#include "engine/Journal.h"
#include "engine/Ledger.h"
#include "engine/Verify.h"

#include <cstdio>
#include <filesystem>
#include <functional>

using namespace vt_test;

namespace {

class Records : public EngineFixture {
protected:
    TempDir outside; // beside the game folder: nothing in it may change

    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(game / "Data/b.dat", "game b");
        WriteFile(game / "Data/c.dat", "game c");
        WriteFile(outside / "victim.txt", "victim");
    }

    // Replaces a.dat (kept as a.dat.BAK), places new.dat, hides b.dat.
    std::string Mixed(const std::string& name = "Mixed") {
        return Package(
            name + ".vlm",
            Ini(name, "[Files]\r\na.dat=Data\r\nnew.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"),
            {{"a.dat", name + " a"}, {"new.dat", name + " new"}});
    }

    void EditFile(const std::string& path, const std::string& from, const std::string& to) {
        std::string text = ReadFile(path);
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        WriteFile(path, text.replace(at, from.size(), to));
    }

    std::string LedgerPath(const std::string& name = "Mixed") {
        return game / ("InstalledMods/" + name + "/ledger.txt");
    }

    // The one error shown names `named`; the game folder and the outside folder are as before.
    void ExpectRefusedNaming(const char* label, bool done, const Tree& game0, const Tree& out0,
                             const std::string& named) {
        EXPECT_FALSE(done) << label;
        ASSERT_EQ(ui.Errors().size(), 1u) << label;
        EXPECT_NE(ui.Errors()[0].find(named), std::string::npos) << label << ": " << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), game0) << label;
        EXPECT_EQ(TreeOf(outside.Path()), out0) << label;
    }
};

struct DamageRow {
    const char* label;
    std::function<void()> damage;
    std::string named; // below the game folder
};

// A backup is moved back only when it is the file that was kept, in the place where it was kept:
// otherwise the uninstall is refused before any change, naming the file, and goes ahead once
// the user has put things right.
TEST_F(Records, UninstallRefusesBackupsThatAreNotTheOnesKept) {
    ASSERT_TRUE(Install(Mixed()));
    const Tree installed = TreeOf(game.Path());
    namespace fs = std::filesystem;
    const auto link = [&](const std::string& at, const std::string& to) {
        fs::remove(game / at);
        fs::create_symlink(to, game / at);
    };
    const DamageRow rows[] = {
        {"bak is a link leading out", [&] { link("Data/a.dat.BAK", outside / "victim.txt"); },
         "Data/a.dat.BAK"},
        {"bak is a link inside", [&] { link("Data/a.dat.BAK", "c.dat"); }, "Data/a.dat.BAK"},
        {"bak edited", [&] { WriteFile(game / "Data/a.dat.BAK", "edited"); }, "Data/a.dat.BAK"},
        {"hidden copy edited",
         [&] { WriteFile(game / "Data/VarlockQuillonBackup/b.dat", "edited"); },
         "Data/VarlockQuillonBackup/b.dat"},
        {"backup place is the registry",
         [&] { EditFile(LedgerPath(), "Data/a.dat.BAK", "instmods.ini"); }, "instmods.ini"},
        {"backup place is another file's",
         [&] { EditFile(LedgerPath(), "Data/a.dat.BAK", "Data/c.dat.BAK"); }, "Data/c.dat.BAK"},
        {"backup place is another folder's",
         [&] {
             EditFile(LedgerPath(), "Data/VarlockQuillonBackup/b.dat",
                      "VarlockQuillonBackup/b.dat");
         },
         "VarlockQuillonBackup/b.dat"},
    };
    for (const auto& row : rows) {
#ifdef _WIN32
        // Links are made with symlink, which Windows gives to administrators only.
        if (std::string(row.label).find("link") != std::string::npos)
            continue;
#endif
        RestoreTree(game.Path(), installed);
        WriteFile(game / "Data/c.dat.BAK", "not a backup");
        row.damage();
        OpenConfig();
        const Tree game0 = TreeOf(game.Path());
        const Tree out0 = TreeOf(outside.Path());
        ui.events.clear();
        ExpectRefusedNaming(row.label, Uninstall("Mixed"), game0, out0, game / row.named);
        EXPECT_TRUE(config->IsModInstalled("Mixed")) << row.label;
    }
    // Mended, the same uninstall goes ahead and leaves the game as it was.
    RestoreTree(game.Path(), installed);
    OpenConfig();
    ASSERT_TRUE(Uninstall("Mixed"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "game b");
    EXPECT_FALSE(FileExists(game / "Data/a.dat.BAK"));
}

// A backup that is gone cannot be brought back: the file stays as it is, the uninstall goes
// ahead, and the message names the file and the missing backup.
TEST_F(Records, MissingBackupsLeaveTheFileAndAreNamed) {
    ASSERT_TRUE(Install(Mixed()));
    std::remove((game / "Data/a.dat.BAK").c_str());
    std::remove((game / "Data/VarlockQuillonBackup/b.dat").c_str());
    const Tree out0 = TreeOf(outside.Path());
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Mixed"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "Mixed a");
    EXPECT_FALSE(FileExists(game / "Data/b.dat"));
    EXPECT_FALSE(FileExists(game / "Data/new.dat"));
    EXPECT_FALSE(config->IsModInstalled("Mixed"));
    ASSERT_EQ(ui.Errors().size(), 1u);
    for (const char* named : {"Data/a.dat", "Data/a.dat.BAK", "Data/VarlockQuillonBackup/b.dat"})
        EXPECT_NE(ui.Errors()[0].find(game / named), std::string::npos) << ui.Errors()[0];
    EXPECT_EQ(TreeOf(outside.Path()), out0);
}

// Doubled or contradictory records are never merged: the mod is not changed until they are
// mended, and then its uninstall loses nothing.
TEST_F(Records, ContradictoryRecordsBlockTheModUntilMended) {
    ASSERT_TRUE(Install(Mixed()));
    const std::string ledger = ReadFile(LedgerPath());
    const auto lineOf = [&](const std::string& start) {
        const auto at = ledger.find(start);
        return ledger.substr(at, ledger.find("\r\n", at) + 2 - at);
    };
    const std::string hide = lineOf("hide\tData/b.dat");
    const DamageRow rows[] = {
        {"a line twice", [&] { WriteFile(LedgerPath(), ledger + hide); }, "Data/b.dat"},
        {"one file placed and hidden",
         [&] { WriteFile(LedgerPath(), ledger + "hide\tData/a.dat\t-\tnew\r\n"); }, "Data/a.dat"},
        {"two files with one backup place",
         [&] {
             WriteFile(LedgerPath(),
                       ledger + "hide\tData/c.dat\t-\toriginal\tData/VarlockQuillonBackup/b.dat\t" +
                           hide.substr(hide.rfind('\t') + 1));
         },
         "Data/c.dat"},
    };
    const Tree installed = TreeOf(game.Path());
    for (const auto& row : rows) {
        RestoreTree(game.Path(), installed);
        row.damage();
        const Tree game0 = TreeOf(game.Path());
        const Tree out0 = TreeOf(outside.Path());
        ui.events.clear();
        ExpectRefusedNaming(row.label, Uninstall("Mixed"), game0, out0, game / row.named);
        // Nor does another mod change it by a layer on top of its file.
        ui.events.clear();
        ExpectRefusedNaming(row.label,
                            Install(Package("over.vlm", Ini("Over", "[Files]\r\na.dat=Data\r\n"),
                                            {{"a.dat", "over a"}})),
                            game0, out0, LedgerPath());
    }
    WriteFile(LedgerPath(), ledger);
    ASSERT_TRUE(Uninstall("Mixed"));
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "game b");
    EXPECT_FALSE(FileExists(game / "Data/VarlockQuillonBackup"));
}

// A registry that names a mod twice (in two spellings) is one the user has to settle.
TEST_F(Records, ModRegisteredTwiceIsNotChanged) {
    ASSERT_TRUE(Install(Mixed()));
    OpenConfig("[InstalledMods]\r\nMixed\r\nmixed\r\n[ExclusiveFiles]\r\n");
    const Tree game0 = TreeOf(game.Path());
    const Tree out0 = TreeOf(outside.Path());
    ui.events.clear();
    ExpectRefusedNaming("twice", Uninstall("Mixed"), game0, out0, game / "instmods.ini");
    // Verify reads it once.
    std::string problem;
    const auto lines = VerifyLines(*config, {}, problem);
    ASSERT_TRUE(lines) << problem;
    EXPECT_EQ(lines->size(), 5u);
}

// A mod folder the registry does not name is kept: an install of that name is refused before
// any change, and the folder is listed as needing attention.
TEST_F(Records, UnlistedModFoldersAreKeptAndListed) {
    ASSERT_TRUE(Install(Mixed("Low")));
    ASSERT_TRUE(Install(Mixed("Top"))); // Low's files now kept in its folder
    WriteFile(game / "InstalledMods/Old/mod.ini", Ini("Old", "[Files]\r\nc.dat=Data\r\n"));
    OpenConfig("[InstalledMods]\r\nTop\r\n[ExclusiveFiles]\r\n");
    EXPECT_EQ(UnlistedModFolders(*config), (std::vector<std::string>{"Low", "Old"}));
    for (const std::string name : {"Low", "old"}) {
        const Tree game0 = TreeOf(game.Path());
        const Tree out0 = TreeOf(outside.Path());
        ui.events.clear();
        const bool done = Install(
            Package(name + ".vlm", Ini(name, "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "x"}}));
        const std::string folder = name == "Low" ? "Low" : "Old";
        ExpectRefusedNaming(name.c_str(), done, game0, out0, game / ("InstalledMods/" + folder));
    }
    // An empty folder holds nothing to keep.
    MakeDirs(game / "InstalledMods/Empty");
    ui.events.clear();
    EXPECT_TRUE(Install(Package("e.vlm", Ini("Empty", ""))));
    EXPECT_TRUE(ui.Errors().empty());
}

// A registry rebuilt from the ledgers keeps the mods an earlier version installed (a mod
// folder with its mod.ini, no ledger), after the others: they can still be uninstalled.
TEST_F(Records, RebuiltRegistryKeepsModsOfAnEarlierVersion) {
    ASSERT_TRUE(Install(Mixed("New")));
    WriteFile(game / "Data/old.dat", "old");
    WriteFile(game / "InstalledMods/Old/mod.ini",
              Ini("Old", "[Files]\r\nold.dat=Data\r\n[ExclusiveFiles]\r\nData\\old.dat\r\n"));
    OpenConfig("an unreadable line\r\n[InstalledMods]\r\nNew\r\nOld\r\n[ExclusiveFiles]\r\n");
    Recover(ui, *config);
    ASSERT_EQ(config->GetInstalledModCount(), 2u);
    EXPECT_EQ(config->GetInstalledMod(0), "New");
    EXPECT_EQ(config->GetInstalledMod(1), "Old");
    EXPECT_TRUE(config->IsFileExclusive("data\\old.dat"));
    EXPECT_TRUE(Uninstall("Old"));
    EXPECT_FALSE(config->IsModInstalled("Old"));
}

// A mod an earlier version installed recorded nothing of its files: they are touched only with
// proof, which there is none of, so they stay with the .BAK copies beside them, and are named.
// A mod whose ledger was deleted is such a mod.
TEST_F(Records, FilesWithoutProofStayAndAreNamed) {
    struct Row {
        const char* label;
        std::function<void()> make;
        std::vector<std::string> named;
    };
    const Row rows[] = {
        {"user's own .BAK beside an earlier version's file",
         [&] {
             WriteFile(game / "readme.txt", "the game's readme");
             WriteFile(game / "readme.txt.BAK", "the user's notes");
             WriteFile(game / "InstalledMods/Old/mod.ini",
                       Ini("Old", "[Files]\r\nreadme.txt=\r\n"));
             OpenConfig("[InstalledMods]\r\nOld\r\n[ExclusiveFiles]\r\n");
         },
         {"readme.txt", "readme.txt.BAK"}},
        {"ledger deleted after the user edited the mod's file",
         [&] {
             ASSERT_TRUE(Install(Package("old.vlm", Ini("Old", "[Files]\r\na.dat=Data\r\n"),
                                         {{"a.dat", "Old a"}})));
             WriteFile(game / "Data/a.dat", "the user's edit");
             std::remove((game / "InstalledMods/Old/ledger.txt").c_str());
         },
         {"Data/a.dat", "Data/a.dat.BAK"}},
    };
    const Tree clean = TreeOf(game.Path());
    for (const auto& row : rows) {
        RestoreTree(game.Path(), clean);
        OpenConfig();
        row.make();
        Tree expected = TreeOf(game.Path());
        const Tree out0 = TreeOf(outside.Path());
        ui.events.clear();
        ASSERT_TRUE(Uninstall("Old")) << row.label;
        // Only the mod's folder and its registry entry go.
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.rfind("InstalledMods/", 0) == 0 ? expected.erase(it) : std::next(it);
        Tree after = TreeOf(game.Path());
        expected.erase("instmods.ini");
        after.erase("instmods.ini");
        EXPECT_EQ(after, expected) << row.label;
        EXPECT_EQ(TreeOf(outside.Path()), out0) << row.label;
        ASSERT_EQ(ui.Errors().size(), 1u) << row.label;
        for (const auto& named : row.named)
            EXPECT_NE(ui.Errors()[0].find(game / named), std::string::npos) << ui.Errors()[0];
    }
}

// A registered mod whose record is gone is reported by verify, which then fails.
TEST_F(Records, VerifyReportsModsWithoutARecord) {
    ASSERT_TRUE(Install(Mixed()));
    for (const char* name : {"Gone", "Mixed"}) {
        if (std::string(name) == "Mixed")
            std::filesystem::remove_all(game / "InstalledMods/Mixed");
        OpenConfig("[InstalledMods]\r\nMixed\r\nGone\r\n[ExclusiveFiles]\r\n");
        std::string problem;
        const auto lines = VerifyLines(*config, name, problem);
        ASSERT_TRUE(lines) << problem;
        ASSERT_EQ(lines->size(), 1u) << name;
        EXPECT_EQ((*lines)[0].word, "unrecorded");
        EXPECT_EQ((*lines)[0].path, std::string("InstalledMods/") + name);
    }
}

} // namespace
