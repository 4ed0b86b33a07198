// Helpers shared by the Windows implementation of the platform layer: handle ownership, UTF-8 and
// UTF-16 conversion, error numbers, and the native calls that open, rename and delete relative to
// an open folder.
#pragma once

#include "platform/Files.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The platform layer's own functions of these names are not the system's A/W pair.
#undef CopyFile
#undef DeleteFile

namespace plat::win {

struct HandleCloser {
    void operator()(void* h) const {
        if (h && h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};
// Owns one HANDLE; empty for both null and INVALID_HANDLE_VALUE.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    explicit operator bool() const { return m_h != nullptr; }
    HANDLE get() const { return m_h.get(); }
    HANDLE release() { return m_h.release(); }

private:
    std::unique_ptr<void, HandleCloser> m_h;
};

// UTF-8 <-> UTF-16 at the system call.
std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text, std::size_t length);
inline std::string Narrow(const std::wstring& text) {
    return Narrow(text.data(), text.size());
}

// The errno value for a Win32 error code and for an NTSTATUS.
int ErrnoOf(DWORD error);
int ErrnoOfStatus(LONG status);
// Sets errno from GetLastError() and returns it.
int LastErrno();

// What an open handle refers to.
struct Attributes {
    DWORD attributes = 0;
    DWORD reparseTag = 0; // for reparse points
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsReparse() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};
std::optional<Attributes> AttributesOf(HANDLE h);

// The stamp of the open file `h` (see FileStamp): its volume and number as IdentityOf gives them,
// its size and its change time; not known when the system gives none. Whether the file system's
// change time can be trusted is StampsTrusted's to say.
FileStamp StampOf(HANDLE h);
// Whether a file system of this name (GetVolumeInformationByHandleW's) sets the change time
// itself, with no way for a program to set it back: NTFS and ReFS. FAT and exFAT keep no change
// time; others are not known well enough to skip reading a file.
bool StampsTrustedOn(const std::wstring& fileSystemName);
// The same for the volume that holds the open file or folder `h`, found out once for `gaps`.
bool StampsTrusted(HANDLE h, FolderGaps& gaps);

// Opens `name` (one component, or empty for the folder itself) relative to the open folder
// `root` with NtCreateFile. `options` are NtCreateFile's create options; the open is synchronous.
// Null with `error` set (an errno value) on failure.
UniqueHandle OpenAt(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                    ULONG options, int& error);

// Renames the open file to `name` in the open folder `root`. false with `error` on failure. A
// file replaced loses its read-only attribute first: the program replaces only what it means to.
bool RenameAt(HANDLE file, HANDLE root, const std::wstring& name, bool replace, int& error);
// Marks the open file for deletion (gone when its last handle closes), its read-only attribute
// cleared first. The handle needs FILE_READ_ATTRIBUTES for that.
bool DeleteOpen(HANDLE file, int& error);

// The entries of an open folder (FILE_LIST_DIRECTORY access) whose names match the pattern,
// sorted by name. false with `error` when the folder cannot be read.
bool ListFolder(HANDLE folder, const std::string& pattern, std::vector<FindEntry>& found,
                int& error);

// The full path of an open file as the system resolved it (the "\\?\" form), upper-cased for
// comparison.
std::optional<std::wstring> FinalPathKey(HANDLE h);
// The system's final path of an open file, names as the file system stores them (long names,
// their own letter case), without a trailing separator.
std::optional<std::wstring> FinalPath(HANDLE h);

} // namespace plat::win
