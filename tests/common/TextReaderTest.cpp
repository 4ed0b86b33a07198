// The sectioned text reader: how a header is found (exactly, first occurrence, any order) and how
// a list section is read (trimmed entries, blank lines skipped, any line beginning with '[' ends
// it).

#include "common/TextReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt_test::TempDir;
using vt_test::WriteFile;
using Lines = std::vector<std::string>;

// Writes small files, opens them as CTextFile and checks what the search for a header and the
// reading of lines give back. A test gets its reader from Open; FindSection then leaves the
// position just after the header line, where ReadTrimmedLine goes on, while ReadListSection does
// the search and the reading in one call. The reader is shared state of the fixture, so opening a
// new file also changes what an earlier reference reads.
class TextReader : public ::testing::Test {
protected:
    // Opens a file holding the given bytes.
    CTextFile& Open(const std::string& content) {
        // The same path is written anew for each row, so one fixture serves a whole table.
        WriteFile(m_dir / "file.ini", content);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the reader.
        EXPECT_TRUE(m_file.Open(m_dir / "file.ini"));
        return m_file;
    }

    // Declared before the reader, so it is destroyed after it: the file object is gone when the
    // folder's turn comes.
    TempDir m_dir;
    CTextFile m_file;
};

struct FindCase {
    const char* name;
    const char* content;
    bool found;
    const char* nextLine; // what ReadTrimmedLine gives after the search; null: end of file
};

TEST_F(TextReader, FindSectionMatchesTheWholeLineExactly) {
    const FindCase cases[] = {
        {"exact", "x\n[Files]\nentry\n", true, "entry"},
        {"CR LF", "[Files]\r\nentry\r\n", true, "entry"},
        {"other case", "[files]\nentry\n", false, nullptr},
        {"blank after", "[Files] \nentry\n", false, nullptr},
        {"blank before", " [Files]\nentry\n", false, nullptr},
        {"tab after", "[Files]\t\nentry\n", false, nullptr},
        {"prefix only", "[Files]x\nentry\n", false, nullptr},
        {"last line without line end", "a\n[Files]", true, nullptr},
        {"empty file", "", false, nullptr},
        {"first of two", "[Files]\nfirst\n[Files]\nsecond\n", true, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTextFile& file = Open(c.content);
        // After a failed search the reader stands at the end of the file, which is why the rows
        // with found false have no next line.
        EXPECT_EQ(FindSection(file, "[Files]"), c.found);
        std::string line;
        // Found and readable are separate facts: "a\n[Files]" is found, yet nothing follows it.
        EXPECT_EQ(ReadTrimmedLine(file, line), c.nextLine != nullptr);
        // A std::string must not be compared with a null pointer.
        if (c.nextLine) {
            EXPECT_EQ(line, c.nextLine);
        }
    }
}

TEST_F(TextReader, ReadTrimmedLineTrimsWhiteSpaceAndReadsEmptyLines) {
    // Four lines, one for each way of ending or being blank: "a b", an empty one, one of white
    // space only that becomes empty, and "last" without a line end.
    CTextFile& file = Open(" \t a b \t\r\n\r\n \x0b\x0c \nlast  ");
    Lines lines;
    std::string line;
    // An empty line still returns true; only the end of the file stops the loop.
    while (ReadTrimmedLine(file, line))
        lines.push_back(line);
    EXPECT_EQ(lines, (Lines{"a b", "", "", "last"}));
}

TEST(TextReaderHeader, IsSectionHeaderLooksAtTheFirstCharacterOnly) {
    EXPECT_TRUE(IsSectionHeader("[Files]"));
    EXPECT_TRUE(IsSectionHeader("["));
    EXPECT_TRUE(IsSectionHeader("[no closing bracket"));
    EXPECT_FALSE(IsSectionHeader(""));
    // Nothing is trimmed here, although ReadListSection does end a section at "   [Other]".
    EXPECT_FALSE(IsSectionHeader(" [Files]"));
    EXPECT_FALSE(IsSectionHeader("Files]"));
}

struct SectionCase {
    const char* name;
    const char* content;
    Lines entries;
};

TEST_F(TextReader, ReadListSectionRules) {
    // The two ends of a section follow different rules: the opening header must match the whole
    // line, so "[Files] " opens nothing, while a trimmed line beginning with '[' closes it, even
    // "[broken".
    const SectionCase cases[] = {
        {"trimmed entries, blank lines skipped",
         "[Files]\r\n\r\n   \r\n  Data\\a.dds  \r\n\tb.dds\r\n\r\nc.dds",
         {"Data\\a.dds", "b.dds", "c.dds"}},
        {"LF only", "[Files]\na\nb\n", {"a", "b"}},
        {"ends at the next header", "[Files]\na\n[Other]\nb\n", {"a"}},
        {"a '[' without ']' ends it", "[Files]\na\n[broken\nb\n", {"a"}},
        {"a header with blanks before it ends it", "[Files]\na\n   [Other]\nb\n", {"a"}},
        {"lines before the header dropped", "stray\n\n[Files]\na\n", {"a"}},
        {"first of two equal headers", "[Files]\na\n[Other]\n[Files]\nb\n", {"a"}},
        {"header in other case", "[FILES]\na\n", {}},
        {"header with a trailing blank", "[Files] \na\n", {}},
        {"no header", "a\nb\n", {}},
        {"empty section", "[Files]\n[Other]\na\n", {}},
        {"equal entries kept", "[Files]\na\na\nA\n", {"a", "a", "A"}},
        {"'[' inside an entry is plain text", "[Files]\na[1]\n", {"a[1]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTextFile& file = Open(c.content);
        // A missing section and an empty one both give an empty list; the caller cannot tell them
        // apart.
        EXPECT_EQ(ReadListSection(file, "[Files]"), c.entries);
    }
}

TEST_F(TextReader, SectionsAreFoundInAnyOrder) {
    CTextFile& file = Open("[Files]\r\nf1\r\nf2\r\n"
                           "[ExclusiveFiles]\r\nx1\r\n"
                           "[Folders]\r\nd1\r\n");
    EXPECT_EQ(ReadListSection(file, "[ExclusiveFiles]"), (Lines{"x1"}));
    // [Files] lies before the section just read, so the search has to begin at the start of the
    // file again.
    EXPECT_EQ(ReadListSection(file, "[Files]"), (Lines{"f1", "f2"}));
    EXPECT_EQ(ReadListSection(file, "[Folders]"), (Lines{"d1"}));
    EXPECT_EQ(ReadListSection(file, "[Files]"), (Lines{"f1", "f2"}));
}

TEST_F(TextReader, LongLinesAreReadWhole) {
    // Longer than a usual line buffer; an entry read in pieces would come back as several.
    const std::string longEntry(10000, 'z');
    CTextFile& file = Open("[Files]\n" + longEntry + "\n");
    EXPECT_EQ(ReadListSection(file, "[Files]"), (Lines{longEntry}));
}

} // namespace
