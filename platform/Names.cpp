// Names without regard to case, wildcards and case-insensitive path resolution. Portable: the
// folding uses the C library's UTF-8 locale on POSIX and the system's case table on Windows, and
// folders are listed through Files.h.
#include "platform/Names.h"
#include "platform/Files.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#ifdef _WIN32
#include "platform/win32/Win32.h"
#else
#include <clocale>
#include <cwctype>
#include <locale.h>
#endif

namespace plat {

namespace {

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == kSep ? folder + name : folder + kSep + name;
}

std::vector<std::string> ListByPath(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : FindFiles(folder, "*"))
        names.push_back(std::move(entry.name));
    return names;
}

#ifdef _WIN32
// Windows compares names as the file system does: each UTF-16 unit upper-cased through the
// system's table, characters beyond the Basic Multilingual Plane as they are. An upper case that
// is ASCII is lowered again, so that every text has one fold (a dotless i folds like "i").
char32_t Fold(char32_t cp) {
    const auto lowerAscii = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (cp < 0x80)
        return lowerAscii(cp);
    if (cp > 0xFFFF)
        return cp; // a raw byte, or beyond the Basic Multilingual Plane
    const wchar_t in = static_cast<wchar_t>(cp);
    wchar_t out = in;
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr,
                        0) != 1)
        out = in;
    return lowerAscii(static_cast<char32_t>(out));
}
#else
// Lower-case fold of one code point; the C.UTF-8 locale of the C library knows every script.
char32_t Fold(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp > 0x10FFFF)
        return cp; // a raw byte
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8)
        return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
}
#endif

bool MatchFolded(const char32_t* p, const char32_t* pe, const char32_t* n, const char32_t* ne) {
    // Iterative wildcard match with backtracking to the last '*'.
    const char32_t* star = nullptr;
    const char32_t* resume = nullptr;
    while (n != ne) {
        if (p != pe && (*p == U'?' || *p == *n)) {
            ++p;
            ++n;
        } else if (p != pe && *p == U'*') {
            star = p++;
            resume = n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p != pe && *p == U'*')
        ++p;
    return p == pe;
}

} // namespace

char32_t NextCodePoint(const std::string& s, std::size_t& i) {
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
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return kRawByte + c;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return kRawByte + c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters either.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return kRawByte + c;
    }
    i += extra + 1;
    return cp;
}

std::u32string Folded(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        out.push_back(Fold(NextCodePoint(s, i)));
    return out;
}

bool MatchWildcard(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*")
        return true;
    std::u32string p = Folded(pattern);
    std::u32string n = Folded(name);
    return MatchFolded(p.data(), p.data() + p.size(), n.data(), n.data() + n.size());
}

struct NameCache::Folder {
    // Folded name -> the names that fold to it, in byte order.
    std::unordered_map<std::u32string, std::vector<std::string>> names;
};

NameCache::NameCache() : m_lister(ListByPath) {}
NameCache::NameCache(Lister lister) : m_lister(std::move(lister)) {}
NameCache::~NameCache() = default;

NameCache::Folder& NameCache::Load(const std::string& folder) {
    auto& slot = m_folders[folder];
    if (!slot) {
        slot = std::make_unique<Folder>();
        for (auto& name : m_lister(folder))
            slot->names[Folded(name)].push_back(std::move(name));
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
    auto& list = Load(folder).names[Folded(name)];
    if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
        std::sort(list.begin(), list.end());
    }
}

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
        start = end + 1;
    }
    return result;
}

std::vector<std::string> SplitPath(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find(kSep, start);
        if (end == std::string::npos)
            end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsPlainRelativePath(const std::string& relative) {
    if (relative.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find(kSep, start);
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

namespace {

// The number of UTF-16 units the UTF-8 text takes (a four-byte sequence takes two).
std::size_t Utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Windows's device names: the part before the first dot, without the blanks that end it.
bool IsDeviceName(const std::string& component) {
    std::string stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices))
        return true;
    if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0)
        return false;
    const std::string digit = stem.substr(3);
    // A digit, or the superscripts one, two and three, which Windows takes for digits here.
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

bool IsUsableWindowsName(const std::string& component) {
    if (component.empty() || component == "." || component == ".." || component.back() == '.' ||
        component.back() == ' ')
        return false;
    for (const char ch : component)
        if (static_cast<unsigned char>(ch) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            return false;
    return Utf16Length(component) <= 255 && !IsDeviceName(component);
}

bool IsUsableFileName(const std::string& component) {
#ifdef _WIN32
    return IsUsableWindowsName(component);
#else
    return !component.empty() && component != "." && component != ".." &&
           component.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
#endif
}

std::string DriveOf(const std::string& path) {
#ifdef _WIN32
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
#else
    (void)path;
    return {};
#endif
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
    return fa < fb ? -1 : fb < fa ? 1 : 0;
}

} // namespace plat
