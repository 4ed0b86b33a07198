// Texts at the Windows program's edge: UTF-8 inside, UTF-16 at the system, texts from packages
// escaped before a control shows them.
#include "win32app/WinText.h"

#include <gtest/gtest.h>

namespace {

TEST(WinTextTest, ShownTextsAreEscapedAndParagraphsBreakWithCrLf) {
    EXPECT_EQ(win::Shown("Sky \xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x99"),
              L"Sky \u00e9t\u00e9 \U0001F319");
    // A name cannot turn the text around it or break its line.
    EXPECT_EQ(win::Shown("a\xe2\x80\xae"
                         "b\nc"),
              L"a\\u202eb\\x0ac");
    EXPECT_EQ(win::Shown("one\ntwo\tthree", TextShape::Paragraph), L"one\r\ntwo\tthree");
    // Bytes that are not UTF-8 show as escapes rather than vanish.
    EXPECT_EQ(win::Shown("bad\xff"), L"bad\\xff");
}

TEST(WinTextTest, Utf8AndUtf16RoundTrip) {
    const std::string text = "C:\\Spiele\\\xc3\x9c"
                             "berall\\\xe6\x98\x9f.vlm";
    EXPECT_EQ(win::FromWide(win::ToWide(text)), text);
}

TEST(WinTextTest, FileFiltersEndInTwoNuls) {
    using namespace std::string_literals;
    EXPECT_EQ(win::DialogFilter("Mods (*.vlm)|*.vlm|All Files (*.*)|*.*||"),
              L"Mods (*.vlm)\0*.vlm\0All Files (*.*)\0*.*\0\0\0\0"s);
    EXPECT_EQ(win::DialogFilter("A|*.a"), L"A\0*.a\0\0"s);
}

TEST(WinTextTest, CommandLinesSplitAsTheShellQuotesThem) {
    EXPECT_EQ(win::SplitCommandLine(
                  L"\"C:\\Program Files\\x.exe\" --game-folder \"D:\\My Games\\V\" \u00e9.vlm"),
              (std::vector<std::string>{"C:\\Program Files\\x.exe", "--game-folder",
                                        "D:\\My Games\\V", "\xc3\xa9.vlm"}));
}

TEST(WinTextTest, RelativePathsBecomeAbsolute) {
    const std::string absolute = win::AbsolutePath("some.vlm");
    ASSERT_GT(absolute.size(), 3u);
    EXPECT_EQ(absolute[1], ':');
    EXPECT_EQ(absolute.substr(absolute.size() - 9), "\\some.vlm");
    EXPECT_EQ(win::AbsolutePath("C:\\a\\..\\b.vlm"), "C:\\b.vlm");
}

} // namespace
