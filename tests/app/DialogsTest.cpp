// The confirmation dialog's length checks, the progress window and the file-filter conversion.
#include "GuiTestSupport.h"

#include "app/ConfirmInstall.h"
#include "app/ElidedLabel.h"
#include "app/GuiSupport.h"
#include "app/ProgressDlg.h"
#include "app/QuillonDlg.h"
#include "mods/Banner.h"

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vt_gui_test;

namespace {

// One row of the length test. The first field becomes part of the gtest name, so it has to be
// unique among the rows and hold just letters, digits and underscores.
struct LengthCase {
    const char* what; // also the test's name
    std::string name;
    std::string description;
};

// Rows print as their name in listings and failures.
void PrintTo(const LengthCase& row, std::ostream* os) {
    *os << row.what;
}

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

// The confirmation takes a package's texts at any length, as the command line does: the engine
// judges the name.
TEST_P(LengthTest, OkAcceptsTextsOfAnyLength) {
    const LengthCase& c = GetParam();
    CConfirmInstall dialog;
    dialog.m_strName = c.name;
    dialog.m_strDescription = c.description;
    ModalScript script;
    // Queued before exec(), which does not return until the dialog is closed; the script's timer
    // clicks OK from inside that loop.
    script.Then(AnswerConfirm(true));

    const int result = dialog.exec();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(result, QDialog::Accepted);
    // Read back after OK, to show that accepting the dialog neither shortens nor changes the texts
    // it was given.
    EXPECT_EQ(dialog.m_strName, c.name);
    EXPECT_EQ(dialog.m_strDescription, c.description);
}

const std::string kEAcute = "\xc3\xa9"; // two bytes, one character

// The string constructor that takes a count repeats a single char, which cannot build a run of
// two-byte letters. A count of 0 gives an empty text.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The last row tells bytes from characters: its name has 200 letters in 400 bytes and its
// description 3000 letters in 6000 bytes, so a limit counted either way would show. The lambda
// replaces gtest's numbered test names with the row's own.
INSTANTIATE_TEST_SUITE_P(
    Limits, LengthTest,
    ::testing::Values(LengthCase{"Short", "Name", "short"},
                      LengthCase{"LongName", std::string(300, 'n'), "short"},
                      LengthCase{"LongDescription", "Name", std::string(10000, 'd')},
                      LengthCase{"TwoByteLetters", Repeat(kEAcute, 200), Repeat(kEAcute, 3000)}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.what); });

TEST(ConfirmInstallTest, ShowsTheDefaultBannerUnlessTheModHasOne) {
    for (const bool withBanner : {false, true}) {
        SCOPED_TRACE(withBanner);
        CConfirmInstall dialog;
        dialog.m_strName = "Alpha";
        if (withBanner)
            dialog.m_hBanner = CBanner::FromBytes(vt_test::MakeBmp(64, 16));
        // Shown without exec(), so no modal loop runs and the widgets can be read directly,
        // without a script.
        dialog.show();
        // The 64 by 16 size is enough to recognise the mod's own banner. The default one is
        // compared by its pixels, as the size alone would not prove which picture is shown.
        const QPixmap shown = dialog.findChild<QLabel*>("pictureBanner")->pixmap();
        if (withBanner)
            EXPECT_EQ(shown.size(), QSize(64, 16));
        else
            EXPECT_TRUE(SamePicture(shown, DefaultBannerPicture()));
        EXPECT_EQ(dialog.findChild<QLabel*>("labelQuestion")->text(), "Install this modification?");
        EXPECT_TRUE(dialog.findChild<QPushButton*>("buttonOk")->isDefault());
    }
}

// The plan under the description: the game folder, the summary line, and the files by group
// (texts from the package escaped); OK and Cancel below it.
TEST(ConfirmInstallTest, ShowsThePlanGroupedByWhatHappens) {
    CConfirmInstall dialog;
    dialog.m_strName = "Night";
    // A row is the action, the file and, for an override, the mod that holds the file now. Two
    // texts carry characters that must not reach the screen raw: an escape character in the mod's
    // name, and the UTF-8 bytes of U+202E, which reverses the reading direction, in a file name.
    dialog.m_preview =
        CInstallPreview::FromPlan("/games/Varlock", {{"place", "Data/new.dat", ""},
                                                     {"override", "Data/sky.dds", "Sky\x1b HD"},
                                                     {"hide", "Data/old.tmp", ""},
                                                     {"place", "Data/evil\xe2\x80\xae.dat", ""}});
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLabel*>("textGameFolder")->text(), "Game folder: /games/Varlock");
    EXPECT_EQ(dialog.findChild<QLabel*>("textSummary")->text(),
              "2 files placed, 1 overrides Sky\\x1b HD, 1 hidden");
    auto* tree = dialog.findChild<QTreeWidget*>("treePlan");
    // The four rows fall into three groups. This is an ASSERT because the lines below use the
    // items without a null check.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Placed (new files) (2)");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    // Child 1 is the second placed file, the last row of the plan: files keep the plan's order
    // within their group.
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0), "Data/evil\\u202e.dat");
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(1)->text(0),
              "Override Sky\\x1b HD (its files kept until it is needed again) (1)");
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("buttonOk")->isVisible());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("buttonClose")->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel*>("textRefusal")->isVisible());
}

// A refused install shows its refusal with the mod's texts; Close is the only button, and the
// dialog can only end rejected.
TEST(ConfirmInstallTest, ARefusedInstallHasNoOkButtonOnlyClose) {
    CConfirmInstall shown;
    shown.m_strName = "Alpha";
    shown.m_strDescription = "About Alpha";
    shown.m_preview = CInstallPreview::Refusal("/games/Varlock",
                                               "Error: The mod Alpha has already been installed.");
    // Filled by the step while the dialog is still open, since the hidden labels can no longer be
    // told from the shown ones by isVisible() once exec() has returned.
    ConfirmSeen seen;
    ModalScript close;
    close.Then(CloseRefusedConfirm(&seen));
    EXPECT_EQ(shown.exec(), QDialog::Rejected);
    EXPECT_TRUE(close.Finished());
    EXPECT_EQ(seen.refusal, "Error: The mod Alpha has already been installed.");
    // A hidden label is recorded as an empty text, so this says that no summary was shown.
    EXPECT_EQ(seen.summary, "");
    EXPECT_EQ(seen.name, "Alpha");
    EXPECT_EQ(seen.description, "About Alpha");
    // The dialog is closed by now and isVisible() would be false for all its widgets.
    // isVisibleTo() asks instead whether the button would show if the dialog did.
    for (const char* button : {"buttonOk", "buttonCancel"})
        EXPECT_FALSE(shown.findChild<QPushButton*>(button)->isVisibleTo(&shown)) << button;
    auto* closeButton = shown.findChild<QPushButton*>("buttonClose");
    EXPECT_TRUE(closeButton->isVisibleTo(&shown));
    EXPECT_TRUE(closeButton->isDefault());
    EXPECT_FALSE(shown.findChild<QLabel*>("labelQuestion")->isVisibleTo(&shown));
    EXPECT_FALSE(shown.findChild<QTreeWidget*>("treePlan")->isVisibleTo(&shown));
}

TEST(ProgressWindowTest, OpensOverTheDisabledMainWindowAndMovesItsBar) {
    GameFolder game;
    CQuillonDlg window(game.Options());
    window.show();
    window.setEnabled(false); // as while a command works

    std::unique_ptr<IProgressWindow> progress = window.OpenProgress();
    ASSERT_NE(progress, nullptr);
    // The QPointer turns null when the dialog is destroyed, which the end of the test uses to see
    // that the dialog went with the interface pointer.
    QPointer<CProgressDlg> dialog = dynamic_cast<CProgressDlg*>(progress.get());
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEnabled()) << "Cancel takes clicks";
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog->findChild<QLabel*>("labelSwapping")->text(), "Swapping ...");
    // Two pixels of slack, because halving odd widths and heights rounds the centres.
    EXPECT_LE(
        (dialog->frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 2);

    auto* bar = dialog->findChild<QProgressBar*>("progress104");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(11, 63, 258, 24));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // Positions up to 100 are shown as they are; 250 is past the end of the bar and is held at
    // 100, in the value as well as in the text.
    for (const auto& [position, shown] : {std::pair{33, 33}, {66, 66}, {100, 100}, {250, 100}}) {
        progress->SetProgress(static_cast<std::uint16_t>(position));
        EXPECT_EQ(bar->value(), shown) << position;
        EXPECT_EQ(bar->text(), QString::number(shown) + "%");
    }

    // The file being handled, shortened in its middle with the whole path in its tooltip, and
    // the count of files in the user's number format.
    const std::string item = "Data/" + std::string(200, 'x') + "/<b>sky</b>.dds";
    progress->SetCurrentItem(item);
    auto* shownItem = dialog->findChild<CElidedLabel*>("labelItem");
    ASSERT_NE(shownItem, nullptr);
    EXPECT_EQ(shownItem->FullText(), QString::fromStdString(item));
    EXPECT_TRUE(shownItem->text().startsWith("Data/xxx"));
    EXPECT_TRUE(shownItem->text().endsWith("</b>.dds"));
    // The shortened text has to fit the label in the label's own font, which is why it is measured
    // in pixels and not in characters.
    EXPECT_LE(shownItem->fontMetrics().horizontalAdvance(shownItem->text()), shownItem->width());
    // Qt may take a tooltip with tags in it for rich text, so the tags of the path must arrive
    // escaped to be read as they are.
    EXPECT_TRUE(shownItem->toolTip().contains("&lt;b&gt;sky&lt;/b&gt;.dds"));
    progress->SetCount(1234, 5000);
    // The expected text is built with the default locale too, so the test passes whichever digit
    // grouping the machine uses.
    const QLocale locale;
    EXPECT_EQ(dialog->findChild<QLabel*>("labelCount")->text(),
              locale.toString(1234) + " of " + locale.toString(5000) + " files");

    // Cancel (and Escape, which does not close the window) asks the running operation to stop.
    auto* cancel = dialog->findChild<QPushButton*>("buttonCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(window.StopRequested());
    // The key goes to the dialog but the request is read from the main window, which is where the
    // running operation's stop is kept. The button is disabled once a stop has been asked for.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(window.StopRequested());
    EXPECT_FALSE(cancel->isEnabled());

    // Releasing the interface pointer destroys the dialog and clears the stop, so the next
    // operation is not cancelled by an old request.
    progress.reset();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(window.StopRequested()) << "a stop is for the operation that asked for it";
    const auto again = window.OpenProgress();
    EXPECT_FALSE(window.StopRequested()) << "a new window starts without a stop";
}

TEST(FileFilterTest, WindowsFiltersBecomeQtFilters) {
    // A label that already names its patterns keeps them once. A label without them, as in
    // Pictures, gets them added in brackets, with the semicolons turned into spaces and the
    // closing bars dropped.
    const std::pair<const char*, const char*> cases[] = {
        {CQuillonDlg::kPackageFilter,
         "Varlock Mod Files (*.vlm);;Zip Files (*.zip);;All Files (*)"},
        {"Executable Files (*.exe)|*.exe", "Executable Files (*.exe)"},
        {"Pictures|*.bmp;*.png||", "Pictures (*.bmp *.png)"},
        {"", ""},
    };
    for (const auto& [windows, qt] : cases)
        EXPECT_EQ(gui::ToQtFilter(windows), qt) << windows;
}

} // namespace
