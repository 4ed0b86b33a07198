// Names without regard to case: wildcard matching, folder listing and the resolution of
// Windows-written paths against the real spelling of existing files.

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt_test::MakeDirs;
using vt_test::TempDir;
using vt_test::WriteFile;

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(PlatformNames, MatchWildcardTable) {
    const MatchCase cases[] = {
        // "*.*" and "*" match every name, with or without a dot.
        {"*.*", "readme", true},
        {"*.*", "archive.tar.gz", true},
        {"*.*", ".hidden", true},
        {"*", "no_dot", true},
        // Extension patterns.
        {"*.tmp", "x.tmp", true},
        {"*.tmp", "X.TMP", true},
        {"*.tmp", ".tmp", true},
        {"*.tmp", "x.tmpx", false},
        {"*.tmp", "x.tm", false},
        {"*.tmp", "tmp", false},
        // A prefix and an extension.
        {"a*.txt", "a.txt", true},
        {"a*.txt", "abc.txt", true},
        {"a*.txt", "A1.TXT", true},
        {"a*.txt", "ba.txt", false},
        {"a*.txt", "a.txt.bak", false},
        // '?' is exactly one character, also a multibyte one.
        {"?.dds", "a.dds", true},
        {"?.dds", "ab.dds", false},
        {"?.dds", ".dds", false},
        {"?.dds", "\xC3\x84.dds", true},
        {"file?", "file", false},
        // Backtracking over several stars.
        {"*a*b", "xaXbYb", true},
        {"*a*b", "xaXbYc", false},
        {"**", "", true},
        {"", "", true},
        {"", "a", false},
        // Case folding of non-ASCII letters ("Ä"/"ä", Cyrillic "Ж"/"ж").
        {"\xC3\x84*", "\xC3\xA4pfel.txt", true},
        {"*\xD0\x96*", "\xD0\xB6\xD1\x83\xD0\xBA", true},
        {"\xC3\x84pfel", "Apfel", false},
        // Exact names.
        {"Data", "data", true},
        {"Data", "Data2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::MatchWildcard(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

TEST(PlatformNames, WindowsNameTable) {
    // 255 UTF-16 units: "\xF0\x9F\x98\x80" (an emoji) takes two, "\xC3\xA9" one.
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string longest;
    for (int i = 0; i < 127; ++i)
        longest += emoji;
    const std::pair<std::string, bool> cases[] = {
        {"a.dat", true},
        {"Data", true},
        {"..x", true},
        {"a b.dat", true},
        {"\xC3\xA9t\xC3\xA9.dat", true},
        {"console.txt", true}, // a device name only as the whole part before the dot
        {"com10", true},
        {"lpt", true},
        {"x.con", true},
        {std::string(255, 'a'), true},
        {longest + "a", true},
        {"", false},
        {".", false},
        {"..", false},
        {std::string(256, 'a'), false},
        {longest + emoji, false},
        {"a*b", false},
        {"a|b", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a?b", false},
        {"a:b", false},
        {"a\\b", false},
        {"a/b", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"name.", false},
        {"name ", false},
        {"con", false},
        {"CON", false},
        {"con.txt", false},
        {"Con .txt", false},
        {"NUL", false},
        {"nul.tar.gz", false},
        {"prn", false},
        {"aux.dat", false},
        {"com1", false},
        {"COM9.log", false},
        {"com0", false},
        {"lpt1.dat", false},
        {"LPT\xC2\xB9", false},
        {"conin$", false},
        {"CONOUT$.txt", false},
    };
    for (const auto& [name, usable] : cases) {
        EXPECT_EQ(plat::IsUsableWindowsName(name), usable) << "\"" << name << "\"";
        // This system's own rule: Windows's on Windows; elsewhere only '/' and NUL are refused.
#ifdef _WIN32
        EXPECT_EQ(plat::IsUsableFileName(name), usable) << "\"" << name << "\"";
#else
        const bool plain = !name.empty() && name != "." && name != ".." &&
                           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
        EXPECT_EQ(plat::IsUsableFileName(name), plain) << "\"" << name << "\"";
#endif
    }
}

TEST(PlatformNames, EqualNoCaseFoldsNonAsciiLetters) {
    const MatchCase cases[] = {
        {"Varlock.exe", "VARLOCK.EXE", true},
        {"\xC3\x84", "\xC3\xA4", true},                                 // Ä ä
        {"\xC3\x84PFEL", "\xC3\xA4pfel", true},                         // ÄPFEL äpfel
        {"\xD0\x96\xD0\xA3\xD0\x9A", "\xD0\xB6\xD1\x83\xD0\xBA", true}, // ЖУК жук
        {"\xC3\x84", "A", false},
        {"abc", "abcd", false},
        {"", "", true},
        {"a/b", "A\\b", false},
        // A byte that is not valid UTF-8 is itself, not the Latin-1 letter of that value.
        {"\xE4", "\xC3\xA4", false},
        {"\xC4", "\xE4", false},
        {"\xC4", "\xC4", true},
        // An overlong encoding of 'A' is not the letter.
        {"\xC1\x81", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::EqualNoCase(c.pattern, c.name), c.matches)
            << "\"" << c.pattern << "\" vs \"" << c.name << "\"";
        EXPECT_EQ(plat::CompareNoCase(c.pattern, c.name) == 0, c.matches)
            << "\"" << c.pattern << "\" vs \"" << c.name << "\"";
    }
    EXPECT_LT(plat::CompareNoCase("alpha", "BETA"), 0);
    EXPECT_GT(plat::CompareNoCase("Gamma", "beta"), 0);
}

TEST(PlatformNames, FindFilesTellsFilesFromFoldersInByteOrder) {
    TempDir dir;
    WriteFile(dir / "b.txt", "");
    WriteFile(dir / "A.TXT", "");
    WriteFile(dir / "noext", "");
    WriteFile(dir / ".hidden", "");
    MakeDirs(dir / "Sub.txt");
    MakeDirs(dir / "folder");

    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const auto& e : plat::FindFiles(dir.Path(), "*.*")) {
        names.push_back(e.name);
        folders.push_back(e.isFolder);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.TXT", "Sub.txt", "b.txt", "folder",
                                               "noext"}));
    EXPECT_EQ(folders, (std::vector<bool>{false, false, true, false, true, false}));

    names.clear();
    for (const auto& e : plat::FindFiles(dir.Path(), "*.TXT"))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "Sub.txt", "b.txt"}));

    EXPECT_TRUE(plat::FindFiles(dir.Path(), "*.none").empty());
    EXPECT_TRUE(plat::FindFiles(dir / "missing", "*").empty());
}

struct ResolveCase {
    const char* relative;
    const char* expected;
};

TEST(PlatformNames, ResolveCaseReachesTheExistingSpelling) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: names that differ only in letter case cannot share a folder "
                    "on Windows";
#endif
    TempDir dir;
    WriteFile(dir / "Data/Textures/Stone.dds", "");
    WriteFile(dir / "Data/Textures/stone.DDS.bak", "");
    // Several spellings of one name: the exact one wins, else the first in byte order.
    MakeDirs(dir / "Maps/dAta");
    MakeDirs(dir / "Maps/DATA");
    MakeDirs(dir / "Maps/Data");
    MakeDirs(dir / "Maps/data");
    MakeDirs(dir / "Sounds/zeta");
    MakeDirs(dir / "Sounds/Zeta");
    WriteFile(dir / "\xC3\x84rger/file", "");

    const ResolveCase cases[] = {
        {"data/textures", "Data/Textures"},
        {"DATA/TEXTURES/STONE.DDS", "Data/Textures/Stone.dds"},
        {"Data/Textures/Stone.dds", "Data/Textures/Stone.dds"},
        {"maps/data", "Maps/data"},
        {"maps/Data", "Maps/Data"},
        {"maps/DaTa", "Maps/DATA"},
        {"sounds/ZETA", "Sounds/Zeta"},
        {"\xC3\xA4RGER/FILE", "\xC3\x84rger/file"},
        // Components that do not exist keep their spelling, also below a missing one.
        {"data/NewFolder/New.dds", "Data/NewFolder/New.dds"},
        {"data/Missing/textures", "Data/Missing/textures"},
        {"Nothing", "Nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::ResolveCase(dir.Path(), c.relative), dir / c.expected) << c.relative;
        EXPECT_EQ(plat::ResolveCase(dir.Path() + "/", c.relative), dir / c.expected) << c.relative;
    }
    EXPECT_EQ(plat::ResolveName(dir / "Data", "TEXTURES"), "Textures");
    EXPECT_EQ(plat::ResolveName(dir / "Data", "Sounds"), "Sounds");
}

} // namespace
