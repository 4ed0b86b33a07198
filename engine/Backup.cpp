// The backup store: ".BAK" copies beside replaced game files, and backup sub-folders that hold
// the files a mod hides. Every copy into the store leaves an existing backup as it is.
#include "common/Paths.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

namespace {

constexpr const char* kBakSuffix = ".BAK";

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/") == std::string::npos;
}

} // namespace

std::string BackupFolderOf(const std::string& folder) {
    return Joined(folder, plat::ResolveName(folder, kBackupFolderName));
}

std::string BakPathOf(const std::string& path) {
    return path + kBakSuffix;
}

bool MoveBack(const std::string& from, const std::string& to, bool flush) {
    const plat::FsResult r = plat::MoveFileReplace(from, to, flush);
    if (r == plat::FsResult::Ok)
        return true;
    if (r != plat::FsResult::NoSuchMove)
        return false;
    if (plat::CopyFile(from, to, false) != plat::FsResult::Ok)
        return false;
    plat::DeleteFile(from);
    return true;
}

bool CMod::EnsureBackupFolder(const std::string& folder, std::string& backupFolder) {
    backupFolder = BackupFolderOf(folder);
    if (plat::IsFolder(backupFolder))
        return true;
    if (m_pJournal && !m_pJournal->Append({"mkdir", backupFolder}))
        return false;
    const plat::FsResult r = plat::CreateFolder(backupFolder);
    return r == plat::FsResult::Ok || (r == plat::FsResult::Exists && plat::IsFolder(backupFolder));
}

std::string CMod::PrepareHide(const std::string& source, const std::string& backupCopy) {
    if (!m_pJournal)
        return {};
    std::string privatePath = m_pJournal->NewPrivatePath();
    // A backup copy made by this install goes again on roll-back; an older one stays.
    const std::string madeCopy = plat::Exists(backupCopy) ? std::string() : backupCopy;
    if (!m_pJournal->Append({"hid", source, privatePath, madeCopy}))
        return {};
    return privatePath;
}

void CMod::RemoveHiddenFile(const std::string& source, const std::string& privatePath) {
    // When the file cannot be kept privately it stays visible rather than be lost to a roll-back.
    if (privatePath.empty())
        plat::DeleteFile(source);
    else
        MoveBack(source, privatePath, false);
}

bool CMod::BackupToBak(std::string path) {
    // A backup is the only copy of the game's file once the file is replaced: it is on disk
    // before anything replaces it.
    const plat::FsResult r = plat::CopyFile(path, BakPathOf(path), true, true);
    return r == plat::FsResult::Ok || r == plat::FsResult::Exists;
}

bool CMod::RestoreFromBak(std::string path) {
    const std::string bak = BakPathOf(path);
    return plat::IsFile(bak) && MoveBack(bak, path, m_pJournal == nullptr);
}

bool CMod::BackupFile(std::string folder, std::string name) {
    std::string backup;
    if (!IsPlainName(name) || !EnsureBackupFolder(folder, backup))
        return false;
    const plat::FsResult r = plat::CopyFile(
        Joined(folder, name), Joined(backup, plat::ResolveName(backup, name)), true, true);
    return r == plat::FsResult::Ok || r == plat::FsResult::Exists;
}

bool CMod::RestoreFile(std::string folder, std::string name) {
    if (!IsPlainName(name))
        return false;
    const std::string backup = BackupFolderOf(folder);
    const std::string from = Joined(backup, plat::ResolveName(backup, name));
    return plat::IsFile(from) && MoveBack(from, Joined(folder, name), m_pJournal == nullptr);
}

bool CMod::BackupFiles(std::string folder, std::string pattern) {
    std::string backup;
    if (!EnsureBackupFolder(folder, backup))
        return false;
    const auto matches = plat::FindFiles(folder, pattern);
    if (matches.empty())
        return false;
    for (const auto& match : matches) {
        // Folders (the backup sub-folder among them) are not hidden; their files stay put.
        if (match.isFolder)
            continue;
        const std::string source = Joined(folder, match.name);
        const std::string target = Joined(backup, plat::ResolveName(backup, match.name));
        const std::string privatePath = PrepareHide(source, target);
        if (m_pJournal && privatePath.empty())
            break;
        const plat::FsResult r = plat::CopyFile(source, target, true, true);
        if (r != plat::FsResult::Ok && r != plat::FsResult::Exists)
            break;
        RemoveHiddenFile(source, privatePath);
    }
    return true;
}

bool CMod::RestoreFiles(std::string folder, std::string pattern) {
    const std::string backup = BackupFolderOf(folder);
    const auto matches = plat::FindFiles(backup, pattern);
    if (matches.empty())
        return false;
    for (const auto& match : matches) {
        if (match.isFolder)
            continue;
        const std::string from = Joined(backup, match.name);
        const std::string to = Joined(folder, plat::ResolveName(folder, match.name));
        const plat::FsResult r = plat::MoveFileReplace(from, to, m_pJournal == nullptr);
        if (r == plat::FsResult::NoSuchMove) {
            if (plat::CopyFile(from, to, false) != plat::FsResult::Ok)
                break;
            plat::DeleteFile(from);
        }
    }
    return true;
}
