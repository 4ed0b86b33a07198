// The main window's commands driven through its menu, list and drops: Install, the selection of
// an entry and Uninstall, with their effect on list, pane, banner and menu.
#include "GuiTestSupport.h"

#include "app/ConfirmInstall.h"
#include "app/ProgressDlg.h"
#include "app/QuillonDlg.h"
#include "common/Messages.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace vt_gui_test;

namespace {

// Records every change of a window's enabled state.
class EnabledWatch : public QObject {
public:
    // The filter sits on the main window alone, so changes of its child widgets are not recorded.
    explicit EnabledWatch(QWidget& window) : m_window(&window) { window.installEventFilter(this); }
    // A watch can outlive its window: some tests reset the window while the watch is still in
    // scope. The QPointer is null by then and the call is skipped.
    ~EnabledWatch() override {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    // The new state after each change, oldest first: {false, true} means disabled once and enabled
    // again, empty means never touched.
    std::vector<bool> states;

protected:
    // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
    // value. Returning false lets the event go on to the window, which behaves as if unwatched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::EnabledChange)
            states.push_back(m_window->isEnabled());
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

// Fixture for the tests below. The window is not made in SetUp but by Open, so that a test can
// first put mods, a registry and packages into the game folder. A test then prepares a
// ModalScript, triggers a command and checks the dialogs seen, the widgets and the files.
class CommandsTest : public ::testing::Test {
protected:
    void Open() {
        // The new window is built before the assignment destroys an old one, so a test that opens
        // twice resets the window in between.
        window = std::make_unique<CQuillonDlg>(game.Options());
        window->show();
    }
    // Runs before the fixture's members are destroyed, so the window closes while its game folder
    // still exists.
    void TearDown() override { window.reset(); }

    // The Install command with the file dialog answered by a path.
    void InstallFrom(const std::string& package) {
        // The path is captured by value because the window keeps the chooser after this function
        // has returned.
        window->SetPackageChooser([package](QWidget*) { return package; });
        // The command has run to its end, dialogs included, when trigger returns. The script that
        // answers them must therefore exist before this call, and results can be checked right
        // after it.
        Command("&Install...")->trigger();
    }
    QAction* Command(const char* text) { return MenuCommand(*window, "&File", text); }
    QAction* Uninstall() { return Command("&Uninstall"); }

    // Declared before the window, so that it is destroyed after it.
    GameFolder game;
    std::unique_ptr<CQuillonDlg> window;
};

// The whole successful path: one confirmation, then the file in the game folder and the new entry
// already selected, with its own description and banner in view.
TEST_F(CommandsTest, InstalledModIsSelectedAndShown) {
    const std::string package = game.MakePackage("Alpha", "The first mod", QSize(120, 30));
    Open();
    EnabledWatch watch(*window);
    ConfirmSeen confirm;
    ModalScript script;
    script.Then(AnswerConfirm(true, &confirm));

    InstallFrom(package);

    EXPECT_TRUE(script.Finished());
    // Finished shows that each planned dialog came; Unexpected holds those that came without a
    // step in the script. Both are needed to prove that exactly the planned dialogs appeared.
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(confirm.name, "Alpha");
    EXPECT_EQ(confirm.description, "The first mod");
    EXPECT_EQ(confirm.banner, QSize(120, 30));
    EXPECT_EQ(watch.states, (std::vector<bool>{false, true})); // disabled around Install only
    EXPECT_TRUE(vt_test::FileExists(game / "Data/payload1.txt"));

    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});
    // ASSERT and not EXPECT, because first() on an empty selection in the next line would be
    // undefined.
    ASSERT_EQ(InstalledList(*window).selectedItems().size(), 1);
    EXPECT_EQ(InstalledList(*window).selectedItems().first()->text(), "Alpha");
    EXPECT_TRUE(Uninstall()->isEnabled());
    EXPECT_EQ(DescriptionPane(*window).text(), "The first mod");
    // The size tells whose picture is shown: 120 x 30 is the one given to this package.
    EXPECT_EQ(BannerPicture(*window).pixmap().size(), QSize(120, 30));
}

// Stops an install that has already begun to change the folder and checks that both kinds of
// change are undone: files that replaced the game's and files that were new.
TEST_F(CommandsTest, CancelInTheProgressWindowUndoesTheInstall) {
    // Enough files, half of them over game files, that the bar moves before the install ends.
    std::string lines = "[Files]\r\n";
    std::vector<vt_test::ZipEntry> entries;
    // Even numbers get a game file of the same name first, so 300 files are overwritten and 300
    // are added.
    for (int i = 0; i < 600; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        if (i % 2 == 0)
            vt_test::WriteFile(game / ("Data/" + name), "game");
        lines += name + "=Data\r\n";
        entries.push_back({name, "mod"});
    }
    // The mod.ini goes to the front of the archive, but its [Files] section is complete only after
    // the loop, hence the insert.
    entries.insert(entries.begin(), {"mod.ini", ModIni("Big", "Many files", lines)});
    const std::string package = game / "big.vlm";
    vt_test::WriteZip(package, entries);
    Open();
    // Taken after the package is written, since the package itself lies in the game folder and
    // would otherwise count as a difference.
    const auto before = vt_test::TreeOf(game.Path());

    // Clicks Cancel once the bar has moved, while the install lets the window's events in.
    int clicked = 0;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // The timer also ticks while the confirmation is open; no progress window is visible then
        // and the tick does nothing. A value above 0 means the operation is under way, so there is
        // something to undo.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<CProgressDlg*>(top);
                progress && progress->isVisible() && clicked == 0 &&
                progress->findChild<QProgressBar*>()->value() > 0) {
                // Counted before the click, so that a tick arriving during it does not click
                // again.
                ++clicked;
                QTest::mouseClick(progress->findChild<QPushButton*>("buttonCancel"),
                                  Qt::LeftButton);
            }
    });
    // An interval of 0 makes the timer fire whenever events are processed, which during the
    // install happens only when it lets them through.
    clicker.start(0);
    MessageSeen seen;
    ModalScript script;
    script.Then(AnswerConfirm(true)).Then(ClickMessageBox(QMessageBox::Ok, &seen));

    InstallFrom(package);

    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    // The first sentence is the view's stop reason; the rest names the mod and says how the folder
    // was left.
    EXPECT_EQ(seen.text, "Cancelled. Big was not installed; the game folder is as it was.");
    // Equal trees mean that the added files are gone and the overwritten ones are back.
    EXPECT_EQ(vt_test::TreeOf(game.Path()), before);
    EXPECT_TRUE(Entries(*window).isEmpty());
    // The window has to be usable again after a cancelled install too, not only after a successful
    // one.
    EXPECT_TRUE(window->isEnabled());
}

// A package that cannot be opened ends the command before the confirmation, with a single warning
// that gives the reason.
TEST_F(CommandsTest, UnreadablePackageGivesMessage107AndNoConfirmation) {
    const std::string broken = game / "broken.vlm";
    vt_test::WriteFile(broken, "this is not a zip archive");
    Open();
    EnabledWatch watch(*window);
    MessageSeen seen;
    ModalScript script; // a confirmation dialog would be unexpected
    script.Then(ClickMessageBox(QMessageBox::Ok, &seen));

    InstallFrom(broken);

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    // The general text is followed by the cause in brackets, which names the file by its full
    // path.
    EXPECT_EQ(seen.text.toStdString(),
              BuildMessage(IDS_BAD_ARCHIVE) + " (" + broken + " is not a zip archive)");
    EXPECT_EQ(seen.title, AppName());
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    // The box belongs to the main window, so it stays in front of it.
    EXPECT_EQ(seen.owner, window.get());
    EXPECT_TRUE(Entries(*window).isEmpty());
    // No change at all: the failure comes before the point where Install disables the window.
    EXPECT_TRUE(watch.states.empty());
}

TEST_F(CommandsTest, CancelledFileDialogDoesNothing) {
    Open();
    // A script without steps counts any dialog as unexpected, so this also proves that no error
    // message follows a cancelled choice.
    ModalScript script;
    window->SetPackageChooser([](QWidget*) { return std::nullopt; });
    Command("&Install...")->trigger();
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(Entries(*window).isEmpty());
}

// Saying no must leave no trace in window, folder or registry. Beta is there beforehand, so that
// an unchanged registry can be told from an empty one.
TEST_F(CommandsTest, CancelInTheConfirmationInstallsNothingAndNeverDisablesTheWindow) {
    game.InstallOnDisk({"Beta"});
    const std::string package = game.MakePackage("Alpha", "Adds a file", QSize(200, 40));
    Open();
    EnabledWatch watch(*window);
    ConfirmSeen confirm;
    ModalScript script;
    script.Then(AnswerConfirm(false, &confirm));

    InstallFrom(package);

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(confirm.title, "Modification Description");
    EXPECT_FALSE(confirm.hasCloseButton);
    EXPECT_EQ(confirm.name, "Alpha");
    EXPECT_EQ(confirm.description, "Adds a file");
    EXPECT_EQ(confirm.banner, QSize(200, 40));
    // The window is disabled only after a yes, so a refusal records no change.
    EXPECT_TRUE(watch.states.empty());
    EXPECT_EQ(Entries(*window), QStringList{"Beta"});
    EXPECT_FALSE(vt_test::FileExists(game / "InstalledMods/Alpha"));
    EXPECT_FALSE(vt_test::FileExists(game / "Data/payload1.txt"));
    // Closed before the registry is read, so that the comparison also covers anything written on
    // closing.
    window.reset();
    EXPECT_EQ(vt_test::ReadFile(game / "instmods.ini"),
              "[InstalledMods]\r\nBeta\r\n[ExclusiveFiles]\r\n");
}

// A long name installs as it does from the command line: the confirmation sets no limit of
// its own.
TEST_F(CommandsTest, LongNameInstallsAsOnTheCommandLine) {
    const std::string name(129, 'N');
    const std::string package = game.MakePackage(name, "Long name");
    Open();
    ModalScript script;
    script.Then(AnswerConfirm(true));

    InstallFrom(package);

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    // The entry must hold all 129 characters; a shortened one would fail here.
    EXPECT_EQ(Entries(*window), QStringList{QString::fromStdString(name)});
    EXPECT_TRUE(vt_test::FileExists(game / "Data/payload1.txt"));
}

// A new entry goes where the registry puts it, at the end, whatever its name: the list has the
// order it shows at the next start.
struct PlaceCase {
    // Doubles as the test's name in the suite below.
    const char* name;
    // The complete list after the install, from top to bottom.
    QStringList expected;
};

// Rows print as their name in listings and failures.
void PrintTo(const PlaceCase& row, std::ostream* os) {
    *os << row.name;
}

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class PlaceTest : public CommandsTest, public ::testing::WithParamInterface<PlaceCase> {};

// Compares the list twice: as the running window extends it, and as a new window reads it from
// disk. Both must agree, or entries would jump at the next start.
TEST_P(PlaceTest, InstalledNameGoesToTheEndAsAtTheNextStart) {
    game.InstallOnDisk({"Beta", "Alpha"});
    const std::string package = game.MakePackage(GetParam().name, "A third mod");
    Open();
    ModalScript script;
    script.Then(AnswerConfirm(true));

    InstallFrom(package);

    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(Entries(*window), GetParam().expected);
    // The first window is gone before the second opens, so the second check rests only on what is
    // on disk.
    window.reset();
    Open();
    EXPECT_EQ(Entries(*window), GetParam().expected);
}

// Sorting would put Aaron first and, when case is ignored, bb between Alpha and Beta; Carol would
// come last either way. Beta before Alpha already shows that the existing order is kept.
INSTANTIATE_TEST_SUITE_P(Names, PlaceTest,
                         ::testing::Values(PlaceCase{"Carol", {"Beta", "Alpha", "Carol"}},
                                           PlaceCase{"Aaron", {"Beta", "Alpha", "Aaron"}},
                                           PlaceCase{"bb", {"Beta", "Alpha", "bb"}}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             // Test names must be unique and consist of letters, digits or
                             // underscores, so a new row needs such a name.
                             return std::string(info.param.name);
                         });

// The banner is always the selected mod's: a mod without one (or with one that cannot be
// decoded) shows none, never the one shown before.
TEST_F(CommandsTest, SelectingAModWithoutBannerShowsNone) {
    // Only Alpha gets a banner that can be decoded. Beta has none, and Gamma's file starts like a
    // bitmap but is not one.
    game.InstallOnDisk({"Alpha", "Beta", "Gamma"});
    game.AddInstalledCopy("Alpha", "About Alpha", QSize(90, 20));
    vt_test::WriteFile(game / "InstalledMods/Gamma/banner.bmp", "BM but not a bitmap");
    Open();

    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
    EXPECT_EQ(BannerPicture(*window).pixmap().size(), QSize(90, 20));

    for (const int row : {1, 2}) {
        // Alpha is selected again before each row so that a picture is there to be left over.
        // Without this, Gamma would follow Beta, which shows none, and a stale banner would go
        // unnoticed.
        ClickEntry(*window, 0);
        ClickEntry(*window, row);
        EXPECT_EQ(DescriptionPane(*window).text(), row == 1 ? "About Beta" : "About Gamma");
        // A null pixmap, not the program's banner: that one stands for no selection at all.
        EXPECT_TRUE(BannerPicture(*window).pixmap().isNull()) << row;
    }
}

// Removes the middle entry, so both neighbours must stay in order and neither may take over the
// selection.
TEST_F(CommandsTest, UninstallingOneOfThreeLeavesNoSelectionAndASecondUninstallDoesNothing) {
    game.InstallOnDisk({"Alpha", "Beta", "Gamma"});
    game.AddInstalledCopy("Beta", "About Beta", QSize(90, 20));
    Open();
    ClickEntry(*window, 1);
    // Makes sure that Beta's banner is showing first; otherwise its replacement below would prove
    // nothing.
    ASSERT_EQ(BannerPicture(*window).pixmap().size(), QSize(90, 20));
    EnabledWatch watch(*window);
    MessageSeen question;
    ModalScript script;
    script.Then(ClickMessageBox(QMessageBox::Yes, &question));

    Uninstall()->trigger();

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(question.text, "Are you certain you want to uninstall Beta?");
    EXPECT_EQ(question.title, AppName());
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.owner, window.get());
    // Disabled once for the work and enabled once after it; the question itself adds no change.
    EXPECT_EQ(watch.states, (std::vector<bool>{false, true}));
    EXPECT_EQ(Entries(*window), (QStringList{"Alpha", "Gamma"}));
    // Nothing is selected: no description, the program's banner, Uninstall grayed.
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    EXPECT_TRUE(SamePicture(BannerPicture(*window).pixmap(), DefaultBannerPicture()));
    EXPECT_TRUE(InstalledList(*window).selectedItems().isEmpty());
    EXPECT_FALSE(Uninstall()->isEnabled());
    EXPECT_FALSE(vt_test::FileExists(game / "InstalledMods/Beta"));

    ModalScript quiet; // a question now would be unexpected
    // The action is disabled now, and Qt ignores trigger on a disabled action, so neither a
    // question nor a removal follows.
    Uninstall()->trigger();
    EXPECT_TRUE(quiet.Unexpected().empty()) << Describe(quiet.Unexpected());
    EXPECT_EQ(Entries(*window), (QStringList{"Alpha", "Gamma"}));
}

// Texts from a package or the registry are shown escaped in the confirmation, the list, the
// description and the message boxes, while the mod itself is found by its own name: a name that
// turns itself around with a right-to-left override installs, shows and uninstalls.
TEST_F(CommandsTest, TextsFromPackagesAreShownEscapedAndTheModFoundByItsName) {
    const std::string name = "Sky\xe2\x80\xaekap.exe";
    const QString shownName = QStringLiteral("Sky\\u202ekap.exe");
    // The literal is split before "end" because its e is a hex digit and would be read as part of
    // the escape \xa6.
    const std::string package =
        game.MakePackage(name, "Fine.\x1b[1A\x1b]0;title\x07 \xc2\x9b\xe2\x81\xa6"
                               "end");
    const QString shownDescription =
        QStringLiteral("Fine.\\x1b[1A\\x1b]0;title\\x07 \\u009b\\u2066end");
    Open();
    ConfirmSeen confirm, update;
    MessageSeen question;
    ModalScript script;
    // One script serves both installs: the first is accepted, the second, which finds the mod
    // already there, is declined. It can only be finished after the second.
    script.Then(AnswerConfirm(true, &confirm)).Then(AnswerConfirm(false, &update));

    InstallFrom(package);
    EXPECT_EQ(confirm.name, shownName);
    EXPECT_EQ(confirm.description, shownDescription);
    EXPECT_EQ(Entries(*window), QStringList{shownName});
    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), shownDescription);
    InstallFrom(package);
    EXPECT_TRUE(script.Finished());
    // The second install offers the update, whose confirmation shows the name escaped too.
    EXPECT_EQ(update.question, shownName + " is installed (a version without a number). Update it "
                                           "to a version without a number, in its place among "
                                           "the installed mods?");
    EXPECT_EQ(update.name, shownName);

    ModalScript uninstall;
    uninstall.Then(ClickMessageBox(QMessageBox::Yes, &question));
    // Uninstall works on the selected entry, so the selection is made explicitly after the
    // declined update.
    ClickEntry(*window, 0);
    Uninstall()->trigger();
    EXPECT_TRUE(uninstall.Finished());
    EXPECT_TRUE(uninstall.Unexpected().empty()) << Describe(uninstall.Unexpected());
    EXPECT_EQ(question.text, "Are you certain you want to uninstall " + shownName + "?");
    EXPECT_TRUE(Entries(*window).isEmpty());
    EXPECT_FALSE(vt_test::FileExists(game / "Data/payload1.txt"));
    // The mod was found although the list shows another text than its name: its line has left the
    // registry and both sections are empty.
    EXPECT_EQ(vt_test::ReadFile(game / "instmods.ini"), "[InstalledMods]\r\n[ExclusiveFiles]\r\n");
}

// A registered name that is not UTF-8 shows its byte escaped, and the entry still reaches the mod
// by the name's own bytes.
TEST_F(CommandsTest, AnEntryWhoseNameIsNotUtf8IsFoundByItsBytes) {
    // The byte e9 would open a sequence of three bytes in UTF-8, but nothing follows it, so the
    // name cannot be decoded. It is shown as \xe9, the form for a raw byte, where a decoded U+00E9
    // would be another name.
    game.InstallOnDisk({"Caf\xe9"});
    Open();
    EXPECT_EQ(Entries(*window), QStringList{"Caf\\xe9"});
    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Caf\\xe9");
    MessageSeen question;
    ModalScript script;
    script.Then(ClickMessageBox(QMessageBox::Yes, &question));
    Uninstall()->trigger();
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(question.text, "Are you certain you want to uninstall Caf\\xe9?");
    EXPECT_TRUE(Entries(*window).isEmpty());
    // The path uses the raw byte, not the escaped text, since that is how the folder is named on
    // disk.
    EXPECT_FALSE(vt_test::FileExists(game / "InstalledMods/Caf\xe9"));
}

// With the last entry gone no other mod can supply a description or a banner, so the pane must be
// empty and the program's own picture must return.
TEST_F(CommandsTest, UninstallingTheOnlyEntryRestoresTheDefaultBannerAndGraysUninstall) {
    game.InstallOnDisk({"Alpha"});
    game.AddInstalledCopy("Alpha", "About Alpha", QSize(90, 20));
    Open();
    ClickEntry(*window, 0);
    ModalScript script;
    script.Then(ClickMessageBox(QMessageBox::Yes));

    Uninstall()->trigger();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(Entries(*window).isEmpty());
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    EXPECT_TRUE(SamePicture(BannerPicture(*window).pixmap(), DefaultBannerPicture()));
    EXPECT_FALSE(Uninstall()->isEnabled());
}

// A No leaves everything as it was, including the selection's description in the pane.
TEST_F(CommandsTest, DeclinedUninstallChangesNothing) {
    game.InstallOnDisk({"Alpha"});
    Open();
    ClickEntry(*window, 0);
    ModalScript script;
    script.Then(ClickMessageBox(QMessageBox::No));

    Uninstall()->trigger();

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
    EXPECT_TRUE(vt_test::FileExists(game / "InstalledMods/Alpha/mod.ini"));
}

TEST_F(CommandsTest, UnreadableInstalledDescriptionIsReportedWithTheEntryName) {
    game.SetRegistry({"Ghost"}); // registered, but its installed copy is gone
    Open();
    // Selecting the entry only leaves the pane empty; the missing file is reported when an
    // uninstall is tried.
    ClickEntry(*window, 0);
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    MessageSeen question, error;
    ModalScript script;
    // The steps must come in this order: the question is asked first and the copy is read only
    // after the Yes.
    script.Then(ClickMessageBox(QMessageBox::Yes, &question))
        .Then(ClickMessageBox(QMessageBox::Ok, &error));

    Uninstall()->trigger();

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(question.text, "Are you certain you want to uninstall Ghost?");
    EXPECT_EQ(error.text.toStdString(),
              BuildMessage(IDS_READ_FAILED, {game / "InstalledMods/Ghost/mod.ini", "Ghost"}));
    // A failed uninstall keeps the entry, so the mod does not vanish from the list while its state
    // is unknown.
    EXPECT_EQ(Entries(*window), QStringList{"Ghost"});
}

// A registry that cannot be read: the list shows what was read, Install and Uninstall each refuse
// with one message before anything else, and nothing in the game folder changes.
TEST_F(CommandsTest, UnreadableRegistryIsListedButInstallAndUninstallRefuse) {
    game.InstallOnDisk({"Alpha", "Beta"});
    vt_test::WriteFile(game / "instmods.ini",
                       "[InstalledMods]\r\nAlpha\r\n[InstalledMods\r\nBeta\r\n");
    const std::string package = game.MakePackage("Gamma", "Would be installed");
    // Taken once the broken registry and the package are in place, so that only what the commands
    // do could make a difference.
    const auto before = vt_test::Snapshot(game.Path());
    // The / binds tighter than the +, so the full path of the registry is formed first and then
    // joined to the texts.
    const std::string refusal =
        "The list of installed mods " + game / "instmods.ini" +
        " cannot be read (line 3: [InstalledMods). Varlock Tessel will not install or uninstall "
        "mods until it is mended.";
    Open();
    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});

    MessageSeen install, uninstall;
    {
        // Each command has a script in its own block, so one message is counted for each of them
        // and a second one would show up under the right command.
        ModalScript script; // a confirmation or a question would be unexpected
        script.Then(ClickMessageBox(QMessageBox::Ok, &install));
        InstallFrom(package);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    }
    // Uninstall needs a selected entry to get as far as the refusal.
    ClickEntry(*window, 0);
    {
        ModalScript script;
        script.Then(ClickMessageBox(QMessageBox::Ok, &uninstall));
        Uninstall()->trigger();
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    }
    EXPECT_EQ(install.text.toStdString(), refusal);
    EXPECT_EQ(install.icon, QMessageBox::Warning);
    EXPECT_EQ(uninstall.text.toStdString(), refusal);
    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});
    // Closing comes before the comparison, so this also proves that the window does not write its
    // partial list over the registry when it goes.
    window.reset();
    EXPECT_EQ(vt_test::Snapshot(game.Path()), before);
}

// Plays both halves of a drag by hand: plain text is turned away on entering, a file is accepted
// and installed after the usual question.
TEST_F(CommandsTest, DroppedPackageGoesThroughTheSameConfirmation) {
    const std::string package = game.MakePackage("Dropped", "Came by drag and drop");
    Open();

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(40, 40), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the answer can be read from the event directly afterwards.
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    ConfirmSeen confirm;
    ModalScript script;
    script.Then(AnswerConfirm(true, &confirm));
    // The events hold only a pointer to this object, so it has to live until both have been
    // delivered.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(package))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    // The install need not be over when sendEvent returns, so the event loop runs until an entry
    // appears, for 5 seconds at most. The script's result is checked only after that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Entries(*window).isEmpty(); }, 5000));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(confirm.name, "Dropped");
    EXPECT_EQ(confirm.description, "Came by drag and drop");
    EXPECT_EQ(Entries(*window), QStringList{"Dropped"});
}

} // namespace
