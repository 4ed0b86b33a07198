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
    bool inside = false;      // target folder and file lie inside the game folder, and the
                              // target is not one of the program's own files
    bool programFile = false; // inside, but the target is the program's own (never acted on)
    std::string left;         // left part without trailing blanks: the entry name or pattern
    std::string fileName;     // text after the last '/' of the left part
    std::string name;         // inside: the target's file name as the line spells it (the
                              // folder it lies in may be reached another way; see COwnPaths)
    std::string right;        // right part without the blanks around it
    std::string targetFolder; // game folder joined with the right part, case-resolved
    std::string targetFile;   // target folder joined with the file name, case-resolved

    bool IsPattern() const { return !fileName.empty() && fileName.front() == '*'; }
    bool Usable() const { return valid && inside; }
};

// Parses a trimmed list line against the game folder. In the right part '\' and '/' both
// separate folders; an absolute right part or one that starts with a drive is outside the
// game folder, as is any target that '..' steps lead out of. A target that is the program's own
// (see IsProgramPath) is treated like one outside. A line aimed outside keeps its folder as
// written, with the native separator, for the message that reports it.
// With a name cache, folders already looked into are not read again.
CListLine ParseListLine(const std::string& gameFolder, const std::string& line,
                        plat::NameCache* names = nullptr);
