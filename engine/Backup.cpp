// The backup store: ".BAK" files beside replaced game files, and backup sub-folders that hold
// the files a mod hides. Every change goes through the confined game-folder handle; a link that
// is itself backed up or restored is moved as the link it is.
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/") == std::string::npos;
}

// The components of a path below the game folder (empty when it is not below it).
std::vector<std::string> ComponentsOf(const plat::ConfinedFolder& root, const std::string& path) {
    std::vector<std::string> parts;
    const auto rel = root.Relative(path);
    if (!rel || rel->empty())
        return parts;
    std::size_t start = 0;
    while (start <= rel->size()) {
        std::size_t end = rel->find(plat::kSep, start);
        if (end == std::string::npos)
            end = rel->size();
        parts.push_back(rel->substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string NameIn(const plat::ConfinedFolder& root, const std::string& folder,
                   const std::string& name) {
    plat::NameCache names([&](const std::string& f) {
        std::vector<std::string> list;
        for (auto& e : root.Find(f, "*"))
            list.push_back(std::move(e.name));
        return list;
    });
    return names.Resolve(folder, name);
}

} // namespace

std::string BackupFolderOf(const plat::ConfinedFolder& root, const std::string& folder) {
    return Joined(folder, NameIn(root, folder, kBackupFolderName));
}

std::string BakPathOf(const std::string& path) {
    return path + kBakSuffix;
}

std::string JournalPath(const plat::ConfinedFolder& root, const std::string& path) {
    return root.Relative(path).value_or(path);
}

std::optional<std::string> RefuseEscapingLinks(const plat::ConfinedFolder& root,
                                               const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (auto link = root.EscapingLink(path))
            return BuildMessage(
                "Error: The link %1!s! leads outside the game folder %2!s!. Varlock Tessel "
                "does not follow it; nothing was changed.",
                {*link, root.Path()});
    return std::nullopt;
}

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

plat::ConfinedFolder& CMod::Root() {
    return m_pConfig->GetGameRoot();
}

bool CMod::EnsureBackupFolder(const std::string& folder, std::string& backupFolder) {
    backupFolder = BackupFolderOf(Root(), folder);
    if (Root().IsFolder(backupFolder))
        return true;
    if (m_pJournal && !m_pJournal->Append({"mkdir", JournalPath(Root(), backupFolder)}))
        return false;
    const plat::FsResult r = Root().CreateFolder(backupFolder);
    return r == plat::FsResult::Ok ||
           (r == plat::FsResult::Exists && Root().IsFolder(backupFolder));
}

bool CMod::HideFile(const std::string& folder, const std::string& name,
                    const std::string& backupFolder) {
    const std::string source = Joined(folder, name);
    const std::string copy = Joined(backupFolder, NameIn(Root(), backupFolder, name));
    // The first backup of a file stays: when one is there, the present file is kept privately
    // until the install commits, so that a roll-back can bring it back.
    const bool backupThere = Root().KindOf(copy) != plat::ConfinedFolder::Kind::Missing;
    if (backupThere && !m_pJournal)
        return Root().Delete(source);
    const std::string to = backupThere ? m_pJournal->NewPrivatePath() : copy;
    if (m_pJournal && !m_pJournal->Append({"hid", JournalPath(Root(), source),
                                           JournalPath(Root(), to), std::string()}))
        return false;
    return Root().Move(source, to, false, false) == plat::FsResult::Ok;
}

bool CMod::BackupToBak(std::string path) {
    // A backup is the only copy of the game's file once the file is replaced: it is on disk
    // before anything replaces it.
    const plat::FsResult r = Root().Copy(path, BakPathOf(path), true, true);
    return r == plat::FsResult::Ok || r == plat::FsResult::Exists;
}

bool CMod::RestoreFromBak(std::string path) {
    const std::string bak = BakPathOf(path);
    return Root().HoldsEntry(bak) && MoveBack(Root(), bak, path, m_pJournal == nullptr);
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
    const std::string from = Joined(backup, NameIn(Root(), backup, name));
    return Root().HoldsEntry(from) &&
           MoveBack(Root(), from, Joined(folder, name), m_pJournal == nullptr);
}

bool CMod::BackupFiles(std::string folder, std::string pattern) {
    std::string backup;
    if (!EnsureBackupFolder(folder, backup))
        return false;
    const auto matches = Root().Find(folder, pattern);
    if (matches.empty())
        return false;
    std::vector<std::string> parts = ComponentsOf(Root(), folder);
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
        const std::string to = Joined(folder, NameIn(Root(), folder, match.name));
        const plat::FsResult r = Root().Move(from, to, true, m_pJournal == nullptr);
        if (r == plat::FsResult::NoSuchMove) {
            if (Root().Copy(from, to, false, false) != plat::FsResult::Ok)
                break;
            Root().Delete(from);
        }
    }
    return true;
}
