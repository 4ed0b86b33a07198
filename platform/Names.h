// Names compared without regard to case (mods name the game's files in any letter case), '*' and
// '?' wildcards, and the case-insensitive resolution of paths below a folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

// Decodes the UTF-8 sequence that starts at `i` and moves `i` past it. A byte that does not
// start a valid sequence (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a cut sequence) is taken alone and given as kRawByte plus its value, above the
// Unicode range, so that it never equals (or folds like) a real character: the lone byte 0xE4
// is not "ä".
inline constexpr char32_t kRawByte = 0x110000;
char32_t NextCodePoint(const std::string& text, std::size_t& i);

// Wildcard match of one name: '*' and '?', without regard to case; "*.*" matches every name.
[[nodiscard]] bool MatchWildcard(const std::string& pattern, const std::string& name);

// A text folded for comparison without regard to case: equal for texts that EqualNoCase calls
// equal (a key for maps of names).
std::u32string Folded(const std::string& text);

// Case-insensitive comparison of UTF-8 texts; folds non-ASCII letters too.
[[nodiscard]] bool EqualNoCase(const std::string& a, const std::string& b);
// Orders texts without regard to case (for sorted lists).
int CompareNoCase(const std::string& a, const std::string& b);

// True when a relative path (native separators) names an entry strictly below its folder: every
// component is a plain name, neither empty, "." nor "..", and no byte is NUL (the system would
// end the path there and reach another entry).
[[nodiscard]] bool IsPlainRelativePath(const std::string& relative);

// The components of a relative path (native separators), empty ones included: "" gives one.
std::vector<std::string> SplitPath(const std::string& relative);

// True when Windows lets a file or folder have this name (one path component, UTF-8): not
// empty, "." or "..", no control character and none of < > : " / \ | ? *, not ending in a dot
// or a blank, at most 255 UTF-16 units, and not a device name (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-9, LPT0-9, also with an extension or blanks before it, in any letter case).
// Judged the same on every system, for tests and for packages made on one system for another.
[[nodiscard]] bool IsUsableWindowsName(const std::string& component);
// True when this system lets a file have this name: IsUsableWindowsName on Windows; elsewhere
// any name that is one plain component (not empty, "." or "..", no '/' and no NUL byte).
[[nodiscard]] bool IsUsableFileName(const std::string& component);

// The drive a path starts with ("C:" in "C:" or "C:game") on Windows; empty elsewhere, and for a
// path that starts with none.
std::string DriveOf(const std::string& path);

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
    // Lists the names of a folder; the default reads it by path.
    using Lister = std::function<std::vector<std::string>(const std::string& folder)>;
    NameCache();
    explicit NameCache(Lister lister);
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
    Lister m_lister;
    std::unordered_map<std::string, std::unique_ptr<Folder>> m_folders;
};

} // namespace plat
