// End-to-end tests of varlock-tessel-cli: the built program runs on temporary game folders and
// packages; exit status, standard output, standard error and the resulting files are checked.
#include "CliProcess.h"
#include "config/LocalConfig.h"
#include "engine/Journal.h"
#include "platform/Locks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/Win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vt_test;

namespace {

const std::string kEmptyRegistry = "[InstalledMods]\r\n[ExclusiveFiles]\r\n";
const std::string kInstallQuestion = "Install this modification?\n";
// What comes before the question for the package SwordsPackage makes.
const std::string kSwordsSummary = "Changes:       1 file placed, 1 replaced, 1 hidden\n";

std::string Registry(const std::vector<std::string>& mods,
                     const std::vector<std::string>& exclusive = {}) {
    std::string text = "[InstalledMods]\r\n";
    for (const auto& m : mods)
        text += m + "\r\n";
    text += "[ExclusiveFiles]\r\n";
    for (const auto& e : exclusive)
        text += e + "\r\n";
    return text;
}

// How `list` marks a mod folder that the registry does not name.
constexpr const char* kUnlistedMark = "\t(needs attention: its folder is in InstalledMods, but the "
                                      "list of installed mods does not name it)";

std::string ModIni(const std::string& name, const std::string& lists,
                   const std::string& version = "4.0") {
    return "[General]\r\nName=" + name + "\r\nDescription=About " + name +
           ".\r\nGame Version Required=" + version + "\r\n" + lists;
}

// The game files, without what the program itself keeps beside them (the registry and its lock
// file) and without the InstalledMods folder.
std::map<std::string, std::string> GameFiles(const std::string& game) {
    auto files = Snapshot(game);
    std::erase_if(files, [](const auto& entry) {
        return entry.first == "instmods.ini" || entry.first == "instmods.ini.lock" ||
               entry.first.rfind("InstalledMods/", 0) == 0;
    });
    return files;
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(game + "/Varlock.exe", "");
        WriteFile(game + "/Data/Textures/Sword.dds", "game sword");
        WriteFile(game + "/Data/old.txt", "old text");
        MakeDirs(home);
        MakeDirs(empty);
    }

    // Runs the program on the test's game folder.
    CliResult Cli(std::vector<std::string> args, const std::string& input = {},
                  CliOptions options = {}) {
        args.insert(args.begin(), {"--game-folder", game});
        options.env = HomeEnvironment();
        return RunCli(args, input, options);
    }

    // The registry's bytes; nullopt when there is none.
    std::optional<std::string> RegistryFile() const {
        if (!FileExists(game + "/instmods.ini"))
            return std::nullopt;
        return ReadFile(game + "/instmods.ini");
    }

    std::string Package(const std::string& file, const std::string& modIni,
                        std::vector<ZipEntry> payload = {}) {
        payload.insert(payload.begin(), {"mod.ini", modIni});
        WriteZip(dir / file, payload);
        return dir / file;
    }

    // Replaces Sword.dds (keeping a .BAK), adds new.dat, hides old.txt and claims Sword.dds.
    std::string SwordsPackage() {
        return Package(
            "swords.vlm",
            ModIni("Better Swords", "[Files]\r\n"
                                    "tex/Sword.dds=Data\\Textures\r\n"
                                    "new.dat=\r\n"
                                    "[HideFiles]\r\n"
                                    "old.txt=Data\r\n"
                                    "[ExclusiveFiles]\r\n"
                                    "Data\\Textures\\Sword.dds\r\n"),
            {{"tex/Sword.dds", "mod sword"}, {"new.dat", "new"}, {"banner.bmp", MakeBmp(4, 2)}});
    }

    // The test's home folder, and none of the places the game is looked for outside it.
    std::vector<std::pair<std::string, std::string>> HomeEnvironment() const {
        return {{"HOME", home},
                {"XDG_CONFIG_HOME", home + "/.config"},
                {"VARLOCK_GAME", ""},
                {"WINEPREFIX", ""}};
    }

    TempDir dir;
    const std::string game = dir / "game";
    const std::string home = dir / "home";   // a home folder without any game in it
    const std::string empty = dir / "empty"; // a working folder without any game in it
};

TEST_F(CliTest, InstallAndUninstallRoundTripRestoresTheGameFolder) {
    const auto before = GameFiles(game);
    const std::string package = SwordsPackage();

    CliResult install = Cli({"install", package}, "yes\n");
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.out, "Name:          Better Swords\n"
                           "Description:   About Better Swords.\n"
                           "Installed Better Swords.\n");
    // No progress line into a pipe.
    EXPECT_EQ(install.err, "Game folder:   " + game + "\n" + kSwordsSummary + kInstallQuestion);
    EXPECT_EQ(ReadFile(game + "/Data/Textures/Sword.dds"), "mod sword");
    EXPECT_EQ(ReadFile(game + "/Data/Textures/Sword.dds.BAK"), "game sword");
    EXPECT_EQ(ReadFile(game + "/new.dat"), "new");
    EXPECT_FALSE(FileExists(game + "/Data/old.txt"));
    EXPECT_EQ(ReadFile(game + "/Data/VarlockQuillonBackup/old.txt"), "old text");
    EXPECT_TRUE(FileExists(game + "/InstalledMods/Better Swords/mod.ini"));
    EXPECT_TRUE(FileExists(game + "/InstalledMods/Better Swords/banner.bmp"));
    EXPECT_EQ(ReadFile(game + "/instmods.ini"),
              Registry({"Better Swords"}, {"Data\\Textures\\Sword.dds"}));

    CliResult list = Cli({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Better Swords\n");

    CliResult show = Cli({"show", "better SWORDS"});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, "Name:          Better Swords\n"
                        "Description:   About Better Swords.\n"
                        "Game version:  4.00\n");

    CliResult uninstall = Cli({"uninstall", "BETTER swords", "--yes"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(uninstall.out, "Uninstalled Better Swords.\n");
    EXPECT_EQ(uninstall.err, "");
    EXPECT_EQ(GameFiles(game), before);
    EXPECT_FALSE(FileExists(game + "/InstalledMods/Better Swords"));
    EXPECT_EQ(ReadFile(game + "/instmods.ini"), kEmptyRegistry);
}

TEST_F(CliTest, ArgumentsAndOutputKeepLettersOutsideAscii) {
    // A package under a folder named in letters outside ASCII, a mod named so: the arguments
    // reach the program as typed, and the names come out as UTF-8.
    const auto before = GameFiles(game);
    MakeDirs(dir / "Téléchargements");
    WriteZip(dir / "Téléchargements/Épées.vlm",
             {{"mod.ini", ModIni("Épées", "[Files]\r\népée.dat=Data\r\n")}, {"épée.dat", "lame"}});
    CliResult install = Cli({"install", dir / "Téléchargements/Épées.vlm", "--yes"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.out, "Name:          Épées\n"
                           "Description:   About Épées.\n"
                           "Installed Épées.\n");
    EXPECT_EQ(ReadFile(game + "/Data/épée.dat"), "lame");
    EXPECT_EQ(Cli({"list"}).out, "Épées\n");
    CliResult uninstall = Cli({"uninstall", "Épées", "--yes"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(uninstall.out, "Uninstalled Épées.\n");
    EXPECT_EQ(GameFiles(game), before);
}

TEST_F(CliTest, FilesMadeReadOnlyAreStillReplacedAndDeletedByUninstalls) {
    // Both mods place shared.dat, so First's copy is kept aside while Second's is on top; First
    // replaces Sword.dds and Second hides old.txt.
    const auto before = GameFiles(game);
    const std::string first =
        Package("first.vlm",
                ModIni("First", "[Files]\r\nshared.dat=Data\r\ntex/Sword.dds=Data\\Textures\r\n"),
                {{"shared.dat", "first"}, {"tex/Sword.dds", "first sword"}});
    const std::string second = Package("second.vlm",
                                       ModIni("Second", "[Files]\r\nshared.dat=Data\r\n"
                                                        "[HideFiles]\r\nold.txt=Data\r\n"),
                                       {{"shared.dat", "second"}});
    ASSERT_EQ(Cli({"install", first, "--yes"}).status, 0);
    ASSERT_EQ(Cli({"install", second, "--yes"}).status, 0);
    // Every file read-only (the read-only attribute on Windows): placed files, backups, the kept
    // copy, the mod folders' files and the registry.
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(game)))
        if (entry.is_regular_file())
            fs::permissions(entry.path(),
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove);
    for (const char* name : {"First", "Second"}) {
        CliResult r = Cli({"uninstall", name, "--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, std::string("Uninstalled ") + name + ".\n");
    }
    EXPECT_EQ(GameFiles(game), before);
    EXPECT_TRUE(FolderList(game + "/InstalledMods").empty());
    EXPECT_EQ(ReadFile(game + "/instmods.ini"), kEmptyRegistry);
    // Nothing is left for a later start to finish.
    CliResult again = Cli({"install", first, "--yes"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
}

TEST_F(CliTest, AnUninstallThatCannotDeleteAFileOfItsOwnNamesItAndIsFinishedAtTheNextStart) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows only: a file held open there without shared deletion stays";
#else
    const auto before = GameFiles(game);
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    const std::string held = Native(game + "/InstalledMods/Better Swords/mod.ini");
    {
        const plat::win::UniqueHandle h(::CreateFileW(plat::win::Wide(held).c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                      nullptr));
        ASSERT_TRUE(h);
        CliResult r = Cli({"uninstall", "Better Swords", "--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, ""); // no word of success
        EXPECT_EQ(r.err, "The uninstall of Better Swords could not be completed yet: " + held +
                             " could not be deleted (" + plat::ErrorText(EACCES) +
                             "); Varlock Tessel will try again when it next starts.\n");
    }
    EXPECT_EQ(GameFiles(game), before);
    CliResult next = Cli({"list"});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "");
    EXPECT_EQ(next.err, "Varlock Tessel found operations that did not finish when it last ran. "
                        "The uninstall of Better Swords did not finish and was completed.\n");
    EXPECT_FALSE(FileExists(game + "/InstalledMods/Better Swords"));
#endif
}

#ifdef _WIN32
// The short (8.3) spelling of an existing path; the path itself where the system makes none.
std::string ShortPath(const std::string& path) {
    const std::wstring wide = plat::win::Wide(Native(path));
    std::wstring out(wide.size() + 1, L'\0');
    const DWORD n = ::GetShortPathNameW(wide.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return n == 0 || n >= out.size() ? path : plat::win::Narrow(out.data(), n);
}
#endif

TEST_F(CliTest, ShortNameAliasesReachTheFoldersTheyStandFor) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows only: 8.3 aliases";
#else
    const std::string longGame = dir / "Long Game Folder";
    WriteFile(longGame + "/Varlock.exe", "");
    WriteFile(longGame + "/Data/HighResolution/Sky.dds", "game sky");
    const std::string shortGame = ShortPath(longGame);
    const std::string shortFolder = ShortPath(longGame + "/Data/HighResolution");
    const std::string alias = shortFolder.substr(shortFolder.find_last_of('\\') + 1);
    if (shortGame == longGame || alias == "HighResolution")
        GTEST_SKIP() << "the file system of " << longGame << " makes no 8.3 aliases";
    // The game folder and the target folder are both named by their aliases.
    const std::string package = Package("short.vlm",
                                        ModIni("Short", "[Files]\r\nSky.dds=Data\\" + alias +
                                                            "\r\nnew.dat=data\\" + alias + "\r\n"),
                                        {{"Sky.dds", "mod sky"}, {"new.dat", "new"}});
    const auto before = GameFiles(longGame);
    CliOptions options;
    options.env = HomeEnvironment();
    CliResult install =
        RunCli({"--game-folder", shortGame, "install", package, "--yes"}, {}, options);
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(ReadFile(longGame + "/Data/HighResolution/Sky.dds"), "mod sky");
    EXPECT_EQ(ReadFile(longGame + "/Data/HighResolution/new.dat"), "new");
    EXPECT_EQ(FolderList(longGame + "/Data"), std::vector<std::string>{"HighResolution"});
    CliResult uninstall =
        RunCli({"--game-folder", shortGame, "uninstall", "Short", "--yes"}, {}, options);
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(GameFiles(longGame), before);
#endif
}

struct AnswerCase {
    const char* name;
    const char* input;
    bool accepted;
};

// Shows the typed input in failures.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << '"';
    for (const char* p = c.input; *p; ++p)
        *os << (*p == '\n' ? "\\n" : *p == '\r' ? "\\r" : std::string(1, *p));
    *os << '"';
}

class CliAnswerTest : public CliTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CliAnswerTest, InstallQuestionIsAnsweredByOneLineOfInput) {
    const auto before = Snapshot(game);
    CliResult r = Cli({"install", SwordsPackage()}, GetParam().input);
    EXPECT_EQ(r.err, "Game folder:   " + game + "\n" + kSwordsSummary + kInstallQuestion);
    if (GetParam().accepted) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(game + "/instmods.ini"),
                  Registry({"Better Swords"}, {"Data\\Textures\\Sword.dds"}));
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Snapshot(game), before); // nothing placed, no mod folder, no registry
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CliAnswerTest,
    ::testing::Values(AnswerCase{"y", "y\n", true}, AnswerCase{"YES", "YES\n", true},
                      AnswerCase{"Yes_in_blanks_and_CRLF", "  Yes  \r\n", true},
                      AnswerCase{"y_without_line_end", "y", true}, AnswerCase{"n", "n\n", false},
                      AnswerCase{"no_input", "", false}, AnswerCase{"empty_line", "\n", false},
                      AnswerCase{"yess", "yess\n", false},
                      AnswerCase{"y_on_the_second_line", "no\ny\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, UninstallQuestionDeclinedByNoOrEndOfInputChangesNothing) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    const auto installed = Snapshot(game);
    for (const char* input : {"n\n", ""}) {
        CliResult r = Cli({"uninstall", "Better Swords"}, input);
        EXPECT_EQ(r.status, 1) << "input " << input;
        EXPECT_EQ(r.err.rfind("Are you certain you want to uninstall Better Swords?", 0), 0u)
            << r.err;
        EXPECT_LE(LineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Snapshot(game), installed);
    }
    CliResult r = Cli({"uninstall", "Better Swords"}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(game + "/instmods.ini"), kEmptyRegistry);
}

class CliRefusalTest : public CliTest {
protected:
    // Each refused install: its one message line, exit 1, game files and registry as before.
    void ExpectRefused(const std::string& package, std::string message, bool readable) {
        if (auto at = message.find("$GAME/"); at != std::string::npos)
            message.replace(at, 6, game + plat::kSep);
        const auto files = GameFiles(game);
        const auto registry = RegistryFile();
        CliResult r = Cli({"install", package, "--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_EQ(r.out.empty(), !readable) << r.out;
        EXPECT_EQ(GameFiles(game), files);
        EXPECT_EQ(RegistryFile(), registry);
    }
};

TEST_F(CliRefusalTest, UpdateOverAFileChangedSinceTheInstall) {
    const std::string package = SwordsPackage();
    ASSERT_EQ(Cli({"install", package, "--yes"}).status, 0);
    WriteFile(game + "/new.dat", "edited");
    ExpectRefused(package,
                  "Error: Better Swords cannot be updated: these files are not as it left them "
                  "(changed since it was installed, or the copy kept of the game's version is "
                  "missing), and an update would lay the new version over them: " +
                      Native(game + "/new.dat") +
                      ". Nothing was changed. Put them back as they were, or "
                      "uninstall Better Swords (which leaves them as they are) and install "
                      "the new version.",
                  true);
}

TEST_F(CliRefusalTest, UnreadablePackages) {
    const std::string message = "An error occurred trying to read this Varlock Mod file. The "
                                "archive may be corrupt. Unable to install this mod file.";
    // Each names the package and what is wrong with it.
    const auto about = [&](const std::string& package, const std::string& fault) {
        return message + " (" + package + " " + fault + ")";
    };
    WriteFile(dir / "text.vlm", "this is not a zip archive");
    ExpectRefused(dir / "text.vlm", about(dir / "text.vlm", "is not a zip archive"), false);
    ExpectRefused(dir / "missing.vlm",
                  about(dir / "missing.vlm", "could not be read: No such file or directory"),
                  false);
    ExpectRefused(Package("noname.vlm", "[General]\r\nDescription=No name\r\n"),
                  about(dir / "noname.vlm", "has no Name in the [General] section of its mod.ini"),
                  false);
    WriteZip(dir / "noini.vlm", {{"new.dat", "new"}});
    ExpectRefused(dir / "noini.vlm", about(dir / "noini.vlm", "has no mod.ini"), false);
    // Named so by what is there, never opened as a package (a pipe would hold the open).
    MakeDirs(dir / "folder.vlm");
    ExpectRefused(dir / "folder.vlm",
                  message + " (" + dir / "folder.vlm" + " is not a regular file)", false);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "pipe.vlm").c_str(), 0666), 0);
    ExpectRefused(dir / "pipe.vlm", message + " (" + dir / "pipe.vlm" + " is not a regular file)",
                  false);
#endif
    EXPECT_TRUE(FolderList(game + "/InstalledMods").empty()); // no mod folder left
}

#ifndef _WIN32 // links are made with symlink: POSIX only
// The installed description is the program's own file: a link in its place is not read through.
TEST_F(CliTest, ShowDoesNotReadADescriptionThatIsALinkOut) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    WriteFile(dir / "secret.ini", "[General]\r\nName=Better Swords\r\nDescription=Secret\r\n");
    const std::string copy = game + "/InstalledMods/Better Swords/mod.ini";
    std::filesystem::remove(copy);
    std::filesystem::create_symlink(dir / "secret.ini", copy);
    CliResult show = Cli({"show", "Better Swords"});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.out, "");
    EXPECT_EQ(show.err, "Could not read " + copy + " for Better Swords. Operation failed.\n");
}
#endif

TEST_F(CliRefusalTest, GameVersionTooOld) {
    ExpectRefused(Package("new.vlm", ModIni("Future", "[Files]\r\nnew.dat=\r\n", "4.5"),
                          {{"new.dat", "new"}}),
                  "Error: This mod requires Varlock version 4.50.  You must upgrade your "
                  "version of Varlock before you can install this mod.",
                  true);
}

TEST_F(CliRefusalTest, ExclusiveFileHeldByAnInstalledMod) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    ExpectRefused(
        Package("rival.vlm",
                ModIni("Rival Swords", "[Files]\r\nrival.dat=\r\n"
                                       "[ExclusiveFiles]\r\ndata/textures/./SWORD.DDS\r\n"),
                {{"rival.dat", "rival"}}),
        "Error: This mod requires exclusive use of the file data/textures/./SWORD.DDS, "
        "which has already been modified by the previously installed mod Better Swords.",
        true);
    EXPECT_FALSE(FileExists(game + "/rival.dat"));
}

TEST_F(CliRefusalTest, MissingEntryRollsBackTheFilesPlacedBeforeIt) {
    // The first line replaces a game file; the roll-back must bring the game's copy back.
    ExpectRefused(Package("broken.vlm",
                          ModIni("Broken", "[Files]\r\ntex/Sword.dds=Data\\Textures\r\n"
                                           "missing.dat=Data\r\n"),
                          {{"tex/Sword.dds", "broken sword"}}),
                  "Error: Could not install the file missing.dat into the destination "
                  "$GAME/Data. Installation aborted. (the package holds no file of that name)",
                  true);
    EXPECT_EQ(ReadFile(game + "/Data/Textures/Sword.dds"), "game sword");
}

// Packages whose install is refused for an entry, or for the whole archive: the dry run gives
// the install's refusal and exit status, and neither changes the game folder or a folder
// beside it.
struct EntryRefusal {
    const char* what;
    std::string stored;           // the entry the second [Files] line names
    vt_test::ZipEntryPatch patch; // applied to that entry
    std::string reason;           // after the message of a file that cannot be installed
    bool secondDirectory = false; // the package's comment holds another directory
};

// Rows print as their name in listings and failures.
void PrintTo(const EntryRefusal& row, std::ostream* os) {
    *os << row.what;
}

class CliEntryRefusalTest : public CliTest, public ::testing::WithParamInterface<EntryRefusal> {};

TEST_P(CliEntryRefusalTest, DryRunGivesTheInstallsRefusalAndNothingChanges) {
    const EntryRefusal& c = GetParam();
    const std::string outside = dir / "outside";
    WriteFile(outside + "/victim.txt", "victim");
    // The first line would replace a game file; the entry of the second one is the fault.
    const std::string ini =
        ModIni("Faulty", "[Files]\r\ntex/Sword.dds=Data\\Textures\r\n" + c.stored + "=Data\r\n");
    std::vector<ZipEntry> entries{{"mod.ini", ini}, {"tex/Sword.dds", "mod sword"}};
    // A folder of the entry's name first, where the case asks for one.
    if (c.patch.unixMode == 040755u)
        entries.push_back({"A.DAT", "the file of that name"});
    entries.insert(entries.begin() + 2, ZipEntry{c.stored, "payload"});
    const std::string package = dir / "faulty.vlm";
    WriteZip(package, entries);
    std::string bytes = ReadFile(package);
    if (c.secondDirectory)
        bytes = vt_test::WithSecondDirectory(bytes, c.stored, "b.dat");
    else
        vt_test::PatchZipEntry(bytes, c.stored, c.patch);
    WriteFile(package, bytes);

    const std::string message =
        c.secondDirectory
            ? "An error occurred trying to read the Varlock Mod file " + package +
                  ": its end records disagree about where its list of files lies, so the files "
                  "it would install cannot be told for certain. The archive may be corrupt. "
                  "Unable to install this mod file.\n"
            : "Error: Could not install the file " + c.stored + " into the destination " + game +
                  plat::kSep + "Data. Installation aborted. (" + c.reason + ")\n";
    // The program makes its own folder at its first start, whatever the command.
    ASSERT_EQ(Cli({"list"}).status, 0);
    const auto gameBefore = TreeOf(game);
    const auto outsideBefore = TreeOf(outside);
    const CliResult dryRun = Cli({"install", package, "--dry-run"});
    EXPECT_EQ(dryRun.status, 1);
    EXPECT_EQ(dryRun.err, message);
    EXPECT_EQ(dryRun.out, "");
    const CliResult install = Cli({"install", package, "--yes"});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.err, message);
    EXPECT_EQ(TreeOf(game), gameBefore);
    EXPECT_EQ(TreeOf(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliEntryRefusalTest,
    ::testing::Values(
        EntryRefusal{"parent_folder_in_the_name",
                     "../x.dat",
                     {},
                     "its name in the package is not a plain file name or leads out of its folder"},
        EntryRefusal{"encrypted", "a.dat", vt_test::ZipEntryPatch::Flags(1),
                     "the package holds it encrypted"},
        EntryRefusal{"aes_method", "a.dat", vt_test::ZipEntryPatch::Method(99),
                     "the package holds it encrypted"},
        EntryRefusal{"method_that_cannot_be_unpacked", "a.dat", vt_test::ZipEntryPatch::Method(97),
                     "the package holds it compressed by a method that cannot be unpacked here"},
        EntryRefusal{"folder_and_file_of_one_name", "a.dat",
                     vt_test::ZipEntryPatch::UnixMode(040755),
                     "the package holds it as a folder, a link or another special file"},
        EntryRefusal{"symbolic_link", "a.dat", vt_test::ZipEntryPatch::UnixMode(0120777),
                     "the package holds it as a folder, a link or another special file"},
        EntryRefusal{"second_directory_in_the_comment", "a.dat", {}, "", true}),
    [](const auto& info) { return std::string(info.param.what); });

// Names Windows refuses are refused at the dry run on Windows, and installed elsewhere, where
// the game folder may hold them.
TEST_F(CliTest, NamesWindowsRefusesFollowTheSystemsRuleInDryRunAndInstall) {
    const std::string package =
        Package("names.vlm", ModIni("Names", "[Files]\r\ncon.txt=Data\r\na|b.dat=Data\r\n"),
                {{"con.txt", "device"}, {"a|b.dat", "bar"}});
    ASSERT_EQ(Cli({"list"}).status, 0); // makes the program's own folder
    const auto gameBefore = TreeOf(game);
    const CliResult dryRun = Cli({"install", package, "--dry-run"});
#ifdef _WIN32
    const std::string message = "Error: Could not install the file con.txt into the destination " +
                                game +
                                "\\Data. Installation aborted. (Windows does not allow "
                                "that file name)\n";
    EXPECT_EQ(dryRun.status, 1);
    EXPECT_EQ(dryRun.err, message);
    const CliResult install = Cli({"install", package, "--yes"});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.err, message);
    EXPECT_EQ(TreeOf(game), gameBefore);
#else
    EXPECT_EQ(dryRun.status, 0);
    EXPECT_EQ(dryRun.out, "place\tData/con.txt\nplace\tData/a|b.dat\n");
    EXPECT_EQ(TreeOf(game), gameBefore);
    EXPECT_EQ(Cli({"install", package, "--yes"}).status, 0);
    EXPECT_EQ(ReadFile(game + "/Data/con.txt"), "device");
    EXPECT_EQ(ReadFile(game + "/Data/a|b.dat"), "bar");
#endif
}

// A mod that brings folders of its own: the dry run names each before the files beneath it, the
// install makes them, and the uninstall takes them away.
TEST_F(CliTest, DryRunNamesTheFoldersAnInstallMakes) {
    const std::string package = Package(
        "deep.vlm",
        ModIni("Deep", "[Files]\r\ntextures/sky.pak=Data\\Skies\r\nb.pak=Data\\Skies\\Far\r\n"),
        {{"textures/sky.pak", "sky"}, {"b.pak", "far"}});
    ASSERT_EQ(Cli({"list"}).status, 0); // makes the program's own folder
    const auto gameBefore = TreeOf(game);
    const CliResult dryRun = Cli({"install", package, "--dry-run"});
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    EXPECT_EQ(dryRun.out, "mkdir\tData/Skies\nplace\tData/Skies/sky.pak\n"
                          "mkdir\tData/Skies/Far\nplace\tData/Skies/Far/b.pak\n");
    EXPECT_EQ(TreeOf(game), gameBefore);
    ASSERT_EQ(Cli({"install", package, "--yes"}).status, 0);
    EXPECT_EQ(ReadFile(game + "/Data/Skies/Far/b.pak"), "far");
    ASSERT_EQ(Cli({"uninstall", "Deep", "--yes"}).status, 0);
    auto after = TreeOf(game);
    auto before = gameBefore;
    after.erase("instmods.ini");
    before.erase("instmods.ini");
    EXPECT_EQ(after, before);
}

TEST_F(CliTest, UninstallOfAModThatIsNotInstalledIsRefused) {
    CliResult r = Cli({"uninstall", "Nothing", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The mod Nothing is not installed.\n");
    EXPECT_EQ(r.out, "");
    CliResult show = Cli({"show", "Nothing"});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.err, "The mod Nothing is not installed.\n");
}

TEST_F(CliTest, UninstallWorksFromTheLedgerWithoutTheInstalledDescription) {
    const auto before = GameFiles(game);
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    std::filesystem::remove(game + "/InstalledMods/Better Swords/mod.ini");
    CliResult r = Cli({"uninstall", "better swords", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(GameFiles(game), before);
    EXPECT_FALSE(FileExists(game + "/InstalledMods/Better Swords"));
}

TEST_F(CliTest, UnfinishedInstallIsUndoneAtStartBeforeTheCommand) {
    const std::string modFolder = dir / "game/InstalledMods/Ghost";
    MakeDirs(modFolder);
    {
        plat::ConfinedFolder root;
        ASSERT_TRUE(root.Open(game));
        COperationJournal journal(root); // left without Finish, as by a killed install
        ASSERT_TRUE(journal.Start(modFolder, Operation::Install, "Ghost"));
    }
    CliResult r = Cli({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Ghost"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(modFolder));
}

// A mod folder the registry does not name is listed after the registered mods, marked; a
// registered mod with no record at all fails verify.
TEST_F(CliTest, ListMarksUnlistedFoldersAndVerifyFailsModsWithoutARecord) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    WriteFile(game + "/instmods.ini", "[InstalledMods]\r\nGone\r\n[ExclusiveFiles]\r\n");
    const auto before = Snapshot(game);
    CliResult list = Cli({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "Gone\nBetter Swords" + std::string(kUnlistedMark) + "\n");
    CliResult verify = Cli({"verify"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "unrecorded\tInstalledMods/Gone\n");
    EXPECT_EQ(Snapshot(game), before);
}

// show --files gives each file's state, naming the mod above it, and the backups; conflicts gives
// each shared file's mods bottom to top and the winner, then the exclusive claims. Neither
// changes anything.
TEST_F(CliTest, ShowFilesAndConflictsTellWhoHoldsEachFile) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    const std::string shields =
        Package("shields.vlm",
                ModIni("Shields", "[Files]\r\nSword.dds=Data\\Textures\r\nshield.dds=Data\r\n"
                                  "[ExclusiveFiles]\r\nData\\shield.dds\r\n"),
                {{"Sword.dds", "shield sword"}, {"shield.dds", "shield"}});
    ASSERT_EQ(Cli({"install", shields, "--yes"}).status, 0);
    WriteFile(game + "/Data/shield.dds", "edited");
    const auto before = Snapshot(game);

    CliResult swords = Cli({"show", "better swords", "--files"});
    EXPECT_EQ(swords.status, 0) << swords.err;
    EXPECT_EQ(swords.out, "hidden\tData/old.txt\n"
                          "overridden\tData/Textures/Sword.dds\tShields\n"
                          "top\tnew.dat\n"
                          "backup\tData/VarlockQuillonBackup/old.txt\n"
                          "backup\tData/Textures/Sword.dds.BAK\n");
    EXPECT_EQ(swords.err, "");
    CliResult own = Cli({"show", "Shields", "--files"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, "top\tData/Textures/Sword.dds\n"
                       "changed\tData/shield.dds\n");

    CliResult conflicts = Cli({"conflicts"});
    EXPECT_EQ(conflicts.status, 0) << conflicts.err;
    EXPECT_EQ(conflicts.out, "Data/Textures/Sword.dds\tBetter Swords,Shields\tShields\n"
                             "Data/Textures/Sword.dds\tBetter Swords\tBetter Swords\texclusive\n"
                             "Data/shield.dds\tShields\tShields\texclusive\n");
    EXPECT_EQ(Snapshot(game), before);

    CliResult missing = Cli({"show", "Nothing", "--files"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "The mod Nothing is not installed.\n");
    CliResult misplaced = Cli({"list", "--files"});
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_EQ(misplaced.err.rfind("varlock-tessel-cli: --files is only for show", 0), 0u);
}

// A window open on the folder holds nothing while idle and shares it while it reads, so the
// commands that change nothing run beside it, and a change waits for its reading to end.
TEST_F(CliTest, CommandsRunBesideAnOpenWindowAndAChangeWaitsForItsRead) {
    const std::string package = SwordsPackage();
    ConfigOptions options;
    options.gameFolder = game;
    CLocalConfig window(options); // opened as a window opens it, then idle
    ASSERT_TRUE(window.IsReady());
    window.LetGo();
    ASSERT_EQ(Cli({"install", package, "--yes"}).status, 0);

    auto reading = std::make_unique<plat::FolderLock>(game, plat::LockMode::Shared);
    ASSERT_TRUE(reading->Held());
    const auto before = Snapshot(game);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                 {"show", "better swords"},
                                                 {"verify"},
                                                 {"inspect", package},
                                                 {"uninstall", "Better Swords", "--dry-run"}}) {
        CliResult r = Cli(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << args[0];
    }
    EXPECT_EQ(Snapshot(game), before);

    // The window's read ends while the uninstall waits for it.
    std::thread readEnds([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reading.reset();
    });
    CliResult uninstall = Cli({"uninstall", "Better Swords", "--yes"});
    readEnds.join();
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(RegistryFile(), kEmptyRegistry);
}

// While another program changes the folder, every command that needs it waits a few seconds,
// then says so and exits 1 having changed nothing.
TEST_F(CliTest, CommandsSayTheFolderIsBusyWhileAnotherProgramChangesIt) {
    const std::string package = SwordsPackage();
    const plat::FolderLock changing(game, plat::LockMode::Exclusive);
    ASSERT_TRUE(changing.Held());
    const auto before = Snapshot(game);
    const std::string busy = "Another copy of Varlock Tessel is changing the game folder " + game +
                             ". Try again when it has finished.\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"install", package, "--yes"}}) {
        CliResult r = Cli(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, busy) << args[0];
    }
    EXPECT_EQ(Snapshot(game), before);
    // inspect reads only the package.
    EXPECT_EQ(Cli({"inspect", package}).status, 0);
}

TEST_F(CliTest, ListPrintsTheRegistryInItsOrder) {
    WriteFile(game + "/instmods.ini", "[InstalledMods]\r\nBeta\r\n  Alpha  \r\n\r\nGamma\r\n"
                                      "[ExclusiveFiles]\r\nData\\x.dat\r\n");
    CliResult r = Cli({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Beta\nAlpha\nGamma\n");
    EXPECT_EQ(r.err, "");
}

// A registry that cannot be read is listed as far as it can be, and blocks every change with one
// message that names the file and the line, before any question; nothing is written.
TEST_F(CliTest, UnreadableRegistryIsListedButBlocksInstallAndUninstall) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    // As an earlier version left it: no ledger to rebuild the registry from.
    std::filesystem::remove(game + "/InstalledMods/Better Swords/ledger.txt");
    const std::string other = Package("other.vlm", ModIni("Other", "[Files]\r\nother.dat=\r\n"),
                                      {{"other.dat", "other"}});
    struct Case {
        const char* name;
        std::string file;
        const char* line; // the line the message shows
        std::string listed;
    };
    const Case cases[] = {
        {"header without its ']'", "[InstalledMods\r\nBetter Swords\r\n[ExclusiveFiles]\r\n",
         "line 1: [InstalledMods", "Better Swords" + std::string(kUnlistedMark) + "\n"},
        {"unknown header", "[InstalledMods]\r\nBetter Swords\r\n[Other]\r\nx\r\n",
         "line 3: [Other]", "Better Swords\n"},
        {"line before the headers", "Better Swords\r\n[InstalledMods]\r\nBetter Swords\r\n",
         "line 1: Better Swords", "Better Swords\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(game + "/instmods.ini", c.file);
        const auto before = Snapshot(game);
        const std::string refusal = "The list of installed mods " + dir / "game/instmods.ini" +
                                    " cannot be read (" + c.line +
                                    "). Varlock Tessel will not install or uninstall mods until "
                                    "it is mended.\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", other, "--yes"},
              std::vector<std::string>{"install", other},
              std::vector<std::string>{"uninstall", "Better Swords", "--yes"}}) {
            CliResult r = Cli(args, "y\n");
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(r.err, refusal);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(Snapshot(game), before);
        }
        CliResult list = Cli({"list"});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, c.listed);
        EXPECT_EQ(list.err, "");
        EXPECT_EQ(Snapshot(game), before);
    }
}

#ifndef _WIN32
// True when every folder on the way to the file can be passed and the file run by anyone.
bool OthersCanRun(const std::filesystem::path& file) {
    using std::filesystem::perms;
    for (auto p = file; p != p.parent_path(); p = p.parent_path()) {
        if ((std::filesystem::status(p).permissions() & perms::others_exec) == perms::none)
            return false;
    }
    return true;
}
#endif

// list, show, inspect and declined questions write nothing: the registry below is in a form
// that any write would change. They also work where the game folder cannot be written, with
// or without an InstalledMods folder.
TEST_F(CliTest, CommandsThatChangeNothingLeaveTheRegistryAndWorkInAReadOnlyGameFolder) {
    const std::string package = SwordsPackage();
    ASSERT_EQ(Cli({"install", package, "--yes"}).status, 0);
    const std::string registry = "\xEF\xBB\xBF [InstalledMods] \nBetter Swords\n\n"
                                 "[ExclusiveFiles]\nData\\Textures\\Sword.dds";
    WriteFile(game + "/instmods.ini", registry);
    const std::string bare = dir / "bare";
    WriteFile(bare + "/Varlock.exe", "");

    auto expectNoChange = [&](CliOptions options, const char* when) {
        SCOPED_TRACE(when);
        const auto before = Snapshot(game);
        const auto folders = FolderList(game);
        CliResult list = Cli({"list"}, {}, options);
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, "Better Swords\n");
        CliResult show = Cli({"show", "better swords"}, {}, options);
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.out.rfind("Name:          Better Swords\n", 0), 0u) << show.out;
        CliResult inspect = Cli({"inspect", package}, {}, options);
        EXPECT_EQ(inspect.status, 0) << inspect.err;
        EXPECT_EQ(list.err + show.err + inspect.err, "");
        EXPECT_EQ(Cli({"install", package}, "n\n", options).status, 1);
        EXPECT_EQ(Cli({"uninstall", "Better Swords"}, "n\n", options).status, 1);
        EXPECT_EQ(ReadFile(game + "/instmods.ini"), registry);
        EXPECT_EQ(Snapshot(game), before);
        EXPECT_EQ(FolderList(game), folders);

        CliResult bareList = RunCli({"--game-folder", bare, "list"}, {}, options);
        EXPECT_EQ(bareList.status, 0) << bareList.err;
        EXPECT_EQ(bareList.out + bareList.err, "");
        EXPECT_FALSE(FileExists(bare + "/instmods.ini"));
    };
    expectNoChange({}, "writable");
#ifdef _WIN32
    GTEST_SKIP() << "the read-only half is POSIX only: its folders are made read-only with chmod "
                    "and the program is run as another user";
#else
    CliOptions unprivileged;
    if (::geteuid() == 0) {
        // Root writes through any permission bits: the program runs as nobody instead.
        if (!OthersCanRun(VT_CLI_PATH))
            GTEST_SKIP() << "an unprivileged user cannot run " << VT_CLI_PATH;
        unprivileged.runAs = 65534;
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    }
    std::filesystem::remove_all(bare + "/InstalledMods"); // made by the first start
    // Readable and passable by anyone, writable by no one (the owner is root, or the test).
    for (const std::string& root : {game, bare}) {
        ::chmod(root.c_str(), 0555);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            ::chmod(e.path().c_str(), e.is_directory() ? 0555 : 0444);
    }
    // Nothing can be written there by the program's user: an install fails without a change.
    const auto before = Snapshot(game);
    EXPECT_EQ(Cli({"install",
                   Package("third.vlm", ModIni("Third", "[Files]\r\nthird.dat=\r\n"),
                           {{"third.dat", "third"}}),
                   "--yes"},
                  {}, unprivileged)
                  .status,
              1);
    EXPECT_EQ(Snapshot(game), before);
    expectNoChange(unprivileged, "read-only");
#endif
}

// Texts from a package or the registry reach the terminal escaped: a name or a description
// cannot move the cursor to rewrite the "Name:" line, retitle the window or turn itself around.
TEST_F(CliTest, TextsFromPackagesAndTheRegistryAreShownEscaped) {
    const std::string forgedIni = "[General]\r\nName=Evil\x1b[2K\r\nDescription=Fine.\x1b[1A\x1b[2K"
                                  "Name:          Trusted\x1b]0;pwned\x07\tend\r\n";
    CliResult forged = Cli({"install", Package("forged.vlm", forgedIni)}, "y\n");
    EXPECT_EQ(forged.status, 1);
    EXPECT_EQ(forged.out, "Name:          Evil\\x1b[2K\n"
                          "Description:   Fine.\\x1b[1A\\x1b[2KName:          Trusted"
                          "\\x1b]0;pwned\\x07\tend\n");
    // The name is refused at install; the message shows it escaped as well.
    EXPECT_NE(forged.err.find("\"Evil\\x1b[2K\""), std::string::npos) << forged.err;
    EXPECT_EQ(forged.err.find('\x1b'), std::string::npos);
    EXPECT_FALSE(RegistryFile().has_value());
    // The paths of a dry run too.
    CliResult plan =
        Cli({"install", "--dry-run",
             Package("paths.vlm", ModIni("Paths", "[Files]\r\ne.dat=Data\x1b]0;t\x07\r\n"),
                     {{"e.dat", "e"}})});
#ifdef _WIN32
    // Windows gives no folder such a name: the refusal names it, escaped.
    EXPECT_EQ(plan.status, 1);
    EXPECT_NE(plan.err.find("Data\\x1b]0;t\\x07"), std::string::npos) << plan.err;
    EXPECT_EQ(plan.err.find('\x1b'), std::string::npos);
#else
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find("\tData\\x1b]0;t\\x07/e.dat\n"), std::string::npos) << plan.out;
    EXPECT_EQ(plan.out.find('\x1b'), std::string::npos);
#endif

    // A right-to-left override is no control character: the mod is recorded under its name and
    // found by it, and shown with the override escaped wherever the name appears.
    const std::string name = "Sky\xe2\x80\xaekap.exe";
    const std::string shown = "Sky\\u202ekap.exe";
    const std::string package = Package("rtl.vlm", ModIni(name, ""));
    CliResult install = Cli({"install", package, "--yes"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.out, "Name:          " + shown + "\nDescription:   About " + shown +
                               ".\nInstalled " + shown + ".\n");
    EXPECT_EQ(RegistryFile(), Registry({name}));
    EXPECT_EQ(Cli({"list"}).out, shown + "\n");
    EXPECT_EQ(Cli({"show", name}).out, "Name:          " + shown + "\nDescription:   About " +
                                           shown + ".\nGame version:  4.00\n");
    CliResult again = Cli({"install", package, "--yes"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Name:          " + shown + "\nDescription:   About " + shown +
                             ".\nUpdated " + shown + ".\n");
    CliResult uninstall = Cli({"uninstall", name, "--yes"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(uninstall.out, "Uninstalled " + shown + ".\n");
    EXPECT_EQ(RegistryFile(), kEmptyRegistry);
}

TEST_F(CliTest, StartsInTheCurrentFolderWhenItHoldsTheGame) {
    CliResult r = RunCli({"list"}, {}, {game, HomeEnvironment(), false});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(FileExists(game + "/InstalledMods"));
    EXPECT_FALSE(FileExists(game + "/instmods.ini")); // written only by an install or uninstall
}

TEST_F(CliTest, NoGameFolderGivesExitTwoAndChangesNothing) {
    CliResult none = RunCli({"list"}, {}, {empty, HomeEnvironment(), false});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(LineCount(none.err), 1) << none.err;
    EXPECT_TRUE(Snapshot(empty).empty());
    EXPECT_TRUE(FolderList(empty).empty());

    // Started in the home folder, with VARLOCK_GAME naming it too: neither holds the game, so
    // an install writes nothing there.
    const std::string package = SwordsPackage();
    CliOptions inHome{home, HomeEnvironment(), false};
    for (auto& [name, value] : inHome.env)
        if (name == "VARLOCK_GAME")
            value = home;
    const Tree homeBefore = TreeOf(home);
    CliResult fromHome = RunCli({"install", package, "--yes"}, {}, inHome);
    EXPECT_EQ(fromHome.status, 2);
    EXPECT_EQ(fromHome.out, "");
    EXPECT_EQ(TreeOf(home), homeBefore);

    CliResult missing = RunCli({"--game-folder", dir / "nowhere", "install", package}, "y\n",
                               {empty, HomeEnvironment(), false});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(LineCount(missing.err), 1) << missing.err;
    EXPECT_NE(missing.err.find(dir / "nowhere"), std::string::npos) << missing.err;
    EXPECT_FALSE(FileExists(dir / "nowhere"));
}

#ifndef _WIN32
// The game in a Steam library and in ~/.wine: `locate` lists both; the other commands take the
// folder the user named (VARLOCK_GAME) or chose before, and with neither ask for --game-folder.
TEST_F(CliTest, LocateListsTheGameFoldersAndCommandsAskWhenThereAreSeveral) {
    const std::string steamGame = home + "/.local/share/Steam/steamapps/common/Varlock";
    const std::string wineGame = home + "/.wine/drive_c/Program Files/Halvard Games/Varlock";
    WriteFile(steamGame + "/Varlock.exe", "");
    WriteFile(wineGame + "/VARLOCK.EXE", "");
    const CliOptions inEmpty{empty, HomeEnvironment(), false};

    CliResult located = RunCli({"locate"}, {}, inEmpty);
    EXPECT_EQ(located.status, 0) << located.err;
    EXPECT_EQ(located.out, "steam\t" + steamGame + "\nwine\t" + wineGame + "\n");

    CliResult several = RunCli({"list"}, {}, inEmpty);
    EXPECT_EQ(several.status, 2);
    EXPECT_NE(several.err.find("--game-folder"), std::string::npos) << several.err;
    EXPECT_NE(several.err.find(wineGame), std::string::npos) << several.err;
    EXPECT_FALSE(FileExists(steamGame + "/InstalledMods"));
    EXPECT_FALSE(FileExists(wineGame + "/InstalledMods"));

    WriteFile(home + "/.config/varlock-tessel/game-folder", wineGame + "\n");
    CliResult remembered = RunCli({"locate"}, {}, inEmpty);
    EXPECT_EQ(remembered.out, "remembered\t" + wineGame + "\nsteam\t" + steamGame + "\n");
    CliResult listed = RunCli({"list"}, {}, inEmpty);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(FileExists(wineGame + "/InstalledMods"));

    CliOptions named = inEmpty;
    for (auto& [name, value] : named.env)
        if (name == "VARLOCK_GAME")
            value = steamGame;
    CliResult fromEnvironment = RunCli({"list"}, {}, named);
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_TRUE(FileExists(steamGame + "/InstalledMods"));
    EXPECT_TRUE(Snapshot(empty).empty());

    CliResult nowhere = RunCli({"locate"}, {}, {empty, {{"HOME", empty}}, false});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.out, "");
}
#endif

TEST_F(CliTest, UsageErrorsGiveExitTwoBeforeTouchingTheGameFolder) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"install"},
        {"install", "a.vlm", "b.vlm"},
        {"list", "extra"},
        {"list", "--yes"},
        {"show"},
        {"--bogus", "list"},
        {"list", "--game-folder"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        CliResult r = Cli(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("varlock-tessel-cli: ", 0), 0u) << shown << r.err;
        EXPECT_FALSE(FileExists(game + "/instmods.ini")) << shown;
    }
}

TEST_F(CliTest, HelpAndVersion) {
    CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* line :
         {"\n  list  ", "\n  inspect PACKAGE  ", "\n  install PACKAGE [--yes] [--dry-run]\n",
          "\n  uninstall NAME [--yes] [--dry-run]\n", "\n  verify [NAME]  ",
          "\n  show NAME [--files]  ", "\n  conflicts  ", "\n  --game-folder DIR  "})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    // The README section shows the same text.
    EXPECT_NE(ReadFile(VT_SOURCE_DIR "/README.md").find(help.out), std::string::npos);

    CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Varlock Tessel 2.1.0000\n");
}

TEST_F(CliTest, InspectReadsAPackageWithoutAGameFolder) {
    const std::string ini =
        ModIni("Better Swords", "[Files]\r\ntex/Sword.dds=Data\\Textures\r\n", "4.5");
    const std::string banner = MakeBmp(4, 2);
    const std::string package = Package(
        "swords.vlm", ini, {{"tex/", ""}, {"tex/Sword.dds", "mod sword"}, {"banner.bmp", banner}});
    const auto size = ini.size() + banner.size() + std::string("mod sword").size();

    CliResult r = RunCli({"inspect", package}, {}, {empty, HomeEnvironment(), false});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name:          Better Swords\n"
                     "Description:   About Better Swords.\n"
                     "Game version:  4.50\n"
                     "Entries:       4\n"
                     "Unpacked size: " +
                         std::to_string(size) + " bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(FolderList(empty).empty());

    WriteFile(dir / "text.vlm", "not a zip");
    CliResult bad = RunCli({"inspect", dir / "text.vlm"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "An error occurred trying to read this Varlock Mod file. The archive may "
                       "be corrupt. Unable to install this mod file. (" +
                           dir / "text.vlm" + " is not a zip archive)\n");
}

// The question comes after the game folder and one summary line, however many files change (the
// dry run lists them); a refusal known before the question is one line, and nothing is asked.
TEST_F(CliTest, TheInstallQuestionFollowsTheSummaryAndARefusalAsksNothing) {
    std::string files = "[Files]\r\n";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        files += name + "=Data\r\n";
        entries.push_back({name, name});
    }
    const std::string many = Package("many.vlm", ModIni("Many", files), entries);
    CliResult declined = Cli({"install", many}, "n\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_EQ(declined.err,
              "Game folder:   " + game + "\nChanges:       40 files placed\n" + kInstallQuestion);

    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    WriteFile(game + "/new.dat", "edited");
    const auto before = Snapshot(game);
    // Both lines of input are left unread: nothing is asked.
    for (const char* option : {"", "--yes"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{"install", SwordsPackage()};
        if (*option)
            args.push_back(option);
        CliResult again = Cli(args, "y\ny\n");
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "Name:          Better Swords\nDescription:   About Better Swords.\n");
        EXPECT_EQ(again.err.rfind("Error: Better Swords cannot be updated: ", 0), 0u) << again.err;
    }
    const std::string claim =
        Package("claim.vlm", ModIni("Claim", "[ExclusiveFiles]\r\ndata/textures/SWORD.DDS\r\n"));
    CliResult claimed = Cli({"install", claim}, "y\n");
    EXPECT_EQ(claimed.status, 1);
    EXPECT_EQ(claimed.err, "Error: This mod requires exclusive use of the file "
                           "data/textures/SWORD.DDS, which has already been modified by the "
                           "previously installed mod Better Swords.\n");
    EXPECT_EQ(Snapshot(game), before);
}

// A program waiting for its question holds nothing: another installs meanwhile, and the first,
// once answered, plans on the registry as the other left it.
TEST_F(CliTest, AnInstallWaitingForItsAnswerLetsAnotherRunAndThenReadsItsResult) {
    CliProcess first({"--game-folder", game, "install", SwordsPackage()},
                     {{}, HomeEnvironment(), false});
    ASSERT_TRUE(first.WaitForError(kInstallQuestion));

    const std::string other = Package("other.vlm", ModIni("Other", "[Files]\r\nother.dat=\r\n"),
                                      {{"other.dat", "other"}});
    CliResult second = Cli({"install", other, "--yes"});
    EXPECT_EQ(second.status, 0) << second.err;

    first.Write("y\n");
    CliResult firstResult = first.Finish();
    EXPECT_EQ(firstResult.status, 0) << firstResult.err;
    EXPECT_EQ(RegistryFile(), Registry({"Other", "Better Swords"}, {"Data\\Textures\\Sword.dds"}));
    EXPECT_EQ(ReadFile(game + "/other.dat"), "other");
    EXPECT_EQ(ReadFile(game + "/Data/Textures/Sword.dds"), "mod sword");
}

TEST_F(CliTest, ProgressLineIsDrawnOnATerminal) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: standard error is put on a pseudo-terminal";
#endif
    CliOptions terminal;
    terminal.stderrOnTerminal = true;
    CliResult r = Cli({"install", SwordsPackage(), "--yes"}, {}, terminal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("%"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("new.dat"), std::string::npos) << r.err;
    // The count of steps done, of the package's four entries (how far the workers are varies).
    EXPECT_NE(r.err.find("/4 new.dat"), std::string::npos) << r.err;
    // The bar is erased at the end, and the results stay on standard output.
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
    EXPECT_EQ(r.out, "Name:          Better Swords\n"
                     "Description:   About Better Swords.\n"
                     "Installed Better Swords.\n");
}

} // namespace

namespace {

TEST_F(CliTest, NoCommandLeavesAnythingInTheTemporaryFolder) {
    const std::string tmp = dir / "tmp";
    MakeDirs(tmp);
    CliOptions options;
    options.env.emplace_back("TMPDIR", tmp);
#ifdef _WIN32
    options.env.emplace_back("TMP", tmp);
    options.env.emplace_back("TEMP", tmp);
#endif
    const std::string package = SwordsPackage();
    EXPECT_EQ(Cli({"inspect", package}, {}, options).status, 0);
    EXPECT_EQ(Cli({"install", package}, "no\n", options).status, 1);
    EXPECT_EQ(Cli({"install", package, "--yes"}, {}, options).status, 0);
    EXPECT_EQ(Cli({"list"}, {}, options).status, 0);
    EXPECT_EQ(Cli({"show", "Better Swords"}, {}, options).status, 0);
    {
        // Killed while it waits for the answer to its question.
        std::vector<std::string> args{"--game-folder", game, "uninstall", "Better Swords"};
        options.env.emplace_back("HOME", home);
        CliProcess child(args, options);
        ASSERT_TRUE(child.WaitForError("uninstall Better Swords?"));
        child.Kill();
        child.Finish();
    }
    EXPECT_EQ(Cli({"uninstall", "Better Swords", "--yes"}, {}, options).status, 0);
    EXPECT_TRUE(Snapshot(tmp).empty());
    EXPECT_TRUE(FolderList(tmp).empty());
}

} // namespace

namespace {

TEST_F(CliTest, LostRegistryIsRebuiltFromTheLedgersInInstallOrder) {
    const auto before = GameFiles(game);
    const std::string first = Package("first.vlm",
                                      ModIni("First", "[Files]\r\nf.dat=\r\n"
                                                      "[ExclusiveFiles]\r\nf.dat\r\n"),
                                      {{"f.dat", "f"}});
    const std::string second =
        Package("second.vlm", ModIni("Second", "[Files]\r\nf.dat=\r\n"), {{"f.dat", "s"}});
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    ASSERT_EQ(Cli({"install", first, "--yes"}).status, 0);
    ASSERT_EQ(Cli({"install", second, "--yes"}).status, 0);
    for (const std::string& damage : {std::string(), std::string("[InstalledMods\r\nx\r\n")}) {
        SCOPED_TRACE(damage.empty() ? "missing" : "damaged");
        std::filesystem::remove(game + "/instmods.ini");
        if (!damage.empty())
            WriteFile(game + "/instmods.ini", damage);
        // Commands that change nothing list the mods from the ledgers, say so and write nothing.
        CliResult list = Cli({"list"});
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, "Better Swords\nFirst\nSecond\n");
        EXPECT_NE(list.err.find("from their own records"), std::string::npos) << list.err;
        EXPECT_EQ(ReadFile(game + "/instmods.ini"), damage);
        // The next change writes the registry anew, keeping a damaged one beside it.
        CliResult verify = Cli({"verify"});
        EXPECT_EQ(verify.status, 0) << verify.out;
        ASSERT_EQ(Cli({"uninstall", "second", "--yes"}).status, 0);
        EXPECT_EQ(ReadFile(game + "/instmods.ini"),
                  Registry({"Better Swords", "First"}, {"Data\\Textures\\Sword.dds", "f.dat"}));
        EXPECT_EQ(ReadFile(game + "/instmods.ini.damaged"), damage);
        EXPECT_EQ(ReadFile(game + "/f.dat"), "f");
        ASSERT_EQ(Cli({"install", second, "--yes"}).status, 0);
        std::filesystem::remove(game + "/instmods.ini.damaged");
    }
    for (const char* name : {"Second", "Better Swords", "First"})
        ASSERT_EQ(Cli({"uninstall", name, "--yes"}).status, 0) << name;
    EXPECT_EQ(GameFiles(game), before);
}

} // namespace

#ifndef _WIN32
namespace {

// The last line written on a terminal, where the progress bar and its erasure come before it.
std::string LastTerminalLines(const std::string& err) {
    const std::size_t erased = err.rfind("\x1b[K");
    std::string text = erased == std::string::npos ? err : err.substr(erased + 3);
    std::erase(text, '\r');
    return text;
}

// A package of many small files, half of them over game files (kept as their .BAK), so that an
// install or uninstall is still at work when a signal comes.
class CliSignalTest : public CliTest {
protected:
    static constexpr int kFiles = 3000;

    std::string BigPackage() {
        std::string lines = "[Files]\r\n";
        std::vector<ZipEntry> payload;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".dat";
            if (i % 2 == 0)
                WriteFile(game + "/Data/" + name, "game " + name);
            lines += name + "=Data\r\n";
            payload.push_back({name, "mod " + name});
        }
        return Package("big.vlm", ModIni("Big", lines), std::move(payload));
    }

    // Runs the command with standard error on a terminal, sends the signal once the progress
    // bar has moved (files are being changed then) and waits for the end.
    CliResult Interrupted(std::vector<std::string> args, int signal) {
        args.insert(args.begin(), {"--game-folder", game});
        CliOptions options;
        options.env = HomeEnvironment();
        options.stderrOnTerminal = true;
        CliProcess child(args, options);
        EXPECT_TRUE(child.WaitForError("[#")) << "the operation started";
        child.Signal(signal);
        return child.Finish();
    }
};

TEST_F(CliSignalTest, ASignalDuringAnInstallUndoesItAndEndsTheProgramByThatSignal) {
    const std::string package = BigPackage();
    MakeDirs(game + "/InstalledMods"); // made by every start, whatever the command
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}}) {
        SCOPED_TRACE(name);
        const Tree before = TreeOf(game);
        const CliResult r = Interrupted({"install", package, "--yes"}, signal);
        EXPECT_EQ(r.status, -signal) << r.err;
        EXPECT_EQ(LastTerminalLines(r.err), std::string("Stopped by a signal (") + name +
                                                "). Big was not installed; the game folder is "
                                                "as it was.\n");
        EXPECT_EQ(r.out, "Name:          Big\nDescription:   About Big.\n");
        EXPECT_EQ(TreeOf(game), before);
    }
    EXPECT_EQ(Cli({"install", package, "--yes"}).status, 0) << "nothing stands in the way";
}

TEST_F(CliSignalTest, ASignalDuringAnUninstallLeavesTheModInstalled) {
    ASSERT_EQ(Cli({"install", BigPackage(), "--yes"}).status, 0);
    const Tree installed = TreeOf(game);
    const CliResult r = Interrupted({"uninstall", "Big", "--yes"}, SIGHUP);
    EXPECT_EQ(r.status, -SIGHUP) << r.err;
    EXPECT_EQ(LastTerminalLines(r.err),
              "Stopped by a signal (SIGHUP). Big is still installed; nothing was changed.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(TreeOf(game), installed);
    EXPECT_EQ(Cli({"list"}).out, "Big\n");
}

TEST_F(CliSignalTest, ASignalWhileAQuestionWaitsEndsTheProgramAtOnce) {
    ASSERT_EQ(Cli({"install", SwordsPackage(), "--yes"}).status, 0);
    const Tree installed = TreeOf(game);
    CliProcess child({"--game-folder", game, "uninstall", "Better Swords"},
                     {{}, HomeEnvironment(), false});
    ASSERT_TRUE(child.WaitForError("uninstall Better Swords?"));
    child.Signal(SIGINT);
    // Its output ends while its input is still open: it did not wait for an answer.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.WaitForError("never printed", 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const CliResult r = child.Finish();
    EXPECT_EQ(r.status, -SIGINT);
    EXPECT_EQ(r.err.rfind("Are you certain you want to uninstall Better Swords?", 0), 0u) << r.err;
    EXPECT_LE(LineCount(r.err), 1) << r.err;
    EXPECT_EQ(TreeOf(game), installed);
}

} // namespace
#endif
