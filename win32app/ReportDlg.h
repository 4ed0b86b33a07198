// The report dialog (template 140) of the View menu: a summary and one or two tables, each row
// a file; closed with Close or Escape.
#pragma once

#include "win32app/Reports.h"
#include "win32app/WinText.h"

namespace win {

// Shows the report modally over `owner`.
void ShowReport(HWND owner, const CReport& report);

} // namespace win
