#include "mods/ListLine.h"

#include "common/Paths.h"
#include "common/ProgramFiles.h"
#include "common/TextReader.h"
#include "platform/Platform.h"

#include <vector>

CListLine ParseListLine(const std::string& gameFolder, const std::string& line,
                        plat::NameCache* names) {
    CListLine r;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
        return r;
    r.valid = true;
    // The key and the value of the line lose the blanks around them, as the ini reader takes
    // them; what lies between is kept as written.
    r.left = TrimRight(line.substr(0, eq));
    r.right = Trim(line.substr(eq + 1));
    const std::size_t slash = r.left.rfind('/');
    r.fileName = slash == std::string::npos ? r.left : r.left.substr(slash + 1);

    // The folder steps the right part names, and then the file name as one more step: both the
    // folder and the file must stay inside the game folder.
    std::string shown = r.right;
    for (char& c : shown)
        if (c == '\\' || c == '/')
            c = plat::kSep;
    r.targetFolder = Joined(gameFolder, shown);
    std::vector<std::string> folderParts;
    if (IsAbsoluteOrDrive(r.right) || !NormalizeRelative(r.right, folderParts))
        return r;
    std::vector<std::string> fileParts = folderParts;
    if (r.fileName.empty() || !NormalizeRelative(r.fileName, fileParts) ||
        fileParts.size() != folderParts.size() + 1) {
        r.targetFile = Joined(r.targetFolder, r.fileName);
        return r;
    }
    const std::string& name = fileParts.back();
    if (IsProgramPath(fileParts)) {
        r.programFile = true;
        r.targetFile = Joined(r.targetFolder, r.fileName);
        return r;
    }
    r.inside = true;
    r.name = name;

    std::string relative;
    for (const auto& p : folderParts) {
        if (!relative.empty())
            relative += plat::kSep;
        relative += p;
    }
    if (names) {
        r.targetFolder = names->ResolvePath(gameFolder, relative);
        r.targetFile = Joined(r.targetFolder, names->Resolve(r.targetFolder, name));
    } else {
        r.targetFolder = plat::ResolveCase(gameFolder, relative);
        r.targetFile = Joined(r.targetFolder, plat::ResolveName(r.targetFolder, name));
    }
    return r;
}
