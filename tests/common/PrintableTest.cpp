// Texts shown to the user: what would act on a terminal or turn the text around is escaped,
// everything else is kept byte for byte.

#include "common/Printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrintableCase {
    const char* what;
    // A std::string and not a char pointer, so that a row can hold a NUL: the length 6 given with
    // "a\0b\bc\x7f" keeps what follows the second byte.
    std::string text;
    TextShape shape;
    std::string shown;
};

TEST(Printable, HostileTextsAreEscapedAndOthersKept) {
    // A hex escape in a literal takes in the hex digits that follow it. That is why "2J" after
    // \x9b is written \x32J, and why the lone bytes are split before the letter a.
    const PrintableCase cases[] = {
        {"plain ASCII", "Better Swords 2.0", TextShape::Line, "Better Swords 2.0"},
        {"letters of other scripts", "\xc3\xa9p\xc3\xa9\x65 \xe5\x89\xa3 \xf0\x9f\x97\xa1",
         TextShape::Line, "\xc3\xa9p\xc3\xa9\x65 \xe5\x89\xa3 \xf0\x9f\x97\xa1"},
        {"backslashes of a path", "Data\\Textures\\sky.pak", TextShape::Line,
         "Data\\Textures\\sky.pak"},
        {"cursor up and erase line", "x\x1b[1A\x1b[2KName: Trusted", TextShape::Line,
         "x\\x1b[1A\\x1b[2KName: Trusted"},
        {"window title (OSC ended by BEL)", "\x1b]0;title\x07", TextShape::Paragraph,
         "\\x1b]0;title\\x07"},
        {"carriage return", "evil\rgood", TextShape::Paragraph, "evil\\x0dgood"},
        {"line feed and tab in a line", "a\nb\tc", TextShape::Line, "a\\x0ab\\x09c"},
        {"line feed and tab in a paragraph", "a\nb\tc", TextShape::Paragraph, "a\nb\tc"},
        {"NUL, backspace and DEL", std::string("a\0b\bc\x7f", 6), TextShape::Paragraph,
         "a\\x00b\\x08c\\x7f"},
        {"C1 CSI and NEL", "\xc2\x9b\x32J\xc2\x85", TextShape::Line, "\\u009b2J\\u0085"},
        {"last C1 and first character after", "\xc2\x9f\xc2\xa0", TextShape::Line,
         "\\u009f\xc2\xa0"},
        {"right-to-left override", "evil\xe2\x80\xaekap.exe", TextShape::Line,
         "evil\\u202ekap.exe"},
        {"embeddings and pop", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", TextShape::Line,
         "\\u202a\\u202b\\u202c\\u202d"},
        {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", TextShape::Line,
         "\\u2066\\u2067\\u2068\\u2069"},
        {"marks and separators", "\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9", TextShape::Paragraph,
         "\\u200f\\u2028\\u2029"},
        {"lone bytes",
         "\xff\xfe"
         "a\x80",
         TextShape::Line, "\\xff\\xfea\\x80"},
        {"sequence cut short", "a\xe2\x80", TextShape::Line, "a\\xe2\\x80"},
        {"overlong ESC", "\xc0\x9b", TextShape::Line, "\\xc0\\x9b"},
        {"overlong C1 stays escaped", "\xe0\x82\x9b", TextShape::Line, "\\xe0\\x82\\x9b"},
        {"surrogate", "\xed\xa0\x80", TextShape::Line, "\\xed\\xa0\\x80"},
        {"empty", "", TextShape::Line, ""},
    };
    // The row's name goes into the failure message, as the texts themselves are hard to tell apart
    // there.
    for (const auto& c : cases)
        EXPECT_EQ(Printable(c.text, c.shape), c.shown) << c.what;
}

} // namespace
