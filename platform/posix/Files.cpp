// File operations by path, POSIX implementation.
#include "platform/Files.h"
#include "platform/Names.h"
#include "platform/Outcomes.h"
#include "platform/posix/Listing.h"
#include "platform/posix/NoReplace.h"
#include "platform/posix/Stamp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <type_traits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

// How much a writer writes before asking the disk to start writing it.
constexpr std::uint64_t kWriteBackPiece = 8u << 20;

std::string ParentOf(const std::string& path) {
    std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string BaseName(const std::string& path) {
    return fs::path(path).filename().string();
}

// Flushes the folders of a file moved from `from` to `to`. Best effort, as the rename is already
// whole: a folder that cannot be flushed here fails the flush that ends the operation.
void FlushFoldersOf(const std::string& from, const std::string& to) {
    (void)SyncPath(ParentOf(to));
    if (ParentOf(from) != ParentOf(to))
        (void)SyncPath(ParentOf(from));
}

// Opens a regular file for reading, a link followed, with its status in `st`; -1 with `error`
// set for anything else. The open never waits: a named pipe without a writer would hold it until
// one came.
int OpenRegular(const std::string& path, struct stat& st, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    error = st.st_mode == 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
}

bool Injected(FaultPlan* faults, FaultPlan::Call call) {
    return faults && faults->Fail(call);
}

// A call the file system is to lack (see FaultPlan): true with errno set to what it gives.
bool Pretended(const FaultPlan* faults, bool FaultPlan::*lacks, int error) {
    if (!faults || !(faults->*lacks))
        return false;
    errno = error;
    return true;
}

// The errors of a call that the file system does not have at all, rather than one that failed.
bool Unsupported(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

namespace posix {

FsResult RenameNoReplace(int fromDir, const char* from, int toDir, const char* to, FolderGaps& gaps,
                         const FaultPlan* faults, bool mayLink) {
    if (!gaps.noReplace.load(std::memory_order_relaxed)) {
        if (!Pretended(faults, &FaultPlan::lacksNoReplace, EINVAL) &&
            ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
            return FsResult::Ok;
        if (!Unsupported(errno))
            return ResultOf(errno);
        gaps.noReplace = true;
    }
    if (mayLink && !gaps.links.load(std::memory_order_relaxed)) {
        if (!Pretended(faults, &FaultPlan::lacksLinks, EPERM) &&
            ::linkat(fromDir, from, toDir, to, 0) == 0) {
            // The file is in place. Should its first name stay (the unlink failed, or the
            // process was cut here), it is a temporary name, which the next start removes.
            (void)::unlinkat(fromDir, from, 0);
            return FsResult::Ok;
        }
        if (errno != EPERM && !Unsupported(errno))
            return ResultOf(errno);
        gaps.links = true;
    }
    struct stat st {};
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return FsResult::Exists;
    }
    if (errno != ENOENT)
        return FsResult::Failed;
    if (::renameat(fromDir, from, toDir, to) != 0)
        return ResultOf(errno);
    return FsResult::Ok;
}

bool StampsTrustedOn(std::uint64_t fileSystemType) {
    switch (fileSystemType) {
    case EXT2_SUPER_MAGIC: // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool StampsTrusted(int fd, FolderGaps& gaps) {
    int known = gaps.stamps.load(std::memory_order_relaxed);
    if (known < 0) {
        struct statfs fs {};
        known = ::fstatfs(fd, &fs) == 0 &&
                StampsTrustedOn(static_cast<std::uint64_t>(
                    static_cast<std::make_unsigned_t<decltype(fs.f_type)>>(fs.f_type)));
        gaps.stamps = known;
    }
    return known == 1;
}

} // namespace posix

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HoldsNonRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

FsResult CreateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return FsResult::Ok;
    return errno == ENOENT || errno == EEXIST ? ResultOf(errno) : FsResult::Failed;
}

FileWriter::FileWriter(const std::string& target) : m_name(BaseName(target)) {
    m_folderFd = ::open(ParentOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_ownsFolder = m_folderFd >= 0;
    if (m_folderFd < 0)
        m_error = errno;
    else
        CreateTemp();
}

FileWriter::FileWriter(int folderFd, std::string name, FaultPlan* faults,
                       std::shared_ptr<const void> keepFolder, bool begin, bool unnamed,
                       FolderGaps* gaps)
    : m_folderFd(folderFd), m_keepFolder(std::move(keepFolder)), m_faults(faults),
      m_name(std::move(name)), m_unnamed(unnamed), m_gaps(gaps ? gaps : &m_ownGaps) {
    if (begin)
        CreateTemp();
}

namespace {

// The first of the writer's own temporary names that `make` makes; `make` gives false with
// EEXIST when a name is taken, and the next is tried. Empty when none was made (errno says why).
std::string MadeTempName(const void* writer, const std::function<bool(const char*)>& make) {
    static_assert(sizeof(unsigned long long) >= sizeof(std::uintptr_t));
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "%s%llx-%u", kTempPrefix,
                      stamp ^ reinterpret_cast<std::uintptr_t>(writer), attempt);
        if (make(name))
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

void FileWriter::CreateTemp() {
    // A file the system refuses to make: no space, no inodes left, no permission.
    if (Injected(m_faults, FaultPlan::Call::Create)) {
        m_error = errno;
        return;
    }
    // Unnamed where the file system allows it: nothing is left behind if the process dies, and
    // Commit then makes one folder entry instead of making one and renaming it.
    if (m_unnamed && !m_gaps->unnamed.load(std::memory_order_relaxed)) {
        m_fd = Pretended(m_faults, &FaultPlan::lacksUnnamed, EOPNOTSUPP)
                   ? -1
                   : ::openat(m_folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return;
        // Old kernels take O_TMPFILE for a folder opened to be written.
        if (Unsupported(errno) || errno == EISDIR)
            m_gaps->unnamed = true;
    }
    m_unnamed = false;
    // A name of our own with O_EXCL rather than mkstemp: the new file then gets the usual
    // permissions from the umask without further calls.
    m_temp = MadeTempName(this, [&](const char* name) {
        m_fd =
            ::openat(m_folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return m_fd >= 0;
    });
    if (m_fd < 0)
        m_error = errno;
}

// Gives the unnamed file its target's name, never replacing what is there; with `replace` a
// temporary name instead, which Commit then renames over the target.
FsResult FileWriter::NameUnnamed(bool replace) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    if (!replace) {
        if (Injected(m_faults, FaultPlan::Call::Rename) ||
            ::linkat(AT_FDCWD, self, m_folderFd, m_name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            m_error = errno;
            return errno == EEXIST ? FsResult::Exists : FsResult::Failed;
        }
        return FsResult::Ok;
    }
    m_temp = MadeTempName(this, [&](const char* name) {
        return ::linkat(AT_FDCWD, self, m_folderFd, name, AT_SYMLINK_FOLLOW) == 0;
    });
    if (!m_temp.empty())
        return FsResult::Ok;
    m_error = errno;
    return FsResult::Failed;
}

FileWriter::~FileWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlinkat(m_folderFd, m_temp.c_str(), 0);
    if (m_ownsFolder)
        ::close(m_folderFd);
}

bool FileWriter::WriteAll(const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = Injected(m_faults, FaultPlan::Call::Write) ? -1 : ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    // A large file's data go to the disk while the rest is still being made, rather than all
    // at the flush that ends the operation. Only a hint: that flush reports any failure.
    if (m_written - m_writeBackFrom >= kWriteBackPiece) {
        (void)::sync_file_range(m_fd, static_cast<off_t>(m_writeBackFrom),
                                static_cast<off_t>(m_written - m_writeBackFrom),
                                SYNC_FILE_RANGE_WRITE);
        m_writeBackFrom = m_written;
    }
    return true;
}

FsResult FileWriter::RenameTemp(bool replace) {
    if (Injected(m_faults, FaultPlan::Call::Rename)) {
        m_error = errno;
        return FsResult::Failed;
    }
    if (replace) {
        if (::renameat(m_folderFd, m_temp.c_str(), m_folderFd, m_name.c_str()) != 0) {
            m_error = errno;
            return FsResult::Failed;
        }
    } else if (const FsResult r = posix::RenameNoReplace(m_folderFd, m_temp.c_str(), m_folderFd,
                                                         m_name.c_str(), *m_gaps, m_faults,
                                                         /*mayLink=*/true);
               r != FsResult::Ok) {
        m_error = errno;
        return r == FsResult::Exists ? r : FsResult::Failed;
    }
    m_temp.clear();
    return FsResult::Ok;
}

FsResult FileWriter::Commit(bool replace, bool sync) {
    if (m_fd < 0)
        return FsResult::Failed;
    if (sync && (Injected(m_faults, FaultPlan::Call::Sync) || ::fsync(m_fd) != 0)) {
        m_error = errno;
        return FsResult::Failed;
    }
    if (sync && m_faults)
        m_faults->Flushed("data:" + m_name);
    // An unnamed file that must not replace anything is in place once it has its name.
    const bool placed = m_unnamed && !replace;
    if (m_unnamed) {
        const FsResult named = NameUnnamed(replace);
        if (named != FsResult::Ok)
            return named;
    }
    // The stamp is taken once the file has its final name, since naming it changes it; and
    // only where the file system's change time can be trusted.
    const bool stamps = posix::StampsTrusted(m_fd, *m_gaps);
    struct stat st {};
    if (placed && stamps && ::fstat(m_fd, &st) == 0)
        m_stamp = posix::StampOf(st);
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        m_error = errno;
        return FsResult::Failed;
    }
    if (!placed) {
        const FsResult moved = RenameTemp(replace);
        if (moved != FsResult::Ok)
            return moved;
        if (stamps && ::fstatat(m_folderFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            m_stamp = posix::StampOf(st);
    }
    if (sync) {
        const int fd = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            if (::fsync(fd) == 0 && m_faults)
                m_faults->Flushed("entry:" + m_name);
            ::close(fd);
        }
    }
    return FsResult::Ok;
}

ReadAtFile::ReadAtFile(const std::string& path) {
    struct stat st {};
    m_fd = OpenRegular(path, st, m_error);
    if (m_fd >= 0)
        m_size = static_cast<std::uint64_t>(st.st_size);
}

ReadAtFile::~ReadAtFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::int64_t ReadAtFile::ReadAt(std::uint64_t offset, void* data, std::size_t size,
                                int& error) const {
    for (;;) {
        const ssize_t n = ::pread(m_fd, data, size, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

void ReadAtFile::WillRead(std::uint64_t offset, std::uint64_t size) const {
    // Only a hint: a read that then fails reports it.
    (void)::posix_fadvise(m_fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                          POSIX_FADV_WILLNEED);
}

FsResult CopyFile(const std::string& from, const std::string& to, bool failIfExists, bool sync) {
    int error = 0;
    struct stat st {};
    const int in = OpenRegular(from, st, error);
    if (in < 0)
        return error == ENOENT ? FsResult::NotFound : FsResult::Failed;
    if (failIfExists && Exists(to)) {
        ::close(in);
        return FsResult::Exists;
    }
    FileWriter out(to);
    const bool ok = out.Valid() && posix::CopyInto(in, out);
    ::close(in);
    if (!ok)
        return FsResult::Failed;
    const FsResult r = out.Commit(!failIfExists, sync);
    if (r == FsResult::Ok) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    }
    return r;
}

FsResult MoveFileReplace(const std::string& from, const std::string& to, bool flush) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? FsResult::Failed : ResultOf(errno);
    if (flush)
        FlushFoldersOf(from, to);
    return FsResult::Ok;
}

FsResult MoveFileNoReplace(const std::string& from, const std::string& to, bool flush) {
    FolderGaps gaps;
    if (const FsResult r = posix::RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                  gaps, nullptr, /*mayLink=*/false);
        r != FsResult::Ok)
        return r;
    if (flush)
        FlushFoldersOf(from, to);
    return FsResult::Ok;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool DeleteFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

std::vector<FindEntry> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<FindEntry> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return found;
    return posix::ReadFolder(dir, pattern);
}

namespace posix {

bool CopyInto(int in, FileWriter& out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!out.Write(buf, static_cast<std::size_t>(n)))
            return false;
    }
}

std::vector<FindEntry> ReadFolder(DIR* dir, const std::string& pattern) {
    std::vector<FindEntry> found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchWildcard(pattern, name))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        found.push_back({name, type == DT_DIR, type == DT_LNK});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return found;
}

} // namespace posix

std::optional<std::string> ReadFile(const std::string& path) {
    int error = 0;
    struct stat st {};
    const int fd = OpenRegular(path, st, error);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return data;
}

bool CreateFileIfMissing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

namespace {

// Opens the path for reading, without waiting, and gives whether `flush` on it succeeded.
bool FlushedBy(const std::string& path, int (*flush)(int)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = flush(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool SyncPath(const std::string& path) {
    return FlushedBy(path, ::fsync);
}

bool SyncFileSystem(const std::string& path) {
    return FlushedBy(path, ::syncfs);
}

} // namespace plat
