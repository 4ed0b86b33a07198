// Which game folder the program works on: settled at start by the game locator, else picked in
// the chooser (and remembered), and changed later from the main window's menu.
#include "GuiTestSupport.h"

#include "app/GameFolderDlg.h"
#include "app/GuiSupport.h"
#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "common/Messages.h"
#include "config/GameLocator.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace vt_gui_test;

namespace {

QString Label(GameSource source) {
    return QString::fromStdString(SourceLabel(source));
}

QString Title(const std::string& folder) {
    return QString::fromStdString(folder) + QStringLiteral(" - Varlock Tessel");
}

// What the main window showed when the script reached it; the step ends the window.
struct WindowSeen {
    bool shown = false;
    QString title;
    QStringList entries;
    std::string folder;
};

ModalScript::Step EndMainWindow(WindowSeen& seen) {
    return [&seen](QWidget* modal) -> ModalScript::Action {
        auto* window = qobject_cast<CQuillonDlg*>(modal);
        if (!window)
            return {};
        seen = {true, window->windowTitle(), Entries(*window), window->GetConfig().GetGameFolder()};
        return [window] { window->reject(); };
    };
}

bool Same(const std::optional<std::string>& a, const std::string& b) {
    return a && plat::SameFile(*a, b);
}

class GameFolderStartTest : public ::testing::Test {
protected:
    FakeSystem system;
};

// Two prefixes hold the game: the chooser lists both with where each was found, the first
// selected; the folder picked opens and is remembered, and the next start opens it at once.
TEST_F(GameFolderStartTest, SeveralFoundThePickOpensAndTheNextStartTakesItWithoutAsking) {
    system.SetWinePrefix("Games/varlock");
    GameFolder prefixGame(system.WineGame("Games/varlock"));
    prefixGame.InstallOnDisk({"Beta"});
    GameFolder wineGame(system.WineGame());
    wineGame.InstallOnDisk({"Alpha"});

    ChooserSeen chooser;
    WindowSeen window;
    {
        ModalScript script;
        script.Then(AnswerChooser(wineGame.Path(), &chooser)).Then(EndMainWindow(window));
        CQuillonApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    }
    EXPECT_EQ(chooser.folders, (QStringList{QString::fromStdString(prefixGame.Path()),
                                            QString::fromStdString(wineGame.Path())}));
    EXPECT_EQ(chooser.sources,
              (QStringList{Label(GameSource::WinePrefix), Label(GameSource::Wine)}));
    EXPECT_EQ(chooser.selected, 0);
    EXPECT_TRUE(chooser.okEnabled);
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(window.title, Title(wineGame.Path()));
    EXPECT_EQ(window.entries, QStringList{"Alpha"});
    EXPECT_TRUE(Same(RememberedGameFolder(system.ConfigFolder()), wineGame.Path()));

    // The next start: the remembered folder opens without the chooser.
    WindowSeen again;
    ModalScript script;
    script.Then(EndMainWindow(again));
    CQuillonApp app;
    app.InitInstance();
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(plat::SameFile(again.folder, wineGame.Path()));
    EXPECT_EQ(again.entries, QStringList{"Alpha"});
}

// Cancel in the chooser ends the program before anything is made: no main window, and nothing
// written in the home folder (where the games are) or the current folder. With the game found
// nowhere, the chooser says to browse and OK waits for a folder.
TEST_F(GameFolderStartTest, CancelWritesNothing) {
    ChooserSeen none;
    {
        ModalScript script;
        script.Then(AnswerChooser(std::nullopt, &none));
        CQuillonApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    }
    EXPECT_TRUE(none.folders.isEmpty());
    EXPECT_EQ(none.selected, -1);
    EXPECT_FALSE(none.okEnabled);
    EXPECT_TRUE(none.prompt.contains("Browse...")) << none.prompt.toStdString();
    EXPECT_TRUE(vt_test::FolderList(system.Home()).empty());
    EXPECT_TRUE(vt_test::Snapshot(system.Home()).empty());
    EXPECT_TRUE(vt_test::FolderList(system.Current()).empty());
    EXPECT_TRUE(vt_test::Snapshot(system.Current()).empty());

    // Two found: neither gets an InstalledMods folder or a registry, and no package is offered.
    system.SetWinePrefix("Games/varlock");
    const GameFolder prefixGame(system.WineGame("Games/varlock"));
    const GameFolder wineGame(system.WineGame());
    const vt_test::Tree before = vt_test::TreeOf(system.Home());
    ChooserSeen two;
    ModalScript script;
    script.Then(AnswerChooser(std::nullopt, &two));
    CQuillonApp app({}, {prefixGame / "package.vlm"});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(two.folders.size(), 2);
    EXPECT_EQ(vt_test::TreeOf(system.Home()), before);
    EXPECT_TRUE(vt_test::Snapshot(system.Current()).empty());
}

// Started in the home folder, with a remembered folder that no longer holds the game: neither is
// taken, the chooser asks, and Cancel leaves the home folder as it was.
TEST_F(GameFolderStartTest, HomeAsTheCurrentFolderIsNotTakenForTheGame) {
    const std::string lost = system.Home() + "/Games/Varlock";
    vt_test::MakeDirs(lost);
    vt_test::WriteFile(system.ConfigFolder() + "/varlock-tessel/game-folder", lost + "\n");
    const std::string current = plat::CurrentDirectory();
    ASSERT_EQ(::chdir(system.Home().c_str()), 0);
    const vt_test::Tree before = vt_test::TreeOf(system.Home());
    ChooserSeen none;
    ModalScript script;
    script.Then(AnswerChooser(std::nullopt, &none));
    CQuillonApp app;
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(::chdir(current.c_str()), 0);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(none.folders.isEmpty());
    EXPECT_EQ(vt_test::TreeOf(system.Home()), before);
}

// Browse... refuses a folder without Varlock.exe with a message naming it and the chooser stays;
// the game's Varlock.exe picked next opens its folder, which is remembered.
TEST_F(GameFolderStartTest, BrowseRefusesAFolderWithoutTheGameAndTakesTheGame) {
    vt_test::TempDir elsewhere;
    const std::string empty = elsewhere / "empty";
    vt_test::MakeDirs(empty);
    GameFolder game;
    game.InstallOnDisk({"Alpha"});

    MessageSeen refusal;
    WindowSeen window;
    ModalScript script;
    script.Then(ClickBrowse())
        .Then(PickInFileDialog(empty))
        .Then(ClickMessageBox(QMessageBox::Ok, &refusal))
        .Then(ClickBrowse())
        .Then(PickInFileDialog(game / "Varlock.exe"))
        .Then(EndMainWindow(window));
    CQuillonApp app;
    app.InitInstance();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(refusal.text.contains(QString::fromStdString(empty) + " "))
        << refusal.text.toStdString();
    EXPECT_TRUE(refusal.text.contains("Varlock.exe")) << refusal.text.toStdString();
    EXPECT_EQ(refusal.ownerClass, "CGameFolderDlg");
    EXPECT_EQ(window.title, Title(game.Path()));
    EXPECT_EQ(window.entries, QStringList{"Alpha"});
    EXPECT_TRUE(Same(RememberedGameFolder(system.ConfigFolder()), game.Path()));
}

// A pick that cannot be remembered (the configuration folder is a file) is said in a short
// warning, and the program goes on in the folder picked.
TEST_F(GameFolderStartTest, APickThatCannotBeRememberedStillOpens) {
    vt_test::WriteFile(system.ConfigFolder(), "not a folder");
    system.SetWinePrefix("Games/varlock");
    const GameFolder prefixGame(system.WineGame("Games/varlock"));
    const GameFolder wineGame(system.WineGame());

    MessageSeen warning;
    WindowSeen window;
    ModalScript script;
    script.Then(AnswerChooser(prefixGame.Path()))
        .Then(ClickMessageBox(QMessageBox::Ok, &warning))
        .Then(EndMainWindow(window));
    CQuillonApp app;
    app.InitInstance();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(warning.text.contains("cannot be remembered")) << warning.text.toStdString();
    EXPECT_EQ(window.title, Title(prefixGame.Path()));
    EXPECT_EQ(vt_test::ReadFile(system.ConfigFolder()), "not a folder");
}

// "Change game folder..." lists the open folder (selected, though the locator does not find it)
// beside the ones found; the pick replaces the open folder, whose hold goes with it.
class ChangeGameFolderTest : public ::testing::Test {
protected:
    void Open() {
        window = std::make_unique<CQuillonDlg>(first.Options());
        window->show();
    }
    void Change(const std::string& folder, ChooserSeen* seen = nullptr) {
        ModalScript script;
        script.Then(AnswerChooser(folder, seen));
        MenuCommand(*window, "&File", "Change &game folder...")->trigger();
        EXPECT_TRUE(script.Finished());
        unexpected = script.Unexpected();
    }
    void TearDown() override { window.reset(); }

    FakeSystem system;
    GameFolder first;
    GameFolder second{system.WineGame()};
    std::unique_ptr<CQuillonDlg> window;
    std::vector<QString> unexpected;
};

TEST_F(ChangeGameFolderTest, ThePickedFolderReplacesTheOpenOne) {
    first.InstallOnDisk({"Alpha", "Beta"});
    second.InstallOnDisk({"Gamma"});
    // An install cut short in the second folder right after its journal was made.
    const std::string journal = second / "InstalledMods/Cut/vtjournal.log";
    vt_test::WriteFile(journal, "");
    Open();
    EXPECT_EQ(window->windowTitle(), Title(first.Path()));
    ClickEntry(*window, 1);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Beta");

    ChooserSeen chooser;
    Change(second.Path(), &chooser);

    EXPECT_TRUE(unexpected.empty()) << Describe(unexpected);
    EXPECT_EQ(chooser.folders, (QStringList{QString::fromStdString(first.Path()),
                                            QString::fromStdString(second.Path())}));
    EXPECT_EQ(chooser.sources,
              (QStringList{Label(GameSource::CommandLine), Label(GameSource::Wine)}));
    EXPECT_EQ(chooser.selected, 0);
    EXPECT_EQ(window->windowTitle(), Title(second.Path()));
    EXPECT_EQ(Entries(*window), QStringList{"Gamma"});
    EXPECT_TRUE(InstalledList(*window).selectedItems().isEmpty());
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    EXPECT_FALSE(MenuCommand(*window, "&File", "&Uninstall")->isEnabled());
    EXPECT_TRUE(Same(RememberedGameFolder(system.ConfigFolder()), second.Path()));
    EXPECT_FALSE(vt_test::FileExists(journal)); // recovered as the folder opened

    // The window holds neither folder while idle: both are free for another program.
    vt_test::FakeUi otherUi;
    EXPECT_TRUE(CLocalConfig(first.Options()).HoldsExclusive());
    EXPECT_TRUE(CLocalConfig(second.Options()).HoldsExclusive());

    // Commands work on the new folder.
    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Gamma");
}

// A folder that another program is changing is not opened: the user is told, the window stays on
// the open folder and nothing is remembered.
TEST_F(ChangeGameFolderTest, AFolderInUseKeepsTheOpenOne) {
    first.InstallOnDisk({"Alpha"});
    second.InstallOnDisk({"Gamma"});
    vt_test::FakeUi otherUi;
    const CLocalConfig other(second.Options());
    Open();

    MessageSeen told;
    ModalScript script;
    script.Then(AnswerChooser(second.Path())).Then(ClickMessageBox(QMessageBox::Ok, &told));
    MenuCommand(*window, "&File", "Change &game folder...")->trigger();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(told.text.startsWith("Another copy of Varlock Tessel is changing the game folder"))
        << told.text.toStdString();
    EXPECT_EQ(window->windowTitle(), Title(first.Path()));
    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});
    EXPECT_TRUE(plat::SameFile(window->GetConfig().GetGameFolder(), first.Path()));
    EXPECT_FALSE(RememberedGameFolder(system.ConfigFolder()));
    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
}

// The title and the chooser show a folder with the system's separators and without one at its
// end, but the root keeps its own.
TEST(FolderToShowTest, DropsTheSeparatorAtTheEnd) {
    struct Case {
        const char* folder;
        const char* shown;
    };
    for (const Case& c :
         {Case{"/games/Varlock", "/games/Varlock"}, Case{"/games/Varlock/", "/games/Varlock"},
          Case{"/games/Varlock//", "/games/Varlock"}, Case{"/", "/"}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(gui::FolderToShow(c.folder), c.shown);
    }
}

} // namespace
