// The game-folder lock's wait, the same on every system: neither flock nor the Windows objects
// wait with a timeout, so a refused attempt is tried again until the wait is over.
#include "platform/Locks.h"

#include <thread>

namespace plat {

FolderLock::FolderLock(const std::string& folder, LockMode mode, std::chrono::milliseconds wait)
    : m_mode(mode) {
    constexpr auto kRetry = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!TryTake(folder) && m_heldElsewhere && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kRetry);
}

} // namespace plat
