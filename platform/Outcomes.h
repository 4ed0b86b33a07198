// What a failed system call means to the callers of the file operations: the one table the file
// operations and the confined handle of every system read it from.
#pragma once

#include "platform/Files.h"

namespace plat {

// The outcome of a call that failed with `error` (an errno value): a name taken, a path not
// there, a move between file systems, or anything else.
[[nodiscard]] FsResult ResultOf(int error);

} // namespace plat
