// Profile-file lookup with the Windows rules, as mod.ini's [General] values are read.

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vt_test::TempDir;
using vt_test::WriteFile;

// The section and key are spelled as the caller asks for them, which may differ in case or blanks
// from the file.
struct ProfileCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST(PlatformProfile, GetProfileStringRules) {
    TempDir dir;
    const std::string path = dir / "mod.ini";
    // The first Name stands outside any section and the last repeats a key of [General], so a
    // lookup that ignored sections or took the last match would return the wrong text. Line ends
    // are mixed: the last section uses a bare line feed.
    WriteFile(path, "Name=before any section\r\n"
                    "[Other]\r\n"
                    "Name=Other name\r\n"
                    "[General]\r\n"
                    "Name = Castle Walls  \r\n"
                    "Description=\"  Quoted, with blanks inside  \"\r\n"
                    "Equation=a=b=c\r\n"
                    "Single='single'\r\n"
                    "Double=\"\"twice\"\"\r\n"
                    "Unbalanced=\"open\r\n"
                    "Mixed=\"mixed'\r\n"
                    "\tGame Version Required\t=\t4.0\r\n"
                    "Empty=\r\n"
                    "Name=second occurrence\r\n"
                    "[ Spaced ]\n"
                    "Key=spaced section\n");

    // Blanks around a value go first, then one pair of matching quotes: ""twice"" keeps its inner
    // pair, while "open and "mixed' stay whole. Blanks inside the quotes survive, and only the
    // first equals sign splits, so Equation gives a=b=c.
    const ProfileCase cases[] = {
        {"General", "Name", "Castle Walls"},
        {"general", "NAME", "Castle Walls"},
        {"GENERAL", "name", "Castle Walls"},
        {"General", "Description", "  Quoted, with blanks inside  "},
        {"General", "Equation", "a=b=c"},
        {"General", "Single", "single"},
        {"General", "Double", "\"twice\""},
        {"General", "Unbalanced", "\"open"},
        {"General", "Mixed", "\"mixed'"},
        {"General", "Game Version Required", "4.0"},
        {"General", "Empty", ""},
        {"General", "Missing", ""},
        {"Other", "Name", "Other name"},
        {"Missing", "Name", ""},
        {"Spaced", "Key", "spaced section"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::GetProfileString(path, c.section, c.key), c.expected)
            << "[" << c.section << "] " << c.key;

    // A missing file reads like a missing or empty key, so the result alone cannot tell them
    // apart.
    EXPECT_EQ(plat::GetProfileString(dir / "missing.ini", "General", "Name"), "");
}

TEST(PlatformProfile, GetProfileStringKeepsAtMost4095Characters) {
    TempDir dir;
    const std::string path = dir / "mod.ini";
    // One value is over the limit and one exactly at it, to catch an off-by-one cut.
    WriteFile(path, "[General]\nLong=" + std::string(5000, 'x') +
                        "\nFits=" + std::string(4095, 'y') + "\n");
    EXPECT_EQ(plat::GetProfileString(path, "General", "Long"), std::string(4095, 'x'));
    EXPECT_EQ(plat::GetProfileString(path, "General", "Fits"), std::string(4095, 'y'));
    // The optional last argument counts the characters returned: 10 gives ten, not nine.
    EXPECT_EQ(plat::GetProfileString(path, "General", "Long", 10), std::string(10, 'x'));
}

} // namespace
