// The conflicts of the installed mods: each file more than one of them has a layer on, the mods
// bottom to top and the winner, and the files claimed for one mod's sole use.
#pragma once

#include "app/ReportTable.h"
#include "engine/Details.h"

class CConflictsDlg : public gui::CReportDlg {
    Q_OBJECT

public:
    CConflictsDlg(QWidget* owner, const CConflicts& conflicts);
};
