// Identity, not spelling: a link inside the game folder, a short alias or another letter case
// reaches a file by another name, and the program judges the file, not the name.
#include "EngineFixture.h"

#include "engine/Journal.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vt_test;
namespace fs = std::filesystem;

namespace {

struct Identity : EngineFixture {
    TempDir outside;

    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "readme.txt", "game readme");
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(outside / "victim.txt", "victim");
    }

    // Installs a mod whose files are named after the entries' names.
    bool InstallMod(const std::string& name, const std::string& sections,
                    const std::vector<ZipEntry>& entries) {
        return Install(Package(name + ".vlm", Ini(name, sections), entries));
    }

    // The game folder without the program's own state.
    Tree GameTree() const {
        auto tree = TreeOf(game.Path());
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("InstalledMods", 0) == 0 || it->first == "instmods.ini" ||
                         it->first == "instmods.ini.lock"
                     ? tree.erase(it)
                     : std::next(it);
        return tree;
    }
};

void Link(const std::string& target, const std::string& at) {
    MakeDirs(fs::path(at).parent_path().string());
    fs::create_symlink(target, at);
}

// A link inside the game folder that leads back to the program's own files: a package aimed
// through it is refused (or the hide passes over them), and nothing changes, in the game folder
// and outside it.
struct StateRow {
    const char* label;
    std::string sections;
    bool installs; // a hide that passes over the program's files installs
};

// Rows print as their name in listings and failures.
void PrintTo(const StateRow& row, std::ostream* os) {
    *os << row.label;
}

class ThroughLinks : public Identity, public ::testing::WithParamInterface<StateRow> {};

TEST_P(ThroughLinks, NeverReachTheProgramsState) {
#ifdef _WIN32
    GTEST_SKIP() << "links are made with symlink";
#else
    const StateRow& row = GetParam();
    Link("..", game / "Data/up");
    Link(".", game / "Data/alias");
    ASSERT_TRUE(InstallMod("Other", "[Files]\r\na.dat=Data\r\n", {{"a.dat", "other a"}}));
    const auto before = TreeOf(game.Path());
    const auto outsideBefore = TreeOf(outside.Path());
    ui.events.clear();
    EXPECT_EQ(InstallMod("Evil", row.sections,
                         {{"ledger.txt", "Place readme.txt\n"}, {"instmods.ini", "[x]\n"}}),
              row.installs);
    if (!row.installs) {
        ASSERT_EQ(ui.Errors().size(), 1u);
        EXPECT_EQ(ui.Errors()[0].rfind("Error: Could not install the file", 0), 0u)
            << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before);
    } else {
        ASSERT_TRUE(Uninstall("Evil"));
    }
    auto after = TreeOf(game.Path());
    EXPECT_EQ(after["InstalledMods/Other/ledger.txt"], before.at("InstalledMods/Other/ledger.txt"));
    EXPECT_EQ(after["instmods.ini"], before.at("instmods.ini"));
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
    ASSERT_TRUE(Uninstall("Other"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
    EXPECT_EQ(ReadFile(game / "readme.txt"), "game readme");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ThroughLinks,
    ::testing::Values(
        StateRow{"ledger_of_another_mod", "[Files]\r\nledger.txt=Data/up/InstalledMods/Other\r\n",
                 false},
        StateRow{"ledger_through_a_link_chain",
                 "[Files]\r\nledger.txt=Data/alias/up/InstalledMods/other\r\n", false},
        StateRow{"registry", "[Files]\r\ninstmods.ini=Data/up\r\n", false},
        StateRow{"registry_in_another_case", "[Files]\r\ninstmods.ini=data/UP\r\n", false},
        StateRow{"hide_another_mods_ledger", "[HideFiles]\r\n*=Data/up/InstalledMods/Other\r\n",
                 true},
        StateRow{"hide_the_registry", "[HideFiles]\r\ninstmods.ini=Data/up\r\n", true},
        StateRow{"hide_a_backup", "[HideFiles]\r\n*.BAK=Data/alias\r\n", true}),
    [](const auto& info) { return std::string(info.param.label); });

// One file reached two ways, or two files whose names differ only in letter case: every order of
// installs and uninstalls of two mods puts every game file back, under its own name.
struct TwoWaysRow {
    const char* label;
    std::function<void(const std::string& game)> make;
    std::string first;  // sections of mod A
    std::string second; // sections of mod B
    std::string entry;  // the name of B's file in its package (A's is f.dat)
    std::string word;   // what B's dry run says about its file
};

void PrintTo(const TwoWaysRow& row, std::ostream* os) {
    *os << row.label;
}

class TwoWays : public Identity, public ::testing::WithParamInterface<TwoWaysRow> {};

TEST_P(TwoWays, EveryOrderPutsTheGameBack) {
#ifdef _WIN32
    GTEST_SKIP() << "links and case twins need a POSIX file system";
#else
    const TwoWaysRow& row = GetParam();
    row.make(game.Path());
    const auto start = GameTree();
    const auto outsideBefore = TreeOf(outside.Path());
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? "B uninstalled first" : "A uninstalled first");
        ASSERT_TRUE(InstallMod("A", row.first, {{"f.dat", "mod A"}}))
            << (ui.Errors().empty() ? "" : ui.Errors().back());
        CMod b;
        b.SetConfig(config.get());
        b.ReadPackage(Package("B.vlm", Ini("B", row.second), {{row.entry, "mod B"}}));
        const std::vector<std::string> lines =
            ValueOf(ui, DryRunInstall(*config, b)).value_or(std::vector<std::string>{});
        ASSERT_TRUE(ui.Errors().empty()) << ui.Errors().front();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), row.word) << lines[0];
        ASSERT_TRUE(InstallMod("B", row.second, {{row.entry, "mod B"}}))
            << (ui.Errors().empty() ? "" : ui.Errors().back());
        ASSERT_TRUE(Uninstall(bFirst ? "B" : "A"));
        ASSERT_TRUE(Uninstall(bFirst ? "A" : "B"));
        EXPECT_EQ(GameTree(), start);
    }
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TwoWays,
    ::testing::Values(
        TwoWaysRow{"folder_link_to_the_same_folder",
                   [](const std::string& g) { Link(".", g + "/Data/alias"); },
                   "[Files]\r\nf.dat=Data\r\n", "[Files]\r\nf.dat=Data/alias\r\n", "f.dat",
                   "override"},
        TwoWaysRow{"folder_link_over_a_game_file",
                   [](const std::string& g) {
                       WriteFile(g + "/Data/f.dat", "game f");
                       Link("Data", g + "/Other");
                   },
                   "[Files]\r\nf.dat=Other\r\n", "[Files]\r\nf.dat=Data\r\n", "f.dat", "override"},
        TwoWaysRow{"hidden_through_a_link_replaced_directly",
                   [](const std::string& g) {
                       WriteFile(g + "/Data/f.dat", "game f");
                       Link(".", g + "/Data/alias");
                   },
                   "[HideFiles]\r\nf.dat=Data/alias\r\n", "[Files]\r\nf.dat=Data\r\n", "f.dat",
                   "place"},
        TwoWaysRow{"case_twins",
                   [](const std::string& g) {
                       WriteFile(g + "/Data/f.dat", "game lower");
                       WriteFile(g + "/Data/F.DAT", "game upper");
                   },
                   "[Files]\r\nf.dat=Data\r\n", "[Files]\r\nF.DAT=Data\r\n", "F.DAT", "replace"},
        TwoWaysRow{"hidden_then_placed_in_another_case",
                   [](const std::string& g) { WriteFile(g + "/Data/f.dat", "game f"); },
                   "[HideFiles]\r\nf.dat=Data\r\n", "[Files]\r\nF.DAT=Data\r\n", "F.DAT", "place"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace

namespace {

// Records are acted on only through the folders they were made in: a folder replaced by a link
// after the install, or a mod folder that is another mod's under a second name, changes nothing.
TEST_F(Identity, FoldersReachedAnotherWayStopTheOperationBeforeAnyChange) {
#ifdef _WIN32
    GTEST_SKIP() << "links are made with symlink";
#else
    WriteFile(game / "Data/Sub/s.dat", "game s");
    ASSERT_TRUE(InstallMod("Victim", "[Files]\r\ns.dat=Data/Sub\r\n", {{"s.dat", "victim s"}}));
    // Another mod's folder under a second name.
    Link("Victim", game / "InstalledMods/Alias");
    auto before = TreeOf(game.Path());
    ui.events.clear();
    EXPECT_FALSE(InstallMod("Alias", "[Files]\r\nt.dat=Data\r\n", {{"t.dat", "t"}}));
    EXPECT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(TreeOf(game.Path()), before);

    // The mod's folder moved and a link left in its place.
    fs::rename(game / "Data/Sub", game / "Moved");
    Link("../Moved", game / "Data/Sub");
    before = TreeOf(game.Path());
    ui.events.clear();
    EXPECT_FALSE(Uninstall("Victim"));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("is no longer the one it was"), std::string::npos)
        << ui.Errors()[0];
    EXPECT_EQ(TreeOf(game.Path()), before);

    // Put back, the uninstall goes through.
    fs::remove(game / "Data/Sub");
    fs::rename(game / "Moved", game / "Data/Sub");
    fs::remove(game / "InstalledMods/Alias");
    ASSERT_TRUE(Uninstall("Victim"));
    EXPECT_EQ(ReadFile(game / "Data/Sub/s.dat"), "game s");
#endif
}

} // namespace

namespace {

#ifdef _WIN32
// The short (8.3) alias of an existing file or folder, or empty when the file system gives none.
std::string ShortNameOf(const std::string& path) {
    const std::wstring wide = fs::path(path).wstring();
    std::wstring shortPath(MAX_PATH, L'\0');
    const DWORD n =
        ::GetShortPathNameW(wide.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n == 0 || n >= shortPath.size())
        return {};
    shortPath.resize(n);
    const std::string name = fs::path(shortPath).filename().string();
    return name == fs::path(path).filename().string() ? std::string() : name;
}
#endif

// Short aliases reach a folder under a second name: the program's state is never reached that
// way, a mod's name that is another mod's folder alias is refused, and one file reached under its
// long and its short folder name is one file.
TEST_F(Identity, ShortAliasesAreTheFoldersTheyName) {
#ifndef _WIN32
    GTEST_SKIP() << "short aliases are a Windows file system's";
#else
    WriteFile(game / "Data/Long Folder/x.dat", "game x");
    ASSERT_TRUE(InstallMod("Victim Mod", "[Files]\r\na.dat=Data\r\n", {{"a.dat", "victim a"}}));
    const std::string modsAlias = ShortNameOf(game / "InstalledMods");
    const std::string victimAlias = ShortNameOf(game / "InstalledMods/Victim Mod");
    const std::string folderAlias = ShortNameOf(game / "Data/Long Folder");
    if (modsAlias.empty() || victimAlias.empty() || folderAlias.empty())
        GTEST_SKIP() << "this file system gives no short names";
    const auto start = TreeOf(game.Path());

    struct Refused {
        std::string name;
        std::string sections;
    };
    for (const Refused& r :
         {Refused{"Evil", "[Files]\r\nledger.txt=" + modsAlias + "\\Victim Mod\r\n"},
          Refused{victimAlias, "[Files]\r\nt.dat=Data\r\n"}}) {
        SCOPED_TRACE(r.name + ": " + r.sections);
        ui.events.clear();
        EXPECT_FALSE(
            InstallMod(r.name, r.sections, {{"ledger.txt", "Place readme.txt\n"}, {"t.dat", "t"}}));
        EXPECT_EQ(ui.Errors().size(), 1u);
        EXPECT_EQ(TreeOf(game.Path()), start);
    }
    ASSERT_TRUE(InstallMod("Hider", "[HideFiles]\r\n*=" + modsAlias + "\\Victim Mod\r\n", {}));
    ASSERT_TRUE(Uninstall("Hider"));
    EXPECT_EQ(TreeOf(game.Path()), start);

    const auto gameBefore = GameTree();
    for (const bool shortFirst : {false, true}) {
        const std::string longLine = "[Files]\r\nx.dat=Data\\Long Folder\r\n";
        const std::string shortLine = "[Files]\r\nx.dat=Data\\" + folderAlias + "\r\n";
        ASSERT_TRUE(InstallMod("A", shortFirst ? shortLine : longLine, {{"x.dat", "mod A"}}));
        ASSERT_TRUE(InstallMod("B", shortFirst ? longLine : shortLine, {{"x.dat", "mod B"}}));
        EXPECT_EQ(ReadFile(game / "Data/Long Folder/x.dat"), "mod B");
        ASSERT_TRUE(Uninstall("A"));
        EXPECT_EQ(ReadFile(game / "Data/Long Folder/x.dat"), "mod B");
        ASSERT_TRUE(Uninstall("B"));
        EXPECT_EQ(GameTree(), gameBefore);
    }
    ASSERT_TRUE(Uninstall("Victim Mod"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
#endif
}

} // namespace
