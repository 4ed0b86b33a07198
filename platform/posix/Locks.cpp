// The game-folder lock, POSIX implementation: flock on the folder itself, LOCK_SH to read and
// LOCK_EX to change. Each object opens the folder anew, so its lock is its own.
#include "platform/Locks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

bool FolderLock::TryTake(const std::string& folder) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int operation = (m_mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (m_fd >= 0 && ::flock(m_fd, operation) != 0) {
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
    return m_fd >= 0;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

} // namespace plat
