// The game-folder lock, Windows implementation. A byte-range lock (LockFileEx) needs a file, and
// Windows refuses such locks on folders; a file of our own would have to be created, which a
// folder the user cannot write does not allow. The lock is instead the first and only instance
// of a named pipe whose name is the folder's identity (volume serial number and file index): a
// second instance cannot be made, by this process or another, while the first lives, and the
// system removes it with the handle when the process ends in any way.
#include "platform/Locks.h"
#include "platform/win32/Win32.h"

#include <cstdio>

namespace plat {

FolderLock::FolderLock(const std::string& folder) {
    win::UniqueHandle dir(::CreateFileW(win::Wide(folder).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!dir || !::GetFileInformationByHandle(dir.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    wchar_t name[128];
    std::swprintf(name, sizeof name / sizeof name[0],
                  L"\\\\.\\pipe\\varlock-tessel-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    HANDLE pipe =
        ::CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        m_heldElsewhere = error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY;
        return;
    }
    m_fd = pipe;
}

FolderLock::~FolderLock() {
    if (m_fd != kNoHandle)
        ::CloseHandle(m_fd); // closing the only instance releases the lock
}

} // namespace plat
