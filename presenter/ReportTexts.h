// The texts the views show in their reports on the installed mods (a mod's details, the
// conflicts, verify), written once for every view.
#pragma once

#include "engine/Details.h"
#include "engine/Verify.h"

#include <string>
#include <vector>

namespace report {

// "Details of Sky HD".
std::string DetailsTitle(const CModDetails& details);
// "Sky HD: files placed or hidden: 3; backups of game files: 1."
std::string DetailsSummary(const CModDetails& details);
// How a file's state reads (a file the mod hid reads as such): "on top", "changed since
// install", "there again", ...
std::string StateText(const CDetailsFile& file);
// "placed" or "hidden"; for a backup "replaced" or "hidden".
std::string ChangeText(const CDetailsFile& file);
std::string ChangeText(const CDetailsBackup& backup);

// "No file is claimed by more than one installed mod." or the count of such files.
std::string ConflictsSummary(const CConflicts& conflicts);
// A layer's mod, "(hides it)" after it when its layer is the file's absence.
std::string OwnerText(const CLayerOwner& owner);
// The mods of a conflict from bottom to top, separated by commas.
std::string LayersText(const CConflict& conflict);

// "All 5 files are as recorded." or "5 files checked: 3 ok, 1 changed, 1 missing."
std::string VerifySummary(const std::vector<CVerifyLine>& lines);
// The title of verify's report: "Verify All Mods", or "Verify <mod>".
std::string VerifyTitle(const std::string& mod);

} // namespace report
