// CLocalConfig: finding the game folder (and why not), the registry's load
// rules and exact bytes, the list operations, the atomic write and the one-instance lock.

#include "config/LocalConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes the registry as a commit does; true when written.
bool Saved(CLocalConfig& config) {
    // The reason is dropped: tests that care why a write failed call WriteRegistry themselves.
    std::string reason;
    return config.WriteRegistry(reason);
}

using vt_test::FakeUi;
using vt_test::FileExists;
using vt_test::MakeDirs;
using vt_test::ReadFile;
using vt_test::Snapshot;
using vt_test::TempDir;
using vt_test::WriteFile;
using Names = std::vector<std::string>;

// Both headers are written even when they have nothing below them.
constexpr const char* kEmptyRegistry = "[InstalledMods]\r\n[ExclusiveFiles]\r\n";

// The installed mods as the main window lists them: by index until the empty text.
Names InstalledMods(const CLocalConfig& config) {
    Names names;
    // There is no upper bound here: the loop relies on GetInstalledMod giving an empty text for an
    // index past the end.
    for (std::uint32_t i = 0;; ++i) {
        std::string name = config.GetInstalledMod(i);
        if (name.empty())
            break;
        names.push_back(name);
    }
    // An entry with an empty name would end the loop early; the count would then be larger than
    // the list and give it away.
    EXPECT_EQ(names.size(), config.GetInstalledModCount());
    return names;
}

#ifndef _WIN32
// Makes every write past `bytes` fail with EFBIG (instead of killing the process) while it lives.
// Root ignores permissions, so this is the way to make a write fail.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not just for one file, so an object of this class
    // should live no longer than the write it is meant for.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Done before the limit is lowered. The default action of SIGXFSZ ends the process; once
        // it is ignored, the write call returns an error instead.
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays, so that the destructor can raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would put the old limit and handler back a second time, possibly while another limit
    // is meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    sighandler_t m_oldHandler = SIG_DFL;
};
#endif

// A game folder holding an empty Varlock.exe, a current directory without the game, and a default
// folder that does not exist, so that nothing outside the test's folder is ever looked at.
class LocalConfig : public ::testing::Test {
protected:
    LocalConfig() {
        // Writing the file also brings the game folder into being; no other line creates it.
        WriteFile(Game() + "/Varlock.exe", "");
        MakeDirs(Elsewhere());
    }

    std::string Game() const { return m_root / "game"; }
    std::string Elsewhere() const { return m_root / "elsewhere"; }
    std::string Registry() const { return m_root / "game/instmods.ini"; }

    // The game folder named by the caller.
    ConfigOptions InGame() const {
        // Starts from Searching, so the short lock wait and the harmless search folders hold here
        // as well.
        ConfigOptions options = Searching();
        options.gameFolder = Game();
        return options;
    }
    // Started outside the game, game not in the default folder.
    ConfigOptions Searching() const {
        ConfigOptions options;
        options.currentDirectory = Elsewhere();
        // Never created, so the search for a default folder finds nothing on whichever machine the
        // test runs.
        options.defaultGameFolder = m_root / "no-default";
        // Tests that meet a held lock wait this long before they are turned away, so it is kept
        // short.
        options.lockWait = std::chrono::milliseconds(50);
        return options;
    }

    // A new folder for each test, as the fixture is built anew for each one.
    TempDir m_root;
    FakeUi m_ui;
};

// ---- Registry file -----------------------------------------------------------------------------

using RegistryState = CLocalConfig::RegistryState;

// The bytes of a registry file and what must be held after loading them.
struct LoadCase {
    const char* name;
    // A std::string, since the UTF-16 row contains NUL bytes; its length 12 is given by hand.
    std::string file;
    Names mods;
    Names exclusive;
    const char* problem; // the reason an unreadable file gives; null when readable
};

// Every form is loaded without writing anything; an unreadable one keeps what it could read, is
// never written over and refuses changes with a message naming the file and the line.
TEST_F(LocalConfig, RegistryLoadRules) {
    // The row without a count limit is built here: 1000 names, from "Mod 0" to "Mod 999".
    std::string many = "[InstalledMods]\n";
    Names manyMods;
    for (int i = 0; i < 1000; ++i) {
        manyMods.push_back("Mod " + std::to_string(i));
        many += manyMods.back() + "\n";
    }
    // The readable forms come first, then the unreadable ones. After a bad header the lines are
    // dropped until a known header follows: with "[InstalledMods" lacking its bracket, Alpha is
    // lost but x is still read. A control character in an entry costs only that entry, so Beta is
    // kept. The problem names the line where the trouble is, counted from 1.
    const LoadCase cases[] = {
        {"as written",
         "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\nData\\a.dds\r\n",
         {"Alpha", "Beta"},
         {"Data\\a.dds"},
         nullptr},
        {"LF line ends, no end on the last line",
         "[InstalledMods]\nAlpha\nBeta\n[ExclusiveFiles]\nData\\a.dds",
         {"Alpha", "Beta"},
         {"Data\\a.dds"},
         nullptr},
        {"byte-order mark",
         "\xEF\xBB\xBF[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n",
         {"Alpha"},
         {"x"},
         nullptr},
        {"byte-order mark and LF", "\xEF\xBB\xBF[InstalledMods]\nAlpha\n", {"Alpha"}, {}, nullptr},
        {"blanks around headers",
         "  [InstalledMods]  \r\nAlpha\r\n\t[ExclusiveFiles] \t\r\nx\r\n",
         {"Alpha"},
         {"x"},
         nullptr},
        {"entries trimmed, blank lines skipped",
         "\r\n[InstalledMods]\r\n  Alpha \t\r\n\r\n \t \r\n\xC3\x84pfel Mod\r\n",
         {"Alpha", "\xC3\x84pfel Mod"},
         {},
         nullptr},
        {"sections in the other order, one of them twice",
         "[ExclusiveFiles]\r\nx\r\n[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\ny\r\n",
         {"Alpha"},
         {"x", "y"},
         nullptr},
        {"duplicates kept",
         "[InstalledMods]\r\nAlpha\r\nalpha\r\n",
         {"Alpha", "alpha"},
         {},
         nullptr},
        {"no count limit", many, manyMods, {}, nullptr},
        {"empty file", "", {}, {}, nullptr},

        {"header without its ']'",
         "[InstalledMods\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n",
         {},
         {"x"},
         "line 1: [InstalledMods"},
        {"unknown section",
         "[InstalledMods]\r\nAlpha\r\n[Other]\r\nKey=Value\r\n[ExclusiveFiles]\r\nx\r\n",
         {"Alpha"},
         {"x"},
         "line 3: [Other]"},
        {"entry before the headers",
         "Stray\r\n[InstalledMods]\r\nAlpha\r\n",
         {"Alpha"},
         {},
         "line 1: Stray"},
        {"header in another letter case",
         "[installedmods]\r\nAlpha\r\n",
         {},
         {},
         "line 1: [installedmods]"},
        {"blanks inside a header",
         "[ InstalledMods ]\r\nAlpha\r\n",
         {},
         {},
         "line 1: [ InstalledMods ]"},
        {"entry beginning with '['",
         "[InstalledMods]\r\nAlpha\r\n[Odd] Name\r\nOmega\r\n",
         {"Alpha"},
         {},
         "line 3: [Odd] Name"},
        {"UTF-16 text",
         std::string("\xFF\xFE[\0I\0]\0\r\0\n\0", 12),
         {},
         {},
         "line 1 holds control characters"},
        {"CR line ends", "[InstalledMods]\rAlpha\r", {}, {}, "line 1 holds control characters"},
        {"control character in an entry",
         "[InstalledMods]\r\nAl\x01pha\r\nBeta\r\n",
         {"Beta"},
         {},
         "line 2 holds control characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the file of the row before; the rows share one game folder.
        WriteFile(Registry(), c.file);
        FakeUi ui;
        {
            // Lives in a block of its own, so the file is compared below only after the destructor
            // has run: closing must not write either.
            CLocalConfig config(InGame());
            // An unreadable registry does not stop the start. The program is ready to show what it
            // could read and only refuses changes.
            ASSERT_EQ(config.GetState(), CLocalConfig::State::Ready);
            EXPECT_EQ(InstalledMods(config), c.mods);
            EXPECT_EQ(config.GetExclusiveFileCount(), c.exclusive.size());
            for (const auto& path : c.exclusive)
                EXPECT_TRUE(config.IsFileExclusive(path)) << path;
            if (!c.problem) {
                EXPECT_EQ(config.GetRegistryState(), RegistryState::Ok);
                EXPECT_TRUE(config.CanChangeRegistry());
                EXPECT_EQ(config.RegistryRefusal(), "");
            } else {
                EXPECT_EQ(config.GetRegistryState(), RegistryState::Unreadable);
                EXPECT_FALSE(config.CanChangeRegistry());
                EXPECT_EQ(config.GetRegistryProblem(), c.problem);
                EXPECT_EQ(config.RegistryRefusal(),
                          "The list of installed mods " + Registry() + " cannot be read (" +
                              c.problem +
                              "). Varlock Tessel will not install or uninstall mods until it is "
                              "mended.");
                // The list in memory may still change; it is the write that is refused. The bytes
                // compared after the block show that the newcomer never reached the disk.
                config.AddInstalledMod("Newcomer");
                std::string reason;
                EXPECT_FALSE(config.WriteRegistry(reason));
                EXPECT_NE(reason.find(c.problem), std::string::npos) << reason;
                EXPECT_TRUE(ui.events.empty());
            }
        }
        // Even the byte-order mark and the LF line ends must still be there: loading never tidies
        // up the file.
        EXPECT_EQ(ReadFile(Registry()), c.file) << "written";
        // The two files are Varlock.exe and the registry. The InstalledMods folder is not counted,
        // so a third entry would be a file left over from a write.
        EXPECT_EQ(Snapshot(Game()).size(), 2u) << "a file was left beside the registry";
    }
}

// What a commit writes: CR LF, both headers, the entries as they are held.
TEST_F(LocalConfig, WrittenRegistryIsReadBackAsItWasHeld) {
    // A file with a byte-order mark, LF line ends, blanks and its sections in the other order:
    // readable, but unlike what is written.
    WriteFile(Registry(), "\xEF\xBB\xBF  [ExclusiveFiles]\nx\n[InstalledMods]\n Alpha \n");
    {
        // Closed before the registry is opened again below, so that the second object finds the
        // game folder free.
        CLocalConfig config(InGame());
        ASSERT_TRUE(config.AddInstalledMod("Beta"));
        std::string reason;
        ASSERT_TRUE(config.WriteRegistry(reason)) << reason;
    }
    // The mods come first whatever the order in the old file, the mark and the blanks are gone,
    // and Beta stands after Alpha because additions go to the end.
    EXPECT_EQ(ReadFile(Registry()),
              "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\nx\r\n");
    CLocalConfig again(InGame());
    EXPECT_EQ(InstalledMods(again), (Names{"Alpha", "Beta"}));
    EXPECT_EQ(again.GetRegistryState(), RegistryState::Ok);
    EXPECT_TRUE(m_ui.events.empty());
}

// Registries that cannot be opened as a file of the game folder: never written over either.
TEST_F(LocalConfig, RegistryThatIsNoFileIsUnreadableAndKept) {
    // The target of the first link lies beside the game folder. It is there to show that it is
    // neither read nor changed.
    WriteFile(m_root / "outside.ini", "[InstalledMods]\r\nOutside\r\n");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* problem;
    };
    // Two links get two reasons, but neither is followed, not even the one whose target is in the
    // same folder. The pipe has to be recognised before it is read: opening a pipe for reading
    // normally waits until someone writes to it.
    const Case cases[] = {
        {"a folder", [&] { MakeDirs(Registry() + "/inside"); }, "it is a folder"},
#ifndef _WIN32 // links are made with symlink: POSIX only
        {"a link out of the game folder",
         [&] { std::filesystem::create_symlink(m_root / "outside.ini", Registry()); },
         "it is a link that leads out of the game folder"},
        {"a link that stays inside",
         [&] {
             // The link's target is given as a bare name, which is looked up beside the link and
             // so stays inside the game folder.
             WriteFile(Game() + "/kept.ini", "[InstalledMods]\r\nInside\r\n");
             std::filesystem::create_symlink("kept.ini", Registry());
         },
         "it is a link, which Varlock Tessel does not follow"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(Registry().c_str(), 0666), 0); },
         "it is not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the object of the row before. For a link this removes the link itself and
        // leaves its target alone.
        std::filesystem::remove_all(Registry());
        c.make();
        // Covers the whole test folder, so a write that went through a link to its target would be
        // noticed as well.
        const auto before = Snapshot(m_root.Path());
        {
            CLocalConfig config(InGame());
            EXPECT_EQ(config.GetRegistryState(), RegistryState::Unreadable);
            EXPECT_EQ(config.GetRegistryProblem(), c.problem);
            // The linked files hold a mod each; a count of zero shows that their text was not
            // taken in.
            EXPECT_EQ(config.GetInstalledModCount(), 0u);
            std::string reason;
            EXPECT_FALSE(config.WriteRegistry(reason));
        }
        EXPECT_EQ(Snapshot(m_root.Path()), before);
        // symlink_status looks at the link and not at its target. A registry replaced by a newly
        // written file would be a regular file here.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Registry())));
    }
    EXPECT_TRUE(m_ui.events.empty());
}

// Start-up writes no registry: a missing one is empty until a commit writes it.
TEST_F(LocalConfig, MissingRegistryIsEmptyAndWrittenOnlyOnRequest) {
    {
        CLocalConfig config(InGame());
        // Missing is a state of its own: unlike Unreadable it allows changes.
        EXPECT_EQ(config.GetRegistryState(), RegistryState::Missing);
        EXPECT_TRUE(config.CanChangeRegistry());
        EXPECT_EQ(config.GetInstalledModCount(), 0u);
        EXPECT_EQ(config.GetExclusiveFileCount(), 0u);
        EXPECT_EQ(config.GetGameVersion(), 4.0);
        EXPECT_EQ(config.GetInstalledModsFolder(), m_root / "game/InstalledMods");
        // The folder for the mods is made at the start; the registry is not.
        EXPECT_TRUE(plat::IsFolder(Game() + "/InstalledMods"));
        EXPECT_FALSE(FileExists(Registry()));
        // The list is touched and put back, to show that a change in memory leads to no write when
        // the object goes away.
        config.AddInstalledMod("Alpha");
        config.RemoveInstalledMod("Alpha");
    }
    EXPECT_FALSE(FileExists(Registry())) << "written at the end";

    CLocalConfig config(InGame());
    std::string reason;
    // An explicit write creates the file although there is nothing to list, and the state goes
    // from Missing to Ok.
    ASSERT_TRUE(config.WriteRegistry(reason)) << reason;
    EXPECT_EQ(config.GetRegistryState(), RegistryState::Ok);
    const std::string saved = ReadFile(Registry());
    EXPECT_EQ(saved, kEmptyRegistry);
    // 17 bytes for [InstalledMods] with its line end and 18 for [ExclusiveFiles] with its own.
    EXPECT_EQ(saved.size(), 35u);
    EXPECT_TRUE(m_ui.events.empty());
}

// A registrable name is read back as the same name after a write; any other is not.
TEST_F(LocalConfig, RegistrableNamesAreThoseThatSurviveAWriteAndARead) {
    // A name fails for one of three reasons: it is empty, trimming would change it, or it would be
    // read as a header or as a control character. Brackets further inside are harmless, as only
    // the first character makes a header.
    const std::pair<std::string, bool> cases[] = {
        {"Better Swords", true},
        {"Odd] [Name", true},
        {"Name [1]", true},
        {"Key=Value; more", true},
        {"\xC3\x84pfel  Mod", true},
        {"\xE9t\xE9", true}, // not UTF-8: kept byte for byte
        {"", false},
        {" Leading", false},
        {"Trailing ", false},
        {"\tTabbed", false},
        {"[Odd] Name", false},
        {"Inner\tTab", false},
        {"Two\r\nLines", false},
        {"Bell\x07", false},
        {"Delete\x7F", false},
    };
    for (const auto& [name, registrable] : cases) {
        SCOPED_TRACE(name);
        // The table is checked twice: here against the rule, and below against what really comes
        // back from the disk. If the reader or the writer changes, the two must be kept in step.
        EXPECT_EQ(CLocalConfig::IsRegistrableName(name), registrable);
        // Without this the names of the row before would still be in the list.
        std::filesystem::remove(Registry());
        {
            CLocalConfig config(InGame());
            // The neighbours show damage beyond the name itself: "[Odd] Name" would take After
            // with it, and "Two\r\nLines" would come back as two entries between them.
            config.AddInstalledMod("Before");
            // AddInstalledMod does not apply the rule, so a caller has to ask IsRegistrableName
            // first.
            config.AddInstalledMod(name);
            config.AddInstalledMod("After");
            std::string reason;
            // The write succeeds for the unsuitable names too; the harm shows only on reading.
            ASSERT_TRUE(config.WriteRegistry(reason)) << reason;
        }
        CLocalConfig again(InGame());
        // Both halves are needed: a name that is merely trimmed leaves the state at Ok, and only
        // the list tells the difference.
        const bool same = again.GetRegistryState() == RegistryState::Ok &&
                          InstalledMods(again) == Names{"Before", name, "After"};
        EXPECT_EQ(same, registrable) << ReadFile(Registry());
    }
}

// ---- List operations ---------------------------------------------------------------------------

TEST_F(LocalConfig, InstalledModsCompareWithoutCaseAndKeepTheirOrder) {
    WriteFile(Registry(), "[InstalledMods]\r\nAlpha\r\nBeta\r\nGamma\r\n[ExclusiveFiles]\r\n");
    {
        CLocalConfig config(InGame());
        EXPECT_TRUE(config.IsModInstalled("BETA"));
        // The whole name has to match, not just its beginning.
        EXPECT_FALSE(config.IsModInstalled("Bet"));
        EXPECT_FALSE(config.IsModInstalled(" Beta")); // nothing is trimmed
        // Already held as "Gamma", so nothing is added and the old spelling stays.
        EXPECT_FALSE(config.AddInstalledMod("gamma"));

        EXPECT_TRUE(config.RemoveInstalledMod("bEtA"));
        // False because the entry went with the line before, although this spelling differs from
        // the one used there.
        EXPECT_FALSE(config.RemoveInstalledMod("Beta"));
        EXPECT_EQ(InstalledMods(config), (Names{"Alpha", "Gamma"}));
        EXPECT_TRUE(config.AddInstalledMod("Delta"));
        // The blanks stay in memory and in the written file. A later reading would trim them.
        EXPECT_TRUE(config.AddInstalledMod(" Spaced "));
        EXPECT_EQ(InstalledMods(config), (Names{"Alpha", "Gamma", "Delta", " Spaced "}));

        // Four names are held, so index 4 is the first one past the end; the largest index must be
        // answered the same way, without wrapping round.
        EXPECT_EQ(config.GetInstalledMod(4), "");
        EXPECT_EQ(config.GetInstalledMod(0xFFFFFFFFu), "");
        EXPECT_TRUE(Saved(config));
    }
    EXPECT_EQ(ReadFile(Registry()),
              "[InstalledMods]\r\nAlpha\r\nGamma\r\nDelta\r\n Spaced \r\n[ExclusiveFiles]\r\n");
}

TEST_F(LocalConfig, DuplicatesFromTheFileAreRemovedOneAtATime) {
    // A list with two spellings of one name cannot be built with AddInstalledMod, but a file may
    // contain it and is loaded as it stands.
    WriteFile(Registry(), "[InstalledMods]\r\nAlpha\r\nBeta\r\nALPHA\r\n[ExclusiveFiles]\r\n");
    {
        CLocalConfig config(InGame());
        // Takes away the first match only, so "ALPHA" at the end is left.
        EXPECT_TRUE(config.RemoveInstalledMod("alpha"));
        // Still true because of the second entry: a caller that wants a name gone altogether has
        // to repeat the removal until it returns false.
        EXPECT_TRUE(config.IsModInstalled("Alpha"));
        EXPECT_EQ(InstalledMods(config), (Names{"Beta", "ALPHA"}));
        EXPECT_TRUE(Saved(config));
    }
    EXPECT_EQ(ReadFile(Registry()), "[InstalledMods]\r\nBeta\r\nALPHA\r\n[ExclusiveFiles]\r\n");
}

// Exclusive files are claims on files: spellings of one path below the game folder are one
// claim; a line that leads outside claims nothing. Entries are removed by their text.
TEST_F(LocalConfig, ExclusiveFilesCompareAsPathsWithoutCase) {
    {
        CLocalConfig config(InGame());
        // An index into an empty list is answered with the empty text.
        EXPECT_EQ(config.GetInstalledMod(0), "");
        EXPECT_TRUE(config.AddExclusiveFile("Data\\Textures\\Stone.dds"));
        EXPECT_TRUE(config.AddExclusiveFile("\xC3\x84pfel.dat")); // "Äpfel.dat"
        EXPECT_TRUE(config.AddExclusiveFile("Data\\Map.dat"));

        EXPECT_TRUE(config.IsFileExclusive("DATA\\TEXTURES\\STONE.DDS"));
        EXPECT_TRUE(config.IsFileExclusive("\xC3\xA4PFEL.DAT")); // "äPFEL.DAT"
        EXPECT_TRUE(config.IsFileExclusive("Data/Textures/Stone.dds"));
        // The "." is dropped and "x\.." cancels itself, which leaves Data\Textures\Stone.dds.
        EXPECT_TRUE(config.IsFileExclusive("Data\\.\\x\\..\\Textures\\Stone.dds"));
        EXPECT_FALSE(config.IsFileExclusive("Data\\Textures\\ Stone.dds")); // another name
        EXPECT_FALSE(config.IsFileExclusive("Data\\Textures\\Stone.dds.BAK"));
        EXPECT_FALSE(config.AddExclusiveFile("data\\map.DAT"));
        // Refused because it is the same claim as "Data\\Map.dat", though the text differs in its
        // separators as well.
        EXPECT_FALSE(config.AddExclusiveFile("data/./map.DAT"));
        // A line that leads outside is still held as text, so that it can be written back; it just
        // claims no file.
        EXPECT_TRUE(config.AddExclusiveFile("..\\Outside.dat"));
        EXPECT_FALSE(config.IsFileExclusive("..\\Outside.dat"));
        // Claims cannot tell that this is a repetition, as neither path claims anything. The texts
        // are compared without case, and that finds it.
        EXPECT_FALSE(config.AddExclusiveFile("..\\OUTSIDE.dat"));
        EXPECT_TRUE(config.RemoveExclusiveFile("..\\outside.dat"));

        // Removal goes by the text without case, so the separators have to be the ones that were
        // added.
        EXPECT_TRUE(config.RemoveExclusiveFile("data\\textures\\stone.dds"));
        EXPECT_FALSE(config.RemoveExclusiveFile("data\\textures\\stone.dds"));
        EXPECT_FALSE(config.IsFileExclusive("Data/Textures/Stone.dds"));
        EXPECT_TRUE(config.AddExclusiveFile("Data\\New.dat"));
        // Of the five that were added, Outside and Stone are gone again, which leaves the apple,
        // the map and the new file.
        EXPECT_EQ(config.GetExclusiveFileCount(), 3u);
        EXPECT_TRUE(Saved(config));
    }
    EXPECT_EQ(ReadFile(Registry()),
              "[InstalledMods]\r\n[ExclusiveFiles]\r\n\xC3\x84pfel.dat\r\nData\\Map.dat\r\n"
              "Data\\New.dat\r\n");
}

// ---- Finding the game folder -------------------------------------------------------------------

TEST_F(LocalConfig, GameFoundWithoutAskingInTheCurrentThenTheDefaultFolder) {
    struct Case {
        const char* name;
        bool inCurrent;
        bool inDefault;
        const char* exeName;
        const char* expected; // "current" or "default"
    };
    // The second row has the game in both places and settles which comes first.
    const Case cases[] = {
        {"current directory", true, false, "Varlock.exe", "current"},
        {"current directory before the default", true, true, "Varlock.exe", "current"},
        {"default folder", false, true, "Varlock.exe", "default"},
        {"other letter case", true, false, "VARLOCK.EXE", "current"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A root of its own for each row, so a game made for one row cannot be found in the next.
        TempDir root;
        const std::string current = root / "current";
        const std::string defaultFolder = root / "Halvard Games/Varlock";
        MakeDirs(current);
        MakeDirs(defaultFolder);
        if (c.inCurrent)
            WriteFile(current + "/" + c.exeName, "");
        if (c.inDefault)
            WriteFile(defaultFolder + "/" + c.exeName, "");
        const std::string expected = std::string(c.expected) == "current" ? current : defaultFolder;

        FakeUi ui;
        // Built from nothing and not from the fixture's options, so no game folder is named and
        // the search has to run.
        ConfigOptions options;
        options.currentDirectory = current;
        options.defaultGameFolder = defaultFolder;
        {
            CLocalConfig config(options);
            EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
            // The folder is given back as it was named, while the paths built from it use the
            // native separator.
            EXPECT_EQ(config.GetGameFolder(), expected);
            EXPECT_EQ(config.GetInstalledModsFolder(),
                      vt_test::Native(expected + "/InstalledMods"));
            EXPECT_EQ(config.GetRegistryPath(), vt_test::Native(expected + "/instmods.ini"));
            EXPECT_TRUE(plat::IsFolder(expected + "/InstalledMods"));
        }
        EXPECT_TRUE(ui.events.empty());
        // Checked once the object is gone, so neither opening nor closing has written a registry.
        EXPECT_FALSE(FileExists(expected + "/instmods.ini"));
    }
}

// Without the game in the current or the default folder, nothing is asked and nothing is
// written anywhere: the front ends offer the places the locator finds instead.
TEST_F(LocalConfig, WithoutAGameFoundNothingIsAskedOrWritten) {
    {
        CLocalConfig config(Searching());
        EXPECT_EQ(config.GetState(), CLocalConfig::State::NoGameFolder);
        EXPECT_FALSE(config.IsReady());
        // The problem is kept in the object for the caller to show; the constructor itself shows
        // nothing.
        EXPECT_EQ(config.GetStartProblem().Built(),
                  "Could not locate the Varlock install location. Start the program in the game "
                  "folder or name it with --game-folder.");
        EXPECT_EQ(config.GetStartProblem().caption, kProductName);
    }
    EXPECT_TRUE(Snapshot(Elsewhere()).empty());
    // Snapshot tells of files only, so an InstalledMods folder made in the wrong place would be
    // seen only here.
    EXPECT_TRUE(vt_test::FolderList(Elsewhere()).empty());
}

// ---- Data safety -------------------------------------------------------------------------------

TEST_F(LocalConfig, FailedWriteKeepsTheOldRegistryAndGivesTheSystemsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the write is made to fail with a file size limit (setrlimit)";
#else
    const std::string old = "[InstalledMods]\r\nOld Mod\r\n[ExclusiveFiles]\r\nData\\x.dat\r\n";
    WriteFile(Registry(), old);
    // Held in an optional so that it can be destroyed in the middle of the test and the disk
    // looked at afterwards.
    std::optional<CLocalConfig> config;
    config.emplace(InGame());
    ASSERT_TRUE(config->IsReady());
    // Gives the write something new to store, so that an old registry that survives can be told
    // from a rewritten one.
    ASSERT_TRUE(config->AddInstalledMod("A New Mod With A Long Enough Name"));

    // WriteRegistry shows nothing and gives the system's reason.
    std::string reason;
    // Starts as true so that the check below cannot pass by accident.
    bool written = true;
    {
        // Eight bytes are fewer than the first header alone needs, so the write is bound to break
        // off. The block ends right after it, because the limit would also hit other files the
        // process writes.
        FileSizeLimit limit(8);
        written = config->WriteRegistry(reason);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
    // The old text is still whole: a write that began by emptying the registry would have lost it.
    EXPECT_EQ(ReadFile(Registry()), old);

    // The end of the program writes nothing, so it cannot fail either.
    config.reset();
    // The added mod is still in memory at this point and is given up without a word.
    EXPECT_EQ(ReadFile(Registry()), old);
    EXPECT_EQ(m_ui.Count("error"), 0);
    // No temporary file is left in the game folder.
    Names files;
    for (const auto& [path, data] : Snapshot(Game()))
        files.push_back(path);
    // With the limit hit halfway, a partly written temporary file would have to be cleared away;
    // here it would be a third name. Capital V sorts before a small i.
    EXPECT_EQ(files, (Names{"Varlock.exe", "instmods.ini"}));
#endif
}

// Opening holds the folder exclusively when it is free, and shares it with readers otherwise;
// a program changing the folder keeps every other out, however the folder is named.
TEST_F(LocalConfig, OpeningWhileAnotherProgramHoldsTheGameFolder) {
    const std::string registry = "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\n";
    WriteFile(Registry(), registry);
    {
        // Nobody else has the folder yet, so opening gets the exclusive hold.
        CLocalConfig first(InGame());
        ASSERT_EQ(first.GetState(), CLocalConfig::State::Ready);
        EXPECT_TRUE(first.HoldsExclusive());
        EXPECT_FALSE(FileExists(Registry() + ".lock")); // the lock is on the folder itself
        // Held in memory only until the write near the end. Until then the file, and with it the
        // reader below, knows Alpha alone.
        first.AddInstalledMod("Beta");

        // Reached by another path: a folder named with a separator at its end.
        ConfigOptions otherPath = Searching();
        // The lock belongs to the folder and not to the text of its path, so another spelling must
        // meet the same lock.
        otherPath.gameFolder = Game() + vt_test::Native("/");
        {
            CLocalConfig locked(otherPath);
            // Reached after the short lock wait of the options; the object exists but is of no use
            // beyond its start problem.
            EXPECT_EQ(locked.GetState(), CLocalConfig::State::Locked);
            EXPECT_FALSE(locked.IsReady());
            EXPECT_EQ(locked.GetStartProblem().Built(),
                      "Another copy of Varlock Tessel is changing the game folder " +
                          otherPath.gameFolder.value() + ". Try again when it has finished.");
            // The registry is not even read while someone else may be changing it.
            EXPECT_EQ(InstalledMods(locked), Names{});
        }
        EXPECT_EQ(ReadFile(Registry()), registry);

        // Once it only reads, others open the folder to read it too, and cannot change it.
        ASSERT_TRUE(first.Hold(plat::LockMode::Shared));
        // Shared is asked for twice, once while the exclusive hold from opening stands and once
        // after letting go.
        first.LetGo();
        ASSERT_TRUE(first.Hold(plat::LockMode::Shared));
        CLocalConfig reader(InGame());
        ASSERT_EQ(reader.GetState(), CLocalConfig::State::Ready);
        // Opening falls back to a shared hold when it cannot have the folder alone; a program has
        // to look here before it changes something.
        EXPECT_FALSE(reader.HoldsExclusive());
        EXPECT_EQ(InstalledMods(reader), Names{"Alpha"});
        // Refused because the first one still reads; a change needs the folder without other
        // readers.
        EXPECT_FALSE(reader.Hold(plat::LockMode::Exclusive));
        EXPECT_EQ(ReadFile(Registry()), registry);
        // Needed before the next step: while the reader holds the folder, the first one could not
        // get it exclusively.
        reader.LetGo();
        ASSERT_TRUE(first.Hold(plat::LockMode::Exclusive));
        // Stores Beta, which the first object has kept through all the changes of its hold.
        EXPECT_TRUE(Saved(first));
        // The reader sees the change once it reads again.
        EXPECT_TRUE(reader.ReloadRegistryIfChanged());
        EXPECT_EQ(InstalledMods(reader), (Names{"Alpha", "Beta"}));
        // The call before has taken in the change, so there is nothing new to load.
        EXPECT_FALSE(reader.ReloadRegistryIfChanged());
        // Its own write must not look like a change from outside, or it would read its list again
        // after each commit.
        EXPECT_FALSE(first.ReloadRegistryIfChanged()); // what it wrote itself
    }
    EXPECT_EQ(ReadFile(Registry()), "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\n");

    // Both earlier objects are gone by now, so the folder is free again.
    CLocalConfig next(InGame());
    EXPECT_EQ(next.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(InstalledMods(next), (Names{"Alpha", "Beta"}));
}

TEST_F(LocalConfig, LockFileLeftBehindDoesNotBlock) {
    // A file of this name has no meaning for the lock, which is on the folder; one that was left
    // lying about must not keep the program from starting.
    WriteFile(Registry() + ".lock", "");
    CLocalConfig config(InGame());
    EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
    EXPECT_TRUE(m_ui.events.empty());
}

TEST_F(LocalConfig, InstancesOnDifferentGameFoldersDoNotBlockEachOther) {
    CLocalConfig first(InGame());
    FakeUi other;
    ConfigOptions elsewhere = Searching();
    // This folder has no Varlock.exe in it. Being named is enough: the game is looked for only
    // when no folder is given.
    elsewhere.gameFolder = Elsewhere();
    // Opened while the first is still alive, so both locks are held at the same time.
    CLocalConfig second(elsewhere);
    EXPECT_EQ(first.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(second.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(second.GetGameFolder(), Elsewhere());
}

} // namespace
