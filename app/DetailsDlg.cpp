/*
 * Turns one mod's details into a report window with two tables, the files the mod placed or hid
 * and the backups of game files. All of it happens in the constructor, which calls Finish once
 * both tables are added and then puts the focus on the files.
 */
#include "app/DetailsDlg.h"

#include "app/GuiSupport.h"
#include "presenter/ReportTexts.h"

#include <QTreeWidget>

CDetailsDlg::CDetailsDlg(QWidget* owner, const CModDetails& details)
    : CReportDlg(owner, gui::ToShown(report::DetailsTitle(details)), QStringLiteral("DetailsDlg")) {
    AddText(QStringLiteral("textSummary"), gui::ToShown(report::DetailsSummary(details)));
    AddNotes(details.notes);

    QTreeWidget* files =
        gui::MakeReportTable(this, QStringLiteral("tableFiles"), tr("Files"),
                             {tr("File"), tr("Change"), tr("State"), tr("Covered by")});
    // The path and the covering mod pass through ToShown, which makes them printable; the words
    // for change and state are converted as they are.
    for (const CDetailsFile& file : details.files)
        gui::AddReportRow(*files, {gui::ToShown(file.path), gui::ToQt(report::ChangeText(file)),
                                   StateText(file), gui::ToShown(file.by)});
    AddLabelFor(files, QStringLiteral("labelFiles"), tr("&Files:"));
    AddTable(files);

    QTreeWidget* backups =
        gui::MakeReportTable(this, QStringLiteral("tableBackups"), tr("Backups of game files"),
                             {tr("Game file"), tr("Change"), tr("Backup"), tr("State")});
    for (const CDetailsBackup& backup : details.backups)
        gui::AddReportRow(*backups,
                          {gui::ToShown(backup.path), gui::ToQt(report::ChangeText(backup)),
                           gui::ToShown(backup.backup), gui::ToQt(CheckWord(backup.check))});
    AddLabelFor(backups, QStringLiteral("labelBackups"), tr("&Backups of game files:"));
    AddTable(backups);
    Finish();
    files->setFocus();
}

// Static, so the wording of a state can be had without opening the dialog.
QString CDetailsDlg::StateText(const CDetailsFile& file) {
    return gui::ToQt(report::StateText(file));
}
