// The game folder's lock: many readers, or one program changing it.
#pragma once

#include "platform/Files.h"

#include <chrono>
#include <string>

namespace plat {

enum class LockMode {
    Shared,    // reading: any number of programs at once
    Exclusive, // changing: one program, and no reader
};

// An advisory lock on a folder itself, held while the object lives. It creates no file (so no
// mod can move or delete it), can be taken in a folder the user cannot write, and goes with the
// process, so a killed process does not block the next start. Two objects in one process
// exclude each other as two processes would. On Windows an object is released on the thread
// that took it.
class FolderLock {
public:
    // Waits up to `wait` for the lock while another program holds it the other way.
    FolderLock(const std::string& folder, LockMode mode,
               std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    [[nodiscard]] bool Held() const { return m_fd != kNoHandle; }
    [[nodiscard]] LockMode Mode() const { return m_mode; }
    // True when another holder kept it (rather than the folder being unusable).
    [[nodiscard]] bool HeldElsewhere() const { return m_heldElsewhere; }

private:
    // One attempt; false with m_heldElsewhere set when another holder is in the way.
    bool TryTake(const std::string& folder);

    NativeHandle m_fd = kNoHandle;
    LockMode m_mode;
    bool m_heldElsewhere = false;
};

} // namespace plat
