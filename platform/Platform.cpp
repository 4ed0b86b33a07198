// POSIX implementation of the operating-system layer.
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

// Uses lstat, so a symbolic link is described itself, not what it points to. When the call fails
// `ok` is false and the returned struct is all zeros.
struct stat StatOf(const std::string& path, bool& ok) {
    struct stat st {};
    ok = ::lstat(path.c_str(), &st) == 0;
    return st;
}

// "a/b" gives "a"; a bare "b" has no parent part and gives ".", so the result can always be opened
// as a folder.
std::string ParentOf(const std::string& path) {
    std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string Joined(const std::string& folder, const std::string& name) {
    // An empty folder must not add a separator: "/name" would point at the root instead of the
    // current folder.
    if (folder.empty())
        return name;
    return folder.back() == kSep ? folder + name : folder + kSep + name;
}

bool FsyncFd(int fd) {
    return ::fsync(fd) == 0;
}

// Flushing a file does not flush its name. The name is an entry of the folder, so the folder needs
// its own flush.
bool SyncFolderOf(const std::string& path) {
    return SyncPath(ParentOf(path));
}

// Decodes one UTF-8 sequence. A byte that does not start a valid sequence stands for itself,
// mapped above the Unicode range so that it never equals (or folds like) a real character:
// the lone byte 0xE4 is not "ä".
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    constexpr char32_t kRawByte = 0x110000;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80           ? 0
                      : (c >> 5) == 0x6  ? 1
                      : (c >> 4) == 0xE  ? 2
                      : (c >> 3) == 0x1E ? 3
                                         : -1;
    if (extra == 0) {
        ++i;
        return c;
    }
    // `i + extra` is the index of the sequence's last byte. For the cut text E2 82, extra is 2 and
    // 0 + 2 >= 2, so E2 is taken alone before anything past the end is read.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return kRawByte + c;
    }
    // The mask leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. C3 A4 gives 3, then (3 << 6) | 0x24 = 0xE4.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed here, so the byte that broke the sequence is decoded
        // afresh by the next call.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return kRawByte + c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters either.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // The table is indexed by the number of further bytes. C0 80 decodes to 0, below the 0x80 that
    // a two-byte form must reach, and so counts as a raw byte.
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return kRawByte + c;
    }
    i += extra + 1;
    return cp;
}

// Lower-case fold of one code point; the C.UTF-8 locale of the C library knows every script.
char32_t Fold(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp > 0x10FFFF)
        return cp; // a raw byte
    // Created once and kept for the whole process. Having its own locale object makes the fold
    // independent of whatever setlocale has chosen.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // Without that locale only ASCII letters fold; other characters then match only themselves.
    if (!utf8)
        return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
}

std::u32string Folded(const std::string& s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is enough room for the result.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out.push_back(Fold(NextCodePoint(s, i)));
    return out;
}

// Both ranges must already be folded, since characters are compared exactly. For "*ab" against
// "aab", the star first takes nothing, 'a' matches, 'b' fails on the second 'a'; the star then
// takes one character and "ab" matches the rest.
bool MatchFolded(const char32_t* p, const char32_t* pe, const char32_t* n, const char32_t* ne) {
    // Iterative wildcard match with backtracking to the last '*'.
    const char32_t* star = nullptr;
    const char32_t* resume = nullptr;
    while (n != ne) {
        if (p != pe && (*p == U'?' || *p == *n)) {
            ++p;
            ++n;
        } else if (p != pe && *p == U'*') {
            // The star begins by matching nothing; `resume` marks where the name's text after it
            // is tried.
            star = p++;
            resume = n;
        } else if (star) {
            // Gives the last star one more character and retries the pattern behind it. Earlier
            // stars need no retry, because the last one can absorb whatever they would have taken.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, each matching
    // nothing: "a*" matches "a".
    while (p != pe && *p == U'*')
        ++p;
    return p == pe;
}

} // namespace

// A symbolic link whose target is gone still counts as existing, because the name is taken.
bool Exists(const std::string& path) {
    bool ok = false;
    StatOf(path, ok);
    return ok;
}

// Unlike Exists, this follows symbolic links: a link to a folder is a folder here, and a dangling
// link is neither folder nor file.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes one level only. NotFound means that the parent is missing; Exists is also the answer when
// a file, not a folder, has the name.
FsResult CreateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return FsResult::Ok;
    if (errno == EEXIST)
        return FsResult::Exists;
    if (errno == ENOENT)
        return FsResult::NotFound;
    return FsResult::Failed;
}

FileWriter::FileWriter(const std::string& target) : m_target(target) {
    // A name of our own with O_EXCL rather than mkstemp: the new file then gets the usual
    // permissions from the umask without further calls.
    const std::string folder = ParentOf(target);
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // Only a taken name is worth another try, and `attempt` in the name makes each try differ. Any
    // other error would repeat, so it ends the loop with m_fd still negative.
    for (unsigned attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, ".vt-tmp-%ld-%llx-%u", static_cast<long>(::getpid()),
                      stamp ^ reinterpret_cast<std::uintptr_t>(this), attempt);
        std::string path = Joined(folder, name);
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // m_temp is set only once the file is ours, so the destructor cannot unlink a file that
        // someone else created.
        if (m_fd >= 0)
            m_temp = std::move(path);
        else if (errno != EEXIST)
            break;
    }
}

// Without a successful Commit the temporary file is removed and the target stays untouched. After
// one, both members are cleared and nothing is left to do.
FileWriter::~FileWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

bool FileWriter::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    // write may accept fewer bytes than asked, or be interrupted by a signal before taking any, so
    // the loop goes on from where it stopped.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The order matters: contents are flushed and the file closed before it gets the target's name, so
// that the name does not reach the disk ahead of the data.
FsResult FileWriter::Commit(bool replace, bool sync) {
    if (m_fd < 0)
        return FsResult::Failed;
    if (sync && !FsyncFd(m_fd))
        return FsResult::Failed;
    // close can report a delayed write error, so it is checked. m_fd is reset either way: a second
    // close could hit a descriptor number already reused.
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return FsResult::Failed;
    }
    m_fd = -1;
    if (replace) {
        // The temporary file was made in the target's folder, which lets rename swap it in as one
        // step: others see the old file or the new one.
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            return FsResult::Failed;
    } else {
        // link() fails when the target exists, so an existing file is never replaced.
        if (::link(m_temp.c_str(), m_target.c_str()) != 0)
            return errno == EEXIST ? FsResult::Exists : FsResult::Failed;
        ::unlink(m_temp.c_str());
    }
    // The temporary name no longer exists, so the destructor must not try to remove it.
    m_temp.clear();
    if (sync)
        SyncFolderOf(m_target);
    return FsResult::Ok;
}

FsResult CopyFile(const std::string& from, const std::string& to, bool failIfExists, bool sync) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT ? FsResult::NotFound : FsResult::Failed;
    struct stat st {};
    // Asks about the open descriptor, not the path, so the check and the times used later belong
    // to the very file being read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return FsResult::Failed;
    }
    // Spares copying a file that would be refused. A target that appears during the copy is still
    // caught by the link in Commit.
    if (failIfExists && Exists(to)) {
        ::close(in);
        return FsResult::Exists;
    }
    FileWriter out(to);
    bool ok = out.Valid();
    char buf[64 * 1024];
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and leaves `ok` true; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.Write(buf, static_cast<std::size_t>(n));
    }
    ::close(in);
    if (!ok)
        return FsResult::Failed;
    FsResult r = out.Commit(!failIfExists, sync);
    if (r == FsResult::Ok) {
        // Set after the commit, since writing gave the new file fresh times. Permissions are not
        // carried over; they come from the umask.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    }
    return r;
}

FsResult MoveFileReplace(const std::string& from, const std::string& to, bool flush) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // rename cannot cross file systems. A separate result lets the caller tell this from a
        // plain failure.
        if (errno == EXDEV)
            return FsResult::NoSuchMove;
        return errno == ENOENT ? FsResult::NotFound : FsResult::Failed;
    }
    if (!flush)
        return FsResult::Ok;
    SyncFolderOf(to);
    // A move changes two folders, the one gaining the name and the one losing it. The second flush
    // is needed only when they differ.
    if (ParentOf(from) != ParentOf(to))
        SyncFolderOf(from);
    return FsResult::Ok;
}

FsResult MoveFileNoReplace(const std::string& from, const std::string& to, bool flush) {
    // renameat2 refuses an existing target in one step; where the file system does not offer
    // it, a hard link does the same in two.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // These two errors say that the flag or the call is not supported. Any other error is a
        // real answer about the move and is returned at once.
        if (errno != EINVAL && errno != ENOSYS) {
            if (errno == EEXIST)
                return FsResult::Exists;
            if (errno == EXDEV)
                return FsResult::NoSuchMove;
            return errno == ENOENT ? FsResult::NotFound : FsResult::Failed;
        }
        // link refuses a taken name, which keeps the no-replace rule. For a moment both names lead
        // to the same file, and folders cannot be moved this way because they cannot be
        // hard-linked.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST)
                return FsResult::Exists;
            if (errno == EXDEV)
                return FsResult::NoSuchMove;
            return errno == ENOENT ? FsResult::NotFound : FsResult::Failed;
        }
        ::unlink(from.c_str());
    }
    if (!flush)
        return FsResult::Ok;
    SyncFolderOf(to);
    if (ParentOf(from) != ParentOf(to))
        SyncFolderOf(from);
    return FsResult::Ok;
}

// Both names then share one file: a change written in place through one shows through the other.
FsResult LinkFile(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return FsResult::Ok;
    if (errno == EEXIST)
        return FsResult::Exists;
    if (errno == EXDEV)
        return FsResult::NoSuchMove;
    return errno == ENOENT ? FsResult::NotFound : FsResult::Failed;
}

// Device and inode together identify a file, so hard links to one file are the same. A symbolic
// link and its target are not, and a missing path gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool DeleteFile(const std::string& path) {
    bool ok = false;
    struct stat st = StatOf(path, ok);
    // Folders are left to RemoveFolder. A link to a folder passes, as StatOf sees the link, and
    // only the link is removed.
    if (!ok || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
    // rmdir refuses a folder that still has entries, so contents are never deleted here.
    return ::rmdir(path.c_str()) == 0;
}

bool MatchWildcard(const std::string& pattern, const std::string& name) {
    // "*.*" needs this case of its own: matched literally it would miss names without a dot, such
    // as "README".
    if (pattern == "*.*" || pattern == "*")
        return true;
    std::u32string p = Folded(pattern);
    std::u32string n = Folded(name);
    return MatchFolded(p.data(), p.data() + p.size(), n.data(), n.data() + n.size());
}

std::vector<FindEntry> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<FindEntry> found;
    std::error_code ec;
    // Errors end the listing instead of throwing; a folder that cannot be opened gives an empty
    // list.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!MatchWildcard(pattern, name))
            continue;
        // A separate error code, so that an entry whose type cannot be read does not end the loop
        // through `ec`.
        std::error_code sec;
        found.push_back({name, it->is_directory(sec)});
    }
    // The system lists entries in no particular order; sorting by bytes makes the result
    // repeatable.
    std::sort(found.begin(), found.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return found;
}

std::string CurrentDirectory() {
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    return ec ? std::string(".") : cwd;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // getpwuid_r puts the strings of `pw` into this buffer, so pw_dir is valid only while it
    // lives; returning copies it into a string first.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::optional<std::uint64_t> FreeSpace(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    // f_bavail counts blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4,096,000. Widening both first keeps the product from overflowing a narrower
    // type.
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

// "Data" and "DATA" share the key "data", with the list {"DATA", "Data"}.
struct NameCache::Folder {
    // Folded name -> the names that fold to it, in byte order.
    std::unordered_map<std::u32string, std::vector<std::string>> names;
};

NameCache::NameCache() = default;
// Defined below Folder because destroying the map's unique_ptrs needs the complete type.
NameCache::~NameCache() = default;

NameCache::Folder& NameCache::Load(const std::string& folder) {
    // The key is the path as spelled, so "a" and "a/" are read and remembered separately. An
    // unreadable folder is remembered as empty.
    auto& slot = m_folders[folder];
    if (!slot) {
        slot = std::make_unique<Folder>();
        std::error_code ec;
        for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = it->path().filename().string();
            slot->names[Folded(name)].push_back(std::move(name));
        }
        for (auto& [key, list] : slot->names)
            std::sort(list.begin(), list.end());
    }
    return *slot;
}

std::string NameCache::Resolve(const std::string& folder, const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return name;
    const Folder& f = Load(folder);
    const auto it = f.names.find(Folded(name));
    if (it == f.names.end())
        return name;
    return std::find(it->second.begin(), it->second.end(), name) != it->second.end()
               ? name
               : it->second.front();
}

void NameCache::Add(const std::string& folder, const std::string& name) {
    // Load may read the folder only now and find the new name already there, hence the search
    // before adding. Sorting again keeps the front entry the first in byte order.
    auto& list = Load(folder).names[Folded(name)];
    if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
        std::sort(list.begin(), list.end());
    }
}

// With "Data" in base "g", "data/new.txt" becomes "g/Data/new.txt": the first part takes the
// existing spelling, the unknown one keeps its own.
std::string NameCache::ResolvePath(const std::string& base, const std::string& relative) {
    std::string result = base;
    bool resolving = true;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find(kSep, start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty()) {
            if (resolving) {
                // Looks in the path built so far, already in its real spelling, so later lookups
                // share the same cache entries.
                const Folder& f = Load(result);
                const auto it = f.names.find(Folded(part));
                // A component that is not there ends the resolution: nothing below it exists.
                resolving = it != f.names.end();
                if (resolving &&
                    std::find(it->second.begin(), it->second.end(), part) == it->second.end())
                    part = it->second.front();
            }
            result = Joined(result, part);
        }
        // After the last part this is size + 1, which ends the loop.
        start = end + 1;
    }
    return result;
}

std::string ResolveName(const std::string& folder, const std::string& name) {
    // The exact spelling needs no look at the folder's other names.
    if (name.empty() || Exists(Joined(folder, name)))
        return name;
    return NameCache().Resolve(folder, name);
}

std::string ResolveCase(const std::string& base, const std::string& relative) {
    return NameCache().ResolvePath(base, relative);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && a == b)
        return true;
    return Folded(a) == Folded(b);
}

int CompareNoCase(const std::string& a, const std::string& b) {
    std::u32string fa = Folded(a);
    std::u32string fb = Folded(b);
    // Orders by folded code point, not by any language's alphabet; names differing only in case
    // compare as 0.
    return fa < fb ? -1 : fb < fa ? 1 : 0;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string data;
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    // fread returns 0 both at the end and on an error. A folder, for one, can be opened here but
    // not read, and must not pass for an empty file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    return data;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error) {
    FileWriter out(path);
    if (!out.Valid() || !out.Write(data.data(), data.size())) {
        // errno is turned into text before `out` is destroyed, as its close and unlink could
        // change it.
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (out.Commit(true, true) != FsResult::Ok) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool SyncPath(const std::string& path) {
    // Read-only access is enough for fsync, and is the only way to open a folder.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = FsyncFd(fd);
    ::close(fd);
    return ok;
}

bool SyncFileSystem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Flushes the whole file system that holds the path, so one call covers many files.
    bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

TempFolder::TempFolder() {
    const char* root = std::getenv("TMPDIR");
    std::string tmpl = Joined(root && *root ? root : "/tmp", "varlock-tessel-XXXXXX");
    // mkdtemp replaces the X's in the string itself, so `tmpl` then holds the real name. On
    // failure m_path stays empty and the destructor removes nothing.
    if (::mkdtemp(tmpl.data()))
        m_path = tmpl;
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

FileLock::FileLock(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // LOCK_NB makes this a single attempt without waiting. The lock belongs to this opening of the
    // file, so two FileLock objects in one process exclude each other too.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may overwrite errno.
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

TextFile::~TextFile() {
    Close();
}

bool TextFile::Open(const std::string& path, bool createIfMissing) {
    Close();
    if (createIfMissing) {
        // No O_TRUNC or O_EXCL: an existing file is opened with its contents intact.
        int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        m_file = ::fdopen(fd, "rb");
        if (!m_file)
            ::close(fd);
    } else {
        m_file = std::fopen(path.c_str(), "rb");
    }
    // A folder can be opened for reading, and only the reads would fail, so it is turned away
    // here.
    if (m_file && IsFolder(path)) {
        Close();
    }
    return m_file != nullptr;
}

void TextFile::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void TextFile::Rewind() {
    if (m_file)
        std::rewind(m_file);
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    if (!m_file)
        return false;
    // Tells an empty line from the end of the file: "a\r\n\r\nb" gives "a", "" and "b", then
    // false.
    bool any = false;
    // An int, so that EOF stays distinct from a byte 0xFF.
    int c;
    while ((c = std::getc(m_file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

} // namespace plat
