// The View menu's reports as the Windows dialog shows them: titles, summaries with their notes,
// and the tables' rows.
#include "win32app/Reports.h"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(ReportsTest, DetailsListTheFilesWithTheirStatesAndTheBackups) {
    CModDetails details;
    details.name = "Sky";
    details.notes = {"The record of Old cannot be read."};
    // The flag tells a hidden file (true) from a placed one, and it also picks the wording of a
    // state: Changed reads "changed since install" for a placed file but "there again" for a
    // hidden one.
    details.files = {{false, CFileState::Overridden, "Data/sky.dds", "Night"},
                     {true, CFileState::Changed, "Data/old.tmp", ""},
                     {false, CFileState::Changed, "Data/sun.dds", ""}};
    // In a backup the false flag reads "replaced", and the record check becomes the row's last
    // column.
    details.backups = {
        {false, "Data/sky.dds", "InstalledMods/Sky/backup/sky.dds", CRecordCheck::Missing}};
    const CReport report = DetailsReport(details);
    EXPECT_EQ(report.title, "Details of Sky");
    EXPECT_EQ(report.summary, "Sky: files placed or hidden: 3; backups of game files: 1.\n"
                              "The record of Old cannot be read.");
    // An ASSERT, not an EXPECT: the lines below index the tables and must not run when one is
    // absent.
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.tables[0].rows,
              (Rows{{"Data/sky.dds", "placed", "overridden", "Night"},
                    {"Data/old.tmp", "hidden", "there again", ""},
                    {"Data/sun.dds", "placed", "changed since install", ""}}));
    EXPECT_EQ(report.tables[1].rows,
              (Rows{{"Data/sky.dds", "replaced", "InstalledMods/Sky/backup/sky.dds", "missing"}}));
}

TEST(ReportsTest, ConflictsNameTheModsBottomToTopAndTheWinner) {
    CConflicts conflicts;
    EXPECT_EQ(ConflictsReport(conflicts).summary,
              "No file is claimed by more than one installed mod.");
    // Mods are listed bottom to top, so Clear, the last one, wins over Night. Its true flag adds
    // "(hides it)" both in the list and in the winner's column.
    conflicts.shared = {{"Data/sky.dds", {{"Night", false}, {"Clear", true}}}};
    conflicts.claims = {{"Data/sky.dds", "Night"}};
    const CReport report = ConflictsReport(conflicts);
    EXPECT_EQ(report.summary, "Files claimed by more than one installed mod: 1. The mod installed "
                              "last wins each.");
    EXPECT_EQ(report.tables[0].rows,
              (Rows{{"Data/sky.dds", "Night, Clear (hides it)", "Clear (hides it)"}}));
    // The claims fill a table of their own, apart from the shared files.
    EXPECT_EQ(report.tables[1].rows, (Rows{{"Data/sky.dds", "Night"}}));
}

TEST(ReportsTest, VerifySummaryCountsEachResultWithOkFirst) {
    const std::vector<CVerifyLine> ok{{"ok", "a", "M"}, {"ok", "b", "M"}};
    const std::vector<CVerifyLine> mixed{
        {"missing", "c", "M"}, {"ok", "a", "M"}, {"changed", "b", "N"}, {"missing", "d", "N"}};
    // Two separate choices are checked: an empty name gives the title for all mods, and an empty
    // list gives a sentence of its own instead of counts of zero.
    EXPECT_EQ(VerifyReport("", {}).summary, "No installed mod has a file to check.");
    EXPECT_EQ(VerifyReport("", {}).title, "Verify All Mods");
    // When every line is "ok" the summary drops the counts for each result; a single other result
    // brings them back, as in the mixed list below.
    EXPECT_EQ(VerifyReport("M", ok).summary, "All 2 files are as recorded.");
    EXPECT_EQ(VerifyReport("M", ok).title, "Verify M");
    const CReport report = VerifyReport("", mixed);
    // The input starts with "missing", yet the summary gives ok 1, changed 1, missing 2: its order
    // does not follow the first appearance of a result.
    EXPECT_EQ(report.summary, "4 files checked: 1 ok, 1 changed, 2 missing.");
    ASSERT_EQ(report.tables.size(), 1u);
    // Counting leaves the rows alone: the third line of the input is still the third row.
    EXPECT_EQ(report.tables[0].rows[2], (std::vector<std::string>{"changed", "b", "N"}));
}

} // namespace
