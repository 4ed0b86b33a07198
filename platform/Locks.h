// One program at a time per game folder.
#pragma once

#include "platform/Files.h"

#include <string>

namespace plat {

// An exclusive advisory lock on a folder itself, held while the object lives. It creates no
// file (so no mod can move or delete it), can be taken in a folder the user cannot write, and
// goes with the process, so a killed process does not block the next start.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    [[nodiscard]] bool Held() const { return m_fd != kNoHandle; }
    // True when another process holds the lock (rather than the folder being unusable).
    [[nodiscard]] bool HeldElsewhere() const { return m_heldElsewhere; }

private:
    NativeHandle m_fd = kNoHandle;
    bool m_heldElsewhere = false;
};

} // namespace plat
