// File operations by path. Each reports the distinct outcomes its callers act on (exists, not
// found, no such move), the same on every system, so that the rest of the code is written once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Native path separator.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// The system's handle of an open file or folder: a descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

// Outcome of a file operation, with the distinct cases the callers act on.
enum class FsResult {
    Ok,
    Exists,     // target already there (copy with fail-if-exists, folder creation)
    NotFound,   // source or parent folder missing
    NoSuchMove, // the system cannot move between these places (different file systems)
    Outside,    // the path leads out of the confined folder (see ConfinedFolder)
    Failed,     // anything else
};

// True when a file or folder of that path exists.
[[nodiscard]] bool Exists(const std::string& path);
[[nodiscard]] bool IsFolder(const std::string& path);
[[nodiscard]] bool IsFile(const std::string& path);
// True when something other than a regular file lies at the path, a link followed: a folder, a
// named pipe, a socket, a device. Such a thing is never read as a file.
[[nodiscard]] bool HoldsNonRegular(const std::string& path);

// Creates one folder level. Exists when something of that name is already there.
[[nodiscard]] FsResult CreateFolder(const std::string& path);

// Copies a regular file, keeping its modification time. With failIfExists an existing target
// gives Exists and is left untouched; otherwise it is replaced. The data goes to a temporary
// file beside the target first, so a target is never left half-written.
// With sync the copy is on disk before the call returns.
[[nodiscard]] FsResult CopyFile(const std::string& from, const std::string& to, bool failIfExists,
                                bool sync = false);

// Moves a file over a target (replacing it) and, with flush, writes the change through to disk
// before returning. Across file systems the outcome is NoSuchMove and nothing changes.
[[nodiscard]] FsResult MoveFileReplace(const std::string& from, const std::string& to,
                                       bool flush = true);

// Moves a file to a target that must not exist yet (Exists otherwise); flushed like above.
[[nodiscard]] FsResult MoveFileNoReplace(const std::string& from, const std::string& to,
                                         bool flush = true);

// True when both paths name the same file (one file with two names).
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

[[nodiscard]] bool DeleteFile(const std::string& path);
// Removes a folder only when it is empty.
[[nodiscard]] bool RemoveFolder(const std::string& path);

// Which file an entry is, whatever name reaches it: its file system and its number there.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileId&) const = default;
};

// What tells one state of a file from another without reading it: which file it is (its file
// system and its number there, since numbers repeat across file systems), its size, and the time
// of its last change of any kind (a write, a new name or link, new permissions). The system sets
// that time itself; no program can set it back. Where a program can (exFAT and FAT take it from the
// modification time; FUSE file systems give what their driver says), the stamp is not known: it is
// taken only on the file systems of an allow-list (see StampsTrustedOn). All zero: not known.
struct FileStamp {
    FileId file;
    std::uint64_t size = 0;
    std::int64_t changed = 0; // nanoseconds since 1970
    [[nodiscard]] bool Known() const { return changed != 0; }
    bool operator==(const FileStamp&) const = default;
};

struct FindEntry {
    std::string name;
    bool isFolder = false;
    bool isLink = false; // a symbolic link (never counted as a folder)
};

// Lists the entries of a folder whose names match the pattern (see MatchWildcard), in byte
// order of their names. "." and ".." are never listed. Empty when the folder cannot be read.
std::vector<FindEntry> FindFiles(const std::string& folder, const std::string& pattern);

// The system's text for an error number (an errno value).
std::string ErrorText(int error);

// Reads a whole file. nullopt when it cannot be read.
[[nodiscard]] std::optional<std::string> ReadFile(const std::string& path);

// Makes an empty file when none is there; an existing file is left as it is.
[[nodiscard]] bool CreateFileIfMissing(const std::string& path);

// Writes a file atomically: a temporary file in the same folder, flushed, then renamed over the
// target. On failure the old file is untouched and the temporary file is gone. `error` gets a
// short reason.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& data,
                                       std::string* error);

// Flushes a file's data (or a folder's entries) to disk.
[[nodiscard]] bool SyncPath(const std::string& path);
// Flushes everything written to the file system that holds the path.
[[nodiscard]] bool SyncFileSystem(const std::string& path);

// A test seam: makes the k-th file-system call (of one kind, or of any kind) through a
// ConfinedFolder and the writers it makes fail with the given system error. Counts every call.
struct FaultPlan {
    enum class Call { Any, Open, Create, Write, Sync, Rename, Delete, MakeFolder, Read };
    Call kind = Call::Any;
    unsigned failAt = 0; // 1 for the first call; 0 never fails (only counts)
    int error = 0;       // the errno value of the failure
    unsigned seen = 0;   // calls of the kind made so far
    // Called before each call of the kind with its number (tests stop the process there).
    std::function<void(unsigned)> onCall;
    // What the file system is to lack, as FUSE file systems (ntfs-3g, exFAT) do: every such
    // call fails as it does there. Unnamed files (O_TMPFILE): EOPNOTSUPP; renames that refuse to
    // replace (RENAME_NOREPLACE): EINVAL; hard links: EPERM. Not counted among the calls.
    bool lacksUnnamed = false;
    bool lacksNoReplace = false;
    bool lacksLinks = false;
    // A disk that fills up: from the failAt-th call on, every call that needs new space
    // (creating, writing, making a folder) fails with `error`; the others still work.
    bool staysFull = false;

    // Told of each flush that succeeded, with what it put on disk: "*" the whole file system; a
    // path below the game folder (a folder's entries, or a file's data); "data:NAME" the data of
    // a file a writer is about to name NAME, and "entry:NAME" that name in its folder. Used to
    // build the states a power cut may leave.
    std::function<void(const std::string& flushed)> onFlush;

    // True when this call is to fail; errno is then set to the planned error. Calls from
    // several threads (the workers of an install) are counted one at a time.
    [[nodiscard]] bool Fail(Call call);
    void Flushed(const std::string& what) {
        if (onFlush)
            onFlush(what);
    }

private:
    std::mutex m_lock;
};

// A file opened for reading at given offsets, from any thread at once (no shared position).
class ReadAtFile {
public:
    // Opens the file; Valid() tells whether that worked.
    explicit ReadAtFile(const std::string& path);
    ~ReadAtFile();
    ReadAtFile(const ReadAtFile&) = delete;
    ReadAtFile& operator=(const ReadAtFile&) = delete;
    [[nodiscard]] bool Valid() const { return m_fd != kNoHandle; }
    std::uint64_t Size() const { return m_size; }
    // Reads up to `size` bytes at `offset`; the count read (0 at the end), or -1 with the
    // system's reason in `error`. Several threads may read at once.
    [[nodiscard]] std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size,
                                      int& error) const;
    // The bytes at `offset` will be read soon: the system may start reading them now. A hint.
    void WillRead(std::uint64_t offset, std::uint64_t size) const;
    // Why the file could not be opened.
    int LastError() const { return m_error; }

private:
    NativeHandle m_fd = kNoHandle;
    std::uint64_t m_size = 0;
    int m_error = 0;
};

// What a folder's file system was found to lack, learnt at the first call that met the gap, so
// that later calls in that folder go straight to the fallback. Shared by the calls and writers
// working in the folder, on several threads at once.
struct FolderGaps {
    std::atomic<bool> unnamed{false};   // files cannot be made without a name (O_TMPFILE)
    std::atomic<bool> noReplace{false}; // renames cannot refuse to replace (RENAME_NOREPLACE)
    std::atomic<bool> links{false};     // files cannot have a second name (hard links)
    // Whether stamps can be trusted there (see FileStamp): -1 not found out yet, 0 no, 1 yes.
    std::atomic<int> stamps{-1};
};

// Temporary files of an unfinished write carry this prefix; they belong to the program.
inline constexpr const char* kTempPrefix = ".vt-tmp-";
// A name the program gives its temporary files: the prefix in its exact spelling (a game's or a
// mod's ".Vt-Tmp-cache" is theirs).
inline bool IsTempName(const std::string& name) {
    return name.rfind(kTempPrefix, 0) == 0;
}

// Writes a new file under a temporary name beside its target; Commit moves it into place.
// A writer that is not committed removes its temporary file, so a target is never half-written.
class FileWriter {
public:
    // The target by path; its folder is opened as it is reached.
    explicit FileWriter(const std::string& target);
    // The target by name inside a folder that the caller has opened and keeps open for the
    // writer's life, or that `keepFolder` keeps open. Without `begin` the temporary file is made
    // by Begin, which may run on another thread than the one that made the writer. With
    // `unnamed` (POSIX, where the caller knows that /proc/self/fd serves) the temporary file has
    // no name where the file system allows it, and gets its name at Commit. `gaps` (kept alive
    // like the folder) learns what the folder's file system lacks; without it the writer learns
    // it for itself.
    FileWriter(NativeHandle folder, std::string name, FaultPlan* faults = nullptr,
               std::shared_ptr<const void> keepFolder = {}, bool begin = true, bool unnamed = false,
               FolderGaps* gaps = nullptr);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    [[nodiscard]] bool Valid() const { return m_fd != kNoHandle; }
    // Makes the temporary file if it is not made yet; false when it cannot be (see LastError).
    [[nodiscard]] bool Begin() {
        if (!Valid() && m_temp.empty())
            CreateTemp();
        return Valid();
    }
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    // replace: rename over an existing target; otherwise Exists when the target is there.
    // sync: flush the data and the folder entry to disk.
    [[nodiscard]] FsResult Commit(bool replace, bool sync);
    // The system's reason for the last failure (an errno value), 0 when none.
    int LastError() const { return m_error; }
    // The placed file's stamp once Commit has succeeded; not known where the system gives none.
    const FileStamp& Stamp() const { return m_stamp; }

private:
    void CreateTemp();
    // Writes the whole of `p` to the temporary file.
    [[nodiscard]] bool WriteAll(const char* p, std::size_t size);
    // POSIX: names the unnamed temporary file; renames the named one over the target.
    [[nodiscard]] FsResult NameUnnamed(bool replace);
    [[nodiscard]] FsResult RenameTemp(bool replace);

    NativeHandle m_folderFd = kNoHandle;
    bool m_ownsFolder = false;
    std::shared_ptr<const void> m_keepFolder;
    FaultPlan* m_faults = nullptr;
    std::string m_name;
    std::string m_temp;
    NativeHandle m_fd = kNoHandle;
    int m_error = 0;
    // Bytes written, and how far the disk was asked to start writing them (POSIX).
    std::uint64_t m_written = 0;
    std::uint64_t m_writeBackFrom = 0;
    bool m_unnamed = false; // the temporary file has no name yet (POSIX)
    FileStamp m_stamp;
    FolderGaps m_ownGaps;
    FolderGaps* m_gaps = &m_ownGaps;
};

} // namespace plat
