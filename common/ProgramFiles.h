// The names of the files and folders in the game folder that belong to the program: its state,
// which nothing a package holds may change.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kInstalledModsName = "InstalledMods";
inline constexpr const char* kRegistryName = "instmods.ini";
inline constexpr const char* kBackupFolderName = "VarlockQuillonBackup";
inline constexpr const char* kBakSuffix = ".BAK";

// True when a path below the game folder, given by its components, is the program's own: the
// InstalledMods folder and everything in it, the registry and the files beside it that carry
// its name (old lock file, kept damaged copy), a temporary file of the program, a file whose
// name ends in ".BAK", or anything in a backup folder. Letter case does not matter.
bool IsProgramPath(const std::vector<std::string>& components);
