// /tmp/rules.txt and follow it. The operating-system layer. Every file operation the core needs,
// with the outcomes of the Windows calls the program was designed around, so that the rest of the
// code is written once. Only this folder uses std::filesystem or POSIX calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

// Native path separator.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// Outcome of a file operation, with the distinct cases the callers act on.
enum class FsResult {
    Ok,
    Exists,     // target already there (copy with fail-if-exists, folder creation)
    NotFound,   // source or parent folder missing
    NoSuchMove, // the system cannot move between these places (different file systems)
    Failed,     // anything else
};

// True when a file or folder of that path exists.
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

// Creates one folder level. Exists when something of that name is already there.
FsResult CreateFolder(const std::string& path);

// Copies a regular file, keeping its modification time. With failIfExists an existing target
// gives Exists and is left untouched; otherwise it is replaced. The data goes to a temporary
// file beside the target first, so a target is never left half-written.
// With sync the copy is on disk before the call returns.
FsResult CopyFile(const std::string& from, const std::string& to, bool failIfExists,
                  bool sync = false);

// Moves a file over a target (replacing it) and, with flush, writes the change through to disk
// before returning. Across file systems the outcome is NoSuchMove and nothing changes. A caller
// that moves many files may flush their folders once at the end instead (SyncPath).
FsResult MoveFileReplace(const std::string& from, const std::string& to, bool flush = true);

// Moves a file to a target that must not exist yet (Exists otherwise); flushed like above.
FsResult MoveFileNoReplace(const std::string& from, const std::string& to, bool flush = true);

// Gives a file a second name (a hard link); Exists when the new name is taken. Failed where the
// file system has no hard links.
FsResult LinkFile(const std::string& from, const std::string& to);
// True when both paths name the same file (one file with two names).
bool SameFile(const std::string& a, const std::string& b);

bool DeleteFile(const std::string& path);
// Removes a folder only when it is empty.
bool RemoveFolder(const std::string& path);

struct FindEntry {
    std::string name;
    bool isFolder = false;
};

// Wildcard match of one name: '*' and '?', without regard to case; "*.*" matches every name.
bool MatchWildcard(const std::string& pattern, const std::string& name);

// Lists the entries of a folder whose names match the pattern, in byte order of their names.
// "." and ".." are never listed. Empty when the folder cannot be read or nothing matches.
std::vector<FindEntry> FindFiles(const std::string& folder, const std::string& pattern);

std::string CurrentDirectory();
// True when the standard error stream is a terminal (not a pipe or a file).
bool StderrIsTerminal();
// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();
// Bytes free to the current user on the volume that holds the path.
std::optional<std::uint64_t> FreeSpace(const std::string& path);

// Resolves each existing component of `relative` below `base` without regard to case, so that a
// Windows-written "data/textures" reaches an existing "Data/Textures". Components that do not
// exist keep their spelling. The exact spelling wins, else the first match in byte order.
// `relative` uses the native separator. The result is base joined with the resolved parts.
std::string ResolveCase(const std::string& base, const std::string& relative);

// The name in `folder` that equals `name` without regard to case (exact spelling first);
// `name` itself when there is none.
std::string ResolveName(const std::string& folder, const std::string& name);

// Remembers the names of the folders it has looked into, so that resolving many names in the
// same folders (an install of thousands of files) reads each folder once. Names added to a
// folder after its first look are told to it with Add. Lives for one operation.
class NameCache {
public:
    NameCache();
    ~NameCache();
    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;
    // As ResolveName and ResolveCase.
    std::string Resolve(const std::string& folder, const std::string& name);
    std::string ResolvePath(const std::string& base, const std::string& relative);
    void Add(const std::string& folder, const std::string& name);

private:
    struct Folder;
    Folder& Load(const std::string& folder);
    std::unordered_map<std::string, std::unique_ptr<Folder>> m_folders;
};

// Case-insensitive comparison of UTF-8 texts; folds non-ASCII letters too.
bool EqualNoCase(const std::string& a, const std::string& b);
// Orders texts without regard to case (for sorted lists).
int CompareNoCase(const std::string& a, const std::string& b);

// Reads a whole file. nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// Writes a file atomically: a temporary file in the same folder, flushed, then renamed over the
// target. On failure the old file is untouched and the temporary file is gone. `error` gets a
// short reason.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error);

// Flushes a file's data (or a folder's entries) to disk.
bool SyncPath(const std::string& path);
// Flushes everything written to the file system that holds the path.
bool SyncFileSystem(const std::string& path);

// Writes a new file under a temporary name beside its target; Commit moves it into place.
// A writer that is not committed removes its temporary file, so a target is never half-written.
class FileWriter {
public:
    explicit FileWriter(const std::string& target);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    bool Valid() const { return m_fd >= 0; }
    bool Write(const void* data, std::size_t size);
    // replace: rename over an existing target; otherwise Exists when the target is there.
    // sync: flush the data and the folder entry to disk.
    FsResult Commit(bool replace, bool sync);

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
};

// A private, freshly made folder under the system's temporary folder; removed with all its
// content when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool Valid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// An exclusive advisory lock on a file, held while the object lives. The lock goes with the
// process, so a lock file left by a killed process does not block the next start.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    // True when another process holds the lock (rather than the lock file being unusable).
    bool HeldElsewhere() const { return m_heldElsewhere; }

private:
    int m_fd = -1;
    bool m_heldElsewhere = false;
};

// A file opened for reading text line by line, with rewinding (for the sectioned reader).
// Lines end at LF; a CR directly before the LF is dropped.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // createIfMissing: open-always (an empty file is made when none exists, never truncated).
    bool Open(const std::string& path, bool createIfMissing = false);
    bool IsOpen() const { return m_file != nullptr; }
    void Close();
    void Rewind();
    // False at the end of the file when no character is left.
    bool ReadLine(std::string& line);

private:
    std::FILE* m_file = nullptr;
};

// Profile-file lookup of one key in one section, Windows-style: section and key names without
// regard to case, the value after the first '=', blanks around it trimmed, one pair of enclosing
// quotes removed, at most maxChars characters. Empty when the file, section or key is missing.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, std::size_t maxChars = 4095);

} // namespace plat
