/*
 * Fills a report window once, in the constructor: the summary and notes first, then the table of
 * shared files, then the table of sole claims. Each table is made, filled and added right after
 * its label, and Finish follows when both are in place.
 */
#include "app/ConflictsDlg.h"

#include "app/GuiSupport.h"
#include "presenter/ReportTexts.h"

#include <QTreeWidget>

CConflictsDlg::CConflictsDlg(QWidget* owner, const CConflicts& conflicts)
    : CReportDlg(owner, tr("Conflicts"), QStringLiteral("ConflictsDlg")) {
    AddText(QStringLiteral("textSummary"), gui::ToQt(report::ConflictsSummary(conflicts)));
    AddNotes(conflicts.notes);

    QTreeWidget* shared = gui::MakeReportTable(
        this, QStringLiteral("tableConflicts"), tr("Files claimed by more than one mod"),
        {tr("File"), tr("Mods (bottom to top)"), tr("Winner")});
    // The layers run bottom to top, so the last one is the winner: with layers A, B and C the file
    // is C's. back() requires at least one layer in each conflict.
    for (const CConflict& conflict : conflicts.shared)
        gui::AddReportRow(*shared,
                          {gui::ToShown(conflict.path), gui::ToShown(report::LayersText(conflict)),
                           gui::ToShown(report::OwnerText(conflict.layers.back()))});
    AddLabelFor(shared, QStringLiteral("labelConflicts"),
                tr("&Files claimed by more than one mod:"));
    AddTable(shared);

    QTreeWidget* claims =
        gui::MakeReportTable(this, QStringLiteral("tableClaims"), tr("Files claimed for sole use"),
                             {tr("File"), tr("Mod")});
    for (const CExclusiveClaim& claim : conflicts.claims)
        gui::AddReportRow(*claims, {gui::ToShown(claim.path), gui::ToShown(claim.mod)});
    AddLabelFor(claims, QStringLiteral("labelClaims"), tr("Files claimed for &sole use:"));
    AddTable(claims);
    Finish();
    shared->setFocus();
}
