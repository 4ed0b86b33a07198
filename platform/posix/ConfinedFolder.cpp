// The confined game-folder handle, POSIX implementation: openat2 with RESOLVE_BENEATH for the
// folders on the way, and the *at calls on the final component, which they never follow.
#include "platform/ConfinedFolder.h"

#include "platform/Names.h"
#include "platform/OnThreads.h"
#include "platform/Outcomes.h"
#include "platform/posix/Listing.h"
#include "platform/posix/NoReplace.h"
#include "platform/posix/Stamp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

// Runs file operations on paths that must stay beneath one folder, held open as m_fd. The folder
// that holds a path's last part is opened by a walk the kernel keeps beneath m_fd, and the *at
// calls then work on that last part through the folder's descriptor. Operations on single paths
// can share the folders kept open in m_folders and the last errno in m_error, while the batch ones
// hand out indexes from an atomic counter to worker threads. Open must succeed before the other
// operations can work. An AppendFile carries on with a descriptor of its own.
int OpenAt2(int dirfd, const std::string& path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The kernel answers EAGAIN when a rename or mount elsewhere ran during the walk and it cannot
    // vouch that a ".." stayed beneath the folder. That says nothing about the path itself, so the
    // walk is simply tried again.
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return static_cast<int>(fd);
    }
}

// Opens for reading that never wait: a named pipe without a writer would hold the open (and a
// device may) until someone comes. Reads of a regular file are not changed by it.
constexpr int kReadOpen = O_RDONLY | O_NONBLOCK;

// Whether the open `fd` is a regular file; when not, `error` tells what it is instead.
bool IsRegular(int fd, int& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

// What identifies the mount that holds the open file or folder `fd`: its mount id where the
// system gives one, else its device (a bind mount then looks like the file system it shows).
std::uint64_t MountIdOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0)
        return 0;
    if (sx.stx_mask & STATX_MNT_ID)
        return sx.stx_mnt_id;
    // Major and minor number share one value, the major in the upper half: device 8:1 becomes
    // 0x800000001. A failed statx gives 0 above, so two failures compare as the same mount.
    return (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

} // namespace

// Owns one descriptor and closes it with its last holder. m_folders and the callers of ParentOf
// share it, so dropping it from the map does not close it under a call in progress. The gaps
// belong to this one folder because a folder further down may lie on another file system.
struct ConfinedFolder::OpenFolder {
    explicit OpenFolder(int folder) : fd(folder) {}
    ~OpenFolder() { ::close(fd); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd;
    FolderGaps gaps;
};

ConfinedFolder::~ConfinedFolder() {
    m_folders.clear();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ConfinedFolder::Open(const std::string& folder) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_error = m_fd < 0 ? errno : 0;
    m_gaps.unnamed = m_gaps.noReplace = m_gaps.links = false;
    m_gaps.stamps = -1;
    // New files are made unnamed and then linked into place through /proc/self/fd.
    m_unnamedFiles = ::access("/proc/self/fd", X_OK) == 0;
    m_path = folder;
    // Trailing separators go, so that Relative can add exactly one when it builds its prefix. The
    // size check keeps "/" itself from becoming empty.
    while (m_path.size() > 1 && m_path.back() == kSep)
        m_path.pop_back();
    return m_fd >= 0;
}

// Gives the path below the folder, an empty string for the folder itself, and nullopt for what
// lies outside or is not plain. With m_path "/g/x", "/g/x/a/" gives "a", while "/g/xy/a" is
// refused because the compared prefix is "/g/x/" with its separator. This works on the text alone
// and resolves no link; the confined open has to follow for that.
std::optional<std::string> ConfinedFolder::Relative(const std::string& path) const {
    std::string rel;
    if (!path.empty() && path.front() == kSep) {
        const std::string prefix = m_path == std::string(1, kSep) ? m_path : m_path + kSep;
        if (path == m_path)
            return std::string();
        if (path.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        rel = path.substr(prefix.size());
    } else {
        rel = path;
    }
    while (!rel.empty() && rel.back() == kSep)
        rel.pop_back();
    if (rel.empty())
        return rel;
    if (!IsPlainRelativePath(rel))
        return std::nullopt;
    return rel;
}

int ConfinedFolder::OpenBeneath(const std::string& relative, int flags) const {
    const int fd = Fail(FaultPlan::Call::Open)
                       ? -1
                       : OpenAt2(m_fd, relative.empty() ? std::string(".") : relative, flags);
    if (fd < 0) {
        m_error = errno;
        NoteReadError(m_error);
    }
    return fd;
}

// Splits off the last part and gives the open folder that holds it: "a/b/c.txt" sets leaf to
// "c.txt" and opens or reuses "a/b". A path of one part uses m_fd, with no holder, since the
// handle itself keeps that open. An empty result means the parent could not be opened, and m_error
// tells why.
ConfinedFolder::HeldFolder ConfinedFolder::ParentOf(const std::string& relative,
                                                    std::string& leaf) const {
    const std::size_t cut = relative.rfind(kSep);
    leaf = cut == std::string::npos ? relative : relative.substr(cut + 1);
    if (cut == std::string::npos)
        return {m_fd, nullptr, &m_gaps};
    const std::string parent = relative.substr(0, cut);
    if (const auto it = m_folders.find(parent); it != m_folders.end())
        return {it->second->fd, it->second, &it->second->gaps};
    const int fd = OpenBeneath(parent, O_PATH | O_DIRECTORY);
    if (fd < 0)
        return {};
    // Those dropped stay open while a call or a writer still works in them.
    if (m_folders.size() >= m_openFolderLimit)
        m_folders.clear();
    auto folder = std::make_shared<OpenFolder>(fd);
    m_folders.emplace(parent, folder);
    // Taken before the return, because the move there empties `folder`. The pointer stays good as
    // long as the returned holder or the map keeps the folder alive.
    FolderGaps* gaps = &folder->gaps;
    return {fd, std::move(folder), gaps};
}

// Tells whether a walk can go on at this prefix, ends there, or leaves the folder. Only a link
// needs the confined open; anything else that exists is On. A link to "../../x" that climbs out of
// the folder is refused with EXDEV and gives Out, while one to a missing name inside gives ENOENT
// and Ends.
ConfinedFolder::Way ConfinedFolder::WayAt(const std::string& prefix) const {
    struct stat st {};
    if (::fstatat(m_fd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Way::Ends;
    if (!S_ISLNK(st.st_mode))
        return Way::On;
    const int fd = OpenAt2(m_fd, prefix, O_PATH);
    if (fd >= 0) {
        ::close(fd);
        return Way::On;
    }
    // A dangling link that stays inside leads nowhere outside; every other refusal of the
    // confined walk is a way out.
    return errno == ENOENT ? Way::Ends : Way::Out;
}

namespace {

// What lies at `leaf` in the folder `dir`, its final component not followed; `error` is set when
// it cannot be looked at.
ConfinedFolder::Kind KindIn(int dir, const char* leaf, int& error) {
    struct stat st {};
    if (::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return ConfinedFolder::Kind::Missing;
    }
    if (S_ISREG(st.st_mode))
        return ConfinedFolder::Kind::File;
    if (S_ISDIR(st.st_mode))
        return ConfinedFolder::Kind::Folder;
    return S_ISLNK(st.st_mode) ? ConfinedFolder::Kind::Link : ConfinedFolder::Kind::Other;
}

} // namespace

ConfinedFolder::Kind ConfinedFolder::KindOf(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return Kind::Missing;
    int error = 0;
    // An empty leaf stands for the folder itself, which "." names relative to its own descriptor.
    // Missing is also the answer when the look failed, so the error is noted apart from it.
    const Kind kind =
        KindIn(entry.dir.handle, entry.leaf.empty() ? "." : entry.leaf.c_str(), error);
    if (error)
        NoteReadError(error);
    return kind;
}

namespace {

// The path of an open file as the kernel names it: every link resolved, names as stored.
std::optional<std::string> PathOfOpen(int fd) {
    std::string path(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    // readlink cuts a long path without saying so and adds no terminator. A result that fills the
    // buffer may have been cut, so it counts as a failure rather than as a path.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    return path;
}

} // namespace

// Gives the real place of a folder relative to the top, with links resolved: where "Mods" is a
// link to "data/mods", the result is "data/mods". An empty string means that the prefix leads back
// to the top folder. `absent` is written only when the open fails, so the caller must give it a
// starting value.
std::optional<std::string> ConfinedFolder::OwnFolderPath(const std::string& prefix,
                                                         bool& absent) const {
    const int fd = OpenAt2(m_fd, prefix, O_PATH | O_DIRECTORY);
    if (fd < 0) {
        // A way out ends the search; anything else (a file on the way, a missing part) is not a
        // folder that exists.
        absent = errno != EXDEV && errno != ELOOP;
        if (!absent)
            m_error = errno;
        return std::nullopt;
    }
    const auto real = PathOfOpen(fd);
    ::close(fd);
    // The top is named by the kernel too, not taken from m_path, since m_path may itself run
    // through links and would then not be a prefix of the resolved path.
    const auto top = PathOfOpen(m_fd);
    if (!real || !top)
        return std::nullopt;
    if (*real == *top)
        return std::string();
    const std::string below = *top == "/" ? *top : *top + kSep;
    if (real->compare(0, below.size(), below) != 0)
        return std::nullopt;
    return real->substr(below.size());
}

std::optional<FileId> ConfinedFolder::IdentityOf(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return std::nullopt;
    struct stat st {};
    if (::fstatat(entry.dir.handle, entry.leaf.empty() ? "." : entry.leaf.c_str(), &st,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Calls `look` once for each index, in no fixed order and from several threads, with the folder's
// descriptor and the last part of the path. A descriptor of -1 means the folder could not be
// reached, and `error` then says why. Each worker keeps its own open folders, so m_folders is
// neither read nor changed here. The descriptor and leaf are good only during the call.
void ConfinedFolder::LookEach(std::size_t count, const PathAt& pathAt, unsigned threads,
                              const LookAt& look) const {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        struct Reached {
            std::unique_ptr<OpenFolder> folder; // nullptr when it could not be opened
            int error = 0;
        };
        std::unordered_map<std::string, Reached> folders;
        for (std::size_t i; (i = next++) < count;) {
            const auto rel = Relative(pathAt(i));
            int error = rel ? 0 : EXDEV;
            if (!rel || rel->empty()) {
                look(i, rel ? m_fd : -1, ".", error);
                continue;
            }
            const std::size_t cut = rel->rfind(kSep);
            int dir = m_fd;
            if (cut != std::string::npos) {
                std::string parent = rel->substr(0, cut);
                auto it = folders.find(parent);
                if (it == folders.end()) {
                    if (folders.size() >= m_openFolderLimit)
                        folders.clear();
                    const int fd = OpenAt2(m_fd, parent, O_PATH | O_DIRECTORY);
                    // A failed open is remembered like a good one: a thousand paths under one
                    // missing folder cost a worker a single failed open, as long as its map is not
                    // emptied in between.
                    Reached reached{nullptr, fd < 0 ? errno : 0};
                    if (fd >= 0)
                        reached.folder = std::make_unique<OpenFolder>(fd);
                    it = folders.emplace(std::move(parent), std::move(reached)).first;
                }
                dir = it->second.folder ? it->second.folder->fd : -1;
                error = it->second.error;
            }
            look(i, dir, cut == std::string::npos ? rel->c_str() : rel->c_str() + cut + 1, error);
        }
    };
    OnThreads(threads, count, work);
}

std::vector<ConfinedFolder::Kind> ConfinedFolder::KindEach(std::size_t count, const PathAt& pathAt,
                                                           unsigned threads) const {
    // Each thread writes only the slots of the indexes it took, so the results need no lock. A
    // slot nobody fills stays Missing.
    std::vector<Kind> kinds(count, Kind::Missing);
    std::mutex noting; // guards the read error, the only state of the handle's that changes
    LookEach(count, pathAt, threads, [&](std::size_t i, int dir, const char* leaf, int& error) {
        if (dir >= 0)
            kinds[i] = KindIn(dir, leaf, error);
        if (error) {
            const std::lock_guard<std::mutex> hold(noting);
            NoteReadError(error);
        }
    });
    return kinds;
}

FileStamp ConfinedFolder::StampOf(const std::string& path) const {
    return StampEach(
               1, [&](std::size_t) -> const std::string& { return path; }, 1)
        .front();
}

std::vector<FileStamp> ConfinedFolder::StampEach(std::size_t count, const PathAt& pathAt,
                                                 unsigned threads) const {
    std::vector<FileStamp> stamps(count);
    // Whether stamps can be trusted, by the device that holds the file, found out once each.
    std::mutex noting;
    std::unordered_map<dev_t, bool> trusted;
    LookEach(count, pathAt, threads, [&](std::size_t i, int dir, const char* leaf, int&) {
        struct stat st {};
        // Anything but a regular file keeps its default stamp, and so does a path that cannot be
        // reached. A link is looked at itself, so it gets none either.
        if (dir < 0 || ::fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return;
        std::unique_lock<std::mutex> hold(noting);
        auto it = trusted.find(st.st_dev);
        if (it == trusted.end()) {
            // The lock is let go during the probe so that other files need not wait for it. Two
            // threads may then probe the same device; emplace keeps the first answer. The iterator
            // is taken anew afterwards because the map may have changed meanwhile.
            hold.unlock();
            FolderGaps gaps;
            const bool trust = posix::StampsTrusted(dir, gaps);
            hold.lock();
            it = trusted.emplace(st.st_dev, trust).first;
        }
        if (it->second)
            stamps[i] = posix::StampOf(st);
    });
    return stamps;
}

// Returns 0 when entries may be made and removed in the folder at `path`, else the errno that
// stands against it. Both rights are asked for because changing a folder's entries needs write and
// search permission together.
int ConfinedFolder::WriteRefusal(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return m_error ? m_error : ENOENT;
    // As the effective user, which root is too: only a read-only mount refuses root.
    if (::faccessat(entry.dir.handle, entry.leaf.empty() ? "." : entry.leaf.c_str(), W_OK | X_OK,
                    AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno;
}

// Walks down part by part and remembers the last prefix at which the mount changed. For "a/b/c"
// with another file system mounted on "a/b", the result is the full path of "a/b". The walk stops
// at the first part that cannot be opened, so a path yet to be made gets the mount of its deepest
// existing folder.
std::string ConfinedFolder::MountPointOf(const std::string& path) const {
    const auto rel = Relative(path);
    std::string mountPoint = m_path;
    if (!rel || rel->empty())
        return mountPoint;
    std::uint64_t mount = MountIdOf(m_fd);
    std::string prefix;
    for (const auto& part : SplitPath(*rel)) {
        prefix = prefix.empty() ? part : prefix + kSep + part;
        const int fd = OpenAt2(m_fd, prefix, O_PATH);
        if (fd < 0)
            break;
        const std::uint64_t here = MountIdOf(fd);
        ::close(fd);
        if (here != mount) {
            mountPoint = Absolute(prefix);
            mount = here;
        }
    }
    return mountPoint;
}

FsResult ConfinedFolder::CreateFolder(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return Unreached(entry);
    if (Fail(FaultPlan::Call::MakeFolder))
        return ResultOf(m_error);
    if (::mkdirat(entry.dir.handle, entry.leaf.c_str(), 0777) == 0)
        return FsResult::Ok;
    m_error = errno;
    return ResultOf(m_error);
}

bool ConfinedFolder::RemoveFolder(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached() || Fail(FaultPlan::Call::Delete))
        return false;
    // This must come before the removal: a descriptor kept under this path would go on meaning the
    // removed folder even after a new one took its name. The removal below takes only an empty
    // folder.
    Forget(*entry.rel);
    if (::unlinkat(entry.dir.handle, entry.leaf.c_str(), AT_REMOVEDIR) == 0)
        return true;
    m_error = errno;
    return false;
}

bool ConfinedFolder::Delete(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached() || Fail(FaultPlan::Call::Delete))
        return false;
    if (::unlinkat(entry.dir.handle, entry.leaf.c_str(), 0) == 0)
        return true;
    m_error = errno;
    return false;
}

// Returns how many names were not deleted; when the folder cannot be opened, that is all of them.
// A name already gone counts as deleted. Each name must be a single part, checked before unlinkat
// sees it, because a separator would lead the plain call into other folders.
std::size_t ConfinedFolder::DeleteEach(const std::string& folder,
                                       const std::vector<std::string>& names, unsigned threads) {
    const auto rel = Relative(folder);
    const int dir = rel ? OpenBeneath(*rel, O_RDONLY | O_DIRECTORY) : -1;
    if (dir < 0)
        return names.size();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < names.size();) {
            const std::string& name = names[i];
            if (!IsPlainRelativePath(name) || name.find(kSep) != std::string::npos ||
                Fail(FaultPlan::Call::Delete) ||
                (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT))
                ++failed;
        }
    };
    OnThreads(threads, names.size(), work);
    ::close(dir);
    return failed.load();
}

// Both entries must have been reached, since their descriptors and the target's gaps are used
// unchecked. With `replace`, an existing target is swapped in one step, so its name never goes
// missing in between.
FsResult ConfinedFolder::RenameEntry(const Entry& from, const Entry& to, bool replace) {
    // Without replacing: never by a second name, which a cut would leave on a game file or a
    // backup as well as on its first name; a rename is whole.
    const bool moved =
        replace
            ? ::renameat(from.dir.handle, from.leaf.c_str(), to.dir.handle, to.leaf.c_str()) == 0
            : posix::RenameNoReplace(from.dir.handle, from.leaf.c_str(), to.dir.handle,
                                     to.leaf.c_str(), *to.dir.gaps, m_faults,
                                     /*mayLink=*/false) == FsResult::Ok;
    if (moved)
        return FsResult::Ok;
    m_error = errno;
    return ResultOf(m_error);
}

void ConfinedFolder::FlushFolder(int folder) const {
    // The folder is opened again for reading because the descriptor given may be an O_PATH one, as
    // ParentOf makes them, and fsync refuses those.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Best effort, as the rename it follows is already whole: a folder whose entries cannot be
    // flushed here fails the flush that ends the operation.
    (void)::fsync(fd);
    ::close(fd);
}

FsResult ConfinedFolder::Copy(const std::string& from, const std::string& to, bool failIfExists,
                              bool sync) {
    const auto relFrom = Relative(from);
    if (!relFrom || relFrom->empty())
        return FsResult::Outside;
    const int in = OpenBeneath(*relFrom, kReadOpen);
    if (in < 0)
        return ResultOf(m_error);
    if (!IsRegular(in, m_error)) {
        ::close(in);
        return FsResult::Failed;
    }
    // This early look spares copying a whole file for nothing. The target may still appear during
    // the copy, which is why the wish not to replace is passed on to Copied at the end as well.
    if (failIfExists && KindOf(to) != Kind::Missing) {
        ::close(in);
        return FsResult::Exists;
    }
    auto out = NewFile(to);
    const bool ok = out && out->Valid() && posix::CopyInto(in, *out);
    ::close(in);
    return Copied(out.get(), ok, !failIfExists, sync);
}

std::unique_ptr<FileWriter> ConfinedFolder::NewFile(const std::string& path, bool begin) {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return nullptr;
    // The writer receives the folder's holder along with its descriptor, so the folder stays open
    // when m_folders is emptied while the file is being written. nullptr means only that the path
    // was not reached; after a failed begin a writer still comes back, and the caller must ask
    // Valid.
    auto writer =
        std::make_unique<FileWriter>(entry.dir.handle, entry.leaf, m_faults, entry.dir.hold, begin,
                                     m_unnamedFiles, entry.dir.gaps);
    if (begin && !writer->Valid())
        m_error = writer->LastError();
    return writer;
}

std::unique_ptr<AppendFile> ConfinedFolder::OpenAppend(const std::string& path) {
    return OpenForAppend(path, O_CREAT | O_TRUNC);
}

std::unique_ptr<AppendFile> ConfinedFolder::OpenAppendExisting(const std::string& path) {
    return OpenForAppend(path, 0);
}

std::unique_ptr<AppendFile> ConfinedFolder::OpenForAppend(const std::string& path, int flags) {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return nullptr;
    // O_NOFOLLOW refuses a link as the last part, and O_NONBLOCK keeps a named pipe without a
    // reader from holding the open. O_APPEND puts each write at the current end, also after a
    // Truncate.
    const int fd =
        Fail(FaultPlan::Call::Create)
            ? -1
            : ::openat(entry.dir.handle, entry.leaf.c_str(),
                       O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        m_error = errno;
        return nullptr;
    }
    if (!IsRegular(fd, m_error)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<AppendFile>(fd, m_faults, *entry.rel);
}

std::optional<std::vector<FindEntry>> ConfinedFolder::List(const std::string& folder,
                                                           const std::string& pattern) const {
    std::vector<FindEntry> found;
    const auto rel = Relative(folder);
    if (!rel)
        return std::nullopt;
    const int fd = OpenBeneath(*rel, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        // A missing folder lists as empty, while other failures give nullopt, so a caller can tell
        // nothing there from could not look.
        if (m_error == ENOENT)
            return found;
        return std::nullopt;
    }
    // From here the stream owns the descriptor, so it is closed by hand only when no stream was
    // made.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    return posix::ReadFolder(dir, pattern);
}

bool ConfinedFolder::ReadChunks(const std::string& path,
                                const std::function<void(const char*, std::size_t)>& sink,
                                bool followLink) const {
    const auto rel = Relative(path);
    if (!rel || rel->empty())
        return false;
    const int fd = OpenBeneath(*rel, followLink ? kReadOpen : kReadOpen | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!IsRegular(fd, m_error)) {
        ::close(fd);
        return false;
    }
    constexpr std::size_t kChunk = 256 * 1024;
    const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = Fail(FaultPlan::Call::Read) ? -1 : ::read(fd, buf.get(), kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only a read of 0 bytes is the end of the file. On a failure the sink may already
            // have had earlier pieces, so the caller must drop what it gathered when the result is
            // false.
            ok = n == 0;
            if (!ok) {
                m_error = errno;
                NoteReadError(m_error);
            }
            break;
        }
        sink(buf.get(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::vector<char>
ConfinedFolder::ReadEach(const std::vector<std::string>& paths, unsigned threads,
                         const std::function<void(std::size_t, const PieceSource&)>& read) const {
    // One char per path and not vector<bool>, whose neighbours share a byte: threads that write
    // different indexes would then disturb each other. An entry becomes 1 only once the file was
    // read to its end, so a reader that stops early leaves 0.
    std::vector<char> whole(paths.size(), 0);
    std::atomic<std::size_t> next{0};
    // Makes no change to the handle's own state: it runs on several threads at once. The fault
    // plan (which locks) is asked directly, without noting its failures in the handle.
    const auto injected = [this](FaultPlan::Call call) { return m_faults && m_faults->Fail(call); };
    const auto work = [&] {
        constexpr std::size_t kChunk = 64 * 1024;
        const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
        for (std::size_t i; (i = next++) < paths.size();) {
            const auto rel = Relative(paths[i]);
            const int fd = rel && !rel->empty() && !injected(FaultPlan::Call::Open)
                               ? OpenAt2(m_fd, *rel, kReadOpen | O_NOFOLLOW)
                               : -1;
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            bool ended = false;
            bool failed = false;
            off_t total = 0;
            // Each piece lies in the worker's one buffer and is overwritten by the next call, so
            // the reader must use or copy it before asking again.
            read(i, [&](const char*& data, std::size_t& size) {
                if (ended || failed)
                    return false;
                ssize_t n;
                do
                    n = injected(FaultPlan::Call::Read) ? -1 : ::read(fd, buf.get(), kChunk);
                while (n < 0 && errno == EINTR);
                failed = n < 0;
                // A file of 100000 bytes gives 65536, then 34464; the second read is short and the
                // total matches the size, so it ends after two reads. A file of exactly 65536
                // bytes needs a further read that returns 0.
                total += n > 0 ? n : 0;
                // A short read that reaches the file's size is its end: no further read to see.
                ended = n == 0 || (n < static_cast<ssize_t>(kChunk) && total == st.st_size);
                data = buf.get();
                size = n > 0 ? static_cast<std::size_t>(n) : 0;
                return n > 0;
            });
            whole[i] = ended && !failed;
            ::close(fd);
        }
    };
    OnThreads(threads, paths.size(), work);
    return whole;
}

bool ConfinedFolder::Sync(const std::string& path) {
    const auto rel = Relative(path);
    if (!rel)
        return false;
    const int fd = OpenBeneath(*rel, kReadOpen);
    if (fd < 0)
        return false;
    const bool ok = !Fail(FaultPlan::Call::Sync) && ::fsync(fd) == 0;
    if (!ok)
        m_error = errno;
    else if (m_faults)
        m_faults->Flushed(*rel);
    ::close(fd);
    return ok;
}

bool ConfinedFolder::SyncFileSystem() {
    if (Fail(FaultPlan::Call::Sync))
        return false;
    // This flushes the file system that holds the top folder; another one mounted further down is
    // not covered by it. "*" reports the flush for everything at once instead of for one path.
    if (::syncfs(m_fd) == 0) {
        if (m_faults)
            m_faults->Flushed("*");
        return true;
    }
    m_error = errno;
    return false;
}

std::optional<std::string> ConfinedFolder::ReadLink(const std::string& path) const {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return std::nullopt;
    char buf[4096];
    const ssize_t n = ::readlinkat(entry.dir.handle, entry.leaf.c_str(), buf, sizeof buf);
    if (n < 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

AppendFile::~AppendFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// write may take only part of the text: of 100 bytes it may take 60, and the loop then sends the
// other 40 from offset 60. After a failure the part already written stays in the file.
bool AppendFile::Append(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = m_faults && m_faults->Fail(FaultPlan::Call::Write)
                              ? -1
                              : ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AppendFile::Sync() {
    // The flush is reported to the fault plan only after fsync succeeded, so a failed one never
    // counts as done.
    if (!(m_faults && m_faults->Fail(FaultPlan::Call::Sync)) && ::fsync(m_fd) == 0) {
        if (m_faults)
            m_faults->Flushed(m_path);
        return true;
    }
    m_error = errno;
    return false;
}

bool AppendFile::Truncate(std::uint64_t size) {
    // Counted with the deletions: it frees space and needs none.
    if (!(m_faults && m_faults->Fail(FaultPlan::Call::Delete)) &&
        ::ftruncate(m_fd, static_cast<off_t>(size)) == 0)
        return true;
    m_error = errno;
    return false;
}

} // namespace plat
