// Helpers shared by the plans, apply, commit and recovery.
#pragma once

#include "common/ProgramFiles.h"
#include "platform/ConfinedFolder.h"
#include "platform/Names.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct CJournalRecord;

// The list sections of mod.ini.
inline constexpr const char* kFilesHeader = "[Files]";
inline constexpr const char* kHideFilesHeader = "[HideFiles]";
inline constexpr const char* kExclusiveHeader = "[ExclusiveFiles]";

// The folder in a mod folder where an update keeps the old version's own files (description,
// banner, ledger, kept copies, and the files it took off the game folder) until it commits.
inline constexpr const char* kPreviousFolderName = "previous";

// A name of digits only: the private copies of a mod's files are numbered.
bool IsNumber(const std::string& name);

// Closes the folders that the game-folder handle kept open for an operation when the operation
// ends, so that between operations the user can rename or delete them (Windows refuses that
// while a handle to a folder is open).
class OpenFoldersClosed {
public:
    explicit OpenFoldersClosed(plat::ConfinedFolder& root) : m_root(root) {}
    ~OpenFoldersClosed() { m_root.ForgetOpenFolders(); }
    OpenFoldersClosed(const OpenFoldersClosed&) = delete;
    OpenFoldersClosed& operator=(const OpenFoldersClosed&) = delete;

private:
    plat::ConfinedFolder& m_root;
};

// Threads for reading, looking into or deleting many files at once: they wait mostly on the
// disk, which serves several requests at a time whatever the number of cores.
inline constexpr unsigned kDiskThreads = 8;

// The backup sub-folder of a folder (an existing one in another letter case is used).
std::string BackupFolderOf(const plat::ConfinedFolder& root, const std::string& folder);
// The name in a folder that equals `name` without regard to case (see plat::NameCache).
std::string NameInFolder(const plat::ConfinedFolder& root, const std::string& folder,
                         const std::string& name);
// The ".BAK" copy of a game file.
std::string BakPathOf(const std::string& path);
// Lists folders through the confined handle, for a name cache.
plat::NameCache::Lister FolderLister(const plat::ConfinedFolder& root);
// The components of a path below the game folder.
using plat::SplitPath;
// The content hash of what lies at a path: a file's bytes, or a link's target; empty when
// nothing can be read there.
std::string HashOf(const plat::ConfinedFolder& root, const std::string& path);
// The content hashes of the regular files at the paths, read side by side: empty for a path
// whose file could not be read so (a link, say, which HashOf then hashes on its own).
std::vector<std::string> HashEach(const plat::ConfinedFolder& root,
                                  const std::vector<std::string>& paths);
// The system's reason for an error number, for messages.
std::string ReasonText(int error);

// The first link that leads out of the game folder on the way to any of the paths, as the
// message that refuses the operation before any change; nullopt when there is none.
std::optional<std::string> RefuseEscapingLinks(const plat::ConfinedFolder& root,
                                               const std::vector<std::string>& paths);

// The message that refuses an install or uninstall of the mod `mod` before any change because
// something other than a regular file, a folder or a link lies at `path` (a named pipe, a socket,
// a device): such a thing is never read, hidden, replaced or restored.
std::string RefuseSpecialFile(const std::string& mod, bool install, const std::string& path);

// The mount points of the folders a plan moves files between, each found once. A file cannot be
// moved from one mount to another, and a mod's copies of the files it covers or removes (its
// kept and trash copies) are moved into its mod folder: a plan whose moves would cross mounts is
// refused before any change rather than left unable to finish or be undone.
class CMountPoints {
public:
    explicit CMountPoints(const plat::ConfinedFolder& root) : m_root(root) {}
    // The message that refuses the operation because of the move of `from` to `to` (the mod's
    // name and whether it installs make it), or nullopt when both lie on one mount.
    std::optional<std::string> RefuseMove(const std::string& mod, bool install,
                                          const std::string& from, const std::string& to);

private:
    const std::string& Of(const std::string& folder);

    const plat::ConfinedFolder& m_root;
    std::map<std::string, std::string> m_known;
};

// The first of the program's own files that could not be deleted, and why (an errno value);
// an empty path when none was left.
struct CLeftover {
    std::string path;
    int error = 0;
};

// Removes what the program put into a mod folder (description, banner, ledger, the private
// copies of its files), never anything else, and then the folder when it is empty. A journal
// there stays: it goes last, once nothing is left to do. The private copies are deleted by
// `threads` threads. Gives the first file that stayed.
CLeftover CleanModFolder(plat::ConfinedFolder& root, const std::string& modFolder,
                         unsigned threads = 1);

// Deletes the temporary files that writes cut short left in the folders a journal's changes and
// the registry's write reach: regular files whose names start with the program's temporary prefix
// in its exact spelling, nothing else.
void RemoveStrayTempFilesOf(plat::ConfinedFolder& root, const std::vector<CJournalRecord>& records);
