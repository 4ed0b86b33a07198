// The program as a desktop starts it: packages named on the command line, a window that can be
// resized, and pictures drawn for the screen's scale.
#include "GuiTestSupport.h"

#include "app/ConfirmInstall.h"
#include "app/GuiSupport.h"
#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "common/Messages.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vt_gui_test;

namespace {

// Packages named at start are offered once the window shows, in their order; an unreadable one
// gives its message and the next is offered all the same; a cancelled one installs nothing.
TEST(StartPackagesTest, OfferedOneAfterTheOtherOnceTheWindowShows) {
    GameFolder game;
    const std::string alpha = game.MakePackage("Alpha", "About Alpha");
    const std::string missing = game / "no-such-package.vlm";
    const std::string beta = game.MakePackage("Beta", "About Beta");

    ConfirmSeen first, second;
    MessageSeen unreadable;
    bool windowShownFirst = false;
    QStringList entriesAtEnd;
    ModalScript script;
    script
        .Then([&](QWidget* modal) -> ModalScript::Action {
            ModalScript::Action cancel = AnswerConfirm(false, &first)(modal);
            if (cancel) {
                const auto* owner = qobject_cast<CQuillonDlg*>(modal->parentWidget());
                windowShownFirst = owner && owner->isVisible();
            }
            return cancel;
        })
        .Then(ClickMessageBox(QMessageBox::Ok, &unreadable))
        .Then(AnswerConfirm(true, &second))
        .Then([&](QWidget* modal) -> ModalScript::Action {
            // The main window once the last install has finished (it is disabled meanwhile, and
            // on a busy machine this step may look in before the install has begun).
            auto* window = qobject_cast<CQuillonDlg*>(modal);
            if (!window || !window->isEnabled() || Entries(*window).isEmpty())
                return {};
            entriesAtEnd = Entries(*window);
            return [window] { window->reject(); };
        });

    CQuillonApp app(game.Options(), {alpha, missing, beta});
    app.InitInstance();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(windowShownFirst);
    EXPECT_EQ(first.name, "Alpha");
    EXPECT_EQ(unreadable.text.toStdString(), BuildMessage(IDS_BAD_ARCHIVE) + " (" + missing +
                                                 " could not be read: No such file or directory)");
    EXPECT_EQ(second.name, "Beta");
    EXPECT_EQ(entriesAtEnd, QStringList{"Beta"});
    EXPECT_EQ(vt_test::ReadFile(game / "instmods.ini"),
              "[InstalledMods]\r\nBeta\r\n[ExclusiveFiles]\r\n");
    EXPECT_FALSE(vt_test::FileExists(game / "Data/payload1.txt"));
    EXPECT_FALSE(vt_test::FileExists(game / "InstalledMods/Alpha"));
    EXPECT_TRUE(vt_test::FileExists(game / "Data/payload2.txt"));
}

// A start while another program is changing the game folder says so and offers nothing.
TEST(StartPackagesTest, SecondStartWhileTheFolderIsInUseInstallsNothing) {
    GameFolder game;
    const std::string package = game.MakePackage("Alpha", "About Alpha");
    vt_test::FakeUi otherUi;
    const CLocalConfig other(game.Options());

    MessageSeen seen;
    ModalScript script;
    script.Then(ClickMessageBox(QMessageBox::Ok, &seen));
    CQuillonApp app(game.Options(), {package});
    app.InitInstance();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_TRUE(seen.text.startsWith("Another copy of Varlock Tessel is changing the game folder"))
        << seen.text.toStdString();
    EXPECT_FALSE(vt_test::FileExists(game / "Data/payload1.txt"));
}

// The smallest size is the template's; an enlarged window gives the extra room to the list and
// the description, moves the help text down, and keeps banner, labels and gaps.
TEST(ResizeTest, ListAndDescriptionGrowAndTheSmallestSizeKeepsTheLayout) {
    GameFolder game;
    game.InstallOnDisk({"Alpha"});
    CQuillonDlg window(game.Options());
    window.show();
    QTest::qWait(0);

    const auto geometryOf = [&](const char* name) {
        return window.findChild<QWidget*>(name)->geometry();
    };
    const QSize smallest = window.size();
    EXPECT_EQ(window.minimumSize(), smallest);
    EXPECT_EQ(geometryOf("clientArea").size(), QSize(489, 427));
    const QRect list = geometryOf("listInstalled");
    const QRect description = geometryOf("scrollDescription");
    const QRect folder = geometryOf("labelGameFolder");
    const QRect descriptionLabel = geometryOf("labelDescription");
    const QRect help = geometryOf("textHelp");
    const QRect banner = geometryOf("pictureBanner");
    EXPECT_EQ(list, QRect(11, 120, 192, 153));
    EXPECT_EQ(description, QRect(221, 120, 258, 153));
    EXPECT_EQ(folder, QRect(11, 277, 468, 18));
    EXPECT_EQ(help, QRect(11, 302, 468, 85));

    window.resize(smallest + QSize(300, 200));
    QTest::qWait(0);
    EXPECT_EQ(geometryOf("listInstalled"), list.adjusted(0, 0, 120, 200));
    EXPECT_EQ(geometryOf("labelDescription"), descriptionLabel.translated(120, 0));
    EXPECT_EQ(geometryOf("scrollDescription"), description.adjusted(120, 0, 300, 200));
    EXPECT_EQ(geometryOf("labelGameFolder"), folder.adjusted(0, 200, 300, 200));
    EXPECT_EQ(geometryOf("textHelp"), help.adjusted(0, 200, 300, 200));
    EXPECT_EQ(geometryOf("pictureBanner"), banner);
    EXPECT_EQ(Entries(window), QStringList{"Alpha"});

    // Smaller than the smallest size is not possible: the layout comes back exactly.
    window.resize(smallest - QSize(100, 100));
    QTest::qWait(0);
    EXPECT_EQ(window.size(), smallest);
    EXPECT_EQ(geometryOf("listInstalled"), list);
    EXPECT_EQ(geometryOf("scrollDescription"), description);
    EXPECT_EQ(geometryOf("textHelp"), help);
}

// On a scaled screen the program's pictures keep their size in device-independent pixels and
// carry as many device pixels as the screen shows; a picture control takes that size.
TEST(HighDpiTest, PicturesAreDrawnForTheScreenScale) {
    struct Case {
        qreal ratio;
        QSize devicePixels;
    };
    for (const Case& c : {Case{1.0, {468, 60}}, Case{1.5, {702, 90}}, Case{2.0, {936, 120}}}) {
        SCOPED_TRACE(c.ratio);
        const QPixmap banner = gui::DefaultBanner(c.ratio);
        EXPECT_EQ(banner.size(), c.devicePixels);
        EXPECT_EQ(banner.devicePixelRatio(), c.ratio);
        QLabel control;
        control.setFrameShape(QFrame::Box);
        gui::SetPicture(control, banner, QSize(470, 72));
        EXPECT_EQ(control.size(), QSize(470, 62));
    }
    EXPECT_EQ(gui::SplashPicture(2.0).deviceIndependentSize(), QSizeF(490, 440));
    const QIcon icon = gui::ProgramIcon();
    EXPECT_EQ(icon.pixmap(QSize(48, 48), 2.0).size(), QSize(96, 96));
    EXPECT_GE(icon.availableSizes().size(), 7);
}

} // namespace
