// A file's stamp from what stat gives, shared by the writer and the confined handle.
#pragma once

#include "platform/Files.h"

#include <sys/stat.h>

namespace plat::posix {

inline FileStamp StampOf(const struct stat& st) {
    constexpr std::int64_t kBillion = 1000000000;
    return {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * kBillion + st.st_ctim.tv_nsec};
}

} // namespace plat::posix
