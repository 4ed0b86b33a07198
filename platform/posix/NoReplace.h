// Renames that never replace what is at the target, on every file system, and the copy of a file
// into a writer that a copy then renames into place.
#pragma once

#include "platform/Files.h"

namespace plat::posix {

// Renames `from` in the folder `fromDir` to `to` in `toDir` unless something is there (Exists
// then, and nothing changes). With RENAME_NOREPLACE where the file system has it (ntfs-3g, exFAT
// and other FUSE file systems do not). Otherwise, with `mayLink` and where the file system has
// hard links, the file gets its new name as a second one, which never replaces anything, and
// then loses the old one: a temporary name left by a cut between the two is the program's to
// remove. Otherwise the target is looked at first, then renamed over: the game folder's lock
// keeps every other instance of the program out meanwhile. What the file system lacks is learnt
// into `gaps`; `faults` may pretend it lacks more. Failed: errno says why.
FsResult RenameNoReplace(int fromDir, const char* from, int toDir, const char* to, FolderGaps& gaps,
                         const FaultPlan* faults, bool mayLink);

// Writes what is left to read of the open file `in` into `out`; false when a read or a write
// fails (the writer's LastError tells why a write failed).
bool CopyInto(int in, FileWriter& out);

} // namespace plat::posix
