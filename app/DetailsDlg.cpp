#include "app/DetailsDlg.h"

#include "app/GuiSupport.h"

#include <QTreeWidget>

CDetailsDlg::CDetailsDlg(QWidget* owner, const CModDetails& details)
    : CReportDlg(owner, tr("Details of %1").arg(gui::ToShown(details.name)),
                 QStringLiteral("DetailsDlg")) {
    AddText(QStringLiteral("textSummary"),
            tr("%1: files placed or hidden: %2; backups of game files: %3.")
                .arg(gui::ToShown(details.name))
                .arg(details.files.size())
                .arg(details.backups.size()));
    AddNotes(details.notes);

    QTreeWidget* files =
        gui::MakeReportTable(this, QStringLiteral("tableFiles"), tr("Files"),
                             {tr("File"), tr("Change"), tr("State"), tr("Covered by")});
    for (const CDetailsFile& file : details.files)
        gui::AddReportRow(*files,
                          {gui::ToShown(file.path), file.hidden ? tr("hidden") : tr("placed"),
                           StateText(file), gui::ToShown(file.by)});
    AddLabelFor(files, QStringLiteral("labelFiles"), tr("&Files:"));
    AddTable(files);

    QTreeWidget* backups =
        gui::MakeReportTable(this, QStringLiteral("tableBackups"), tr("Backups of game files"),
                             {tr("Game file"), tr("Change"), tr("Backup"), tr("State")});
    for (const CDetailsBackup& backup : details.backups)
        gui::AddReportRow(*backups,
                          {gui::ToShown(backup.path), backup.hidden ? tr("hidden") : tr("replaced"),
                           gui::ToShown(backup.backup), gui::ToQt(CheckWord(backup.check))});
    AddLabelFor(backups, QStringLiteral("labelBackups"), tr("&Backups of game files:"));
    AddTable(backups);
    Finish();
    files->setFocus();
}

QString CDetailsDlg::StateText(const CDetailsFile& file) {
    switch (file.state) {
    case CFileState::OnTop:
        return tr("on top");
    case CFileState::Overridden:
        return tr("overridden");
    case CFileState::Changed:
        return file.hidden ? tr("there again") : tr("changed since install");
    case CFileState::Missing:
        return tr("missing");
    case CFileState::Unproven:
        return tr("unproven");
    case CFileState::Hidden:
        return tr("hidden");
    }
    return {};
}
