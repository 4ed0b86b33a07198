// Helpers shared by the backup store, install, uninstall and recovery.
#pragma once

#include "common/ProgramFiles.h"
#include "platform/ConfinedFolder.h"

#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class CMod;

// The list sections of mod.ini.
inline constexpr const char* kFilesHeader = "[Files]";
inline constexpr const char* kHideFilesHeader = "[HideFiles]";
inline constexpr const char* kExclusiveHeader = "[ExclusiveFiles]";

// The backup sub-folder of a folder (an existing one in another letter case is used).
std::string BackupFolderOf(const plat::ConfinedFolder& root, const std::string& folder);
// The ".BAK" copy of a game file.
std::string BakPathOf(const std::string& path);
// Moves a backup over its file, replacing it; across file systems copies, then deletes. Without
// flush the caller flushes the file system once when its operation commits.
bool MoveBack(plat::ConfinedFolder& root, const std::string& from, const std::string& to,
              bool flush = true);
// A path as the journal records it: relative to the game folder.
std::string JournalPath(const plat::ConfinedFolder& root, const std::string& path);

// The first link that leads out of the game folder on the way to any of the paths, as the
// message that refuses the operation before any change; nullopt when there is none.
std::optional<std::string> RefuseEscapingLinks(const plat::ConfinedFolder& root,
                                               const std::vector<std::string>& paths);

// Undoes the journal records of an install, newest first: files it created are deleted, files it
// replaced or hid come back, and backups it made go. False when a step could not be undone.
bool RollBackInstall(plat::ConfinedFolder& root,
                     const std::vector<std::vector<std::string>>& records);

// Does one planned change of an uninstall; doing it again changes nothing more.
void ApplyUninstallAction(CMod& mod, const std::string& kind, const std::string& path,
                          const std::string& name);
// Removes what the program put into a mod folder (description, banner, journal and its private
// copies), never anything else, and then the folder when it is empty.
void CleanModFolder(plat::ConfinedFolder& root, const std::string& modFolder);
