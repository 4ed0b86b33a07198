#include "app/ConflictsDlg.h"

#include "app/GuiSupport.h"

#include <QTreeWidget>

namespace {

QString OwnerText(const CLayerOwner& owner) {
    return owner.hides ? QObject::tr("%1 (hides it)").arg(gui::ToShown(owner.mod))
                       : gui::ToShown(owner.mod);
}

} // namespace

CConflictsDlg::CConflictsDlg(QWidget* owner, const CConflicts& conflicts)
    : CReportDlg(owner, tr("Conflicts"), QStringLiteral("ConflictsDlg")) {
    AddText(QStringLiteral("textSummary"),
            conflicts.shared.empty()
                ? tr("No file is claimed by more than one installed mod.")
                : tr("Files claimed by more than one installed mod: %1. The mod installed last "
                     "wins each.")
                      .arg(conflicts.shared.size()));
    AddNotes(conflicts.notes);

    QTreeWidget* shared = gui::MakeReportTable(
        this, QStringLiteral("tableConflicts"), tr("Files claimed by more than one mod"),
        {tr("File"), tr("Mods (bottom to top)"), tr("Winner")});
    for (const CConflict& conflict : conflicts.shared) {
        QStringList mods;
        for (const CLayerOwner& layer : conflict.layers)
            mods << OwnerText(layer);
        gui::AddReportRow(*shared, {gui::ToShown(conflict.path), mods.join(QStringLiteral(", ")),
                                    OwnerText(conflict.layers.back())});
    }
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
