// The View menu's reports on the installed mods: a mod's details, the conflicts and verify, each
// opened from the menu and read row by row as the user sees it.
#include "GuiTestSupport.h"

#include "app/ConflictsDlg.h"
#include "app/DetailsDlg.h"
#include "app/QuillonDlg.h"
#include "app/VerifyDlg.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace vt_gui_test;

namespace {

// What a step saw in a report dialog before it clicked Close.
struct ReportSeen {
    QString title;
    QString summary;
    // Rows as gui::ReportRows returns them, one QStringList per row, so the tests compare a whole
    // table at once, row order included.
    std::map<QString, std::vector<QStringList>> tables; // by object name
    QStringList notes;
    // Starts true and is only ever and-ed with further checks, so a single failing control leaves
    // it false.
    bool everythingNamed = true; // every table, label and button has an accessible name
    bool resizable = false;
    QString tooltip; // of the first table's first cell
};

// Builds the step for one kind of report. The step copies everything it needs into seen while the
// dialog is open, so the test can check the values after the dialog has closed; seen must outlive
// the script.
template <typename Dialog> ModalScript::Step ReadReport(ReportSeen* seen) {
    return [seen](QWidget* modal) -> ModalScript::Action {
        // For a modal of another type the step returns an empty action and leaves seen untouched.
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (!dialog)
            return {};
        seen->title = dialog->windowTitle();
        seen->summary = dialog->template findChild<QLabel*>("textSummary")->text();
        // A fixed-size dialog has equal minimum and maximum sizes, so the size grip alone does not
        // count as resizable.
        seen->resizable =
            dialog->isSizeGripEnabled() && dialog->minimumSize() != dialog->maximumSize();
        for (QTreeWidget* table : dialog->template findChildren<QTreeWidget*>()) {
            seen->tables[table->objectName()] = gui::ReportRows(*table);
            // Sorting is part of this flag too: a table with a name that cannot be sorted by its
            // columns also makes it false.
            seen->everythingNamed &=
                !table->accessibleName().isEmpty() && table->isSortingEnabled();
            // Tables without rows are passed over, so the tooltip comes from the first table that
            // has one to give.
            if (seen->tooltip.isEmpty() && table->topLevelItemCount() > 0)
                seen->tooltip = table->topLevelItem(0)->toolTip(0);
        }
        for (QLabel* label : dialog->template findChildren<QLabel*>()) {
            seen->everythingNamed &= !label->accessibleName().isEmpty();
            if (label->objectName().startsWith("textNote"))
                seen->notes << label->text();
        }
        for (QPushButton* button : dialog->template findChildren<QPushButton*>())
            seen->everythingNamed &= !button->accessibleName().isEmpty();
        // The button is looked up now but clicked only when the returned action runs, after all
        // the reading above.
        QPushButton* close = dialog->template findChild<QPushButton*>("buttonClose");
        return [close] { close->click(); };
    };
}

class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before any install, so that Alpha finds a game file to replace and a backup
        // comes into being.
        vt_test::WriteFile(game / "Data/payload1.txt", "the game's own\n");
        window = std::make_unique<CQuillonDlg>(game.Options());
        window->show();
        // Alpha replaces the game's payload1.txt, Beta places it again over Alpha.
        const std::string beta = packages / "beta.vlm";
        // Beta shares payload1.txt with Alpha and has x.txt to itself, which gives the reports one
        // contested file and one that is not.
        vt_test::WriteZip(beta, {{"mod.ini", ModIni("Beta", "second",
                                                    "[Files]\r\nx.txt=Data\r\n"
                                                    "payload1.txt=Data\r\n")},
                                 {"x.txt", "beta's own\n"},
                                 {"payload1.txt", "beta's payload\n"}});
        // The order matters: Beta goes in last and so wins payload1.txt, while Alpha becomes entry
        // 0 of the list.
        for (const std::string& package : {game.MakePackage("Alpha", "first"), beta}) {
            ModalScript script;
            // The answer is set up before InstallPackage, which returns only once its modal
            // confirmation has been dealt with.
            script.Then(AnswerConfirm(true));
            window->InstallPackage(package);
            ASSERT_TRUE(script.Finished());
        }
    }
    // Destroys the window while the game folder it works on still exists.
    void TearDown() override { window.reset(); }

    QAction* View(const char* command) { return MenuCommand(*window, "&View", command); }

    GameFolder game;
    vt_test::TempDir packages;
    std::unique_ptr<CQuillonDlg> window;
};

TEST_F(ReportsTest, DetailsConflictsAndVerifyShowTheirRows) {
    EXPECT_EQ(MenuTexts(*window, "&View"),
              (QStringList{"&Details...", "&Conflicts...", "", "&Verify", "Verify &All"}));
    // Details and Verify wait for a selected mod (an install selects the mod it installed).
    EXPECT_TRUE(View("&Details...")->isEnabled());
    // SetUp's last install left Beta selected.
    window->findChild<QListWidget*>("listInstalled")->clearSelection();
    EXPECT_FALSE(View("&Details...")->isEnabled());
    EXPECT_FALSE(View("&Verify")->isEnabled());
    ClickEntry(*window, 0); // Alpha
    ASSERT_TRUE(View("&Details...")->isEnabled());

    ReportSeen details;
    {
        // The script has to exist before trigger(), which does not return until the report is
        // closed.
        ModalScript script;
        script.Then(ReadReport<CDetailsDlg>(&details));
        View("&Details...")->trigger();
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_EQ(details.title, "Details of Alpha");
    // Alpha placed this file, then Beta placed the same path, so the row reads overridden and
    // names Beta.
    EXPECT_EQ(details.tables["tableFiles"],
              (std::vector<QStringList>{{"Data/payload1.txt", "placed", "overridden", "Beta"}}));
    // The backup is the game's own file from SetUp, set aside when Alpha replaced it.
    EXPECT_EQ(details.tables["tableBackups"],
              (std::vector<QStringList>{
                  {"Data/payload1.txt", "replaced", "Data/payload1.txt.BAK", "ok"}}));
    EXPECT_EQ(details.tooltip, "Data/payload1.txt");
    EXPECT_TRUE(details.everythingNamed);
    EXPECT_TRUE(details.resizable);

    ReportSeen conflicts;
    {
        ModalScript script;
        script.Then(ReadReport<CConflictsDlg>(&conflicts));
        View("&Conflicts...")->trigger();
        EXPECT_TRUE(script.Finished());
    }
    // Data/x.txt is missing here because Beta alone places it.
    EXPECT_EQ(conflicts.tables["tableConflicts"],
              (std::vector<QStringList>{{"Data/payload1.txt", "Alpha, Beta", "Beta"}}));
    EXPECT_TRUE(conflicts.tables["tableClaims"].empty());
    EXPECT_TRUE(conflicts.everythingNamed);

    // Beta's file edited: verify of every mod says so; Alpha's own files are intact.
    vt_test::WriteFile(game / "Data/payload1.txt", "edited\n");
    ReportSeen all;
    {
        ModalScript script;
        script.Then(ReadReport<CVerifyDlg>(&all));
        View("Verify &All")->trigger();
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_EQ(all.title, "Verify All Mods");
    EXPECT_EQ(all.summary, "4 files checked: 3 ok, 1 changed.");
    // The edited path is checked once, for Beta, which placed it last; Alpha answers for its kept
    // copy and the game's backup. That makes three ok rows and one changed, the four of the
    // summary.
    EXPECT_EQ(all.tables["tableResults"],
              (std::vector<QStringList>{{"ok", "InstalledMods/Alpha/kept/0", "Alpha"},
                                        {"ok", "Data/payload1.txt.BAK", "Alpha"},
                                        {"ok", "Data/x.txt", "Beta"},
                                        {"changed", "Data/payload1.txt", "Beta"}}));
    // Alpha is still selected, so this command checks Alpha alone.
    ReportSeen alpha;
    {
        ModalScript script;
        script.Then(ReadReport<CVerifyDlg>(&alpha));
        View("&Verify")->trigger();
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_EQ(alpha.title, "Verify Alpha");
    // The two are Alpha's rows from the table above; the edited file counts against Beta only.
    EXPECT_EQ(alpha.summary, "All 2 files are as recorded.");
    EXPECT_TRUE(alpha.everythingNamed);
}

// A mod whose record cannot be read opens its details with a note, and the conflicts name it.
TEST_F(ReportsTest, AnUnreadableRecordIsNoted) {
    // Damaged after SetUp has installed both mods and with the window already open, so the reports
    // must notice it when they are opened.
    vt_test::WriteFile(game / "InstalledMods/Alpha/ledger.txt", "damaged\n");
    ClickEntry(*window, 0);
    ReportSeen details;
    ReportSeen conflicts;
    {
        ModalScript script;
        // The steps stand in the order in which the two commands are triggered below.
        script.Then(ReadReport<CDetailsDlg>(&details)).Then(ReadReport<CConflictsDlg>(&conflicts));
        View("&Details...")->trigger();
        View("&Conflicts...")->trigger();
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_TRUE(details.tables["tableFiles"].empty());
    // Fatal on a wrong count, because the next line indexes the first note.
    ASSERT_EQ(details.notes.size(), 1);
    EXPECT_TRUE(details.notes[0].contains("cannot be read")) << details.notes[0].toStdString();
    ASSERT_EQ(conflicts.notes.size(), 1);
    EXPECT_TRUE(conflicts.notes[0].startsWith("Alpha: ")) << conflicts.notes[0].toStdString();
    // With Alpha's record unreadable, Beta is the only mod known to place payload1.txt, and one
    // mod makes no conflict.
    EXPECT_TRUE(conflicts.tables["tableConflicts"].empty());
}

} // namespace
