// Helpers shared by the plans, apply, commit and recovery.
#include "engine/EngineSupport.h"

#include "common/ContentHash.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "engine/Journal.h"
#include "engine/Ledger.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <cerrno>
#include <set>

// The empty name needs its own test, as a search in it finds no wrong character either. "007"
// passes; "12a" and "-1" do not.
bool IsNumber(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The reference points into the map. std::map never moves its elements on insertion, so RefuseMove
// can hold one result while the second call adds another; a container that moves them would leave
// the first dangling.
const std::string& CMountPoints::Of(const std::string& folder) {
    auto it = m_known.find(folder);
    if (it == m_known.end())
        it = m_known.emplace(folder, m_root.MountPointOf(folder)).first;
    return it->second;
}

// Compares the mount points of the two folders, not of the files. With the game in /g and a mount
// at /g/data, a move from /g/data/x to /g/mods/y gives a = "/g/data" and b = "/g", and the message
// names /g/data. When both sides are mounts of their own, the source's is named.
std::optional<std::string> CMountPoints::RefuseMove(const std::string& mod, bool install,
                                                    const std::string& from,
                                                    const std::string& to) {
    const std::string fromFolder = FolderOfPath(from);
    const std::string toFolder = FolderOfPath(to);
    const std::string& a = Of(fromFolder);
    const std::string& b = Of(toFolder);
    if (a == b)
        return std::nullopt;
    // The mount inside the game folder is named: the one on the side that is not the game
    // folder's own file system.
    const std::string& mount = a != m_root.Path() ? a : b;
    return BuildMessage(install ? "Error: The mod %1!s! cannot be installed: %2!s! and %3!s! lie "
                                  "on different file systems (one is mounted at %4!s!), and "
                                  "Varlock Tessel must move files between them to keep its copies "
                                  "of a mod's files, which no system can do. Install the game on "
                                  "one file system, or mount the other one outside the game folder."
                                : "Error: %1!s! cannot be uninstalled: %2!s! and %3!s! lie on "
                                  "different file systems (one is mounted at %4!s!), and files "
                                  "cannot be moved from one to the other. Nothing was changed. "
                                  "Mount the file system where it was when the mod was installed, "
                                  "and try again.",
                        {mod, fromFolder, toFolder, mount});
}

std::string BackupFolderOf(const plat::ConfinedFolder& root, const std::string& folder) {
    return Joined(folder, NameInFolder(root, folder, kBackupFolderName));
}

std::string NameInFolder(const plat::ConfinedFolder& root, const std::string& folder,
                         const std::string& name) {
    return root.ResolveName(folder, name);
}

std::string BakPathOf(const std::string& path) {
    return path + kBakSuffix;
}

// The lister keeps a reference to `root`, so it must not be used after that handle is gone.
plat::NameCache::Lister FolderLister(const plat::ConfinedFolder& root) {
    return [&root](const std::string& folder) { return root.NamesIn(folder); };
}

std::string HashOf(const plat::ConfinedFolder& root, const std::string& path) {
    // A file is read without following a link at its place; a link's hash is its target's text.
    CContentHash hash;
    // The digest counts only when the whole read succeeded; the state left by a read that broke
    // off is dropped.
    if (root.ReadChunks(
            path, [&](const char* data, std::size_t size) { hash.Update(data, size); }, false))
        return hash.Hex();
    // The prefix sets a link apart from a file: a link to "a.txt" does not get the hash of a file
    // whose content is "a.txt".
    if (const auto target = root.ReadLink(path))
        return CContentHash::Of("link:" + *target);
    return {};
}

std::vector<std::string> HashEach(const plat::ConfinedFolder& root,
                                  const std::vector<std::string>& paths) {
    // Sized before the threads start: each call writes only its own element and uses its own
    // CContentHash, so no lock is needed and nothing may resize the vector meanwhile.
    std::vector<std::string> hashes(paths.size());
    const auto whole = root.ReadEach(paths, kDiskThreads, [&](std::size_t i, const auto& pieces) {
        CContentHash hash;
        const char* data = nullptr;
        std::size_t size = 0;
        while (pieces(data, size))
            hash.Update(data, size);
        hashes[i] = hash.Hex();
    });
    // The loop over the pieces can also end on a file that was not read to its end, which leaves
    // the hash of a part. Such a result must not pass for the file's hash, so it is cleared here,
    // after all reads are over.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!whole[i])
            hashes[i].clear();
    return hashes;
}

std::string ReasonText(int error) {
    return plat::ErrorText(error);
}

// The message says that nothing was changed, so this must run before the operation's first change.
// The search ends at the first link found.
std::optional<std::string> RefuseEscapingLinks(const plat::ConfinedFolder& root,
                                               const std::vector<std::string>& paths) {
    // Thousands of lines name a few folders: each is walked once.
    std::set<std::string> walked;
    // insert gives false for a path already seen, which skips the costly walk; two spellings of
    // one folder count as two paths.
    for (const auto& path : paths)
        if (!walked.insert(path).second)
            continue;
        else if (auto link = root.EscapingLink(path))
            return BuildMessage(
                "Error: The link %1!s! leads outside the game folder %2!s!. Varlock Tessel "
                "does not follow it; nothing was changed.",
                {*link, root.Path()});
    return std::nullopt;
}

// Both texts promise that nothing was changed, so the message fits only before the first change.
std::string RefuseSpecialFile(const std::string& mod, bool install, const std::string& path) {
    return BuildMessage(install ? "Error: The mod %1!s! cannot be installed: %2!s! is not a file "
                                  "or a folder (a named pipe, a socket or a device). Varlock "
                                  "Tessel reads, moves and replaces only files and folders; "
                                  "nothing was changed. Move it away and try again."
                                : "Error: %1!s! cannot be uninstalled: %2!s! is not a file or a "
                                  "folder (a named pipe, a socket or a device). Varlock Tessel "
                                  "reads, moves and restores only files and folders; nothing was "
                                  "changed. Move it away and try again.",
                        {mod, path});
}

void RemoveStrayTempFilesOf(plat::ConfinedFolder& root,
                            const std::vector<CJournalRecord>& records) {
    // Temporary files of a change cut short lie beside its target; the registry's in the game
    // folder itself.
    std::set<std::string> folders{root.Path()};
    // The target is `a` in a Create record and `b` in a Move record: a Move to /g/data/x.dds adds
    // /g/data. Other kinds add no folder, and the set keeps each folder from being searched twice.
    for (const auto& r : records)
        if (r.kind == CJournalRecord::Kind::Create || r.kind == CJournalRecord::Kind::Move)
            folders.insert(FolderOfPath(r.kind == CJournalRecord::Kind::Create ? r.a : r.b));
    // The pattern only narrows the listing; IsTempName decides. Folders and links stay even when
    // their names fit.
    for (const auto& folder : folders)
        for (const auto& entry : root.Find(folder, std::string(plat::kTempPrefix) + "*"))
            if (!entry.isFolder && !entry.isLink && plat::IsTempName(entry.name))
                (void)root.Delete(Joined(folder, entry.name)); // one that stays is the next start's
}

// Works from the inside out: loose files first, then the numbered copies and their sub-folders,
// then the mod folder, because a folder can go only once it is empty. A file that cannot be
// deleted does not stop the rest.
CLeftover CleanModFolder(plat::ConfinedFolder& root, const std::string& modFolder,
                         unsigned threads) {
    CLeftover left;
    // A file already gone (ENOENT) counts as removed. Only the first failure is kept, and its
    // error is read before another call on `root` can replace it.
    const auto remove = [&](const std::string& path) {
        if (!root.Delete(path) && root.LastError() != ENOENT && left.path.empty())
            left = {path, root.LastError()};
    };
    // Earlier versions wrote the description and banner under the package's own spelling.
    for (const auto& entry : root.Find(modFolder, "*"))
        if (!entry.isFolder && (plat::EqualNoCase(entry.name, CMod::kDescriptionEntry) ||
                                plat::EqualNoCase(entry.name, CMod::kBannerEntry) ||
                                entry.name == CLedger::kFileName || plat::IsTempName(entry.name)))
            remove(Joined(modFolder, entry.name));
    // The private copies of the mod's files, numbered; "vtundo" is an earlier version's.
    for (const char* sub : {"kept", "trash", "vtundo"}) {
        const std::string folder = Joined(modFolder, sub);
        // Only names of digits are collected, so a foreign file in the sub-folder stays and keeps
        // that folder and the mod folder in place.
        std::vector<std::string> numbered;
        for (auto& entry : root.Find(folder, "*"))
            if (!entry.isFolder && IsNumber(entry.name))
                numbered.push_back(std::move(entry.name));
        // Those that stayed are tried once more one by one, which tells which stays and why.
        if (root.DeleteEach(folder, numbered, threads) != 0)
            for (const auto& name : numbered)
                remove(Joined(folder, name));
        (void)root.RemoveFolder(folder); // only when emptied
    }
    (void)root.RemoveFolder(modFolder); // only when emptied
    // An empty path means that no deletion of a file failed, not that the folder is gone: a
    // journal or a foreign file can still hold it, and a failed RemoveFolder is not reported.
    return left;
}
