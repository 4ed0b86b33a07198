// Helpers shared by the backup store, install, uninstall and recovery.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kBackupFolderName = "VarlockQuillonBackup";

// The list sections of mod.ini.
inline constexpr const char* kFilesHeader = "[Files]";
inline constexpr const char* kHideFilesHeader = "[HideFiles]";
inline constexpr const char* kExclusiveHeader = "[ExclusiveFiles]";

// The backup sub-folder of a folder (an existing one in another letter case is used).
std::string BackupFolderOf(const std::string& folder);
// The ".BAK" copy of a game file.
std::string BakPathOf(const std::string& path);
// Moves a backup over its file, replacing it; across file systems copies, then deletes. Without
// flush the caller flushes the file system once when its operation commits.
bool MoveBack(const std::string& from, const std::string& to, bool flush = true);

// Undoes the journal records of an install, newest first: files it created are deleted, files it
// replaced or hid come back, and backups it made go.
void RollBackInstall(const std::vector<std::vector<std::string>>& records);

class CMod;
// Does one planned change of an uninstall; doing it again changes nothing more.
void ApplyUninstallAction(CMod& mod, const std::string& kind, const std::string& path,
                          const std::string& name);
// Deletes the files of a mod folder (its journal excepted); subfolders stay.
void CleanModFolder(const std::string& modFolder);
