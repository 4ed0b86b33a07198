// The reports of the View menu as the report dialog shows them: a title, a summary with the
// notes on records that could not be read, and one or two tables. Made from the presenter's
// answers without touching a window.
#pragma once

#include "engine/Details.h"
#include "engine/Verify.h"

#include <string>
#include <vector>

struct CReportTable {
    std::string label; // above the table, with its mnemonic
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows; // one text a column
};

struct CReport {
    std::string title;
    std::string summary;              // with the notes after it, a paragraph each
    std::vector<CReportTable> tables; // one or two
};

CReport DetailsReport(const CModDetails& details);
CReport ConflictsReport(const CConflicts& conflicts);
// `mod`: the mod verified, empty for all.
CReport VerifyReport(const std::string& mod, const std::vector<CVerifyLine>& lines);
