// Path building with the native separator.
#pragma once

#include <string>

// Joins a folder and a name with exactly one separator at the seam. Trailing white space of the
// folder and leading white space of the name are dropped first.
void JoinPath(std::string& folder, std::string name);

// Convenience form returning the joined path.
std::string Joined(std::string folder, const std::string& name);

// Drive (Windows only) and directories of a path, ending with a separator; no file name.
std::string FolderOfPath(const std::string& path);

// A path below the game folder as files of the program keep it, with '/' between folders
// whatever the system's separator, and back.
std::string PortablePath(std::string path);
std::string NativePath(std::string path);
