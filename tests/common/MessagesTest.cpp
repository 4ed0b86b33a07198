// User messages: every string-table entry with its inserts, and the insert rules of the format
// text (numbered, any order, repeated, 64-bit numbers).

#include "common/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One row of the string-table test: the entry to build, the inserts to fill it with, and the whole
// text that must come out.
struct MessageCase {
    unsigned id;
    // Position sets the number: the first insert fills %1, the second %2. An empty list is for an
    // entry that takes none.
    std::vector<MessageInsert> inserts;
    // Compared character for character, so the double spaces after some sentences count.
    const char* expected;
};

TEST(Messages, EveryTableEntryWithItsInserts) {
    // IDS_NO_DISK_SPACE appears twice because 5000000000 doesn't fit in 32 bits: cut to that width
    // it would print as 705032704, while 1234 would pass either way.
    const MessageCase cases[] = {
        {IDS_ALREADY_INSTALLED,
         {std::string("Castle Walls")},
         "Error: The mod Castle Walls has already been installed."},
        {IDS_EXCLUSIVE_CONFLICT,
         {std::string("Data\\Map.dat")},
         "Error: This mod requires exclusive use of the file Data\\Map.dat, which has already "
         "been modified by a previously installed mod."},
        {IDS_INSTALL_FILE_FAILED,
         {std::string("a.dds"), std::string("/game/Data/")},
         "Error: Could not install the file a.dds into the destination /game/Data/. "
         "Installation aborted."},
        {IDS_READ_FAILED,
         {std::string("mod.ini"), std::string("Castle Walls")},
         "Could not read mod.ini for Castle Walls. Operation failed."},
        {IDS_CREATE_DIR_FAILED,
         {std::string("/game/Data/New")},
         "Could not create directory /game/Data/New. Installation failed."},
        {IDS_BAD_ARCHIVE,
         {},
         "An error occurred trying to read this Varlock Mod file. The archive may be corrupt. "
         "Unable to install this mod file."},
        {IDS_NO_DISK_SPACE,
         {std::uint64_t{1234}},
         "Error: This mod requires a minimum of 1234 bytes of disk space.  You do not have "
         "enough free disk space to install this mod."},
        {IDS_NO_DISK_SPACE,
         {std::uint64_t{5000000000}},
         "Error: This mod requires a minimum of 5000000000 bytes of disk space.  You do not have "
         "enough free disk space to install this mod."},
        {IDS_VERSION_TOO_OLD,
         {std::string("4.5")},
         "Error: This mod requires Varlock version 4.5.  You must upgrade your version of "
         "Varlock before you can install this mod."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the id is printed to tell which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(BuildMessage(c.id, c.inserts), c.expected) << c.id;
    // For an entry without inserts, loading the text and building the message must give the same
    // result.
    EXPECT_EQ(LoadMessage(IDS_BAD_ARCHIVE), BuildMessage(IDS_BAD_ARCHIVE));
}

// Like MessageCase, but the row carries its own format text, so the insert rules are tested
// without the string table.
struct FormatCase {
    const char* format;
    std::vector<MessageInsert> inserts;
    const char* expected;
};

TEST(Messages, InsertRules) {
    // The less obvious rows: %1 without a !s! is still an insert; the percent sign inside "50% of
    // it" is copied, not read as a marker; and %10 must be read with both digits, giving "ten"
    // rather than insert 1 followed by a 0. The %lu row holds the largest 32-bit and 64-bit
    // values, so neither may be narrowed or printed as signed.
    const FormatCase cases[] = {
        {"Are you certain you want to uninstall %1!s!?",
         {std::string("Castle Walls")},
         "Are you certain you want to uninstall Castle Walls?"},
        {"%2!s! before %1!s!", {std::string("one"), std::string("two")}, "two before one"},
        {"%1!s!, %1!s! and %1", {std::string("again")}, "again, again and again"},
        {"%1!lu! of %2!lu!",
         {std::uint64_t{4294967295u}, std::uint64_t{18446744073709551615u}},
         "4294967295 of 18446744073709551615"},
        {"100%% sure, %1!s!", {std::string("50% of it")}, "100% sure, 50% of it"},
        {"line one\r\nline two %1!s!\n", {std::string("x")}, "line one\r\nline two x\n"},
        {"%10!s!|%1!s!",
         {std::string("1"), std::string("2"), std::string("3"), std::string("4"), std::string("5"),
          std::string("6"), std::string("7"), std::string("8"), std::string("9"),
          std::string("ten")},
         "ten|1"},
        {"no inserts", {}, "no inserts"},
    };
    // The std::string wrapper picks the overload that takes format text instead of an id.
    for (const auto& c : cases)
        EXPECT_EQ(BuildMessage(std::string(c.format), c.inserts), c.expected) << c.format;
}

TEST(Messages, UnknownEntriesAndMissingInsertsAreInvalidArguments) {
    EXPECT_THROW(LoadMessage(101), std::invalid_argument);
    EXPECT_THROW(BuildMessage(110u), std::invalid_argument);
    // What counts is the number in the marker, not how many markers there are: one marker and one
    // insert still fail, because %2 needs a second insert.
    EXPECT_THROW(BuildMessage(std::string("%2!s!"), {std::string("only one")}),
                 std::invalid_argument);
}

} // namespace
