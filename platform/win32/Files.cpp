// File operations by path, Windows implementation: wide-character calls, UTF-8 paths inside.
#include "platform/Files.h"
#include "platform/Names.h"
#include "platform/Outcomes.h"
#include "platform/win32/Win32.h"

#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace plat {

using win::UniqueHandle;
using win::Wide;

namespace {

// Lets others read, write, rename or delete the file while a handle opened here is held.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The separator is kept for a root: C:\a.txt has cut = 2 and gives C:\, because C: alone means the
// current folder of that drive. D:\x\y gives D:\x, and a bare name gives ".".
std::string ParentOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return ".";
    if (cut == 0 || (cut == 2 && path[1] == ':'))
        return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Opens a file or folder by path; a link at the end is followed unless `noFollow`.
UniqueHandle OpenPath(const std::string& path, DWORD access, bool noFollow = false) {
    // CreateFileW opens a folder only with this flag; files open with it as well.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (noFollow)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return UniqueHandle(::CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                      flags, nullptr));
}

// A null plan injects nothing. When this returns true, FileWriter takes the error from errno, so
// nothing that could change errno may come between.
bool Injected(FaultPlan* faults, FaultPlan::Call call) {
    return faults && faults->Fail(call);
}

void FlushFolderOf(const std::string& path) {
    // Folders are flushed through a handle with write access; where that is refused (a folder
    // the user cannot write) there is nothing of ours to flush.
    if (auto h = OpenPath(ParentOf(path), GENERIC_READ | GENERIC_WRITE))
        ::FlushFileBuffers(h.get());
}

} // namespace

bool Exists(const std::string& path) {
    // The attributes of a link itself: a dangling link exists.
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Links are followed here, while Exists looks at the link itself. A dangling link therefore exists
// but is neither a folder nor a file.
bool IsFolder(const std::string& path) {
    const auto h = OpenPath(path, FILE_READ_ATTRIBUTES);
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    return a && a->IsFolder();
}

bool IsFile(const std::string& path) {
    const auto h = OpenPath(path, FILE_READ_ATTRIBUTES);
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    return a && !a->IsFolder();
}

bool HoldsNonRegular(const std::string& path) {
    return IsFolder(path);
}

FsResult CreateFolder(const std::string& path) {
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr))
        return FsResult::Ok;
    const int error = win::LastErrno();
    // Only a missing parent and a name already taken are told apart; other errors become Failed.
    return error == ENOENT || error == EEXIST ? ResultOf(error) : FsResult::Failed;
}

// Opens the target's folder and owns that handle; the temporary file is created relative to it. If
// the folder can't be opened, m_error is set and no file is made, so Commit returns Failed.
FileWriter::FileWriter(const std::string& target) : m_name(BaseName(target)) {
    UniqueHandle folder =
        OpenPath(ParentOf(target), FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE);
    if (!folder) {
        m_error = win::LastErrno();
        return;
    }
    m_folderFd = folder.release();
    m_ownsFolder = true;
    CreateTemp();
}

// The folder handle is borrowed: m_keepFolder holds a share in whatever keeps it open for as long
// as the writer lives. With begin false no temporary file is made yet. Without gaps from the
// caller, the writer uses its own.
FileWriter::FileWriter(NativeHandle folder, std::string name, FaultPlan* faults,
                       std::shared_ptr<const void> keepFolder, bool begin, bool, FolderGaps* gaps)
    : m_folderFd(folder), m_keepFolder(std::move(keepFolder)), m_faults(faults),
      m_name(std::move(name)), m_gaps(gaps ? gaps : &m_ownGaps) {
    if (begin)
        CreateTemp();
}

// The temporary file is made in the target's own folder, so the rename in Commit stays within one
// volume. The name combines process id, clock, object address and attempt number, and FILE_CREATE
// refuses a name already in use, so an existing file is not overwritten. DELETE access is what
// later allows the rename and the removal through this handle.
void FileWriter::CreateTemp() {
    // A file the system refuses to make: no space, no inodes left, no permission.
    if (Injected(m_faults, FaultPlan::Call::Create)) {
        m_error = errno;
        return;
    }
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 100 && m_fd == kNoHandle; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "%s%lu-%llx-%u", kTempPrefix,
                      static_cast<unsigned long>(::GetCurrentProcessId()),
                      stamp ^ reinterpret_cast<std::uintptr_t>(this), attempt);
        int error = 0;
        // Reading its attributes gives the placed file's stamp.
        UniqueHandle h =
            win::OpenAt(m_folderFd, Wide(name), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                        FILE_CREATE, FILE_NON_DIRECTORY_FILE, error);
        if (h) {
            m_fd = h.release();
            m_temp = name;
        } else {
            m_error = error;
            // Only a name collision is worth another attempt; other errors would come back for the
            // next name too.
            if (error != EEXIST)
                break;
        }
    }
    // Clears the EEXIST left by earlier attempts once one has succeeded.
    if (m_fd != kNoHandle)
        m_error = 0;
}

FileWriter::~FileWriter() {
    if (m_fd != kNoHandle) {
        // Not committed: the temporary file goes when its handle closes.
        int error = 0;
        // A non-empty m_temp means the file still has its temporary name. After a successful
        // rename the handle would lead to the finished file, which must stay.
        if (!m_temp.empty())
            win::DeleteOpen(m_fd, error);
        ::CloseHandle(m_fd);
    }
    if (m_ownsFolder)
        ::CloseHandle(m_folderFd);
}

bool FileWriter::WriteAll(const char* p, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 3 GiB
        // takes at least three calls. A short write just continues from where it stopped.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (Injected(m_faults, FaultPlan::Call::Write)) {
            m_error = errno;
            return false;
        }
        if (!::WriteFile(m_fd, p, chunk, &written, nullptr)) {
            m_error = win::LastErrno();
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

// The order matters: data is flushed before the rename, so after a crash the final name does not
// lead to contents that never reached the disk, and the folder is flushed after it to keep the new
// name. A failure up to the rename leaves the temporary file to the destructor. Once a commit has
// succeeded, another call returns Failed because the handle is gone.
FsResult FileWriter::Commit(bool replace, bool sync) {
    if (m_fd == kNoHandle)
        return FsResult::Failed;
    if (sync) {
        if (Injected(m_faults, FaultPlan::Call::Sync)) {
            m_error = errno;
            return FsResult::Failed;
        }
        if (!::FlushFileBuffers(m_fd)) {
            m_error = win::LastErrno();
            return FsResult::Failed;
        }
    }
    if (Injected(m_faults, FaultPlan::Call::Rename)) {
        m_error = errno;
        return FsResult::Failed;
    }
    // Renamed through its open handle, so the file moved is the one written.
    int error = 0;
    if (!win::RenameAt(m_fd, m_folderFd, Wide(m_name), replace, error)) {
        m_error = error;
        return error == EEXIST && !replace ? FsResult::Exists : FsResult::Failed;
    }
    // Cleared straight after the rename, before the steps that follow, so the destructor can no
    // longer delete the placed file.
    m_temp.clear();
    // The stamp is taken once the file has its final name, through the handle that wrote it, and
    // only where the file system's change time can be trusted.
    if (win::StampsTrusted(m_fd, *m_gaps))
        m_stamp = win::StampOf(m_fd);
    ::CloseHandle(m_fd);
    m_fd = kNoHandle;
    if (sync) {
        // The file is already in place, so a folder that can't be opened or flushed does not
        // change the result.
        int ignored = 0;
        if (auto folder = win::OpenAt(m_folderFd, L"", FILE_ADD_FILE, FILE_OPEN,
                                      FILE_DIRECTORY_FILE, ignored))
            ::FlushFileBuffers(folder.get());
    }
    return FsResult::Ok;
}

ReadAtFile::ReadAtFile(const std::string& path) {
    HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = win::LastErrno();
        return;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) {
        m_error = win::LastErrno();
        ::CloseHandle(h);
        return;
    }
    // Set only when both opening and sizing have worked; the failure path above closes the handle
    // itself, so the destructor must not see it. m_size is the size at opening and does not follow
    // later growth.
    m_fd = h;
    m_size = static_cast<std::uint64_t>(size.QuadPart);
}

ReadAtFile::~ReadAtFile() {
    if (m_fd != kNoHandle)
        ::CloseHandle(m_fd);
}

// Returns the bytes read, 0 at the end of the file, or -1 with error set. One call reads at most 1
// GiB and may return less than asked, so a caller that needs all of it must go on from the new
// offset.
std::int64_t ReadAtFile::ReadAt(std::uint64_t offset, void* data, std::size_t size,
                                int& error) const {
    // A read with an offset of its own: handles opened without FILE_FLAG_OVERLAPPED move their
    // position, but no reader here relies on it.
    OVERLAPPED at{};
    // The offset is split into two 32-bit halves: 5 GiB is 0x140000000, giving Offset 0x40000000
    // and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(m_fd, data, want, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        error = win::LastErrno();
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

// The system's own read-ahead serves the package's sequential reads.
void ReadAtFile::WillRead(std::uint64_t, std::uint64_t) const {}

// Copies through a FileWriter, so the target's name appears only with the full contents. On a read
// or write error the early return destroys the writer, which removes its temporary file.
FsResult CopyFile(const std::string& from, const std::string& to, bool failIfExists, bool sync) {
    UniqueHandle in(::CreateFileW(Wide(from).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in)
        return win::LastErrno() == ENOENT ? FsResult::NotFound : FsResult::Failed;
    const auto a = win::AttributesOf(in.get());
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    if (!a || a->IsFolder() || !::GetFileTime(in.get(), &created, &accessed, &written))
        return FsResult::Failed;
    // Spares the copying when the target is already there. The check that counts is the one in
    // Commit, which refuses to replace a file that appeared in the meantime.
    if (failIfExists && Exists(to))
        return FsResult::Exists;
    FileWriter out(to);
    bool ok = out.Valid();
    std::vector<char> buf(64 * 1024);
    while (ok) {
        DWORD n = 0;
        if (!::ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ok = out.Write(buf.data(), n);
    }
    if (!ok)
        return FsResult::Failed;
    const FsResult r = out.Commit(!failIfExists, sync);
    if (r == FsResult::Ok) {
        // The times are set after the commit, on the file under its final name. The creation time
        // is left alone, and a failure here does not undo a finished copy.
        UniqueHandle target(::CreateFileW(Wide(to).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
        if (target)
            ::SetFileTime(target.get(), nullptr, &accessed, &written);
    }
    return r;
}

namespace {

// Moving a file to another volume fails, because the flags don't allow the system to copy instead.
FsResult Move(const std::string& from, const std::string& to, bool replace, bool flush) {
    DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (flush)
        flags |= MOVEFILE_WRITE_THROUGH;
    if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags)) {
        const int error = win::LastErrno();
        // Exists would mislead a caller who asked to replace, so that case is reported as Failed.
        return error == EEXIST && replace ? FsResult::Failed : ResultOf(error);
    }
    if (flush) {
        FlushFolderOf(to);
        // A move between folders changes both, so the old one is flushed too. The comparison is
        // textual: one folder spelled two ways is flushed twice.
        if (ParentOf(from) != ParentOf(to))
            FlushFolderOf(from);
    }
    return FsResult::Ok;
}

} // namespace

FsResult MoveFileReplace(const std::string& from, const std::string& to, bool flush) {
    return Move(from, to, true, flush);
}

FsResult MoveFileNoReplace(const std::string& from, const std::string& to, bool flush) {
    return Move(from, to, false, flush);
}

// Two paths are the same when volume serial number and file index agree, so hard links to one file
// match, while a link and its target don't. Both handles stay open during the comparison, which
// keeps an index from being reused. A path that can't be opened gives false.
bool SameFile(const std::string& a, const std::string& b) {
    const auto ha = OpenPath(a, FILE_READ_ATTRIBUTES, true);
    const auto hb = OpenPath(b, FILE_READ_ATTRIBUTES, true);
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return ha && hb && ::GetFileInformationByHandle(ha.get(), &ia) &&
           ::GetFileInformationByHandle(hb.get(), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool DeleteFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A link to a folder is removed as the link it is; a real folder is not a file.
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               ::RemoveDirectoryW(Wide(path).c_str());
    }
    return ::DeleteFileW(Wide(path).c_str()) != 0;
}

bool RemoveFolder(const std::string& path) {
    return ::RemoveDirectoryW(Wide(path).c_str()) != 0;
}

std::vector<FindEntry> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<FindEntry> found;
    const auto h = OpenPath(folder.empty() ? "." : folder, FILE_LIST_DIRECTORY);
    int error = 0;
    // Entries gathered before an error are dropped, so an empty list can mean no match or a failed
    // listing.
    if (!h || !win::ListFolder(h.get(), pattern, found, error))
        found.clear();
    return found;
}

// Reads until a call returns zero bytes instead of relying on a size. An empty file gives an empty
// string; nullopt means it could not be opened or read to the end.
std::optional<std::string> ReadFile(const std::string& path) {
    UniqueHandle h(::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h)
        return std::nullopt;
    std::string data;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
            return std::nullopt;
        if (n == 0)
            break;
        data.append(buf.data(), n);
    }
    return data;
}

// OPEN_ALWAYS creates or opens in one step and leaves existing contents alone. An existing file
// must be readable, or the result is false.
bool CreateFileIfMissing(const std::string& path) {
    UniqueHandle h(::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(h);
}

// Flushing needs write access. If that is denied but the path can be read, the result is true; a
// missing path gives false.
bool SyncPath(const std::string& path) {
    auto h = OpenPath(path, GENERIC_READ | GENERIC_WRITE);
    if (!h) {
        // A file or folder the user cannot write holds nothing unflushed of ours.
        return win::LastErrno() == EACCES && static_cast<bool>(OpenPath(path, GENERIC_READ));
    }
    return ::FlushFileBuffers(h.get()) != 0;
}

bool SyncFileSystem(const std::string& path) {
    // Flushing a whole volume needs administrator rights on Windows; the folder's own entries
    // and the files written through FileWriter are flushed as they are written.
    return SyncPath(path);
}

} // namespace plat
