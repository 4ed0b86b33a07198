// Targets judged by what they are, not by how a package spells them. Each folder on the way to a
// target is taken by the path by which it is itself: a link inside the game folder is replaced by
// where it leads, a short alias or another letter case by the name the file system stores. So
// one file under two spellings gives one path, the layer stack keys files by that path, and the
// program's own folders are recognised by their identity as well as by their names.
#pragma once

#include "platform/ConfinedFolder.h"
#include "platform/Names.h"

#include <map>
#include <optional>
#include <string>

class COwnPaths {
public:
    // `names`: the operation's name cache, which also resolves the letter case of the names
    // found. `modsFolder`: the full path of InstalledMods.
    COwnPaths(const plat::ConfinedFolder& root, plat::NameCache& names, std::string modsFolder);

    // The full path of the folder `folder` (a full path) as itself; nullopt when the way leads
    // out of the game folder, cannot be read, or reaches the program's own folders.
    std::optional<std::string> Folder(const std::string& folder);
    // The full path of the file `name` in `folder` as itself: the folder as above, and the name
    // as that folder holds it (its exact spelling first, else another letter case). nullopt as
    // above, and when the file is the program's own.
    std::optional<std::string> File(const std::string& folder, const std::string& name);
    // The folder at `path` (a full path) is there and reached by a name other than its own: an
    // alias, or a link on the way inside. A missing one is not, nor one whose way leads out.
    bool ReachedAnotherWay(const std::string& path);

private:
    // A folder on the way is the game folder or InstalledMods by identity.
    bool IsProgramFolder(const std::string& relative);

    const plat::ConfinedFolder& m_root;
    plat::NameCache& m_names;
    std::string m_modsFolder;
    std::optional<plat::FileId> m_rootId;
    std::optional<plat::FileId> m_modsId;
    std::map<std::string, std::optional<std::string>> m_folders;
    std::map<std::string, bool> m_programFolders;
};
