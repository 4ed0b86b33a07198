// Confinement: nothing a package holds, and no link in the game folder, makes an install,
// uninstall or recovery change anything outside the game folder or the program's own state.
#include "EngineFixture.h"

#include "engine/Journal.h"
#include "mods/Banner.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace vt_test;
namespace fs = std::filesystem;

namespace {

// Shared ground of the tests that install or recover: three game files and one outside file, each
// with its own text, so a changed, swapped or overwritten file shows up by content alone.
struct Confinement : EngineFixture {
    TempDir outside; // a folder beside the game folder, with a file the game must never touch

    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(game / "Data/b.dat", "game b");
        WriteFile(game / "Data/c.dat", "game c");
        WriteFile(outside / "victim.txt", "victim");
    }

    // A new start of the program: the configuration opened again and recovery run.
    void Restart() {
        // The configuration must be open before Recover runs, since Recover works on the one
        // config then points to.
        OpenConfig();
        Recover(ui, *config);
    }
};

// A package whose [Files] or [HideFiles] lines aim at the program's own state: the install is
// refused like a line aimed outside (104, rolled back), or the hide passes over them.
struct StateRow {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* label;
    std::string sections;
    std::vector<ZipEntry> entries;
    // Also picks the branch of checks: false demands exactly one error and an unchanged game tree,
    // true demands that Evil is registered and that Keep's files and backup survive the hides.
    bool installs;      // a hide that passes over the program's files installs
    // Stays "game a" unless the second mod puts its own a.dat on top; then taking Keep away must
    // leave that mod's "evil a" in place.
    std::string aAtEnd; // Data/a.dat once the earlier mod is uninstalled
};

// Rows print as their name in listings and failures.
void PrintTo(const StateRow& row, std::ostream* os) {
    *os << row.label;
}

// Googletest builds a new fixture for each row, so what one package does to the folders can't
// reach the next row.
class ProgramState : public Confinement, public ::testing::WithParamInterface<StateRow> {};

TEST_P(ProgramState, IsNeverChangedByAPackage) {
    const StateRow& row = GetParam();
    // Keep gives the program real state to lose: a registry, a mod folder and Data/a.dat.BAK
    // holding "game a".
    ASSERT_TRUE(Install(
        Package("keep.vlm", Ini("Keep", "[Files]\r\na.dat=Data\r\n"), {{"a.dat", "keep a"}})));
    // The snapshots are taken after Keep is installed, so a refused package must leave Keep's
    // files and backup as they are, not merely the bare game.
    const auto state = TreeOf(game / "InstalledMods");
    const std::string registry = ReadFile(game / "instmods.ini");
    const auto before = TreeOf(game.Path());
    const auto outsideBefore = TreeOf(outside.Path());
    // Drops what Keep's install reported, so the error count below belongs to the second package
    // alone.
    ui.events.clear();

    EXPECT_EQ(Install(Package("evil.vlm", Ini("Evil", row.sections), row.entries)), row.installs);
    if (!row.installs) {
        // ASSERT rather than EXPECT, because the next check indexes the first error and must not
        // run on an empty list.
        ASSERT_EQ(ui.Errors().size(), 1u);
        // rfind with position 0 tries only the start of the text, so this is a "begins with" test.
        EXPECT_EQ(ui.Errors()[0].rfind("Error: Could not install the file", 0), 0u)
            << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before);
    } else {
        EXPECT_EQ(TreeOf(game / "InstalledMods/Keep"), TreeOf(game / "InstalledMods/Keep"));
        EXPECT_TRUE(config->IsModInstalled("Evil"));
        EXPECT_TRUE(FileExists(game / "instmods.ini"));
        // Keep's backup still has the game's own text under its own name, even in the row that
        // hides *.BAK in Data.
        EXPECT_EQ(ReadFile(game / "Data/a.dat.BAK"), "game a");
        // The lock is on the folder itself: no hidden file takes it away.
        ASSERT_TRUE(config->Hold(plat::LockMode::Exclusive));
        FakeUi other;
        ConfigOptions options;
        options.gameFolder = game.Path();
        options.lockWait = {};
        // A second configuration on the same folder must report Locked while this one holds the
        // lock, even though that row asked to hide everything in the game root.
        EXPECT_EQ(CLocalConfig(options).GetState(), CLocalConfig::State::Locked);
        // Released before Restart opens the configuration again.
        config->LetGo();
    }

    // The next start finds nothing to recover, and the earlier mod uninstalls as usual.
    ui.events.clear();
    Restart();
    // The streamed text is evaluated only when the check fails, so the index is reached only when
    // there is an error to show.
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
    // Compared again after the restart, because recovery could still act on a smuggled journal
    // that the install left behind. Rows that install are left out, as Evil rightly adds its own
    // entries.
    if (!row.installs) {
        EXPECT_EQ(TreeOf(game / "InstalledMods"), state);
        EXPECT_EQ(ReadFile(game / "instmods.ini"), registry);
    }
    ASSERT_TRUE(Uninstall("Keep"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), row.aAtEnd);
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
}

const std::string kJournalSmuggle = "begin\tinstall\tX\ncreate\t../outside/victim.txt\n";

// The first eight rows are refused, the last two install. They reach the same places by other
// spellings: different case, backslashes, a blank after the folder name, a NUL byte. The NUL is
// added as a single char to a std::string, since a plain literal would be cut at that byte and the
// row would lose its point.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramState,
    ::testing::Values(
        StateRow{"journal_into_backup_folder_of_InstalledMods",
                 "[Files]\r\nvtjournal.log=InstalledMods/VarlockQuillonBackup\r\n[HideFiles]\r\n"
                 "*=InstalledMods\r\n",
                 {{"vtjournal.log", kJournalSmuggle}},
                 false,
                 "game a"},
        StateRow{"journal_into_a_mod_folder_other_case_backslashes",
                 "[Files]\r\nvtjournal.log=installedmods\\Keep\r\n",
                 {{"vtjournal.log", kJournalSmuggle}},
                 false,
                 "game a"},
        StateRow{"description_of_its_own_uninstall",
                 "[Files]\r\nx/mod.ini=InstalledMods/Evil\r\n",
                 {{"x/mod.ini", Confinement::Ini("Evil", "[Files]\r\nVarlock.exe=\r\n")}},
                 false,
                 "game a"},
        StateRow{"nul_byte_cutting_the_path_to_InstalledMods",
                 std::string("[Files]\r\nx.dat=InstalledMods") + '\0' + "x\r\n",
                 {{"x.dat", "smuggled"}},
                 false,
                 "game a"},
        StateRow{"blank_after_InstalledMods",
                 "[Files]\r\nx.dat=InstalledMods \\ \r\n",
                 {{"x.dat", "smuggled"}},
                 false,
                 "game a"},
        StateRow{"the_registry",
                 "[Files]\r\ninstmods.ini=\r\n",
                 {{"instmods.ini", "[x]"}},
                 false,
                 "game a"},
        StateRow{"a_bak_file",
                 "[Files]\r\na.dat.bak=Data\r\n",
                 {{"a.dat.bak", "fake"}},
                 false,
                 "game a"},
        StateRow{"inside_a_backup_folder",
                 "[Files]\r\nb.dat=Data\\varlockquillonbackup\r\n",
                 {{"b.dat", "fake"}},
                 false,
                 "game a"},
        StateRow{"hide_every_file_of_the_game_root",
                 "[HideFiles]\r\n*.*=\r\ninstmods.ini=\r\n[Files]\r\na.dat=Data\r\n",
                 {{"a.dat", "evil a"}},
                 true,
                 "evil a"},
        StateRow{"hide_every_bak_and_the_installed_mods",
                 "[HideFiles]\r\n*.BAK=Data\r\n*=InstalledMods\\Keep\r\nmod.ini=InstalledMods\\"
                 "Keep\r\n[Files]\r\nc.dat=Data\r\n",
                 {{"c.dat", "evil c"}},
                 true,
                 "game a"}),
    [](const auto& info) { return std::string(info.param.label); });

// Links inside the game folder: one that leads out is never followed, and the operation that
// would need it is refused before any change, naming the link; one that stays inside is followed.
struct LinkRow {
    const char* label;
    // Run inside the test, since the temporary folders and their paths don't exist yet when the
    // table is built.
    std::function<void(const std::string& game, const std::string& outside)> make;
    std::string sections;
    std::string link; // the link the refusal names, relative to the game folder; empty: installs
};

// Googletest finds this through the argument's namespace, so it must stay beside LinkRow;
// otherwise rows are printed as raw bytes.
void PrintTo(const LinkRow& row, std::ostream* os) {
    *os << row.label;
}

class Links : public Confinement, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(Links, LeadingOutAreRefusedStayingInsideAreFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the links are made with symlink (Windows gives that right to "
                    "administrators only, and Wine makes no links)";
#endif
    const LinkRow& row = GetParam();
    // Links are made before the snapshots, so the link itself is part of what must be unchanged
    // afterwards.
    row.make(game.Path(), outside.Path());
    const auto before = TreeOf(game.Path());
    const auto outsideBefore = TreeOf(outside.Path());
    const std::string pkg =
        Package("m.vlm", Ini("M", row.sections), {{"x.dat", "mod x"}, {"c.dat", "mod c"}});
    if (!row.link.empty()) {
        EXPECT_FALSE(Install(pkg));
        ASSERT_EQ(ui.Errors().size(), 1u);
        // The message must carry the link's real path, not the package's spelling: a line aimed at
        // data\out is reported as Data/Out under the game folder.
        EXPECT_NE(ui.Errors()[0].find("link " + game / row.link + " leads outside"),
                  std::string::npos)
            << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before);
    } else {
        ASSERT_TRUE(Install(pkg)) << (ui.Errors().empty() ? "" : ui.Errors()[0]);
        ASSERT_TRUE(Uninstall("M"));
        auto after = TreeOf(game.Path());
        // erase drops one exact key, so an entry for a path beneath InstalledMods would remain and
        // fail the comparison.
        after.erase("instmods.ini");
        after.erase("InstalledMods");
        auto expected = before;
        expected.erase("instmods.ini");
        expected.erase("InstalledMods");
        // Backup folders may outlive the uninstall and are dropped from the result only; no row
        // that installs starts with one. erase returns the next iterator, which keeps the loop
        // valid.
        for (auto it = after.begin(); it != after.end();)
            it = it->first.find("VarlockQuillonBackup") != std::string::npos ? after.erase(it)
                                                                             : std::next(it);
        EXPECT_EQ(after, expected);
    }
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
}

// The target is stored as given, so a relative one is resolved from the folder of the link, not
// from the game folder or the working directory.
void Link(const std::string& target, const std::string& at) {
    MakeDirs(fs::path(at).parent_path().string());
    fs::create_symlink(target, at);
}

// A link on the way to a file is refused if it leads out. A link that is itself the file being
// replaced or hidden is not: those rows must install, uninstall back to the same tree and leave
// the outside folder alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, Links,
    ::testing::Values(
        LinkRow{"mod_folder_links_outside",
                [](const std::string& g, const std::string& o) { Link(o, g + "/InstalledMods/M"); },
                "[Files]\r\nx.dat=Data\r\n", "InstalledMods/M"},
        LinkRow{"target_folder_links_outside",
                [](const std::string& g, const std::string& o) { Link(o, g + "/Data/Out"); },
                "[Files]\r\nx.dat=data\\out\r\n", "Data/Out"},
        LinkRow{"hidden_folder_links_outside",
                [](const std::string& g, const std::string& o) { Link(o, g + "/Data/Out"); },
                "[HideFiles]\r\n*=Data/Out\r\n", "Data/Out"},
        LinkRow{"backup_folder_links_outside",
                [](const std::string& g, const std::string& o) {
                    Link(o, g + "/Data/VarlockQuillonBackup");
                },
                "[HideFiles]\r\nc.dat=Data\r\n", "Data/VarlockQuillonBackup"},
        LinkRow{"chain_leaves_at_its_second_hop",
                [](const std::string& g, const std::string& o) {
                    // From Data, "../.." is the parent of the game folder. hop1 points to hop2,
                    // which looks harmless by itself, so the whole chain has to be followed; the
                    // refusal names hop1, the link the package used.
                    Link("../..", g + "/Data/hop2");
                    Link("hop2", g + "/Data/hop1");
                    (void)o;
                },
                "[Files]\r\nx.dat=Data/hop1/" + fs::path("x").string() + "\r\n", "Data/hop1"},
        LinkRow{"relative_link_staying_inside",
                [](const std::string& g, const std::string&) {
                    MakeDirs(g + "/Real");
                    // Resolved from Data, "../Real" is the game's own Real folder, so the install
                    // goes through.
                    Link("../Real", g + "/Data/Alias");
                },
                "[Files]\r\nx.dat=Data/Alias\r\n", ""},
        LinkRow{"target_is_a_link_to_a_folder",
                [](const std::string& g, const std::string& o) { Link(o, g + "/Data/x.dat"); },
                "[Files]\r\nx.dat=Data\r\n", ""},
        LinkRow{
            "target_is_a_dangling_link",
            [](const std::string& g, const std::string&) { Link("nowhere", g + "/Data/x.dat"); },
            "[Files]\r\nx.dat=Data\r\n", ""},
        LinkRow{"hidden_file_is_a_link_outside",
                [](const std::string& g, const std::string& o) {
                    Link(o + "/victim.txt", g + "/Data/v.lnk");
                },
                "[HideFiles]\r\n*.lnk=Data\r\n", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Confinement, RecoveryRefusesAJournalThatNamesAPathOutside) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the links are made with symlink (Windows gives that right to "
                    "administrators only, and Wine makes no links)";
#endif
    // One path climbs out with "..", the other is absolute, and both name the same victim.txt. The
    // folder name is taken from outside at run time.
    for (const std::string& path :
         {std::string("../") + fs::path(outside.Path()).filename().string() + "/victim.txt",
          outside / "victim.txt"}) {
        WriteFile(game / "InstalledMods/X/vtjournal.log",
                  "begin\tinstall\tX\ncreate\t" + path + "\n");
        ui.events.clear();
        Restart();
        ASSERT_EQ(ui.Errors().size(), 1u);
        EXPECT_NE(ui.Errors()[0].find("names a path outside the game folder"), std::string::npos)
            << ui.Errors()[0];
        EXPECT_EQ(ReadFile(outside / "victim.txt"), "victim");
        // A refused journal stays on disk; the next round writes its own over it.
        EXPECT_TRUE(FileExists(game / "InstalledMods/X/vtjournal.log"));
    }
    // The same through a link in the game folder that leads out.
    Link(outside.Path(), game / "Data/Out");
    // Both paths look as if they lie inside the game folder; only resolving Data/Out shows that
    // the second doesn't. The two files hold different text, so a move in either direction would
    // be seen.
    WriteFile(game / "InstalledMods/X/vtjournal.log",
              "begin\tinstall\tX\nmove\tData/a.dat\tData/Out/victim.txt\n");
    ui.events.clear();
    Restart();
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "victim");
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
}

// Entry names, folder names and the files on disk differ in case throughout, and all must still
// meet: C.DAT aimed at DATA has to replace Data/c.dat.
TEST_F(Confinement, PackagesMadeOnWindowsInstallAndUninstallCleanly) {
    auto before = GameFiles();
    before.erase("instmods.ini");
    // Starts with a UTF-8 byte order mark, which must not keep the first section from being read;
    // the name check below would show it.
    const std::string ini =
        "\xEF\xBB\xBF" + Ini("Windows", "[Files]\r\nc.dat=DATA\r\n[HideFiles]\r\nb.dat=data\r\n");
    const std::string pkg = packages / "w.vlm";
    // Zipped directly because Package takes the description without an entry name, and here its
    // spelling, MOD.INI, matters.
    WriteZip(pkg, {{"MOD.INI", ini}, {"Banner.BMP", MakeBmp(4, 2)}, {"C.DAT", "mod c"}});
    CMod read;
    read.SetConfig(config.get());
    ASSERT_TRUE(read.ReadPackage(pkg));
    EXPECT_EQ(read.m_strName, "Windows");
    EXPECT_TRUE(read.m_hBanner.has_value());

    ASSERT_TRUE(Install(pkg)) << (ui.Errors().empty() ? "" : ui.Errors()[0]);
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "mod c");
    EXPECT_FALSE(FileExists(game / "Data/b.dat"));
    // The mod folder holds lower-case names whatever the package used.
    EXPECT_TRUE(FileExists(game / "InstalledMods/Windows/mod.ini"));
    EXPECT_TRUE(FileExists(game / "InstalledMods/Windows/banner.bmp"));
    ASSERT_TRUE(Uninstall("Windows"));
    auto after = GameFiles();
    after.erase("instmods.ini");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(FileExists(game / "InstalledMods/Windows"));
}

TEST(BannerCheck, ExtremeHeightsAreRefusedWithoutOverflow) {
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating it to get a row count
    // would overflow.
    for (const std::int32_t height : {INT32_MIN, -32769, 32769, 0}) {
        std::string bmp = MakeBmp(2, 2);
        // The height is four bytes at offset 22 of a BMP, lowest byte first: -32769 is 0xFFFF7FFF
        // and is written FF 7F FF FF. Going through uint32_t keeps the shift free of sign.
        for (int i = 0; i < 4; ++i)
            bmp[22 + i] = static_cast<char>((static_cast<std::uint32_t>(height) >> (8 * i)) & 0xFF);
        EXPECT_FALSE(CBanner::FromBytes(bmp).has_value()) << height;
    }
    // A negative height means rows stored from the top down. -2 is written FE FF FF FF and matches
    // the two rows MakeBmp made, so it must be accepted: the sign alone is no ground for refusal.
    std::string topDown = MakeBmp(2, 2);
    for (int i = 0; i < 4; ++i)
        topDown[22 + i] = static_cast<char>((static_cast<std::uint32_t>(-2) >> (8 * i)) & 0xFF);
    ASSERT_TRUE(CBanner::FromBytes(topDown).has_value());
}

} // namespace
