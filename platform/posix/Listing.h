// Reading an opened folder, shared by the listings by path and through the confined handle.
#pragma once

#include "platform/Files.h"

#include <dirent.h>

namespace plat::posix {

// The entries of an opened folder whose names match the pattern, in byte order; closes it.
std::vector<FindEntry> ReadFolder(DIR* dir, const std::string& pattern);

} // namespace plat::posix
