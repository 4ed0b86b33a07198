// The game-folder lock, Windows implementation. A byte-range lock (LockFileEx) needs a file, and
// Windows refuses such locks on folders; a file of our own would have to be created, which a
// folder the user cannot write does not allow. The lock is made of named kernel objects whose
// names hold the folder's identity (volume serial number and file index), which the system
// removes with their handles when the process ends in any way:
// - the writer holds the first and only instance of the pipe "varlock-tessel-<id>" (a second
//   instance cannot be made while the first lives);
// - each reader holds an instance of the pipe "varlock-tessel-read-<id>";
// - the mutex "varlock-tessel-gate-<id>", held only while a lock is taken, makes the look at
//   the other pipe and the making of one's own one step. A holder that died in that moment
//   leaves it abandoned, which the next one takes as free.
#include "platform/Locks.h"
#include "platform/win32/Win32.h"

#include <cstdio>

namespace plat {

namespace {

constexpr DWORD kGateWaitMs = 2000;

// The folder's identity as a name part, or empty when it cannot be opened as a folder.
std::wstring FolderIdentity(const std::string& folder) {
    win::UniqueHandle dir(::CreateFileW(win::Wide(folder).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!dir || !::GetFileInformationByHandle(dir.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    wchar_t id[64];
    std::swprintf(id, sizeof id / sizeof id[0], L"%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return id;
}

std::wstring PipeName(const wchar_t* kind, const std::wstring& id) {
    return std::wstring(L"\\\\.\\pipe\\varlock-tessel-") + kind + id;
}

// True when some instance of the pipe exists (a client open finds one, connected or not).
bool PipeExists(const std::wstring& name) {
    HANDLE client =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) {
        ::CloseHandle(client);
        return true;
    }
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

HANDLE MakePipe(const std::wstring& name, bool onlyInstance) {
    return ::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | (onlyInstance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, onlyInstance ? 1 : PIPE_UNLIMITED_INSTANCES, 0,
        0, 0, nullptr);
}

} // namespace

bool FolderLock::TryTake(const std::string& folder) {
    m_heldElsewhere = false;
    const std::wstring id = FolderIdentity(folder);
    if (id.empty())
        return false;
    win::UniqueHandle gate(::CreateMutexW(nullptr, FALSE, (L"varlock-tessel-gate-" + id).c_str()));
    const DWORD waited = gate ? ::WaitForSingleObject(gate.get(), kGateWaitMs) : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        m_heldElsewhere = waited == WAIT_TIMEOUT;
        return false;
    }
    const std::wstring writer = PipeName(L"", id);
    const std::wstring readers = PipeName(L"read-", id);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    if (m_mode == LockMode::Shared) {
        if (!PipeExists(writer))
            pipe = MakePipe(readers, false);
        else
            m_heldElsewhere = true;
    } else if (!PipeExists(readers)) {
        pipe = MakePipe(writer, true);
        const DWORD error = pipe == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        m_heldElsewhere = error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY;
    } else {
        m_heldElsewhere = true;
    }
    ::ReleaseMutex(gate.get());
    if (pipe != INVALID_HANDLE_VALUE)
        m_fd = pipe;
    return Held();
}

FolderLock::~FolderLock() {
    if (m_fd != kNoHandle)
        ::CloseHandle(m_fd); // the pipe instance goes with its handle, and the lock with it
}

} // namespace plat
