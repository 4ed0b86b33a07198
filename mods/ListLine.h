// One line of a [Files] or [HideFiles] section of mod.ini: "left = right", where the left part
// names a package entry (or a game file or pattern) and the right part a folder relative to the
// game folder.
#pragma once

#include <string>

namespace plat {
class NameCache;
}

struct CListLine {
    bool valid = false;       // has a '=' that is not its first character
    bool inside = false;      // target folder and file lie inside the game folder
    std::string left;         // left part without trailing blanks: the entry name or pattern
    std::string fileName;     // text after the last '/' of the left part
    std::string right;        // right part as written
    std::string targetFolder; // game folder joined with the right part, case-resolved
    std::string targetFile;   // target folder joined with the file name, case-resolved

    bool IsPattern() const { return !fileName.empty() && fileName.front() == '*'; }
    bool Usable() const { return valid && inside; }
};

// Parses a trimmed list line against the game folder. In the right part '\' and '/' both
// separate folders; an absolute right part or one that starts with a drive is outside the
// game folder, as is any target that '..' steps lead out of.
// With a name cache, folders already looked into are not read again.
CListLine ParseListLine(const std::string& gameFolder, const std::string& line,
                        plat::NameCache* names = nullptr);
