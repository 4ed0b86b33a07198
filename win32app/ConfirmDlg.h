// The install's confirmation (template 103): the package's banner, name and description, the game
// folder, what the install would change (a summary line and the files, grouped by what happens to
// them) and "Install this modification?" with OK and Cancel. A refused install shows its refusal
// in place of the plan and the question, with Close alone.
#pragma once

#include "presenter/InstallPreview.h"
#include "win32app/WinText.h"

class CMod;

namespace win {

// Runs the confirmation modally over `owner`; true only for OK on an install that may go ahead.
// The mod's banner is taken from it.
bool ConfirmInstall(HWND owner, CMod& mod, const CInstallPreview& preview);

} // namespace win
