/*
 * Shows the result of a verify run as a summary line above a table with one row per checked line,
 * filled in the order the lines come in.
 */
#include "app/VerifyDlg.h"

#include "app/GuiSupport.h"
#include "presenter/ReportTexts.h"

#include <QTreeWidget>

CVerifyDlg::CVerifyDlg(QWidget* owner, const std::string& mod,
                       const std::vector<CVerifyLine>& lines)
    : CReportDlg(owner, gui::ToShown(report::VerifyTitle(mod)), QStringLiteral("VerifyDlg")) {
    AddText(QStringLiteral("textSummary"), Summary(lines));
    QTreeWidget* table =
        gui::MakeReportTable(this, QStringLiteral("tableResults"), tr("Files checked"),
                             {tr("Result"), tr("File"), tr("Mod")});
    for (const CVerifyLine& line : lines)
        gui::AddReportRow(*table,
                          {gui::ToQt(line.word), gui::ToShown(line.path), gui::ToShown(line.mod)});
    // The label needs the finished table as its buddy, yet is laid out before it, so it stands
    // above the table and its shortcut leads there.
    AddLabelFor(table, QStringLiteral("labelResults"), tr("&Files checked:"));
    AddTable(table);
    Finish();
    table->setFocus();
}

QString CVerifyDlg::Summary(const std::vector<CVerifyLine>& lines) {
    return gui::ToShown(report::VerifySummary(lines));
}
