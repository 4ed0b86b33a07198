// The backup store: ".BAK" files beside replaced game files, and backup sub-folders that hold
// the files a mod hides. Every change goes through the confined game-folder handle; a link that
// is itself backed up or restored is moved as the link it is.
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/") == std::string::npos;
}

// Moves a backup over its file, replacing it; across file systems copies, then deletes.
bool MoveBack(plat::ConfinedFolder& root, const std::string& from, const std::string& to,
              bool flush) {
    const plat::FsResult r = root.Move(from, to, true, flush);
    if (r == plat::FsResult::Ok)
        return true;
    if (r != plat::FsResult::NoSuchMove)
        return false;
    if (root.Copy(from, to, false, flush) != plat::FsResult::Ok)
        return false;
    return root.Delete(from);
}

} // namespace

plat::ConfinedFolder& CMod::Root() {
    return m_pConfig->GetGameRoot();
}

bool CMod::EnsureBackupFolder(const std::string& folder, std::string& backupFolder) {
    backupFolder = BackupFolderOf(Root(), folder);
    if (Root().IsFolder(backupFolder))
        return true;
    const plat::FsResult r = Root().CreateFolder(backupFolder);
    return r == plat::FsResult::Ok ||
           (r == plat::FsResult::Exists && Root().IsFolder(backupFolder));
}

bool CMod::HideFile(const std::string& folder, const std::string& name,
                    const std::string& backupFolder) {
    const std::string source = Joined(folder, name);
    const std::string copy = Joined(backupFolder, NameInFolder(Root(), backupFolder, name));
    // The first backup of a file stays: when one is there, the present file goes.
    if (Root().KindOf(copy) != plat::ConfinedFolder::Kind::Missing)
        return Root().Delete(source);
    return Root().Move(source, copy, false, true) == plat::FsResult::Ok;
}

bool CMod::BackupToBak(std::string path) {
    // A backup is the only copy of the game's file once the file is replaced: it is on disk
    // before anything replaces it.
    const plat::FsResult r = Root().Copy(path, BakPathOf(path), true, true);
    return r == plat::FsResult::Ok || r == plat::FsResult::Exists;
}

bool CMod::RestoreFromBak(std::string path) {
    const std::string bak = BakPathOf(path);
    return Root().HoldsEntry(bak) && MoveBack(Root(), bak, path, true);
}

bool CMod::BackupFile(std::string folder, std::string name) {
    std::string backup;
    if (!IsPlainName(name) || !Root().HoldsEntry(Joined(folder, name)) ||
        !EnsureBackupFolder(folder, backup))
        return false;
    return HideFile(folder, name, backup);
}

bool CMod::RestoreFile(std::string folder, std::string name) {
    if (!IsPlainName(name))
        return false;
    const std::string backup = BackupFolderOf(Root(), folder);
    const std::string from = Joined(backup, NameInFolder(Root(), backup, name));
    return Root().HoldsEntry(from) && MoveBack(Root(), from, Joined(folder, name), true);
}

bool CMod::BackupFiles(std::string folder, std::string pattern) {
    std::string backup;
    if (!EnsureBackupFolder(folder, backup))
        return false;
    const auto matches = Root().Find(folder, pattern);
    if (matches.empty())
        return false;
    const auto rel = Root().Relative(folder);
    std::vector<std::string> parts =
        rel && !rel->empty() ? SplitPath(*rel) : std::vector<std::string>();
    for (const auto& match : matches) {
        // Folders are not hidden (their files stay put), and neither is the program's own state.
        parts.push_back(match.name);
        const bool skip = match.isFolder || IsProgramPath(parts);
        parts.pop_back();
        if (!skip && !HideFile(folder, match.name, backup))
            break;
    }
    return true;
}

bool CMod::RestoreFiles(std::string folder, std::string pattern) {
    const std::string backup = BackupFolderOf(Root(), folder);
    const auto matches = Root().Find(backup, pattern);
    if (matches.empty())
        return false;
    for (const auto& match : matches) {
        if (match.isFolder)
            continue;
        const std::string from = Joined(backup, match.name);
        const std::string to = Joined(folder, NameInFolder(Root(), folder, match.name));
        const plat::FsResult r = Root().Move(from, to, true, true);
        if (r == plat::FsResult::NoSuchMove) {
            if (Root().Copy(from, to, false, false) != plat::FsResult::Ok)
                break;
            (void)Root().Delete(from); // restored; a backup copy that stays is a leftover
        }
    }
    return true;
}
