// Path building with the native separator.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Joins a folder and a name with exactly one separator at the seam. Both are kept as they are,
// blanks included: a name may begin or end with one.
void JoinPath(std::string& folder, const std::string& name);

// Convenience form returning the joined path.
std::string Joined(std::string folder, const std::string& name);

// Drive (Windows only) and directories of a path, ending with a separator; no file name.
std::string FolderOfPath(const std::string& path);

// A path below the game folder as files of the program keep it, with '/' between folders
// whatever the system's separator, and back.
std::string PortablePath(std::string path);
std::string NativePath(std::string path);

// Splits a path relative to the game folder, as a mod.ini line writes it, at '\' and '/' and
// resolves '.' and '..'. Components are names as they stand, blanks included (" .." is a name,
// not a step up). False when a '..' steps above the start, or the path holds a NUL byte (the
// system would end the path there).
bool NormalizeRelative(const std::string& path, std::vector<std::string>& parts);

// True when a path of a mod.ini line is absolute ('\x', '/x') or starts with a drive ("C:"),
// and so lies outside the game folder.
bool IsAbsoluteOrDrive(const std::string& path);

// The game file an [ExclusiveFiles] line claims: the path below the game folder, normalised as
// above, with '/' between its folders. nullopt when the line leads outside the game folder or
// names the game folder itself.
std::optional<std::string> ClaimedPath(const std::string& key);

// True when two [ExclusiveFiles] lines claim the same file: their claimed paths are equal without
// regard to case. A line that claims nothing equals no other.
bool SameClaim(const std::string& a, const std::string& b);
