/*
 * Turns the presenter's details, conflicts and verification results into plain text tables for
 * display. The builders take their summary wording from the report namespace, fill rows in the
 * order of the column headers and return the report by value. An empty input list still gives a
 * table, with headers and no rows.
 */
#include "win32app/Reports.h"

#include "presenter/ReportTexts.h"

namespace {

std::string WithNotes(std::string summary, const std::vector<std::string>& notes) {
    // Notes follow the summary on lines of their own; with no notes the summary comes back
    // unchanged.
    for (const std::string& note : notes)
        summary += "\n" + note;
    return summary;
}

} // namespace

CReport DetailsReport(const CModDetails& details) {
    // The variable does not hide the namespace of the same name, since the lookup of a name before
    // :: ignores variables.
    CReport report{report::DetailsTitle(details),
                   WithNotes(report::DetailsSummary(details), details.notes),
                   {}};
    CReportTable files{"&Files:", {"File", "Change", "State", "Covered by"}, {}};
    for (const CDetailsFile& file : details.files)
        files.rows.push_back(
            {file.path, report::ChangeText(file), report::StateText(file), file.by});
    CReportTable backups{"&Backups of game files:", {"Game file", "Change", "Backup", "State"}, {}};
    for (const CDetailsBackup& backup : details.backups)
        backups.rows.push_back(
            {backup.path, report::ChangeText(backup), backup.backup, CheckWord(backup.check)});
    report.tables = {std::move(files), std::move(backups)};
    return report;
}

CReport ConflictsReport(const CConflicts& conflicts) {
    CReport report{
        "Conflicts", WithNotes(report::ConflictsSummary(conflicts), conflicts.notes), {}};
    CReportTable shared{
        "&Files claimed by more than one mod:", {"File", "Mods (bottom to top)", "Winner"}, {}};
    // The layers run from bottom to top, so the last one is the winner. back() requires at least
    // one layer in a conflict.
    for (const CConflict& conflict : conflicts.shared)
        shared.rows.push_back({conflict.path, report::LayersText(conflict),
                               report::OwnerText(conflict.layers.back())});
    CReportTable claims{"Files claimed for &sole use:", {"File", "Mod"}, {}};
    for (const CExclusiveClaim& claim : conflicts.claims)
        claims.rows.push_back({claim.path, claim.mod});
    report.tables = {std::move(shared), std::move(claims)};
    return report;
}

CReport VerifyReport(const std::string& mod, const std::vector<CVerifyLine>& lines) {
    CReport report{report::VerifyTitle(mod), report::VerifySummary(lines), {}};
    CReportTable table{"&Files checked:", {"Result", "File", "Mod"}, {}};
    for (const CVerifyLine& line : lines)
        table.rows.push_back({line.word, line.path, line.mod});
    // With a single table here, the dialog stretches it over the room of two.
    report.tables = {std::move(table)};
    return report;
}
