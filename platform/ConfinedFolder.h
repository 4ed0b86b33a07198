// The confined handle on the game folder: every change that install, uninstall and recovery
// make goes through it. Paths are reached from the folder one component at a time; '..' never
// climbs out, and a symbolic link on the way is followed only while it stays inside. The final
// component of a path is never followed when it is changed: a link there is moved, renamed or
// deleted as the link it is.
#pragma once

#include "platform/Files.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

class AppendFile;

class ConfinedFolder {
public:
    // What lies at a path, its final component not followed.
    enum class Kind { Missing, File, Folder, Link, Other };

    ConfinedFolder() = default;
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    // Opens the folder (a link to it is resolved here, once). False when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& folder);
    [[nodiscard]] bool IsOpen() const { return m_fd != kNoHandle; }
    // The folder's path as given to Open.
    const std::string& Path() const { return m_path; }

    // Every path below takes either a path that starts with Path() or one relative to it.
    // Relative: the path below the folder with native separators, or nullopt when it is not
    // lexically below it (another absolute path, a '..' or '.' component, an empty one, a NUL
    // byte).
    [[nodiscard]] std::optional<std::string> Relative(const std::string& path) const;
    std::string Absolute(const std::string& relative) const;

    // The first symbolic link on the way to `path` (its final component included) that leads
    // out of the folder, by its full path; nullopt when there is none. Parts that do not exist
    // end the walk: nothing below them can lead anywhere.
    [[nodiscard]] std::optional<std::string> EscapingLink(const std::string& path) const;

    Kind KindOf(const std::string& path) const;
    // The path below the folder by which the entry `path` reaches is itself: the deepest folder
    // on the way that exists, given by the names the file system stores for it and its parents
    // (each link on the way replaced by where it leads, a short alias or another letter case by
    // the stored name), then the rest of `path` as written. nullopt when the way leads out or
    // cannot be read.
    [[nodiscard]] std::optional<std::string> OwnPath(const std::string& path) const;
    // Which file or folder lies at `path` (links on the way followed while they stay inside, a
    // link at the path itself not); nullopt when there is nothing or it cannot be looked at.
    [[nodiscard]] std::optional<FileId> IdentityOf(const std::string& path) const;
    // KindOf of `count` paths, `pathAt(i)` giving each, looked up side by side on `threads`
    // threads (many lookups in folders not yet read wait on the disk).
    using PathAt = std::function<const std::string&(std::size_t)>;
    std::vector<Kind> KindEach(std::size_t count, const PathAt& pathAt, unsigned threads) const;
    // The stamp of the regular file at a path (a link there is not followed); not known for
    // anything else, or where the file system's change time is not trusted (see FileStamp).
    FileStamp StampOf(const std::string& path) const;
    // StampOf of `count` paths, looked up side by side as KindEach does.
    std::vector<FileStamp> StampEach(std::size_t count, const PathAt& pathAt,
                                     unsigned threads) const;
    // The folder on the way from the game folder to `path` (`path` itself included) where the
    // file system that holds it begins, by its full path: the game folder itself when no other
    // is mounted on the way. Each mount counts, a bind mount of the same file system too, since
    // nothing can be renamed from one mount to another. Parts that do not exist end the walk.
    std::string MountPointOf(const std::string& path) const;
    // Whether the process may add and remove entries in the folder at `path`, asked without
    // changing anything: 0 when it may, otherwise the system's reason (EACCES, EROFS, ENOENT).
    // A yes is no promise (the folder can change, and Windows may still refuse a file); the
    // operation checks each step again.
    int WriteRefusal(const std::string& path) const;
    // Something other than a folder lies there (a file, a link, a special file).
    [[nodiscard]] bool HoldsEntry(const std::string& path) const;
    [[nodiscard]] bool IsFolder(const std::string& path) const {
        return KindOf(path) == Kind::Folder;
    }

    [[nodiscard]] FsResult CreateFolder(const std::string& path);
    [[nodiscard]] bool RemoveFolder(const std::string& path);
    // Deletes a file or a link (never what a link points to); false for a folder.
    [[nodiscard]] bool Delete(const std::string& path);
    // Deletes the named files or links of one folder, spread over `threads` threads (deleting
    // many files waits mostly on the disk). Gives how many could not be deleted; a name that is
    // not there counts as deleted.
    [[nodiscard]] std::size_t DeleteEach(const std::string& folder,
                                         const std::vector<std::string>& names, unsigned threads);
    // Reads the regular files at `paths` side by side on `threads` threads (reading many small
    // files waits mostly on the disk). `read(index, pieces)` runs once for each file that opens,
    // on one of the threads, and takes the file's content from `pieces` until it gives false.
    // Gives, for each path, whether `read` took the file to its end; a link at the path itself,
    // or anything but a regular file, is not read. Failures here are not noted as read errors.
    using PieceSource = std::function<bool(const char*& data, std::size_t& size)>;
    [[nodiscard]] std::vector<char>
    ReadEach(const std::vector<std::string>& paths, unsigned threads,
             const std::function<void(std::size_t, const PieceSource&)>& read) const;
    // Renames an entry; with replace an existing target is replaced, otherwise Exists.
    [[nodiscard]] FsResult Move(const std::string& from, const std::string& to, bool replace,
                                bool flush);
    // Copies a regular file (a link is followed only while it stays inside).
    [[nodiscard]] FsResult Copy(const std::string& from, const std::string& to, bool failIfExists,
                                bool sync);
    // A writer for a new file at the path (see FileWriter); nullptr when its folder cannot be
    // reached. Without `begin` the writer's Begin makes its temporary file, on any thread.
    [[nodiscard]] std::unique_ptr<FileWriter> NewFile(const std::string& path, bool begin = true);
    // Opens a file for appending, created (or emptied) first.
    [[nodiscard]] std::unique_ptr<AppendFile> OpenAppend(const std::string& path);
    // Opens an existing file for appending to its end.
    [[nodiscard]] std::unique_ptr<AppendFile> OpenAppendExisting(const std::string& path);
    // Lists a folder as FindFiles does; empty when it cannot be read.
    std::vector<FindEntry> Find(const std::string& folder, const std::string& pattern) const;
    // The names of a folder's entries, in byte order; empty when it cannot be read.
    std::vector<std::string> NamesIn(const std::string& folder) const;
    // The name in `folder` that equals `name` without regard to case (see NameCache), the folder
    // listed through this handle.
    std::string ResolveName(const std::string& folder, const std::string& name) const;
    // The same, nullopt when the folder is there but cannot be read (a missing one is empty).
    [[nodiscard]] std::optional<std::vector<FindEntry>> List(const std::string& folder,
                                                             const std::string& pattern) const;
    // Reads a whole regular file, the program's own (its registry, ledgers, journals, the copies
    // of a mod's description and banner): a link at the path itself is not read through.
    [[nodiscard]] std::optional<std::string> Read(const std::string& path) const;
    // Reads a file in chunks handed to `sink`, so that memory does not grow with its size.
    // Without followLink, a link at the path itself is not read through (false).
    [[nodiscard]] bool ReadChunks(const std::string& path,
                                  const std::function<void(const char*, std::size_t)>& sink,
                                  bool followLink = true) const;
    [[nodiscard]] bool WriteAtomically(const std::string& path, const std::string& data,
                                       std::string* error);
    [[nodiscard]] bool Sync(const std::string& path);
    // Flushes everything written to the file system that holds the folder.
    [[nodiscard]] bool SyncFileSystem();

    // The target of a symbolic link (nullopt when the path is not one).
    [[nodiscard]] std::optional<std::string> ReadLink(const std::string& path) const;

    // The system's reason for the last failed call (an errno value).
    int LastError() const { return m_error; }
    // Folders are kept open for the calls of one operation; the next one opens them anew, so
    // that a folder replaced meanwhile is seen as it is now.
    void ForgetOpenFolders() { Forget({}); }
    // The first error (other than a missing path) met while reading or looking into the folder
    // since the last call, then cleared: a plan made from what could not be read is no plan.
    int TakeReadError() const {
        const int e = m_readError;
        m_readError = 0;
        return e;
    }

    // Tests: the calls made through this handle follow the fault plan (see FaultPlan).
    void SetFaultPlan(FaultPlan* faults) { m_faults = faults; }

    // Folders kept open between the calls of one operation: enough for a mod's files spread
    // over a few hundred folders, few enough to leave room below the usual limit of 1,024 open
    // files for the writers in flight.
    static constexpr std::size_t kOpenFolderLimit = 256;
    // Tests: keeps at most `limit` folders open (at least one), so that an operation reaches
    // more folders than the handle keeps.
    void SetOpenFolderLimit(std::size_t limit) { m_openFolderLimit = limit ? limit : 1; }

private:
    struct OpenFolder;
    // A folder reached for one call. The handle may drop the folder from the ones it keeps open
    // while the call still works in it (reaching another folder can make room that way); the
    // folder is closed only once its last holder lets it go, so that its number never names
    // another file while it is used.
    struct HeldFolder {
        NativeHandle handle = kNoHandle;
        std::shared_ptr<OpenFolder> hold; // empty for the game folder itself, which stays open
        FolderGaps* gaps = nullptr;       // what its file system lacks, kept with it
        [[nodiscard]] bool Reached() const { return handle != kNoHandle; }
    };
    // The opened folder that holds the final component of `relative`, and that component. Not
    // reached when it cannot be (m_error tells why; EXDEV when a link leads outside).
    HeldFolder ParentOf(const std::string& relative, std::string& leaf) const;
    // An entry reached for one call: its path below the folder, the opened folder that holds
    // its final component, and that component.
    struct Entry {
        std::optional<std::string> rel;
        std::string leaf;
        HeldFolder dir;
        [[nodiscard]] bool Reached() const { return dir.Reached(); }
    };
    // Reaches the folder that holds the final component of `path`. Not reached for a path
    // outside the folder, nor for the folder itself unless `self` (then the game folder itself,
    // with an empty leaf).
    Entry Reach(const std::string& path, bool self = false) const;
    // What a call on an entry that could not be reached gives: Outside where the path leads out
    // of the folder (or is the folder itself), otherwise what the system's reason means.
    [[nodiscard]] FsResult Unreached(const Entry& entry) const;
    // Renames a reached entry to another (m_error tells why it failed).
    [[nodiscard]] FsResult RenameEntry(const Entry& from, const Entry& to, bool replace);
    // Ends a copy into `out` (null when it could not be made): commits it where all was
    // `written`, and otherwise takes the writer's reason for the failure.
    [[nodiscard]] FsResult Copied(FileWriter* out, bool written, bool replace, bool sync);
    // Flushes an opened folder's entries; a folder that cannot be flushed holds nothing of ours
    // unflushed that a later flush would save, so it is not reported.
    void FlushFolder(NativeHandle folder) const;
    // The path below the folder by which the folder at `prefix` names itself (see OwnPath);
    // `absent` when nothing lies there that a walk that stays inside reaches as a folder.
    [[nodiscard]] std::optional<std::string> OwnFolderPath(const std::string& prefix,
                                                           bool& absent) const;
    // What the way to `prefix` is: it ends there (nothing is there, or a dangling link that
    // stays inside), it goes on, or a link there leads out.
    enum class Way { Ends, On, Out };
    Way WayAt(const std::string& prefix) const;
    NativeHandle OpenBeneath(const std::string& relative, int flags) const;
    // Runs `look(index, folder, leaf, error)` for `count` paths side by side on `threads`
    // threads, `folder` being the opened folder that holds the path's final component `leaf`
    // (POSIX "." and Windows "" for the folder itself); kNoHandle when it cannot be reached,
    // `error` telling why.
    // Each thread opens the folders on its own: the handle's cache is not shared.
    using LookAt = std::function<void(std::size_t, NativeHandle, const char*, int&)>;
    void LookEach(std::size_t count, const PathAt& pathAt, unsigned threads,
                  const LookAt& look) const;
    void Forget(const std::string& relative);

    [[nodiscard]] bool Fail(FaultPlan::Call call) const;
    void NoteReadError(int error) const;
    [[nodiscard]] std::unique_ptr<AppendFile> OpenForAppend(const std::string& path, int flags);

    NativeHandle m_fd = kNoHandle;
    std::string m_path;
    mutable int m_error = 0;
    mutable int m_readError = 0;
    FaultPlan* m_faults = nullptr;
    bool m_unnamedFiles = false; // new files may be made unnamed (see FileWriter)
    mutable FolderGaps m_gaps;   // what the game folder's own file system lacks
    std::size_t m_openFolderLimit = kOpenFolderLimit;
    // Folders opened for earlier calls of this operation, by relative path. Shared with the
    // calls and the writers that work in them, which may hold them after they are dropped here.
    mutable std::unordered_map<std::string, std::shared_ptr<OpenFolder>> m_folders;
};

// A file written by appending whole records (the journal).
class AppendFile {
public:
    // `path`: the file's, below the game folder (for the fault plan's flush reports).
    AppendFile(NativeHandle fd, FaultPlan* faults, std::string path)
        : m_fd(fd), m_faults(faults), m_path(std::move(path)) {}
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // One write of the whole text: once it returns, the text survives a kill of the process.
    [[nodiscard]] bool Append(const std::string& text);
    [[nodiscard]] bool Sync();
    // Cuts the file back to `size` bytes: takes back records without needing new space.
    [[nodiscard]] bool Truncate(std::uint64_t size);
    // The system's reason for the last failure (an errno value).
    int LastError() const { return m_error; }

private:
    NativeHandle m_fd;
    int m_error = 0;
    FaultPlan* m_faults;
    std::string m_path;
};

} // namespace plat
