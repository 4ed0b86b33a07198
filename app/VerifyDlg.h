// Verify's result: each file an installed mod (or every one) placed, hid or keeps as a backup,
// against what was recorded at its install, with a summary line.
#pragma once

#include "app/ReportTable.h"
#include "engine/Verify.h"

#include <string>
#include <vector>

class CVerifyDlg : public gui::CReportDlg {
    Q_OBJECT

public:
    // `mod`: the mod verified, empty for all.
    CVerifyDlg(QWidget* owner, const std::string& mod, const std::vector<CVerifyLine>& lines);

    // "All 5 files are as recorded." or "5 files checked: 3 ok, 1 changed, 1 missing."
    static QString Summary(const std::vector<CVerifyLine>& lines);
};
