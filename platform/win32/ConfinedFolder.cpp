// The confined game-folder handle, Windows implementation. Every path is opened one component at
// a time relative to the handle of its parent (NtCreateFile with a root folder), each component
// first as itself (FILE_OPEN_REPARSE_POINT). A reparse point on the way (a symbolic link or a
// junction) is followed only when the system's final path of what it leads to stays below the
// game folder; the final component of a change is never followed.
#include "platform/ConfinedFolder.h"

#include "platform/Names.h"
#include "platform/OnThreads.h"
#include "platform/Outcomes.h"
#include "platform/win32/Win32.h"

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plat {

using win::UniqueHandle;
using win::Wide;

namespace {

// What OpenBeneath opens the final component for.
enum OpenFor : int {
    kParentFolder = 1,     // a folder that later calls open names in
    kReadData = 2,         // a file's data
    kListing = 3,          // a folder's entries
    kAttributes = 4,       // only its attributes
    kReadDataNoFollow = 5, // a file's data, a link at the path itself opened as the link
};

ACCESS_MASK AccessFor(int flags) {
    switch (flags) {
    case kReadData:
    case kReadDataNoFollow:
        return GENERIC_READ;
    case kListing:
    case kParentFolder:
        return FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    default:
        return FILE_READ_ATTRIBUTES;
    }
}

ULONG OptionsFor(int flags) {
    return flags == kListing || flags == kParentFolder ? FILE_DIRECTORY_FILE : 0;
}

std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kSep);
    return path;
}

bool IsLink(const win::Attributes& a) {
    return a.IsReparse() &&
           (a.reparseTag == IO_REPARSE_TAG_SYMLINK || a.reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// True when `key` is the folder `root` or below it (both final-path keys).
bool Below(const std::wstring& key, const std::wstring& root) {
    return key == root || (key.size() > root.size() && key.compare(0, root.size(), root) == 0 &&
                           key[root.size()] == L'\\');
}

// Whether the system's final path of what `h` opened lies below `root`'s (nullopt when either
// is not known). The root's path is looked up once for a walk, in `rootKey`.
std::optional<bool> Inside(HANDLE h, HANDLE root, std::optional<std::wstring>& rootKey) {
    if (!rootKey)
        rootKey = win::FinalPathKey(root);
    const auto key = win::FinalPathKey(h);
    if (!key || !rootKey)
        return std::nullopt;
    return Below(*key, *rootKey);
}

// True when the open `h`, not a link opened as itself, lies outside `root`: Wine opens a Unix
// symbolic link as what it leads to, and a change through that handle changes the file outside.
bool LeadsOut(HANDLE h, HANDLE root) {
    const auto a = win::AttributesOf(h);
    std::optional<std::wstring> rootKey;
    return !(a && IsLink(*a)) && !Inside(h, root, rootKey).value_or(true);
}

// Opens the components of `parts` one by one below `root`. Reparse points on the way, and the
// last one when `followLast`, are followed only while they lead below `root`; otherwise EXDEV.
// Wine shows a Unix symbolic link as what it leads to, opened through it even when asked for the
// link itself: there every component opened must still lie below `root`, or EXDEV.
UniqueHandle Walk(HANDLE root, const std::vector<std::string>& parts, ACCESS_MASK lastAccess,
                  ULONG lastOptions, ULONG lastDisposition, bool followLast, int& error) {
    HANDLE current = root;
    UniqueHandle owned;
    std::optional<std::wstring> rootKey;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const ACCESS_MASK access =
            last ? lastAccess : FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
        const ULONG options = last ? lastOptions : FILE_DIRECTORY_FILE;
        const std::wstring name = Wide(parts[i]);
        UniqueHandle h = win::OpenAt(current, name, access, last ? lastDisposition : FILE_OPEN,
                                     options | FILE_OPEN_REPARSE_POINT, error);
        if (!h)
            return {};
        const auto a = win::AttributesOf(h.get());
        if (a && a->IsReparse() && !IsLink(*a)) {
            // Other reparse points (deduplicated or cloud files) lead nowhere else: opened as
            // themselves they would give their stored form, so the system's filter opens them.
            h = win::OpenAt(current, name, access, FILE_OPEN, options, error);
            if (!h)
                return {};
        } else if (a && IsLink(*a) && (!last || followLast)) {
            h = win::OpenAt(current, name, access, FILE_OPEN, options, error);
            if (!h)
                return {};
            if (!Inside(h.get(), root, rootKey).value_or(false)) {
                error = errno = EXDEV;
                return {};
            }
        } else if (!(a && IsLink(*a)) && !Inside(h.get(), root, rootKey).value_or(true)) {
            error = errno = EXDEV;
            return {};
        }
        owned = std::move(h);
        current = owned.get();
    }
    return owned;
}

// What lies at `leaf` in the open folder `dir` (the folder itself when `leaf` is empty), the
// final component not followed; Missing with `error` set when it cannot be looked at.
ConfinedFolder::Kind KindIn(HANDLE dir, const char* leaf, int& error) {
    using Kind = ConfinedFolder::Kind;
    if (!*leaf)
        return Kind::Folder;
    const UniqueHandle h = win::OpenAt(dir, Wide(leaf), FILE_READ_ATTRIBUTES, FILE_OPEN,
                                       FILE_OPEN_REPARSE_POINT, error);
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    if (!a) {
        error = h ? EIO : error;
        return Kind::Missing;
    }
    if (IsLink(*a))
        return Kind::Link;
    return a->IsFolder() ? Kind::Folder : Kind::File;
}

// Deletes the file or link `leaf` of the open folder `dir`, never a folder nor anything outside
// `root`; false with `error` set when it stays.
bool DeleteIn(HANDLE dir, HANDLE root, const std::wstring& leaf, int& error) {
    const UniqueHandle h = win::OpenAt(dir, leaf, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                       FILE_OPEN_REPARSE_POINT, error);
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    if (h && LeadsOut(h.get(), root))
        error = EXDEV;
    else if (a && a->IsFolder() && !IsLink(*a))
        error = EISDIR; // a link to a folder goes as a link; a folder is not a file
    else if (a && win::DeleteOpen(h.get(), error))
        return true;
    error = error ? error : EIO;
    return false;
}

} // namespace

struct ConfinedFolder::OpenFolder {
    explicit OpenFolder(NativeHandle h) : handle(h) {}
    ~OpenFolder() { ::CloseHandle(handle); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    NativeHandle handle;
    FolderGaps gaps; // whether its volume's stamps are trusted, found out once
};

ConfinedFolder::~ConfinedFolder() {
    m_folders.clear();
    if (m_fd != kNoHandle)
        ::CloseHandle(m_fd);
}

bool ConfinedFolder::Open(const std::string& folder) {
    // The folder itself is resolved here, once, a link to it included.
    UniqueHandle h(::CreateFileW(Wide(folder).c_str(),
                                 FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    m_error = h ? 0 : win::LastErrno();
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    if (h && (!a || !a->IsFolder())) {
        m_error = ENOTDIR;
        h = UniqueHandle();
    }
    m_fd = h.release();
    m_path = Native(folder);
    while (m_path.size() > 1 && m_path.back() == kSep && !(m_path.size() == 3 && m_path[1] == ':'))
        m_path.pop_back();
    return m_fd != kNoHandle;
}

std::optional<std::string> ConfinedFolder::Relative(const std::string& given) const {
    // The system reads a path only up to a NUL byte: such a path names another one.
    if (given.find('\0') != std::string::npos)
        return std::nullopt;
    // Windows takes '/' as a separator too.
    const std::string path = Native(given);
    std::string rel;
    const bool absolute =
        (!path.empty() && path.front() == kSep) || (path.size() >= 2 && path[1] == ':');
    if (absolute) {
        const std::string prefix = m_path.back() == kSep ? m_path : m_path + kSep;
        if (EqualNoCase(path, m_path))
            return std::string();
        if (path.size() < prefix.size() || !EqualNoCase(path.substr(0, prefix.size()), prefix))
            return std::nullopt;
        rel = path.substr(prefix.size());
    } else {
        rel = path;
    }
    while (!rel.empty() && rel.back() == kSep)
        rel.pop_back();
    if (rel.empty())
        return rel;
    // A ':' in a name opens a stream of a file, not an entry of the folder.
    for (const auto& part : SplitPath(rel))
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
    return rel;
}

NativeHandle ConfinedFolder::OpenBeneath(const std::string& relative, int flags) const {
    if (Fail(FaultPlan::Call::Open)) {
        NoteReadError(m_error);
        return kNoHandle;
    }
    int error = 0;
    UniqueHandle h =
        relative.empty()
            ? win::OpenAt(m_fd, L"", AccessFor(flags), FILE_OPEN, OptionsFor(flags), error)
            : Walk(m_fd, SplitPath(relative), AccessFor(flags), OptionsFor(flags), FILE_OPEN,
                   flags != kReadDataNoFollow, error);
    if (!h) {
        m_error = error;
        NoteReadError(m_error);
        return kNoHandle;
    }
    return h.release();
}

ConfinedFolder::HeldFolder ConfinedFolder::ParentOf(const std::string& relative,
                                                    std::string& leaf) const {
    const std::size_t cut = relative.rfind(kSep);
    leaf = cut == std::string::npos ? relative : relative.substr(cut + 1);
    if (cut == std::string::npos)
        return {m_fd, nullptr, &m_gaps};
    const std::string parent = relative.substr(0, cut);
    if (const auto it = m_folders.find(parent); it != m_folders.end())
        return {it->second->handle, it->second, &it->second->gaps};
    const NativeHandle h = OpenBeneath(parent, kParentFolder);
    if (h == kNoHandle)
        return {};
    // Those dropped stay open while a call or a writer still works in them.
    if (m_folders.size() >= m_openFolderLimit)
        m_folders.clear();
    auto folder = std::make_shared<OpenFolder>(h);
    m_folders.emplace(parent, folder);
    FolderGaps* gaps = &folder->gaps;
    return {h, std::move(folder), gaps};
}

ConfinedFolder::Way ConfinedFolder::WayAt(const std::string& prefix) const {
    const auto parts = SplitPath(prefix);
    int error = 0;
    const UniqueHandle self = Walk(m_fd, parts, FILE_READ_ATTRIBUTES, 0, FILE_OPEN, false, error);
    // A link that Wine shows as what it leads to; nothing below a missing part can lead
    // anywhere.
    if (!self)
        return error == EXDEV ? Way::Out : Way::Ends;
    const auto a = win::AttributesOf(self.get());
    if (!a || !IsLink(*a) || Walk(m_fd, parts, FILE_READ_ATTRIBUTES, 0, FILE_OPEN, true, error))
        return Way::On;
    // A dangling link that stays inside leads nowhere outside.
    return error == ENOENT ? Way::Ends : Way::Out;
}

ConfinedFolder::Kind ConfinedFolder::KindOf(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return Kind::Missing;
    int error = 0;
    const Kind kind = KindIn(entry.dir.handle, entry.leaf.c_str(), error);
    if (error)
        NoteReadError(error);
    return kind;
}

std::optional<std::string> ConfinedFolder::OwnFolderPath(const std::string& prefix,
                                                         bool& absent) const {
    // Links on the way followed while they stay inside.
    int error = 0;
    const UniqueHandle folder = Walk(m_fd, SplitPath(prefix), FILE_READ_ATTRIBUTES,
                                     FILE_DIRECTORY_FILE, FILE_OPEN, true, error);
    if (!folder) {
        // A way out ends the search; anything else (a file on the way, a missing part) is not a
        // folder that exists.
        absent = error != EXDEV;
        if (!absent)
            m_error = error;
        return std::nullopt;
    }
    const auto real = win::FinalPath(folder.get());
    const auto top = win::FinalPath(m_fd);
    if (!real || !top)
        return std::nullopt;
    std::wstring key = *real;
    ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    const auto rootKey = win::FinalPathKey(m_fd);
    if (!rootKey || !Below(key, *rootKey))
        return std::nullopt;
    return real->size() > top->size() ? win::Narrow(real->substr(top->size() + 1)) : std::string();
}

std::optional<FileId> ConfinedFolder::IdentityOf(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return std::nullopt;
    const bool self = entry.rel->empty();
    int error = 0;
    UniqueHandle own;
    if (!self)
        own = win::OpenAt(entry.dir.handle, Wide(entry.leaf), FILE_READ_ATTRIBUTES, FILE_OPEN,
                          FILE_OPEN_REPARSE_POINT, error);
    BY_HANDLE_FILE_INFORMATION info{};
    if ((!self && !own) || !::GetFileInformationByHandle(self ? m_fd : own.get(), &info))
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void ConfinedFolder::LookEach(std::size_t count, const PathAt& pathAt, unsigned threads,
                              const LookAt& look) const {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        struct Reached {
            UniqueHandle folder; // null when it could not be opened
            int error = 0;
        };
        std::unordered_map<std::string, Reached> folders;
        for (std::size_t i; (i = next++) < count;) {
            const auto rel = Relative(pathAt(i));
            int error = rel ? 0 : EXDEV;
            if (!rel || rel->empty()) {
                look(i, rel ? m_fd : kNoHandle, "", error);
                continue;
            }
            const std::size_t cut = rel->rfind(kSep);
            NativeHandle dir = m_fd;
            if (cut != std::string::npos) {
                std::string parent = rel->substr(0, cut);
                auto it = folders.find(parent);
                if (it == folders.end()) {
                    if (folders.size() >= m_openFolderLimit)
                        folders.clear();
                    Reached reached;
                    reached.folder = Walk(m_fd, SplitPath(parent), AccessFor(kParentFolder),
                                          FILE_DIRECTORY_FILE, FILE_OPEN, true, reached.error);
                    it = folders.emplace(std::move(parent), std::move(reached)).first;
                }
                dir = it->second.folder ? it->second.folder.get() : kNoHandle;
                error = it->second.error;
            }
            look(i, dir, cut == std::string::npos ? rel->c_str() : rel->c_str() + cut + 1, error);
        }
    };
    OnThreads(threads, count, work);
}

std::vector<ConfinedFolder::Kind> ConfinedFolder::KindEach(std::size_t count, const PathAt& pathAt,
                                                           unsigned threads) const {
    std::vector<Kind> kinds(count, Kind::Missing);
    std::mutex noting; // guards the read error, the only state of the handle's that changes
    LookEach(count, pathAt, threads,
             [&](std::size_t i, NativeHandle dir, const char* leaf, int& error) {
                 if (dir != kNoHandle)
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
    // Whether stamps can be trusted, by the volume that holds the file, found out once each.
    std::mutex noting;
    std::unordered_map<std::uint64_t, bool> trusted;
    LookEach(count, pathAt, threads, [&](std::size_t i, NativeHandle dir, const char* leaf, int&) {
        int error = 0;
        const UniqueHandle h = dir != kNoHandle && *leaf
                                   ? win::OpenAt(dir, Wide(leaf), FILE_READ_ATTRIBUTES, FILE_OPEN,
                                                 FILE_OPEN_REPARSE_POINT, error)
                                   : UniqueHandle();
        const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
        if (!a || a->IsFolder() || IsLink(*a))
            return;
        const FileStamp stamp = win::StampOf(h.get());
        if (!stamp.Known())
            return;
        std::unique_lock<std::mutex> hold(noting);
        auto it = trusted.find(stamp.file.device);
        if (it == trusted.end()) {
            hold.unlock();
            FolderGaps gaps;
            const bool trust = win::StampsTrusted(h.get(), gaps);
            hold.lock();
            it = trusted.emplace(stamp.file.device, trust).first;
        }
        if (it->second)
            stamps[i] = stamp;
    });
    return stamps;
}

int ConfinedFolder::WriteRefusal(const std::string& path) const {
    const Entry entry = Reach(path, /*self=*/true);
    if (!entry.Reached())
        return m_error ? m_error : ENOENT;
    // Opening the folder for adding files and folders asks its access list and the volume
    // (a write-protected one refuses) without changing anything.
    int error = 0;
    const UniqueHandle h =
        win::OpenAt(entry.dir.handle, entry.leaf.empty() ? std::wstring() : Wide(entry.leaf),
                    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, error);
    return h ? 0 : error;
}

// Not looked for here: a move across volumes fails as it is, and the operation is undone.
std::string ConfinedFolder::MountPointOf(const std::string&) const {
    return m_path;
}

FsResult ConfinedFolder::CreateFolder(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return Unreached(entry);
    if (Fail(FaultPlan::Call::MakeFolder))
        return ResultOf(m_error);
    int error = 0;
    if (win::OpenAt(entry.dir.handle, Wide(entry.leaf), FILE_LIST_DIRECTORY, FILE_CREATE,
                    FILE_DIRECTORY_FILE, error))
        return FsResult::Ok;
    m_error = error;
    return ResultOf(m_error);
}

bool ConfinedFolder::RemoveFolder(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached() || Fail(FaultPlan::Call::Delete))
        return false;
    Forget(*entry.rel);
    int error = 0;
    const UniqueHandle h =
        win::OpenAt(entry.dir.handle, Wide(entry.leaf), DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                    FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error);
    if (h && LeadsOut(h.get(), m_fd))
        error = EXDEV;
    else if (h && win::DeleteOpen(h.get(), error))
        return true;
    m_error = error;
    return false;
}

std::size_t ConfinedFolder::DeleteEach(const std::string& folder,
                                       const std::vector<std::string>& names, unsigned threads) {
    const auto rel = Relative(folder);
    int error = 0;
    const UniqueHandle opened = rel && !rel->empty()
                                    ? Walk(m_fd, SplitPath(*rel), AccessFor(kParentFolder),
                                           FILE_DIRECTORY_FILE, FILE_OPEN, true, error)
                                    : UniqueHandle();
    const HANDLE dir = rel && rel->empty() ? m_fd : opened.get();
    if (!dir)
        return names.size();
    // Makes no change to the handle's own state: it runs on several threads at once.
    const auto injected = [this](FaultPlan::Call call) { return m_faults && m_faults->Fail(call); };
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < names.size();) {
            const std::string& name = names[i];
            int reason = 0;
            if (!IsPlainRelativePath(name) || name.find_first_of("\\/:") != std::string::npos ||
                injected(FaultPlan::Call::Delete) ||
                (!DeleteIn(dir, m_fd, Wide(name), reason) && reason != ENOENT))
                ++failed;
        }
    };
    OnThreads(threads, names.size(), work);
    return failed.load();
}

bool ConfinedFolder::Delete(const std::string& path) {
    const Entry entry = Reach(path);
    if (!entry.Reached() || Fail(FaultPlan::Call::Delete))
        return false;
    int error = 0;
    if (DeleteIn(entry.dir.handle, m_fd, Wide(entry.leaf), error))
        return true;
    m_error = error;
    return false;
}

FsResult ConfinedFolder::RenameEntry(const Entry& from, const Entry& to, bool replace) {
    // Open handles inside a folder keep Windows from renaming it.
    Forget(*from.rel);
    int error = 0;
    const UniqueHandle h =
        win::OpenAt(from.dir.handle, Wide(from.leaf), DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                    FILE_OPEN_REPARSE_POINT, error);
    if (h && LeadsOut(h.get(), m_fd)) {
        m_error = EXDEV;
        return FsResult::Outside;
    }
    if (h && win::RenameAt(h.get(), to.dir.handle, Wide(to.leaf), replace, error))
        return FsResult::Ok;
    m_error = error;
    return ResultOf(m_error);
}

void ConfinedFolder::FlushFolder(NativeHandle folder) const {
    int ignored = 0;
    // Best effort, as the rename it follows is already whole: a folder the user cannot write
    // holds nothing unflushed of ours.
    if (auto h = win::OpenAt(folder, L"", FILE_ADD_FILE, FILE_OPEN, FILE_DIRECTORY_FILE, ignored))
        (void)::FlushFileBuffers(h.get());
}

FsResult ConfinedFolder::Copy(const std::string& from, const std::string& to, bool failIfExists,
                              bool sync) {
    const auto relFrom = Relative(from);
    if (!relFrom || relFrom->empty())
        return FsResult::Outside;
    const UniqueHandle in(OpenBeneath(*relFrom, kReadData));
    if (!in)
        return ResultOf(m_error);
    const auto a = win::AttributesOf(in.get());
    if (!a || a->IsFolder())
        return FsResult::Failed;
    if (failIfExists && KindOf(to) != Kind::Missing)
        return FsResult::Exists;
    auto out = NewFile(to);
    bool ok = out && out->Valid();
    std::vector<char> buf(64 * 1024);
    while (ok) {
        DWORD n = 0;
        if (!::ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
            m_error = win::LastErrno();
            return FsResult::Failed;
        }
        if (n == 0)
            break;
        ok = out->Write(buf.data(), n);
    }
    return Copied(out.get(), ok, !failIfExists, sync);
}

std::unique_ptr<FileWriter> ConfinedFolder::NewFile(const std::string& path, bool begin) {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return nullptr;
    auto writer =
        std::make_unique<FileWriter>(entry.dir.handle, entry.leaf, m_faults, entry.dir.hold, begin,
                                     /*unnamed=*/false, entry.dir.gaps);
    if (begin && !writer->Valid())
        m_error = writer->LastError();
    return writer;
}

namespace {
constexpr int kCreateOrEmpty = 1;
} // namespace

std::unique_ptr<AppendFile> ConfinedFolder::OpenAppend(const std::string& path) {
    return OpenForAppend(path, kCreateOrEmpty);
}

std::unique_ptr<AppendFile> ConfinedFolder::OpenAppendExisting(const std::string& path) {
    return OpenForAppend(path, 0);
}

std::unique_ptr<AppendFile> ConfinedFolder::OpenForAppend(const std::string& path, int flags) {
    const Entry entry = Reach(path);
    if (!entry.Reached() || Fail(FaultPlan::Call::Create))
        return nullptr;
    // The link itself is opened, never followed; a link there is refused like O_NOFOLLOW does.
    int error = 0;
    UniqueHandle h = win::OpenAt(entry.dir.handle, Wide(entry.leaf),
                                 FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 flags == kCreateOrEmpty ? FILE_OPEN_IF : FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error);
    const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
    if (h && (!a || a->IsReparse()))
        error = ELOOP;
    else if (h && flags == kCreateOrEmpty && !::SetEndOfFile(h.get()))
        error = win::LastErrno();
    else if (h)
        return std::make_unique<AppendFile>(h.release(), m_faults, *entry.rel);
    m_error = error;
    return nullptr;
}

std::optional<std::vector<FindEntry>> ConfinedFolder::List(const std::string& folder,
                                                           const std::string& pattern) const {
    std::vector<FindEntry> found;
    const auto rel = Relative(folder);
    if (!rel)
        return std::nullopt;
    const UniqueHandle h(OpenBeneath(*rel, kListing));
    if (!h) {
        if (m_error == ENOENT)
            return found;
        return std::nullopt;
    }
    int error = 0;
    if (!win::ListFolder(h.get(), pattern, found, error)) {
        m_error = error;
        NoteReadError(m_error);
        return std::nullopt;
    }
    return found;
}

std::vector<char>
ConfinedFolder::ReadEach(const std::vector<std::string>& paths, unsigned threads,
                         const std::function<void(std::size_t, const PieceSource&)>& read) const {
    std::vector<char> whole(paths.size(), 0);
    // Makes no change to the handle's own state: it runs on several threads at once. The fault
    // plan (which locks) is asked directly, without noting its failures in the handle.
    const auto injected = [this](FaultPlan::Call call) { return m_faults && m_faults->Fail(call); };
    constexpr std::size_t kChunk = 64 * 1024;
    LookEach(
        paths.size(), [&](std::size_t i) -> const std::string& { return paths[i]; }, threads,
        [&](std::size_t i, NativeHandle dir, const char* leaf, int&) {
            // The file is opened as it is, a link at its place not followed; opened below its
            // folder, what Wine shows through a link must stay inside that folder.
            int error = 0;
            const UniqueHandle h = dir != kNoHandle && *leaf && !injected(FaultPlan::Call::Open)
                                       ? Walk(dir, {leaf}, GENERIC_READ, 0, FILE_OPEN, false, error)
                                       : UniqueHandle();
            const auto a = h ? win::AttributesOf(h.get()) : std::nullopt;
            if (!a || a->IsFolder() || IsLink(*a))
                return;
            const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
            bool ended = false;
            bool failed = false;
            read(i, [&](const char*& data, std::size_t& size) {
                DWORD n = 0;
                if (ended || failed)
                    return false;
                failed = injected(FaultPlan::Call::Read) ||
                         !::ReadFile(h.get(), buf.get(), static_cast<DWORD>(kChunk), &n, nullptr);
                ended = !failed && n == 0;
                data = buf.get();
                size = n;
                return !failed && n > 0;
            });
            whole[i] = ended && !failed;
        });
    return whole;
}

bool ConfinedFolder::ReadChunks(const std::string& path,
                                const std::function<void(const char*, std::size_t)>& sink,
                                bool followLink) const {
    const auto rel = Relative(path);
    if (!rel || rel->empty())
        return false;
    const UniqueHandle h(OpenBeneath(*rel, followLink ? kReadData : kReadDataNoFollow));
    if (!h)
        return false;
    const auto a = win::AttributesOf(h.get());
    if (!a || a->IsFolder() || IsLink(*a)) {
        // Without followLink a link is opened as itself: like O_NOFOLLOW, it is not read.
        m_error = !a ? EINVAL : a->IsFolder() ? EISDIR : ELOOP;
        return false;
    }
    constexpr std::size_t kChunk = 256 * 1024;
    const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
    for (;;) {
        DWORD n = 0;
        if (Fail(FaultPlan::Call::Read)) {
            NoteReadError(m_error);
            return false;
        }
        if (!::ReadFile(h.get(), buf.get(), static_cast<DWORD>(kChunk), &n, nullptr)) {
            m_error = win::LastErrno();
            NoteReadError(m_error);
            return false;
        }
        if (n == 0)
            return true;
        sink(buf.get(), n);
    }
}

namespace {

// Flushes an open file or folder through a second handle with write access. A file or folder the
// user cannot write holds nothing unflushed of ours, so a refused write access is no failure.
bool FlushOpen(HANDLE h, int& error) {
    const auto a = win::AttributesOf(h);
    UniqueHandle w = win::OpenAt(h, L"", a && a->IsFolder() ? FILE_ADD_FILE : FILE_WRITE_DATA,
                                 FILE_OPEN, 0, error);
    if (!w)
        return error == EACCES || error == EROFS;
    if (::FlushFileBuffers(w.get()))
        return true;
    error = win::LastErrno();
    return false;
}

} // namespace

bool ConfinedFolder::Sync(const std::string& path) {
    const auto rel = Relative(path);
    if (!rel)
        return false;
    const UniqueHandle h(OpenBeneath(*rel, kAttributes));
    if (!h)
        return false;
    if (Fail(FaultPlan::Call::Sync))
        return false;
    int error = 0;
    if (FlushOpen(h.get(), error))
        return true;
    m_error = error;
    return false;
}

bool ConfinedFolder::SyncFileSystem() {
    // Flushing a whole volume needs administrator rights on Windows: the folder is flushed, and
    // every file and entry the program writes is flushed as it is written.
    if (Fail(FaultPlan::Call::Sync))
        return false;
    int error = 0;
    if (FlushOpen(m_fd, error))
        return true;
    m_error = error;
    return false;
}

std::optional<std::string> ConfinedFolder::ReadLink(const std::string& path) const {
    const Entry entry = Reach(path);
    if (!entry.Reached())
        return std::nullopt;
    int error = 0;
    const UniqueHandle h = win::OpenAt(entry.dir.handle, Wide(entry.leaf), FILE_READ_ATTRIBUTES,
                                       FILE_OPEN, FILE_OPEN_REPARSE_POINT, error);
    if (!h)
        return std::nullopt;
    // The reparse data: tag, lengths, then (after a flags word for symbolic links) the names.
    std::vector<unsigned char> buf(16 * 1024);
    DWORD got = 0;
    if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                           static_cast<DWORD>(buf.size()), &got, nullptr) ||
        got < 16)
        return std::nullopt;
    DWORD tag = 0;
    std::memcpy(&tag, buf.data(), sizeof tag);
    if (tag != IO_REPARSE_TAG_SYMLINK && tag != IO_REPARSE_TAG_MOUNT_POINT)
        return std::nullopt;
    USHORT lengths[4] = {};
    std::memcpy(lengths, buf.data() + 8, sizeof lengths);
    const std::size_t names = 16 + (tag == IO_REPARSE_TAG_SYMLINK ? 4 : 0);
    const bool usePrint = lengths[3] != 0;
    const std::size_t offset = names + (usePrint ? lengths[2] : lengths[0]);
    const std::size_t length = usePrint ? lengths[3] : lengths[1];
    if (offset + length > got)
        return std::nullopt;
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buf.data() + offset, target.size() * sizeof(wchar_t));
    return win::Narrow(target);
}

AppendFile::~AppendFile() {
    if (m_fd != kNoHandle)
        ::CloseHandle(m_fd);
}

bool AppendFile::Append(const std::string& text) {
    // Each write goes to the end of the file, whatever the handle's position.
    std::size_t done = 0;
    while (done < text.size()) {
        if (m_faults && m_faults->Fail(FaultPlan::Call::Write)) {
            m_error = errno;
            return false;
        }
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFF;
        at.OffsetHigh = 0xFFFFFFFF;
        DWORD n = 0;
        if (!::WriteFile(m_fd, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                         &at)) {
            m_error = win::LastErrno();
            return false;
        }
        done += n;
    }
    return true;
}

bool AppendFile::Sync() {
    if (m_faults && m_faults->Fail(FaultPlan::Call::Sync)) {
        m_error = errno;
        return false;
    }
    if (::FlushFileBuffers(m_fd))
        return true;
    m_error = win::LastErrno();
    return false;
}

bool AppendFile::Truncate(std::uint64_t size) {
    // Counted with the deletions: it frees space and needs none.
    if (m_faults && m_faults->Fail(FaultPlan::Call::Delete)) {
        m_error = errno;
        return false;
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(m_fd, FileEndOfFileInfo, &end, sizeof end))
        return true;
    m_error = win::LastErrno();
    return false;
}

} // namespace plat
