// CLocalConfig: finding the game folder through the user-interface port, the registry's load
// rules and exact bytes, the list operations, the atomic write and the one-instance lock.

#include "config/LocalConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using vt_test::FakeUi;
using vt_test::FileExists;
using vt_test::MakeDirs;
using vt_test::ReadFile;
using vt_test::Snapshot;
using vt_test::TempDir;
using vt_test::WriteFile;
using Names = std::vector<std::string>;

constexpr const char* kEmptyRegistry = "[InstalledMods]\r\n[ExclusiveFiles]\r\n";
constexpr const char* kQuestion =
    "Could not locate the Varlock install location. Do you want to search for it?";
constexpr const char* kDefaultMessage = "Can not locate the Varlock install location. Varlock "
                                        "Tessel will default to using the current directory.";

// The installed mods as the main window lists them: by index until the empty text.
Names InstalledMods(const CLocalConfig& config) {
    Names names;
    for (std::uint32_t i = 0;; ++i) {
        std::string name = config.GetInstalledMod(i);
        if (name.empty())
            break;
        names.push_back(name);
    }
    EXPECT_EQ(names.size(), config.GetInstalledModCount());
    return names;
}

std::vector<std::string> EventKinds(const FakeUi& ui) {
    std::vector<std::string> kinds;
    for (const auto& e : ui.events)
        kinds.push_back(e.kind);
    return kinds;
}

// Makes every write past `bytes` fail with EFBIG (instead of killing the process) while it lives.
// Root ignores permissions, so this is the way to make a write fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    sighandler_t m_oldHandler = SIG_DFL;
};

// A game folder holding an empty Varlock.exe, a current directory without the game, and a default
// folder that does not exist, so that nothing outside the test's folder is ever looked at.
class LocalConfig : public ::testing::Test {
protected:
    LocalConfig() {
        WriteFile(Game() + "/Varlock.exe", "");
        MakeDirs(Elsewhere());
    }

    std::string Game() const { return m_root / "game"; }
    std::string Elsewhere() const { return m_root / "elsewhere"; }
    std::string Registry() const { return Game() + "/instmods.ini"; }

    // The game folder named by the caller.
    ConfigOptions InGame() const {
        ConfigOptions options = Searching();
        options.gameFolder = Game();
        return options;
    }
    // Started outside the game, game not in the default folder.
    ConfigOptions Searching() const {
        ConfigOptions options;
        options.currentDirectory = Elsewhere();
        options.defaultGameFolder = m_root / "no-default";
        return options;
    }

    TempDir m_root;
    FakeUi m_ui;
};

// ---- Registry file -----------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    const char* file;
    Names mods;
    const char* saved; // the file written back at the end
};

TEST_F(LocalConfig, RegistryLoadRulesAndTheFileWrittenBack) {
    const LoadCase cases[] = {
        {"as written",
         "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\nData\\a.dds\r\n",
         {"Alpha", "Beta"},
         "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\nData\\a.dds\r\n"},
        {"header in other case",
         "[installedmods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n",
         {},
         "[InstalledMods]\r\n[ExclusiveFiles]\r\nx\r\n"},
        {"header with a trailing blank",
         "[InstalledMods] \r\nAlpha\r\n[ExclusiveFiles]\t\r\nx\r\n",
         {},
         kEmptyRegistry},
        {"header with a blank before it", " [InstalledMods]\nAlpha\n", {}, kEmptyRegistry},
        {"duplicates kept",
         "[InstalledMods]\r\nAlpha\r\nalpha\r\nAlpha\r\n[ExclusiveFiles]\r\n",
         {"Alpha", "alpha", "Alpha"},
         "[InstalledMods]\r\nAlpha\r\nalpha\r\nAlpha\r\n[ExclusiveFiles]\r\n"},
        {"entries before the headers dropped",
         "Stray\r\n\r\n[InstalledMods]\r\nAlpha\r\n",
         {"Alpha"},
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\n"},
        {"sections in the other order",
         "[ExclusiveFiles]\r\nx\r\ny\r\n[InstalledMods]\r\nAlpha\r\n",
         {"Alpha"},
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\ny\r\n"},
        {"trimmed, blank lines skipped, LF only",
         "[InstalledMods]\n  Alpha \t\n\n \t \nBeta",
         {"Alpha", "Beta"},
         "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\n"},
        {"other sections dropped",
         "[InstalledMods]\r\nAlpha\r\n[Other]\r\nKey=Value\r\n[ExclusiveFiles]\r\nx\r\n",
         {"Alpha"},
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n"},
        {"first of two equal headers",
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n[InstalledMods]\r\nBeta\r\n",
         {"Alpha"},
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\nx\r\n"},
        {"a '[' line cuts the section",
         "[InstalledMods]\r\nAlpha\r\n[Beta\r\nGamma\r\n",
         {"Alpha"},
         "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\n"},
        {"empty file", "", {}, kEmptyRegistry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Registry(), c.file);
        {
            CLocalConfig config(m_ui, InGame());
            ASSERT_EQ(config.GetState(), CLocalConfig::State::Ready);
            EXPECT_EQ(InstalledMods(config), c.mods);
            EXPECT_EQ(ReadFile(Registry()), c.file) << "changed while loading";
        }
        EXPECT_EQ(ReadFile(Registry()), c.saved);
    }
    EXPECT_TRUE(m_ui.events.empty());
}

TEST_F(LocalConfig, FirstStartCreatesAnEmptyRegistryAndWritesThirtyFiveBytes) {
    {
        CLocalConfig config(m_ui, InGame());
        EXPECT_EQ(config.GetGameVersion(), 4.0);
        EXPECT_TRUE(FileExists(Registry()));
        EXPECT_EQ(ReadFile(Registry()), "");
        EXPECT_EQ(config.GetInstalledModsFolder(), Game() + "/InstalledMods");
        EXPECT_TRUE(plat::IsFolder(Game() + "/InstalledMods"));
        EXPECT_EQ(config.GetInstalledModCount(), 0u);
        EXPECT_EQ(config.GetExclusiveFileCount(), 0u);
    }
    const std::string saved = ReadFile(Registry());
    EXPECT_EQ(saved, kEmptyRegistry);
    EXPECT_EQ(saved.size(), 35u);
}

TEST_F(LocalConfig, NameBeginningWithBracketIsSavedButCutsTheSectionWhenReadAgain) {
    {
        CLocalConfig config(m_ui, InGame());
        EXPECT_TRUE(config.AddInstalledMod("Alpha"));
        EXPECT_TRUE(config.AddInstalledMod("[Odd] Name"));
        EXPECT_TRUE(config.AddInstalledMod("Omega"));
        EXPECT_TRUE(config.AddExclusiveFile("Data\\Map.dat"));
    }
    EXPECT_EQ(ReadFile(Registry()), "[InstalledMods]\r\nAlpha\r\n[Odd] Name\r\nOmega\r\n"
                                    "[ExclusiveFiles]\r\nData\\Map.dat\r\n");
    CLocalConfig again(m_ui, InGame());
    EXPECT_EQ(InstalledMods(again), (Names{"Alpha"}));
    EXPECT_TRUE(again.IsFileExclusive("Data\\Map.dat"));
    EXPECT_EQ(again.GetExclusiveFileCount(), 1u);
}

// ---- List operations ---------------------------------------------------------------------------

TEST_F(LocalConfig, InstalledModsCompareWithoutCaseAndKeepTheirOrder) {
    WriteFile(Registry(), "[InstalledMods]\r\nAlpha\r\nBeta\r\nGamma\r\n[ExclusiveFiles]\r\n");
    {
        CLocalConfig config(m_ui, InGame());
        EXPECT_TRUE(config.IsModInstalled("BETA"));
        EXPECT_FALSE(config.IsModInstalled("Bet"));
        EXPECT_FALSE(config.IsModInstalled(" Beta")); // nothing is trimmed
        EXPECT_FALSE(config.AddInstalledMod("gamma"));

        EXPECT_TRUE(config.RemoveInstalledMod("bEtA"));
        EXPECT_FALSE(config.RemoveInstalledMod("Beta"));
        EXPECT_EQ(InstalledMods(config), (Names{"Alpha", "Gamma"}));
        EXPECT_TRUE(config.AddInstalledMod("Delta"));
        EXPECT_TRUE(config.AddInstalledMod(" Spaced "));
        EXPECT_EQ(InstalledMods(config), (Names{"Alpha", "Gamma", "Delta", " Spaced "}));

        EXPECT_EQ(config.GetInstalledMod(4), "");
        EXPECT_EQ(config.GetInstalledMod(0xFFFFFFFFu), "");
    }
    EXPECT_EQ(ReadFile(Registry()),
              "[InstalledMods]\r\nAlpha\r\nGamma\r\nDelta\r\n Spaced \r\n[ExclusiveFiles]\r\n");
}

TEST_F(LocalConfig, DuplicatesFromTheFileAreRemovedOneAtATime) {
    WriteFile(Registry(), "[InstalledMods]\r\nAlpha\r\nBeta\r\nALPHA\r\n[ExclusiveFiles]\r\n");
    {
        CLocalConfig config(m_ui, InGame());
        EXPECT_TRUE(config.RemoveInstalledMod("alpha"));
        EXPECT_TRUE(config.IsModInstalled("Alpha"));
        EXPECT_EQ(InstalledMods(config), (Names{"Beta", "ALPHA"}));
    }
    EXPECT_EQ(ReadFile(Registry()), "[InstalledMods]\r\nBeta\r\nALPHA\r\n[ExclusiveFiles]\r\n");
}

TEST_F(LocalConfig, ExclusiveFilesCompareWholeTextsWithoutCase) {
    {
        CLocalConfig config(m_ui, InGame());
        EXPECT_EQ(config.GetInstalledMod(0), "");
        EXPECT_TRUE(config.AddExclusiveFile("Data\\Textures\\Stone.dds"));
        EXPECT_TRUE(config.AddExclusiveFile("\xC3\x84pfel.dat")); // "Äpfel.dat"
        EXPECT_TRUE(config.AddExclusiveFile("Data\\Map.dat"));

        EXPECT_TRUE(config.IsFileExclusive("DATA\\TEXTURES\\STONE.DDS"));
        EXPECT_TRUE(config.IsFileExclusive("\xC3\xA4PFEL.DAT")); // "äPFEL.DAT"
        EXPECT_FALSE(config.IsFileExclusive("Data/Textures/Stone.dds"));
        EXPECT_FALSE(config.IsFileExclusive("Data\\Textures\\Stone.dds "));
        EXPECT_FALSE(config.AddExclusiveFile("data\\map.DAT"));

        EXPECT_TRUE(config.RemoveExclusiveFile("data\\textures\\stone.dds"));
        EXPECT_FALSE(config.RemoveExclusiveFile("data\\textures\\stone.dds"));
        EXPECT_TRUE(config.AddExclusiveFile("Data\\New.dat"));
        EXPECT_EQ(config.GetExclusiveFileCount(), 3u);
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
    const Case cases[] = {
        {"current directory", true, false, "Varlock.exe", "current"},
        {"current directory before the default", true, true, "Varlock.exe", "current"},
        {"default folder", false, true, "Varlock.exe", "default"},
        {"other letter case", true, false, "VARLOCK.EXE", "current"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        ConfigOptions options;
        options.currentDirectory = current;
        options.defaultGameFolder = defaultFolder;
        {
            CLocalConfig config(ui, options);
            EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
            EXPECT_EQ(config.GetGameFolder(), expected);
            EXPECT_EQ(config.GetInstalledModsFolder(), expected + "/InstalledMods");
            EXPECT_EQ(config.GetRegistryPath(), expected + "/instmods.ini");
            EXPECT_TRUE(plat::IsFolder(expected + "/InstalledMods"));
        }
        EXPECT_TRUE(ui.events.empty());
        EXPECT_EQ(ReadFile(expected + "/instmods.ini"), kEmptyRegistry);
    }
}

TEST_F(LocalConfig, YesAndAChosenFileGiveItsFolderWithATrailingSeparator) {
    WriteFile(m_root / "other place/Launcher.exe", "");
    struct Case {
        std::string chosen;
        std::string folder;
    };
    const Case cases[] = {
        {Game() + "/Varlock.exe", Game() + "/"},
        {m_root / "other place/Launcher.exe", m_root / "other place/"}, // any executable will do
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        FakeUi ui;
        ui.answers = {true};
        ui.chosenFiles = {c.chosen};
        {
            CLocalConfig config(ui, Searching());
            EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
            EXPECT_EQ(config.GetGameFolder(), c.folder);
            EXPECT_EQ(config.GetInstalledModsFolder(), c.folder + "InstalledMods");
            EXPECT_EQ(config.GetRegistryPath(), c.folder + "instmods.ini");
            EXPECT_TRUE(plat::IsFolder(c.folder + "InstalledMods"));
        }
        ASSERT_EQ(EventKinds(ui), (std::vector<std::string>{"question", "choose"}));
        EXPECT_EQ(ui.events[0].text, kQuestion);
        EXPECT_EQ(ui.events[0].caption, "Varlock Tessel");
        EXPECT_EQ(ui.events[1].text, "Executable Files (*.exe)|*.exe|Varlock.exe|.exe");
        EXPECT_EQ(ReadFile(c.folder + "instmods.ini"), kEmptyRegistry);
    }
    EXPECT_TRUE(Snapshot(Elsewhere()).empty());
}

TEST_F(LocalConfig, OtherAnswersFallBackToTheCurrentDirectory) {
    struct Case {
        const char* name;
        bool answer;
        std::optional<std::string> chosen;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"Yes, then cancel", true, std::nullopt, {"question", "choose"}},
        {"Yes, then a path with nothing there",
         true,
         m_root / "gone/Varlock.exe",
         {"question", "choose"}},
        {"No", false, std::nullopt, {"question", "error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir current;
        FakeUi ui;
        ui.answers = {c.answer};
        if (c.chosen)
            ui.chosenFiles = {c.chosen};
        ConfigOptions options = Searching();
        options.currentDirectory = current.Path();
        {
            CLocalConfig config(ui, options);
            EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
            EXPECT_EQ(config.GetGameFolder(), current.Path());
            EXPECT_EQ(config.GetInstalledModsFolder(), current / "InstalledMods");
            EXPECT_TRUE(plat::IsFolder(current / "InstalledMods"));
        }
        EXPECT_EQ(EventKinds(ui), c.events);
        EXPECT_EQ(ReadFile(current / "instmods.ini"), kEmptyRegistry);
    }
}

TEST_F(LocalConfig, NoShowsTheDefaultToCurrentDirectoryMessage) {
    m_ui.answers = {false};
    CLocalConfig config(m_ui, Searching());
    ASSERT_EQ(m_ui.events.size(), 2u);
    EXPECT_EQ(m_ui.events[0].kind, "question");
    EXPECT_EQ(m_ui.events[0].text, kQuestion);
    EXPECT_EQ(m_ui.events[0].caption, "Varlock Tessel");
    EXPECT_EQ(m_ui.events[1].kind, "error");
    EXPECT_EQ(m_ui.events[1].text, kDefaultMessage);
    EXPECT_EQ(m_ui.events[1].caption, "Varlock Tessel");
}

TEST_F(LocalConfig, NonInteractiveStartWithoutAGameChangesNothing) {
    ConfigOptions options = Searching();
    options.interactiveSearch = false;
    {
        CLocalConfig config(m_ui, options);
        EXPECT_EQ(config.GetState(), CLocalConfig::State::NoGameFolder);
        EXPECT_FALSE(config.IsReady());
    }
    EXPECT_EQ(m_ui.Count("question"), 0);
    EXPECT_EQ(m_ui.Count("choose"), 0);
    EXPECT_EQ(m_ui.Count("error"), 1);
    EXPECT_TRUE(Snapshot(Elsewhere()).empty());
    EXPECT_TRUE(vt_test::FolderList(Elsewhere()).empty());
}

// ---- Data safety -------------------------------------------------------------------------------

TEST_F(LocalConfig, FailedWriteKeepsTheOldRegistryAndIsReportedOnce) {
    const std::string old = "[InstalledMods]\r\nOld Mod\r\n[ExclusiveFiles]\r\nData\\x.dat\r\n";
    WriteFile(Registry(), old);
    std::optional<CLocalConfig> config;
    config.emplace(m_ui, InGame());
    ASSERT_TRUE(config->IsReady());
    ASSERT_TRUE(config->AddInstalledMod("A New Mod With A Long Enough Name"));

    bool saved = true;
    {
        FileSizeLimit limit(8);
        saved = config->SaveRegistry();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(Registry()), old);
    EXPECT_EQ(m_ui.Count("error"), 1);

    // The same at the end of the program, when the destructor writes the registry.
    {
        FileSizeLimit limit(8);
        config.reset();
    }
    EXPECT_EQ(ReadFile(Registry()), old);
    ASSERT_EQ(m_ui.Count("error"), 2);
    EXPECT_NE(m_ui.events.back().text.find(Registry()), std::string::npos)
        << m_ui.events.back().text;
    // No temporary file is left in the game folder.
    Names files;
    for (const auto& [path, data] : Snapshot(Game()))
        files.push_back(path);
    EXPECT_EQ(files, (Names{"Varlock.exe", "instmods.ini"}));
}

TEST_F(LocalConfig, SecondInstanceOnTheSameGameFolderIsLockedOut) {
    const std::string registry = "[InstalledMods]\r\nAlpha\r\n[ExclusiveFiles]\r\n";
    WriteFile(Registry(), registry);
    {
        CLocalConfig first(m_ui, InGame());
        ASSERT_EQ(first.GetState(), CLocalConfig::State::Ready);
        EXPECT_FALSE(FileExists(Registry() + ".lock")); // the lock is on the folder itself
        first.AddInstalledMod("Beta");

        // Reached by another path: the folder chosen in the dialog ends with a separator.
        FakeUi second;
        second.answers = {true};
        second.chosenFiles = {Game() + "/Varlock.exe"};
        {
            CLocalConfig locked(second, Searching());
            EXPECT_EQ(locked.GetState(), CLocalConfig::State::Locked);
            EXPECT_FALSE(locked.IsReady());
            EXPECT_EQ(second.Count("error"), 1);
            EXPECT_EQ(InstalledMods(locked), Names{});
        }
        EXPECT_EQ(second.Count("error"), 1);
        EXPECT_EQ(ReadFile(Registry()), registry);

        FakeUi third;
        {
            CLocalConfig locked(third, InGame());
            EXPECT_EQ(locked.GetState(), CLocalConfig::State::Locked);
        }
        EXPECT_EQ(third.Count("error"), 1);
        EXPECT_EQ(ReadFile(Registry()), registry);
    }
    EXPECT_EQ(ReadFile(Registry()), "[InstalledMods]\r\nAlpha\r\nBeta\r\n[ExclusiveFiles]\r\n");

    FakeUi later;
    CLocalConfig next(later, InGame());
    EXPECT_EQ(next.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(InstalledMods(next), (Names{"Alpha", "Beta"}));
    EXPECT_TRUE(later.events.empty());
}

TEST_F(LocalConfig, LockFileLeftBehindDoesNotBlock) {
    WriteFile(Registry() + ".lock", "");
    CLocalConfig config(m_ui, InGame());
    EXPECT_EQ(config.GetState(), CLocalConfig::State::Ready);
    EXPECT_TRUE(m_ui.events.empty());
}

TEST_F(LocalConfig, InstancesOnDifferentGameFoldersDoNotBlockEachOther) {
    CLocalConfig first(m_ui, InGame());
    FakeUi other;
    other.answers = {false}; // settles on the current directory, which is not the game
    CLocalConfig second(other, Searching());
    EXPECT_EQ(first.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(second.GetState(), CLocalConfig::State::Ready);
    EXPECT_EQ(second.GetGameFolder(), Elsewhere());
}

} // namespace
