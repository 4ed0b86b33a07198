// A file's stamp from what stat gives, shared by the writer and the confined handle, and what
// decides whether a file system's stamps can be trusted.
#pragma once

#include "platform/Files.h"

#include <sys/stat.h>

namespace plat::posix {

inline FileStamp StampOf(const struct stat& st) {
    constexpr std::int64_t kBillion = 1000000000;
    return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * kBillion + st.st_ctim.tv_nsec};
}

// Whether a file system of this type (statfs's f_type) sets the change time itself, with no
// way for a user to set it: ext2/3/4, xfs, btrfs, f2fs and tmpfs. exFAT and FAT take it from the
// modification time, which anyone may set; FUSE file systems give what their driver says; others
// are not known well enough to skip reading a file.
bool StampsTrustedOn(std::uint64_t fileSystemType);
// The same for the file system that holds the open file or folder `fd`, found out once for
// `gaps`.
bool StampsTrusted(int fd, FolderGaps& gaps);

} // namespace plat::posix
