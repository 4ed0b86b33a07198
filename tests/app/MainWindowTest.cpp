// The main window as the user meets it: start-up state, the ways to end it, the registry left as
// it was by a session that changes nothing, its message boxes, the splash window and the About
// box.
#include "GuiTestSupport.h"

#include "app/AboutDlg.h"
#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "app/SplashWnd.h"
#include "common/Messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace vt_gui_test;

namespace {

// Drives the real main window, or a whole CQuillonApp run, against a temporary GameFolder and
// checks both what shows and what stays on disk. Tests on the fixture fill `game` before they call
// Open; the others build their own folder and let InitInstance bring up the window. A call that
// opens a modal window blocks, so a ModalScript is queued beforehand and its steps run inside that
// blocked call. Afterwards Finished tells whether the queued steps were used up, and Unexpected
// holds the windows that none of them wanted.
class MainWindowTest : public ::testing::Test {
protected:
    // show() returns at once, so the test body goes on beside the open window. Under InitInstance
    // the same dialog is modal and only a script step can reach it.
    void Open() {
        window = std::make_unique<CQuillonDlg>(game.Options());
        window->show();
    }
    // Ends the window while the game folder still exists. The member order keeps the same rule, as
    // `window` is declared after `game` and so is destroyed first.
    void TearDown() override { window.reset(); }

    GameFolder game;
    std::unique_ptr<CQuillonDlg> window;
};

TEST_F(MainWindowTest, StartsWithTheRegistryInItsOwnOrderAndNothingSelected) {
    // Beta comes before Alpha so that a list sorted by name would fail the check.
    game.InstallOnDisk({"Beta", "Alpha"});
    Open();

    EXPECT_EQ(window->windowTitle(), QString::fromStdString(game.Path() + " - Varlock Tessel"));
    EXPECT_EQ(Entries(*window), (QStringList{"Beta", "Alpha"}));
    EXPECT_TRUE(InstalledList(*window).selectedItems().isEmpty());
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    EXPECT_TRUE(SamePicture(BannerPicture(*window).pixmap(), DefaultBannerPicture()));
    EXPECT_EQ(BannerPicture(*window).pixmap().size(), QSize(468, 60));
    EXPECT_TRUE(window->isEnabled());

    EXPECT_EQ(MenuTexts(*window, "&File"),
              (QStringList{"&Install...", "&Uninstall", "Change &game folder...", "E&xit"}));
    EXPECT_EQ(MenuTexts(*window, "&Help"), QStringList{"&About..."});
    EXPECT_TRUE(MenuCommand(*window, "&File", "&Install...")->isEnabled());
    // Uninstall needs a selected entry, and none is selected at the start.
    EXPECT_FALSE(MenuCommand(*window, "&File", "&Uninstall")->isEnabled());

    const auto* help = window->findChild<QLabel*>("textHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(),
              "For full information on using this utility, see the product README file.\n\n"
              "To install a new mod, use the 'Install' command from the 'File' menu.\n\n"
              "To uninstall an existing mod, select it from the list above and choose "
              "'Uninstall' from the 'File' menu.");
}

TEST_F(MainWindowTest, GrayedUninstallDoesNothing) {
    game.InstallOnDisk({"Alpha"});
    Open();
    ModalScript script; // any question or message would be unexpected
    // Triggers the action directly, without a menu that would refuse the click, so the disabled
    // state of the action itself has to stop the command.
    MenuCommand(*window, "&File", "&Uninstall")->trigger();
    EXPECT_EQ(Entries(*window), QStringList{"Alpha"});
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
}

// Enter and Escape, which end a dialog, neither end the main window nor do anything else,
// wherever the focus is.
TEST_F(MainWindowTest, EnterAndEscapeLeaveTheWindowOpen) {
    game.InstallOnDisk({"Beta", "Alpha"});
    Open();
    // Row 1 is Alpha. Its description is checked again at the end, which shows that no key moved
    // or cleared the selection.
    ClickEntry(*window, 1);
    ModalScript script; // any question or message would be unexpected
    for (const char* focus : {"listInstalled", "scrollDescription"}) {
        auto* control = window->findChild<QWidget*>(focus);
        ASSERT_NE(control, nullptr) << focus;
        control->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // A key that the focused control ignores travels up through its parents to the dialog,
            // where QDialog's own handling of Escape would reject it.
            QTest::keyClick(control, key);
            EXPECT_TRUE(window->isVisible()) << focus << " " << key;
            // A result of 0 is both the initial value and QDialog::Rejected, so this check catches
            // only an accepted dialog; a rejected one is caught by the visibility check above.
            EXPECT_EQ(window->result(), 0) << focus << " " << key;
        }
    }
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(Entries(*window), (QStringList{"Beta", "Alpha"}));
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
}

// Every way of ending the main window ends the program, and a session without an install or
// uninstall leaves the registry as it was: it is in a form that any write would change.
enum class EndBy { Exit, CloseButton };

// PrintToStringParamName builds the test names from this text, as in
// EndsTheRunAndLeavesTheRegistryAsItWas/Exit. A new enumerator needs its own case, with letters,
// digits or underscores only, because GoogleTest refuses an empty or repeated name.
void PrintTo(EndBy way, std::ostream* os) {
    switch (way) {
    case EndBy::Exit:
        *os << "Exit";
        return;
    case EndBy::CloseButton:
        *os << "CloseButton";
        return;
    }
}

class EndingTest : public ::testing::TestWithParam<EndBy> {};

TEST_P(EndingTest, EndsTheRunAndLeavesTheRegistryAsItWas) {
    GameFolder game;
    game.InstallOnDisk({"Beta", "Alpha"});
    const std::string registry = game / "instmods.ini";
    // The bytes are a UTF-8 byte-order mark, bare line feeds and an indented name. The \xBF escape
    // ends at '[' only because that is not a hex digit; a letter from A to F there would become
    // part of the escape.
    const std::string bytes = "\xEF\xBB\xBF[InstalledMods]\nBeta\n  Alpha\n";
    // Replaces the registry that InstallOnDisk wrote, while the installed copies of both mods stay
    // in place.
    vt_test::WriteFile(registry, bytes);
    QStringList shown;

    ModalScript script;
    script.Then([&](QWidget* modal) -> ModalScript::Action {
        auto* dlg = qobject_cast<CQuillonDlg*>(modal);
        if (!dlg)
            return {};
        // The action runs after the step has returned, so the step's local `dlg` must be captured
        // by value. The test's own variables outlive the script and can be captured by reference.
        return [&, dlg] {
            // Read while the window is up, since the test has no window to ask once InitInstance
            // has returned.
            shown = Entries(*dlg);
            ClickEntry(*dlg, 1);
            switch (GetParam()) {
            case EndBy::Exit:
                MenuCommand(*dlg, "&File", "E&xit")->trigger();
                break;
            case EndBy::CloseButton:
                dlg->close();
                break;
            }
        };
    });

    CQuillonApp app(game.Options());
    // False means that the run is over, not that it failed: a normal session and a refused start
    // both give it.
    EXPECT_FALSE(app.InitInstance());

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(shown, (QStringList{"Beta", "Alpha"}));
    EXPECT_EQ(vt_test::ReadFile(registry), bytes);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::Values(EndBy::Exit, EndBy::CloseButton),
                         ::testing::PrintToStringParamName());

// A session that selects entries and ends works in a game folder the user cannot write, and
// changes nothing there.
TEST(StartUpTest, SessionInAReadOnlyGameFolderShowsTheModsAndChangesNothing) {
    GameFolder game;
    game.InstallOnDisk({"Beta", "Alpha"});
    vt_test::WriteFile(game / "instmods.ini", "[InstalledMods]\nBeta\nAlpha\n");
    // The folders keep their read and search bits, so the iterator can still descend after a
    // folder's mode has changed. It does not visit the top folder itself, which therefore gets its
    // own chmod below.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game.Path()))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    ::chmod(game.Path().c_str(), 0555);
    // Taken after the modes are set, so that the test's own chmod calls cannot count as a change.
    const auto before = vt_test::Snapshot(game.Path());

    QStringList shown;
    QString description;
    ModalScript script; // any message would be unexpected
    script.Then([&](QWidget* modal) -> ModalScript::Action {
        auto* dlg = qobject_cast<CQuillonDlg*>(modal);
        if (!dlg)
            return {};
        return [&, dlg] {
            shown = Entries(*dlg);
            ClickEntry(*dlg, 1);
            description = DescriptionPane(*dlg).text();
            dlg->reject();
        };
    });
    {
        // Mode bits do not hold back a privileged user such as root, so without lowered rights the
        // run could write and would prove nothing. The block limits the scope to the program's
        // run.
        vt_test::UnprivilegedScope unprivileged;
        if (unprivileged.Failed())
            GTEST_SKIP() << "cannot lower the test's rights to those of an ordinary user";
        CQuillonApp app(game.Options());
        EXPECT_FALSE(app.InitInstance());
    }
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(shown, (QStringList{"Beta", "Alpha"}));
    EXPECT_EQ(description, "About Alpha");
    EXPECT_EQ(vt_test::Snapshot(game.Path()), before);
}

// When the configuration is not ready, the user has been told (without an owner window) and
// the main window never runs.
TEST(StartUpTest, ConfigurationNotReadyEndsTheProgramAfterItsMessage) {
    struct Case {
        const char* what;
        bool lockFolder;
        bool missingFolder;
    };
    // Each case sets exactly one obstacle, so a failure points to its cause through the trace
    // text.
    for (const Case& c : {Case{"locked", true, false}, Case{"missing folder", false, true}}) {
        SCOPED_TRACE(c.what);
        GameFolder game;
        ConfigOptions options = game.Options();
        if (c.missingFolder)
            options.gameFolder = game / "no-such-folder";
        vt_test::FakeUi otherUi;
        std::unique_ptr<CLocalConfig> other;
        // Declared in the loop body, this second configuration on the same folder lives until the
        // turn ends and so is still there while the program starts. In the missing-folder case it
        // stays null.
        if (c.lockFolder)
            other = std::make_unique<CLocalConfig>(game.Options());

        MessageSeen seen;
        ModalScript script;
        script.Then(ClickMessageBox(QMessageBox::Ok, &seen));
        CQuillonApp app(options);
        // If the main window ran after the message, no step would be left for it and it would end
        // up in Unexpected.
        EXPECT_FALSE(app.InitInstance());

        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
        EXPECT_EQ(seen.title, "Varlock Tessel");
        EXPECT_EQ(seen.owner, nullptr);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
    }
}

TEST_F(MainWindowTest, MessagesAreOwnedByTheWindowAndCaptionedWithTheProgramName) {
    Open();
    MessageSeen error, yes, no, startUp;
    ModalScript script;
    // The steps are used in the order they are queued, so they must match the order of the four
    // calls below, each of which blocks until its box is answered.
    script.Then(ClickMessageBox(QMessageBox::Ok, &error))
        .Then(ClickMessageBox(QMessageBox::Yes, &yes))
        .Then(ClickMessageBox(QMessageBox::No, &no))
        .Then(ClickMessageBox(QMessageBox::Ok, &startUp));

    // The tags must reach the box character for character, neither removed nor escaped.
    window->ShowError("Something failed <b>here</b>.");
    EXPECT_TRUE(window->AskYesNo("Go on?"));
    EXPECT_FALSE(window->AskYesNo("Really?"));
    // With a caption given, the box takes that title and has no owner; the call without one uses
    // AppName() and belongs to the window.
    window->ShowError("Start-up text", "Varlock Tessel");

    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(error.title, AppName());
    EXPECT_EQ(error.text, "Something failed <b>here</b>.");
    EXPECT_EQ(error.icon, QMessageBox::Warning);
    EXPECT_EQ(error.owner, window.get());
    EXPECT_EQ(yes.icon, QMessageBox::Question);
    EXPECT_EQ(yes.owner, window.get());
    EXPECT_EQ(yes.text, "Go on?");
    EXPECT_EQ(no.text, "Really?");
    EXPECT_EQ(startUp.title, "Varlock Tessel");
    EXPECT_EQ(startUp.owner, nullptr);
}

TEST_F(MainWindowTest, SplashShowsCentredAndClosesItselfAfterTwoSeconds) {
    game.InstallOnDisk({"Alpha"});
    QElapsedTimer clock;
    // Started before the window is built, so the measured time cannot be shorter than the time the
    // splash was up.
    clock.start();
    Open();
    auto* splash = window->findChild<CSplashWnd*>();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(490, 440));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QPoint screenCentre = splash->screen()->availableGeometry().center();
    // The distance is the sum of both axes: one pixel off across and one down gives 2 and passes.
    // QRect::center() rounds, so an even size such as 490 by 440 has no exact centre pixel.
    EXPECT_LE((splash->geometry().center() - screenCentre).manhattanLength(), 2);

    // The main window works meanwhile.
    ClickEntry(*window, 0);
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
    EXPECT_TRUE(splash->isVisible());
    // Runs the event loop while it waits, which lets the splash's closing take place, and gives up
    // after 5000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 5000));
    // Qt's coarse timers may be off by 5 percent, which for 2000 ms is 100 ms and gives 1900 as
    // the earliest end.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, AboutOpensAFreshBoxEachTime) {
    Open();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // A QPointer turns null when its object is destroyed, so it can be tested after the box
        // has gone, where a plain pointer would dangle.
        QPointer<QDialog> box;
        QString title, version, notices;
        ModalScript script;
        script.Then([&](QWidget* modal) -> ModalScript::Action {
            auto* about = qobject_cast<CAboutDlg*>(modal);
            if (!about)
                return {};
            box = about;
            // The texts are copied while the box exists, because it is already destroyed when
            // trigger() returns.
            title = about->windowTitle();
            version = about->findChild<QLabel*>("labelVersion")->text();
            notices = about->findChild<QLabel*>("labelArchiveNotice")->text() + " " +
                      about->findChild<QLabel*>("labelWindowNotice")->text();
            QPointer<QPushButton> ok = about->findChild<QPushButton*>("buttonOk");
            // The button is held through a QPointer captured by value, so the click is skipped if
            // the box goes away between the step and its action.
            return [ok] {
                if (ok)
                    ok->click();
            };
        });
        MenuCommand(*window, "&Help", "&About...")->trigger();

        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(box.isNull()); // destroyed when the command ended
        EXPECT_EQ(title, "About Varlock - System Control");
        EXPECT_EQ(version.toStdString(), kVersionText);
        for (const char* word : {"libzip", "BSD-3-Clause", "Qt", "LGPL"})
            EXPECT_TRUE(notices.contains(word)) << word;
    }
}

} // namespace
