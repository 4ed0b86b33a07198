// Helpers of the Windows platform layer (see Win32.h).
#include "platform/win32/Win32.h"

#include "platform/Names.h"

#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>

// Carries out the platform layer's file work on open handles: opening, renaming, deleting and
// listing through the native NT calls, plus attributes, stamps and final paths through Win32.
// Names pass as UTF-16, with Wide and Narrow converting to and from the UTF-8 used outside. A
// failing native call passes its status through ErrnoOfStatus into both the error parameter and
// errno, and the retry steps in RenameOnce, RenameAt and DeleteOpen branch on that errno value, so
// changing the mapping changes their control flow. Both retries for read-only files clear the
// attribute, try once more and put it back if that fails too.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

namespace plat::win {

namespace {

// The casts turn these codes into negative LONG values, so they compare equal to the signed status
// that the native calls return.
constexpr LONG kNameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG kPathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG kNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kNotADirectory = static_cast<LONG>(0xC0000103);
constexpr LONG kIsADirectory = static_cast<LONG>(0xC00000BA);
constexpr LONG kDirectoryNotEmpty = static_cast<LONG>(0xC0000101);
constexpr LONG kNotSameDevice = static_cast<LONG>(0xC00000D4);
constexpr LONG kDiskFull = static_cast<LONG>(0xC000007F);
constexpr LONG kDeletePending = static_cast<LONG>(0xC0000056);
// This one is negative too, so ListFolder has to test for it before its general check for a status
// below zero.
constexpr LONG kNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kNoSuchFile = static_cast<LONG>(0xC000000F);

// The result borrows the text's buffer: the string must outlive it and stay unchanged meanwhile.
// Lengths are in bytes without a terminator, and a USHORT holds them, so a name may have at most
// 32767 characters.
UNICODE_STRING Counted(const std::wstring& text) {
    UNICODE_STRING u{};
    u.Buffer = const_cast<wchar_t*>(text.c_str());
    u.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    u.MaximumLength = u.Length;
    return u;
}

} // namespace

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    // The first call measures, the second fills. The length is passed explicitly, so no terminator
    // is counted and embedded NULs survive. Without MB_ERR_INVALID_CHARS, malformed UTF-8 becomes
    // replacement characters instead of an error.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
    // A length of zero is an invalid argument to the conversion call, so empty text is answered
    // here.
    if (length == 0)
        return {};
    // The length counts UTF-16 units, not bytes, and the text needs no terminator. The last two
    // arguments must be null for CP_UTF8, or the call fails.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                          nullptr);
    return out;
}

// Many codes share one errno value, so a caller cannot tell them apart afterwards. EACCES covers a
// sharing violation as well as a denied access, which is why the retries in RenameAt and
// DeleteOpen check the read-only attribute itself before acting.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_NO_MORE_FILES:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    // RenameOnce takes EINVAL as the sign that the system refused a root folder, and then tries
    // the full path.
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    default:
        return EIO;
    }
}

// The statuses listed here are translated directly because the way through Win32 codes would blur
// some of them: a status saying the file is a directory becomes ERROR_ACCESS_DENIED there, and
// would come out as EACCES instead of EISDIR.
int ErrnoOfStatus(LONG status) {
    switch (status) {
    case kNameNotFound:
    case kPathNotFound:
    // A file marked for deletion but still open somewhere counts as gone; the Win32 translation
    // would report it as access denied.
    case kDeletePending:
    case kNoSuchFile:
        return ENOENT;
    case kNameCollision:
        return EEXIST;
    case kNotADirectory:
        return ENOTDIR;
    case kIsADirectory:
        return EISDIR;
    case kDirectoryNotEmpty:
        return ENOTEMPTY;
    case kNotSameDevice:
        return EXDEV;
    case kDiskFull:
        return ENOSPC;
    default:
        return ErrnoOf(::RtlNtStatusToDosError(status));
    }
}

// Call this straight after the failing call, since another system call in between can overwrite
// the thread's last error.
int LastErrno() {
    errno = ErrnoOf(::GetLastError());
    return errno;
}

std::optional<Attributes> AttributesOf(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
        return Attributes{info.FileAttributes, info.ReparseTag};
    // When the tag query fails, the older call still gives the attributes. The tag is then 0 even
    // for a reparse point, so IsReparse can be true with no tag known.
    BY_HANDLE_FILE_INFORMATION basic{};
    if (::GetFileInformationByHandle(h, &basic))
        return Attributes{basic.dwFileAttributes, 0};
    return std::nullopt;
}

FileStamp StampOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION id{};
    FILE_BASIC_INFO basic{};
    // If either query fails or the change time is not positive, the result is a default stamp and
    // no partly filled one.
    if (!::GetFileInformationByHandle(h, &id) ||
        !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        basic.ChangeTime.QuadPart <= 0)
        return {};
    // The change time counts 100 ns ticks from 1601; a stamp counts nanoseconds from 1970.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    // The index and the size come as two 32-bit halves: high 1 and low 5 make 4294967301. For the
    // time, a change 10000000 ticks after the 1970 mark gives 1000000000 ns, one second.
    return {{id.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(id.nFileIndexHigh) << 32) | id.nFileIndexLow},
            (static_cast<std::uint64_t>(id.nFileSizeHigh) << 32) | id.nFileSizeLow,
            (basic.ChangeTime.QuadPart - kTicksFrom1601To1970) * 100};
}

bool StampsTrustedOn(const std::wstring& fileSystemName) {
    return fileSystemName == L"NTFS" || fileSystemName == L"ReFS";
}

// The cached value is negative while unasked, then 0 or 1. Relaxed order is enough because the
// number is the whole answer and guards no other data. Threads that arrive together may each ask
// the system, and for one volume they store the same result.
bool StampsTrusted(HANDLE h, FolderGaps& gaps) {
    int known = gaps.stamps.load(std::memory_order_relaxed);
    if (known < 0) {
        wchar_t name[MAX_PATH + 1] = {};
        // A failed query gives false and is cached as 0, so it is not asked again for these gaps.
        known = ::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name,
                                                MAX_PATH + 1) &&
                StampsTrustedOn(name);
        gaps.stamps = known;
    }
    return known == 1;
}

UniqueHandle OpenAt(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                    ULONG options, int& error) {
    UNICODE_STRING u = Counted(name);
    OBJECT_ATTRIBUTES attr{};
    attr.Length = sizeof attr;
    attr.RootDirectory = root;
    attr.ObjectName = &u;
    attr.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // SYNCHRONIZE is added because FILE_SYNCHRONOUS_IO_NONALERT requires it. Sharing read, write
    // and delete lets others open, rename or delete the file while this handle lives, including
    // this code's own second handles.
    const NTSTATUS status =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &attr, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                       options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // Negative statuses are warnings and errors. On success the error parameter is left as it was.
    if (status < 0) {
        error = ErrnoOfStatus(status);
        errno = error;
        return UniqueHandle();
    }
    return UniqueHandle(h);
}

namespace {

bool RenameTo(HANDLE file, HANDLE root, const std::wstring& name, bool replace, int& error) {
    // FILE_RENAME_INFO with the new name after it; the name is not NUL-terminated. The length
    // given is never less than the structure's size, or the system refuses a name of one
    // character as an invalid parameter.
    const std::size_t size =
        std::max(offsetof(FILE_RENAME_INFO, FileName) + name.size() * sizeof(wchar_t),
                 sizeof(FILE_RENAME_INFO));
    // With the 64-bit layout the name starts at byte 20 and the structure takes 24: one character
    // needs 22 bytes and gets 24, ten characters get 40. The vector starts zeroed, so padding
    // holds no stray bytes.
    std::vector<unsigned char> buffer(size);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = root;
    // Counted in bytes, while size() counts characters.
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtSetInformationFile(file, &io, info, static_cast<ULONG>(size), FileRenameInformation);
    if (status < 0) {
        error = ErrnoOfStatus(status);
        errno = error;
        return false;
    }
    return true;
}

// Renames through the root folder, or where the system takes none, through the full path.
bool RenameOnce(HANDLE file, HANDLE root, const std::wstring& name, bool replace, int& error) {
    error = 0;
    if (RenameTo(file, root, name, replace, error))
        return true;
    if (error != EINVAL || !root)
        return false;
    // Some systems take no root folder for a rename: the same target by its full path, the
    // folder's path as the system resolved it from the open handle.
    std::wstring folder(MAX_PATH, L'\0');
    // The NT form of the path (\Device\...) is asked for because the native rename takes it
    // without a root folder, unlike a plain drive-letter path.
    DWORD n = ::GetFinalPathNameByHandleW(root, folder.data(), static_cast<DWORD>(folder.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    // When the buffer is too small the call returns the size needed with the terminator; on
    // success it returns the length without it. So n at or above the buffer size means grow and
    // ask again.
    if (n >= folder.size()) {
        folder.assign(n + 1, L'\0');
        n = ::GetFinalPathNameByHandleW(root, folder.data(), static_cast<DWORD>(folder.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    }
    // The error stays EINVAL from the first attempt.
    if (n == 0 || n >= folder.size())
        return false;
    folder.resize(n);
    // A volume's root already ends in a backslash; other folders need one before the name.
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    error = 0;
    return RenameTo(file, nullptr, folder + name, replace, error);
}

// The attributes a program can set; the others describe what the file is.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets the attributes of an open file through a second handle with the right to change them.
bool SetAttributes(HANDLE file, DWORD attributes) {
    int error = 0;
    // An empty name relative to the file's own handle opens that same file again, so no path is
    // looked up. FILE_OPEN_REPARSE_POINT keeps the change on a link itself and not on its target.
    const UniqueHandle h =
        OpenAt(file, L"", FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, error);
    FILE_BASIC_INFO info{}; // times of zero stay as they are
    attributes &= kSettableAttributes;
    // Zero would mean "leave the attributes alone". A file whose sole settable attribute was
    // read-only comes to 0 once that is cleared, so FILE_ATTRIBUTE_NORMAL is sent to make the
    // change happen.
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return h && ::SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info);
}

// Clears the read-only attribute of an open file: the attributes it had, or nullopt when it had
// none to clear or they could not be changed.
std::optional<DWORD> ClearReadOnly(HANDLE file) {
    const auto a = AttributesOf(file);
    if (!a || !(a->attributes & FILE_ATTRIBUTE_READONLY) ||
        !SetAttributes(file, a->attributes & ~FILE_ATTRIBUTE_READONLY))
        return std::nullopt;
    // The value still contains the read-only bit, so handing it to SetAttributes restores the
    // earlier state.
    return a->attributes;
}

bool MarkForDeletion(HANDLE file, int& error) {
    struct {
        BOOLEAN deleteFile;
    } info{TRUE}; // FILE_DISPOSITION_INFORMATION
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtSetInformationFile(file, &io, &info, sizeof info, FileDispositionInformation);
    if (status < 0) {
        error = ErrnoOfStatus(status);
        errno = error;
        return false;
    }
    return true;
}

} // namespace

bool RenameAt(HANDLE file, HANDLE root, const std::wstring& name, bool replace, int& error) {
    if (RenameOnce(file, root, name, replace, error))
        return true;
    if (error != EACCES || !replace)
        return false;
    // A read-only file is not replaced: the program replaces only what it decided to, so the
    // attribute of the file there goes first, and comes back when the rename still fails.
    int ignored = 0;
    // Reading attributes is all this handle needs, since SetAttributes opens its own for writing.
    // A link at the target name is opened itself, not followed.
    UniqueHandle target =
        OpenAt(root, name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, ignored);
    const auto had = target ? ClearReadOnly(target.get()) : std::nullopt;
    if (!had)
        return false;
    target = UniqueHandle(); // an open handle keeps a file from being replaced
    const int first = error;
    if (RenameOnce(file, root, name, replace, error))
        return true;
    // The handle was dropped before the retry, so the file is opened again by name to get its
    // attributes back.
    if ((target =
             OpenAt(root, name, FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_OPEN_REPARSE_POINT, ignored)))
        SetAttributes(target.get(), *had);
    // The caller gets the error of the first attempt; those of the retry and of the reopening are
    // overwritten.
    error = errno = first;
    return false;
}

bool DeleteOpen(HANDLE file, int& error) {
    if (MarkForDeletion(file, error))
        return true;
    if (error != EACCES)
        return false;
    // A read-only file is not deleted: its attribute goes first, and comes back when the
    // deletion still fails.
    const int first = error;
    // The handle can stay open here, unlike in RenameAt: the attribute changes through a
    // short-lived second handle that is closed before the next attempt.
    const auto had = ClearReadOnly(file);
    if (!had)
        return false;
    if (MarkForDeletion(file, error))
        return true;
    SetAttributes(file, *had);
    error = errno = first;
    return false;
}

bool ListFolder(HANDLE folder, const std::string& pattern, std::vector<FindEntry>& found,
                int& error) {
    // FILE_FULL_DIR_INFO records; the whole folder is read, the pattern applied here, so that
    // '*' and '?' match as MatchWildcard does (the system's own matching has DOS quirks).
    std::vector<unsigned char> buffer(64 * 1024);
    // The first query rewinds the scan, so a handle that was listed before starts from the
    // beginning; later queries continue where the last one stopped.
    bool restart = true;
    for (;;) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            ::NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                   static_cast<ULONG>(buffer.size()), FileFullDirectoryInformation,
                                   FALSE, nullptr, restart ? TRUE : FALSE);
        restart = false;
        if (status == kNoMoreFiles)
            break;
        // Entries from earlier rounds stay in the found list, unsorted, when a later query fails.
        if (status < 0) {
            error = ErrnoOfStatus(status);
            errno = error;
            return false;
        }
        std::size_t offset = 0;
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
            // The record's name has no terminator and its length is in bytes, hence the division.
            const std::string name = Narrow(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != "." && name != ".." && MatchWildcard(pattern, name)) {
                const bool reparse = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                // For a reparse point EaSize holds its tag; only links count as links.
                const bool link = reparse && (e->EaSize == IO_REPARSE_TAG_SYMLINK ||
                                              e->EaSize == IO_REPARSE_TAG_MOUNT_POINT);
                const bool isFolder = (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                // A link to a folder is reported as a link and not as a folder: a junction gives
                // false, true. Reparse points with other tags keep the kind their directory
                // attribute says.
                found.push_back({name, isFolder && !link, link});
            }
            if (e->NextEntryOffset == 0)
                break;
            // The offset counts from the current record, not from the buffer's start, so it is
            // added up.
            offset += e->NextEntryOffset;
        }
    }
    // The sort covers the whole vector, including entries the caller passed in. It compares UTF-8
    // bytes, so "B" comes before "a".
    std::sort(found.begin(), found.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return true;
}

std::optional<std::wstring> FinalPath(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    // The second round uses the size the first one reported. If the path has grown again by then,
    // the result is nullopt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
        if (n < path.size()) {
            path.resize(n);
            // A drive's root loses its backslash too: "\\?\C:\" becomes "\\?\C:".
            while (!path.empty() && path.back() == L'\\')
                path.pop_back();
            return path;
        }
        path.assign(n + 1, L'\0');
    }
    return std::nullopt;
}

// The conversion works in place on a counted buffer, so the length stays the same. A missing path
// is passed on as nullopt, which callers must not treat as a key equal to another.
std::optional<std::wstring> FinalPathKey(HANDLE h) {
    auto path = FinalPath(h);
    // Upper case through the system's table, as the file system compares names.
    if (path)
        ::CharUpperBuffW(path->data(), static_cast<DWORD>(path->size()));
    return path;
}

} // namespace plat::win
