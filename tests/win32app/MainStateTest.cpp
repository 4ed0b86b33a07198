// The main window's state driven through the presenter with the recording view, as the Windows
// window draws it: the list in the registry's order, the selection with its description and
// banner, and which commands are enabled, after each command and its refusals.
#include "win32app/MainState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vt_test;
using Shown = CMainState::BannerShown;

namespace {

// Each test gets its own game folder, package folder, recording view and state. `ui` stands before
// `state`, which is built on it, so it is constructed first and destroyed last.
struct MainStateTest : ::testing::Test {
    TempDir game;
    TempDir packages;
    FakeUi ui;
    CMainState state{ui};

    // An empty Varlock.exe is enough for the folder to open as a game. Data/a.dat is a game file
    // that no package here places, so it must survive every command.
    void SetUp() override {
        WriteFile(game / "Varlock.exe", "");
        WriteFile(game / "Data/a.dat", "game a");
    }

    ConfigOptions Options() const {
        ConfigOptions options;
        options.gameFolder = game.Path();
        // Short, so that the test which expects State::Locked does not wait long for a lock that
        // stays held.
        options.lockWait = std::chrono::milliseconds(50);
        return options;
    }

    // A package placing Data/<name>.dat, with a banner when asked.
    std::string Package(const std::string& name, bool banner = false) {
        // The file is named after the mod, so a second call with the same name writes the same
        // package again, which then installs as an update. "Two" gives Two.vlm, which places
        // Data/Two.dat with the content "Two" and has the description "The Two mod".
        const std::string path = packages / (name + ".vlm");
        std::vector<ZipEntry> entries{
            {"mod.ini", "[General]\r\nName=" + name + "\r\nDescription=The " + name +
                            " mod\r\nGame Version Required=1.0\r\n[Files]\r\n" + name +
                            ".dat=Data\r\n"},
            {name + ".dat", name}};
        if (banner)
            entries.push_back({"banner.bmp", MakeBmp(4, 2)});
        WriteZip(path, entries);
        return path;
    }

    // Shown::Program belongs to an empty selection; a selected mod without a banner gives
    // Shown::None instead.
    void ExpectNothingSelected() {
        EXPECT_EQ(state.Selected(), -1);
        EXPECT_EQ(state.Description(), "");
        EXPECT_EQ(state.Banner(), Shown::Program);
        EXPECT_FALSE(state.CanUninstall());
    }
};

TEST_F(MainStateTest, OpensWithTheRegistrysOrderAndNothingSelected) {
    // Not in alphabetical order, so a list that sorted its entries would fail here.
    WriteFile(game / "instmods.ini", "[InstalledMods]\r\nBeta\r\nAlpha\r\n");
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    EXPECT_EQ(state.Entries(), (std::vector<std::string>{"Beta", "Alpha"}));
    ExpectNothingSelected();
    EXPECT_EQ(state.Title(), game.Path() + " - Varlock Tessel");
    EXPECT_EQ(state.GameFolder(), game.Path());
    // A mod whose copy is gone still selects, with an empty description and no banner.
    state.Select(0);
    EXPECT_EQ(state.Selected(), 0);
    EXPECT_EQ(state.Description(), "");
    EXPECT_EQ(state.Banner(), Shown::None);
    EXPECT_TRUE(state.CanUninstall());
    state.Select(7); // past the end: nothing
    ExpectNothingSelected();
}

TEST_F(MainStateTest, InstallAddsTheEntryLastAndSelectsItAndEachModShowsOnlyItsOwnBanner) {
    // Zeta sorts after Banner, so finding the new entry at index 1 shows that it was appended, not
    // sorted in.
    WriteFile(game / "instmods.ini", "[InstalledMods]\r\nZeta\r\n");
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    const auto revision = state.ListRevision();

    ASSERT_TRUE(state.Install(Package("Banner", true)));
    EXPECT_EQ(state.Entries(), (std::vector<std::string>{"Zeta", "Banner"}));
    EXPECT_GT(state.ListRevision(), revision);
    EXPECT_EQ(state.Selected(), 1);
    EXPECT_EQ(state.Description(), "The Banner mod");
    // An ASSERT, because the next line dereferences ModBanner, which needs a banner to be there.
    ASSERT_EQ(state.Banner(), Shown::Mod);
    EXPECT_EQ(state.ModBanner()->Width(), 4);

    ASSERT_TRUE(state.Install(Package("Plain")));
    EXPECT_EQ(state.Description(), "The Plain mod");
    EXPECT_EQ(state.Banner(), Shown::None) << "the banner of the mod selected before stays";
    EXPECT_EQ(FileExists(game / "Data/Plain.dat"), true);
    EXPECT_EQ(ui.Count("confirm"), 2);
}

TEST_F(MainStateTest, ACancelledOrRefusedInstallChangesNothing) {
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(state.Install(Package("Kept")));
    // The install left Kept selected. Clearing that lets the last checks show that a failed
    // install selects nothing.
    state.Select(-1);
    const auto revision = state.ListRevision();

    ui.confirmInstall = false;
    EXPECT_FALSE(state.Install(Package("Declined")));
    WriteFile(packages / "broken.vlm", "not a zip");
    ui.confirmInstall = true;
    EXPECT_FALSE(state.Install(packages / "broken.vlm"));
    // Its update is refused while a file it placed was changed since.
    WriteFile(game / "Data/Kept.dat", "edited");
    // Kept.dat was placed with the content "Kept" and now holds "edited", so the update must stop
    // rather than overwrite it.
    EXPECT_FALSE(state.Install(Package("Kept")));
    EXPECT_EQ(state.Entries(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(state.ListRevision(), revision);
    ExpectNothingSelected();
    EXPECT_FALSE(FileExists(game / "Data/Declined.dat"));
    // One error for the broken package and one for the refused update; declining the confirmation
    // shows none.
    EXPECT_EQ(ui.Errors().size(), 2u);
}

TEST_F(MainStateTest, UninstallRemovesTheSelectedEntryAndLeavesNothingSelected) {
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    for (const char* name : {"One", "Two", "Three"})
        ASSERT_TRUE(state.Install(Package(name, true)));
    // Nothing selected: nothing to uninstall, nothing asked.
    state.Select(-1);
    // The last install left Three selected, so without the Select(-1) above this would ask about
    // Three.
    EXPECT_FALSE(state.UninstallSelected());
    EXPECT_EQ(ui.Count("question"), 0);

    state.Select(1);
    ui.answers = {false};
    EXPECT_FALSE(state.UninstallSelected()); // declined
    // The selection has to outlast the refusal, since the next call uninstalls whatever is
    // selected, still Two.
    EXPECT_EQ(state.Selected(), 1);
    ui.answers = {true};
    ASSERT_TRUE(state.UninstallSelected());
    EXPECT_EQ(state.Entries(), (std::vector<std::string>{"One", "Three"}));
    ExpectNothingSelected();
    EXPECT_FALSE(FileExists(game / "Data/Two.dat"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
}

TEST_F(MainStateTest, AnotherProgramsChangeIsReadAgainWithTheSameModSelected) {
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(state.Install(Package("Mine")));
    // The state's own install does not count as a change from outside.
    EXPECT_FALSE(state.Refresh()); // nothing changed

    // A second presenter with its own view on the same folder plays the other program; `state`
    // learns of its work only through Refresh.
    FakeUi otherUi;
    CPresenter other(otherUi);
    ASSERT_EQ(other.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(other.Install(Package("Theirs")));
    ASSERT_TRUE(state.Refresh());
    EXPECT_EQ(state.Entries(), (std::vector<std::string>{"Mine", "Theirs"}));
    // Mine stays selected: an install made elsewhere does not move the selection to the new mod,
    // as an own install does.
    EXPECT_EQ(state.Selected(), 0);
    EXPECT_EQ(state.Description(), "The Mine mod");

    otherUi.answers = {true};
    ASSERT_TRUE(other.Uninstall("Mine"));
    ASSERT_TRUE(state.Refresh());
    EXPECT_EQ(state.Entries(), std::vector<std::string>{"Theirs"});
    // Theirs has moved up to index 0, where Mine was. The selection follows the mod and not the
    // index, so it is cleared.
    ExpectNothingSelected();
}

TEST_F(MainStateTest, ReportsNeedASelectionExceptConflictsAndVerifyAll) {
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(state.Install(Package("Shown")));
    state.Select(-1);
    // Without a selection both reports come back empty and show no error.
    EXPECT_FALSE(state.Details());
    EXPECT_FALSE(state.Verify(false));
    EXPECT_TRUE(ui.Errors().empty());

    // With true, Verify covers the installed mods whatever is selected, so it gives lines even
    // now.
    const auto all = state.Verify(true);
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->empty());
    ASSERT_TRUE(state.Conflicts());
    state.Select(0);
    const auto details = state.Details();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->name, "Shown");
    ASSERT_TRUE(state.Verify(false));
}

TEST_F(MainStateTest, AnotherGameFolderReplacesTheListAndOneThatCannotOpenKeepsTheOldOne) {
    ASSERT_EQ(state.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(state.Install(Package("First", true)));
    TempDir other;
    WriteFile(other / "Varlock.exe", "");
    WriteFile(other / "instmods.ini", "[InstalledMods]\r\nElsewhere\r\n");
    ConfigOptions options = Options();
    options.gameFolder = other.Path();
    ASSERT_EQ(state.Open(options), CLocalConfig::State::Ready);
    EXPECT_EQ(state.GameFolder(), other.Path());
    EXPECT_EQ(state.Entries(), std::vector<std::string>{"Elsewhere"});
    // First was selected at index 0, and Elsewhere must not inherit that selection by standing at
    // the same index.
    ExpectNothingSelected();

    // Another program is changing the folder: the window stays on the one open.
    const CLocalConfig changing(Options());
    // Selected so that the checks below can tell a kept state from one that was reset and filled
    // again.
    state.Select(0);
    // `changing` holds the first game folder while it lives, so this open gives up after the 50 ms
    // of lockWait.
    EXPECT_EQ(state.Open(Options()), CLocalConfig::State::Locked);
    EXPECT_EQ(state.GameFolder(), other.Path());
    EXPECT_EQ(state.Entries(), std::vector<std::string>{"Elsewhere"});
    EXPECT_EQ(state.Selected(), 0);
    EXPECT_EQ(ui.Errors().size(), 1u);
}

TEST_F(MainStateTest, AFolderThatCannotOpenLeavesAnEmptyTitle) {
    ConfigOptions options;
    // No gameFolder is set, which leaves the current directory and the default folder to try: the
    // first is empty and the second was never created.
    options.currentDirectory = packages.Path(); // no game there
    options.defaultGameFolder = packages / "none";
    EXPECT_EQ(state.Open(options), CLocalConfig::State::NoGameFolder);
    EXPECT_FALSE(state.IsReady());
    // Only the program's name, without the folder and dash that stand before it once a game is
    // open.
    EXPECT_EQ(state.Title(), "Varlock Tessel");
    EXPECT_TRUE(state.Entries().empty());
}

} // namespace
