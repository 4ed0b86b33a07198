// Installing and uninstalling one mod: the checks, then the engine's plan, apply and commit.
// Each gives an outcome and never talks to the user; the presenter asks the questions.
#pragma once

#include "common/Outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class CMod;
class IOperationMonitor;

// The free space of the disk that holds a folder; nullopt when the system cannot tell.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string&)>;

struct CInstallOptions {
    // Asked for the InstalledMods folder before an install; tests put their own here.
    FreeSpaceQuery freeSpace;
};

// Installs the package `mod` has read (CMod::ReadPackage). Done when installed.
COutcome InstallMod(CLocalConfig& config, CMod& mod, IOperationMonitor& monitor,
                    const CInstallOptions& options = {});
// What InstallMod would do, as "WHAT<TAB>PATH" lines, changing nothing; or its refusal.
CResult<std::vector<std::string>> DryRunInstall(CLocalConfig& config, CMod& mod,
                                                const CInstallOptions& options = {});

// One file an install would change, as the dry run's line names it: its word (place, replace,
// override, hide), its path below the game folder with '/' between folders, and, for a file an
// installed mod placed or hid, that mod.
struct CPlannedFile {
    std::string word;
    std::string path;
    std::string below;
};
// What InstallMod would do to the game's files, after the same checks, changing nothing; or
// its refusal.
CResult<std::vector<CPlannedFile>> PreviewInstall(CLocalConfig& config, CMod& mod,
                                                  const CInstallOptions& options = {});

// Whether the installed mod `name` (as the registry holds it) may be uninstalled now: refused
// while the registry cannot be changed or names it twice.
COutcome CheckUninstall(CLocalConfig& config, const std::string& name);
// Uninstalls the installed mod `name` (as the registry holds it). Done when removed; its
// messages then name the files left as they were.
COutcome UninstallMod(CLocalConfig& config, const std::string& name, IOperationMonitor& monitor);
// What UninstallMod would do, as "WHAT<TAB>PATH" lines, changing nothing; or its refusal.
CResult<std::vector<std::string>> DryRunUninstall(CLocalConfig& config, const std::string& name);
