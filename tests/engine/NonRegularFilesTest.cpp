// Only regular files and folders are read, hidden, replaced or restored: a named pipe where a mod
// acts refuses the operation before any change, and nothing waits on one. Names are kept whole,
// blanks at their ends included.
#include "EngineFixture.h"

#include "common/Messages.h"
#include "engine/EngineSupport.h"
#include "engine/Verify.h"

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vt_test;
namespace fs = std::filesystem;

namespace {

struct SpecialFiles : EngineFixture {
    TempDir outside; // beside the game folder: never touched

    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "POSIX only: named pipes are made with mkfifo";
#else
        // A read that waits on a named pipe ends the run here instead of holding it.
        ::alarm(20);
#endif
        EngineFixture::SetUp();
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(game / "Data/b.dat", "game b");
        WriteFile(outside / "victim.txt", "victim");
    }
    void TearDown() override {
#ifndef _WIN32
        ::alarm(0);
#endif
    }

    // A named pipe in place of whatever is at `rel`.
    void Pipe(const std::string& rel) {
        fs::remove(game / rel);
#ifndef _WIN32
        ASSERT_EQ(::mkfifo((game / rel).c_str(), 0666), 0) << rel;
#endif
    }

    // The files and verify lines of the installed mods as "WORD PATH".
    std::vector<std::string> Verify() {
        std::string problem;
        std::vector<std::string> out;
        const auto lines = VerifyLines(*config, {}, problem);
        EXPECT_TRUE(lines.has_value()) << problem;
        for (const auto& line : lines.value_or(std::vector<CVerifyLine>()))
            out.push_back(line.word + " " + line.path);
        return out;
    }
};

struct InstallRow {
    const char* label;
    std::string sections;
    std::string pipe;   // below the game folder
    bool afterOtherMod; // another mod placed a file there first
};

// Rows print as their name in listings and failures.
void PrintTo(const InstallRow& row, std::ostream* os) {
    *os << row.label;
}

class InstallOverPipe : public SpecialFiles, public ::testing::WithParamInterface<InstallRow> {};

TEST_P(InstallOverPipe, IsRefusedNamingItBeforeAnyChange) {
    const InstallRow& row = GetParam();
    if (row.afterOtherMod) {
        ASSERT_TRUE(Install(
            Package("keep.vlm", Ini("Keep", "[Files]\r\nx.dat=Data\r\n"), {{"x.dat", "keep x"}})));
    }
    Pipe(row.pipe);
    const auto before = TreeOf(game.Path());
    const auto outsideBefore = TreeOf(outside.Path());
    ui.events.clear();

    EXPECT_FALSE(Install(Package("m.vlm", Ini("M", row.sections), {{"x.dat", "mod x"}})));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{RefuseSpecialFile("M", true, game / row.pipe)});
    EXPECT_EQ(TreeOf(game.Path()), before);
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallOverPipe,
    ::testing::Values(
        InstallRow{"target_of_a_files_line", "[Files]\r\nx.dat=Data\r\n", "Data/x.dat", false},
        InstallRow{"target_over_another_mods_file", "[Files]\r\nx.dat=Data\r\n", "Data/x.dat",
                   true},
        InstallRow{"hidden_name", "[HideFiles]\r\nh.dat=Data\r\n", "Data/h.dat", false},
        InstallRow{"matched_by_a_hide_pattern", "[HideFiles]\r\n*.tmp=Data\r\n", "Data/p.tmp",
                   false}),
    [](const auto& info) { return std::string(info.param.label); });

struct UninstallRow {
    const char* label;
    std::string pipe; // below the game folder, made once the mod is installed
    std::string verifyLine;
};

void PrintTo(const UninstallRow& row, std::ostream* os) {
    *os << row.label;
}

class UninstallOverPipe : public SpecialFiles,
                          public ::testing::WithParamInterface<UninstallRow> {};

// Verify reports the pipe without waiting on it; uninstall refuses, and once the pipe is gone
// it leaves the game folder as it was before the install.
TEST_P(UninstallOverPipe, IsRefusedNamingItAndVerifySaysChanged) {
    const UninstallRow& row = GetParam();
    const auto beforeInstall = TreeOf(game.Path());
    ASSERT_TRUE(Install(Package(
        "m.vlm", Ini("M", "[Files]\r\na.dat=Data\r\nnew.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"),
        {{"a.dat", "mod a"}, {"new.dat", "mod new"}})));
    const std::string bytes = ReadFile(game / row.pipe);
    const bool wasThere = FileExists(game / row.pipe);
    Pipe(row.pipe);
    const auto before = TreeOf(game.Path());
    const auto outsideBefore = TreeOf(outside.Path());
    ui.events.clear();

    const auto lines = Verify();
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.verifyLine), lines.end());
    EXPECT_FALSE(Uninstall("M"));
    EXPECT_EQ(ui.Errors(),
              std::vector<std::string>{RefuseSpecialFile("M", false, game / row.pipe)});
    EXPECT_EQ(TreeOf(game.Path()), before);
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);

    fs::remove(game / row.pipe);
    if (wasThere)
        WriteFile(game / row.pipe, bytes);
    ASSERT_TRUE(Uninstall("M"));
    auto after = TreeOf(game.Path());
    after.erase("instmods.ini");
    auto expected = beforeInstall;
    expected.erase("instmods.ini");
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UninstallOverPipe,
    ::testing::Values(UninstallRow{"placed_file", "Data/new.dat", "changed Data/new.dat"},
                      UninstallRow{"replacing_file", "Data/a.dat", "changed Data/a.dat"},
                      UninstallRow{"backup_of_the_replaced_file", "Data/a.dat.BAK",
                                   "changed Data/a.dat.BAK"},
                      UninstallRow{"hidden_name_there_again", "Data/b.dat", "changed Data/b.dat"},
                      UninstallRow{"backup_of_the_hidden_file", "Data/VarlockQuillonBackup/b.dat",
                                   "changed Data/VarlockQuillonBackup/b.dat"}),
    [](const auto& info) { return std::string(info.param.label); });

// A package path that names a pipe or a folder is refused at once, saying what it is.
TEST_F(SpecialFiles, PackageThatIsNotARegularFileIsRefusedWithoutWaiting) {
    Pipe("pipe.vlm");
    MakeDirs(game / "folder.vlm");
    const auto before = TreeOf(game.Path());
    for (const std::string& package : {game / "pipe.vlm", game / "folder.vlm"}) {
        CMod mod;
        mod.SetConfig(config.get());
        EXPECT_FALSE(mod.ReadPackage(package));
        EXPECT_EQ(mod.PackageRefusal(),
                  BuildMessage(IDS_BAD_ARCHIVE) + " (" + package + " is not a regular file)");
    }
    EXPECT_EQ(TreeOf(game.Path()), before);
}

// A name that begins with a blank is hidden, placed and restored under that very name.
TEST_F(SpecialFiles, NamesWithBlanksAtTheirEndsAreKeptWhole) {
    WriteFile(game / "Data/ old.tmp", "game old");
    WriteFile(game / "Data/old.tmp", "game plain old");
    const auto beforeInstall = TreeOf(game.Path());
    ASSERT_TRUE(Install(Package(
        "m.vlm", Ini("M", "[HideFiles]\r\n* old.tmp=Data\r\n[Files]\r\nsub/ new.dat = Data \r\n"),
        {{"sub/ new.dat", "mod new"}})));
    auto files = GameFiles();
    EXPECT_EQ(files.count("Data/ old.tmp"), 0u);
    EXPECT_EQ(files["Data/VarlockQuillonBackup/ old.tmp"], "game old");
    EXPECT_EQ(files["Data/old.tmp"], "game plain old");
    EXPECT_EQ(files["Data/ new.dat"], "mod new");
    EXPECT_EQ(Verify(),
              (std::vector<std::string>{"ok Data/ old.tmp", "ok Data/VarlockQuillonBackup/ old.tmp",
                                        "ok Data/ new.dat"}));

    ASSERT_TRUE(Uninstall("M"));
    auto after = TreeOf(game.Path());
    after.erase("instmods.ini");
    EXPECT_EQ(after, beforeInstall);
}

} // namespace
