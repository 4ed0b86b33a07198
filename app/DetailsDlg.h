// A mod's details: each file it placed or hid with its state and the mod above it, and the game
// files it replaced or hid with their backups.
#pragma once

#include "app/ReportTable.h"
#include "engine/Details.h"

class CDetailsDlg : public gui::CReportDlg {
    Q_OBJECT

public:
    CDetailsDlg(QWidget* owner, const CModDetails& details);

    // How a state reads in the table (a file the mod hid reads as such).
    static QString StateText(const CDetailsFile& file);
};
