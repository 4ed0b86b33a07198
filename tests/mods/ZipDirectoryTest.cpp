// The package's directory as the program reads it: zip64 records, names in code page 437 or
// with a UTF-8 name field, and archives whose records disagree, built here byte by byte.

#include "mods/ZipDirectory.h"
#include "mods/Zip.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <functional>

namespace {

void Put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
void Put64(std::string& s, std::uint64_t v) {
    Put32(s, static_cast<std::uint32_t>(v));
    Put32(s, static_cast<std::uint32_t>(v >> 32));
}

std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Info-ZIP's Unicode path field giving `name` for the stored name whose CRC is `crcOf`.
std::string UnicodeNameField(const std::string& crcOf, const std::string& name) {
    std::string field;
    Put16(field, 0x7075);
    Put16(field, static_cast<std::uint32_t>(5 + name.size()));
    field += '\1';
    Put32(field, Crc(crcOf));
    return field + name;
}

// A zip64 field with an entry's size, packed size and local header's place.
std::string Zip64Field(std::uint64_t size, std::uint64_t packed, std::uint64_t offset) {
    std::string field;
    Put16(field, 0x0001);
    Put16(field, 24);
    Put64(field, size);
    Put64(field, packed);
    Put64(field, offset);
    return field;
}

// One stored entry of a hand-made archive.
struct Entry {
    Entry(std::string n, std::string d, std::uint16_t f = 0, std::string central = {},
          std::string local = {})
        : name(std::move(n)), data(std::move(d)), flags(f), centralExtra(std::move(central)),
          localExtra(std::move(local)) {}
    std::string name; // the bytes of the stored name
    std::string data;
    std::uint16_t flags = 0;
    std::string centralExtra;
    std::string localExtra;
};

// How the hand-made archive's records are written.
struct Layout {
    bool zip64 = false;       // sizes and offsets in zip64 fields, with the zip64 end records
    std::string prefix;       // bytes before the first local header
    std::uint16_t disk = 0;   // of the end record
    int extraEntries = 0;     // added to the count the end record gives
    std::string afterCentral; // bytes between the directory and the end record
    std::string lastExtra;    // extra fields added to the last central header, before zip64's
    std::function<void(std::string&)> damage; // applied to the whole archive last
};

Layout With(const std::function<void(Layout&)>& set) {
    Layout layout;
    set(layout);
    return layout;
}

Layout Zip64() {
    return With([](Layout& l) { l.zip64 = true; });
}

std::string Build(const std::vector<Entry>& entries, const Layout& layout = {}) {
    std::string out = layout.prefix;
    std::vector<std::uint64_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(out.size() - layout.prefix.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, 0); // stored
        Put32(out, 0); // time and date
        Put32(out, Crc(e.data));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put32(out, static_cast<std::uint32_t>(e.data.size()));
        Put16(out, static_cast<std::uint32_t>(e.name.size()));
        Put16(out, static_cast<std::uint32_t>(e.localExtra.size()));
        out += e.name + e.localExtra + e.data;
    }
    const std::uint64_t central = out.size() - layout.prefix.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string extra = e.centralExtra;
        if (i + 1 == entries.size())
            extra += layout.lastExtra;
        if (layout.zip64)
            extra += Zip64Field(e.data.size(), e.data.size(), offsets[i]);
        const std::uint32_t saturated = 0xFFFFFFFF;
        Put32(out, 0x02014b50);
        Put16(out, 0x031E); // made by Unix
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, 0);
        Put32(out, 0);
        Put32(out, Crc(e.data));
        Put32(out, layout.zip64 ? saturated : static_cast<std::uint32_t>(e.data.size()));
        Put32(out, layout.zip64 ? saturated : static_cast<std::uint32_t>(e.data.size()));
        Put16(out, static_cast<std::uint32_t>(e.name.size()));
        Put16(out, static_cast<std::uint32_t>(extra.size()));
        Put16(out, 0); // comment
        Put16(out, 0); // disk
        Put16(out, 0);
        Put32(out, 0100644u << 16);
        Put32(out, layout.zip64 ? saturated : static_cast<std::uint32_t>(offsets[i]));
        out += e.name + extra;
    }
    const std::uint64_t centralSize = out.size() - layout.prefix.size() - central;
    out += layout.afterCentral;
    const std::uint64_t count = entries.size() + static_cast<std::uint64_t>(layout.extraEntries);
    if (layout.zip64) {
        const std::uint64_t record = out.size() - layout.prefix.size();
        Put32(out, 0x06064b50);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, centralSize);
        Put64(out, central);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, record);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, layout.disk);
    Put16(out, layout.disk);
    Put16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    Put16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    Put32(out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(centralSize));
    Put32(out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central));
    Put16(out, 0);
    if (layout.damage)
        layout.damage(out);
    return out;
}

std::optional<CZipDirectory> Directory(const std::string& bytes, ZipFault* fault = nullptr) {
    return ReadZipDirectory(
        [&](std::uint64_t offset, void* data, std::size_t size) -> std::int64_t {
            if (offset >= bytes.size())
                return 0;
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
            std::memcpy(data, bytes.data() + offset, n);
            return static_cast<std::int64_t>(n);
        },
        bytes.size(), fault);
}

std::string ReadAll(CZip& zip, const std::string& name) {
    std::string data;
    return zip.ReadEntry(name, data) ? data : "<unreadable>";
}

TEST(ZipDirectory, Zip64RecordsGiveTheSizesAndPlaces) {
    const std::vector<Entry> entries{{"a.dat", "alpha"}, {"sub/b.dat", std::string(70000, 'b')}};
    CZip zip;
    ASSERT_TRUE(zip.OpenMemory(Build(entries, Zip64())));
    EXPECT_EQ(zip.GetMemberCount(), 2u);
    EXPECT_EQ(zip.GetTotalSize(), 70005u);
    EXPECT_EQ(ReadAll(zip, "A.DAT"), "alpha");
    EXPECT_EQ(ReadAll(zip, "sub/b.dat"), entries[1].data);
}

TEST(ZipDirectory, NamesAreReadAsTheirWritersMeantThem) {
    const std::string field = UnicodeNameField("x.dat", "\xC3\xA9t\xC3\xA9.dat"); // "été.dat"
    const std::string staleField = UnicodeNameField("x.dat ", "stale.dat"); // for another name
    // A name flagged as UTF-8 may repeat itself in the field.
    const std::string sameField = UnicodeNameField("\xE2\x82\xAC-2.dat", "\xE2\x82\xAC-2.dat");

    const std::vector<Entry> entries{
        {"\x81"
         "ber.dat",
         "cp437"},                                    // code page 437: "über.dat"
        {"na\xC3\xAFve.dat", "utf8 guessed"},         // valid UTF-8 without the flag
        {"\xE2\x82\xAC.dat", "utf8 flagged", 0x0800}, // "€.dat" with the UTF-8 flag
        {"x.dat", "unicode field", 0, field},
        {"y.dat", "stale field", 0, staleField},
        {"\xE2\x82\xAC-2.dat", "flagged with the same field", 0x0800, sameField},
        {"\x01x.dat", "control character"},           // code page 437's symbol for it
        {std::string("\0z.dat", 6), "NUL"},           // a blank: no name holds a NUL byte
        {std::string("\0\tt.dat", 7), "NUL and tab"}, // then plain: a tab is allowed
    };
    CZip zip;
    ASSERT_TRUE(zip.OpenMemory(Build(entries)));
    const std::vector<std::string> names{"\xC3\xBC"
                                         "ber.dat",
                                         "na\xC3\xAFve.dat",
                                         "\xE2\x82\xAC.dat",
                                         "\xC3\xA9t\xC3\xA9.dat",
                                         "y.dat",
                                         "\xE2\x82\xAC-2.dat",
                                         "\xE2\x98\xBAx.dat",
                                         " z.dat",
                                         " \tt.dat"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(zip.NameOf(i), names[i]);
#ifdef _WIN32
        // Windows allows no control character in a name: that entry is not read there.
        if (names[i].find('\t') != std::string::npos) {
            EXPECT_EQ(ReadAll(zip, names[i]), "<unreadable>") << names[i];
            continue;
        }
#endif
        EXPECT_EQ(ReadAll(zip, names[i]), entries[i].data) << names[i];
    }
    EXPECT_EQ(ReadAll(zip, "\xC3\x9C"
                           "BER.DAT"),
              "cp437"); // found without regard to case
}

TEST(ZipDirectory, ALocalExtraFieldLongerThanTheDirectorysIsSkipped) {
    // The data begin where the local header's own lengths say, which the first read of a small
    // entry does not reach here.
    const std::string small = "small entry";
    const std::string large(200000, 'L');
    CZip zip;
    ASSERT_TRUE(zip.OpenMemory(Build({{"s.dat", small, 0, "", std::string(4000, '\0')},
                                      {"l.dat", large, 0, "", std::string(3000, '\0')}})));
    EXPECT_EQ(ReadAll(zip, "s.dat"), small);
    EXPECT_EQ(ReadAll(zip, "l.dat"), large);
}

struct BadDirectory {
    const char* what;
    Layout layout;
};

// Rows print as their name in listings and failures.
void PrintTo(const BadDirectory& row, std::ostream* os) {
    *os << row.what;
}

const BadDirectory kBadDirectories[] = {
    {"bytes_before_the_archive", With([](Layout& l) { l.prefix = "MZ a self-extracting stub"; })},
    {"bytes_between_directory_and_end",
     With([](Layout& l) { l.afterCentral = "PK\x05\x05 a signature record"; })},
    {"second_disk", With([](Layout& l) { l.disk = 1; })},
    {"more_entries_than_headers", With([](Layout& l) { l.extraEntries = 1; })},
    {"fewer_entries_than_headers", With([](Layout& l) { l.extraEntries = -1; })},
    {"header_signature_damaged",
     With([](Layout& l) { l.damage = [](std::string& s) { s[s.find("PK\x01\x02") + 2] = 9; }; })},
    {"local_offset_past_the_directory", With([](Layout& l) {
         l.damage = [](std::string& s) { s[s.rfind("PK\x01\x02") + 42 + 2] = 0x7F; };
     })},
    {"size_past_the_directory", With([](Layout& l) {
         l.damage = [](std::string& s) { s[s.rfind("PK\x01\x02") + 20 + 2] = 0x7F; };
     })},
    {"extra_field_overruns", With([](Layout& l) {
         l.damage = [](std::string& s) { s[s.rfind("PK\x01\x02") + 30] = 0x40; };
     })},
    {"utf8_flag_on_a_name_that_is_not", With([](Layout& l) {
         l.damage = [](std::string& s) {
             const auto at = s.rfind("PK\x01\x02");
             s[at + 9] = 0x08;    // the UTF-8 flag
             s[at + 46] = '\xFF'; // the name's first byte
         };
     })},
    {"zip64_locator_points_nowhere", With([](Layout& l) {
         l.zip64 = true;
         l.damage = [](std::string& s) { s[s.rfind("PK\x06\x07") + 8] = 0x7F; };
     })},
    // Readers differ in which of two such fields they take, the first or the last; and in
    // whether a name flagged as UTF-8 gives way to the field.
    {"unicode_name_field_twice", With([](Layout& l) {
         l.lastExtra = UnicodeNameField("other.dat", "c.dat") + UnicodeNameField("b.dat", "d.dat");
     })},
    {"unicode_name_field_twice_both_valid", With([](Layout& l) {
         l.lastExtra = UnicodeNameField("b.dat", "c.dat") + UnicodeNameField("b.dat", "d.dat");
     })},
    {"utf8_flag_with_a_unicode_name_field_naming_another", With([](Layout& l) {
         l.lastExtra = UnicodeNameField("b.dat", "c.dat");
         l.damage = [](std::string& s) { s[s.rfind("PK\x01\x02") + 9] = 0x08; };
     })},
    {"zip64_field_twice", With([](Layout& l) {
         l.zip64 = true;
         l.lastExtra = Zip64Field(5, 5, 0); // the other entry's local header
     })},
    {"zip64_field_missing", With([](Layout& l) {
         l.zip64 = true;
         // The zip64 field claims 8 bytes: the offset it must give is missing.
         l.damage = [](std::string& s) { s[s.rfind("PK\x01\x02") + 46 + 5 + 2] = 8; };
     })},
};

class ZipBadDirectoryTest : public ::testing::TestWithParam<BadDirectory> {};

TEST_P(ZipBadDirectoryTest, IsRefused) {
    const std::vector<Entry> entries{{"a.dat", "alpha"}, {"b.dat", "bravo"}};
    ASSERT_TRUE(Directory(Build(entries, GetParam().layout.zip64 ? Zip64() : Layout{})));
    EXPECT_FALSE(Directory(Build(entries, GetParam().layout)));
    CZip zip;
    EXPECT_FALSE(zip.OpenMemory(Build(entries, GetParam().layout)));
    EXPECT_EQ(zip.OpenFault(), ZipFault::Unreadable);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipBadDirectoryTest, ::testing::ValuesIn(kBadDirectories),
                         [](const auto& info) { return std::string(info.param.what); });

// The archive with `comment` after its end record (Build writes none).
std::string WithComment(std::string archive, const std::string& comment) {
    const std::size_t end = archive.size() - 22;
    archive[end + 20] = static_cast<char>(comment.size() & 0xFF);
    archive[end + 21] = static_cast<char>(comment.size() >> 8);
    return archive + comment;
}

// A classic end record for `entries` headers of `size` bytes at `offset`.
std::string EndRecord(std::uint32_t entries, std::uint32_t size, std::uint32_t offset) {
    std::string r;
    Put32(r, 0x06054b50);
    Put32(r, 0); // disks
    Put16(r, entries);
    Put16(r, entries);
    Put32(r, size);
    Put32(r, offset);
    Put16(r, 0);
    return r;
}

const std::vector<Entry> kTwoEntries{{"a.dat", "alpha"}, {"b.dat", "bravo"}};

// Sets a field of the classic end record, the last 22 bytes (Build writes no comment).
std::function<void(std::string&)> SetEndField(std::size_t offset, std::uint32_t value, int bytes) {
    return [=](std::string& s) {
        for (int i = 0; i < bytes; ++i)
            s[s.size() - 22 + offset + static_cast<std::size_t>(i)] =
                static_cast<char>(value >> (8 * i) & 0xFF);
    };
}

struct EndRecordCase {
    const char* what;
    std::function<std::string()> archive;
    ZipFault fault; // None: read as the one directory it has
};

void PrintTo(const EndRecordCase& row, std::ostream* os) {
    *os << row.what;
}

const EndRecordCase kEndRecordCases[] = {
    // The first end record lists a.dat, the one in its comment the same entry as c.dat.
    {"second_directory_in_the_comment",
     [] {
         return vt_test::WithSecondDirectory(Build({{"a.dat", "alpha"}}), "a.dat", "c.dat");
     },
     ZipFault::Ambiguous},
    // The same where the first directory has a header that the program refuses (on another
    // disk) and other readers take.
    {"second_directory_after_one_the_program_refuses",
     [] {
         std::string archive =
             vt_test::WithSecondDirectory(Build({{"a.dat", "alpha"}}), "a.dat", "c.dat");
         archive[archive.find("PK\x01\x02") + 34] = 0x21;
         return archive;
     },
     ZipFault::Ambiguous},
    // An end record in the comment that lists only the first header of the directory: it does
    // not end where its directory does, which some readers allow.
    {"end_record_in_the_comment_naming_part_of_the_directory",
     [] {
         const std::string archive = Build(kTwoEntries);
         const auto central = static_cast<std::uint32_t>(archive.find("PK\x01\x02"));
         return WithComment(archive, EndRecord(1, 46 + 5, central));
     },
     ZipFault::Ambiguous},
    {"zip64_and_classic_entry_counts_differ",
     [] {
         return Build(kTwoEntries, With([](Layout& l) {
                          l.zip64 = true;
                          l.damage = SetEndField(10, 1, 2);
                      }));
     },
     ZipFault::Ambiguous},
    {"zip64_and_classic_directory_sizes_differ",
     [] {
         return Build(kTwoEntries, With([](Layout& l) {
                          l.zip64 = true;
                          l.damage = SetEndField(12, 46, 4);
                      }));
     },
     ZipFault::Ambiguous},
    {"zip64_and_classic_directory_offsets_differ",
     [] {
         return Build(kTwoEntries, With([](Layout& l) {
                          l.zip64 = true;
                          l.damage = SetEndField(16, 0, 4);
                      }));
     },
     ZipFault::Ambiguous},
    // Classic fields that hold the zip64 values instead of saturated ones agree.
    {"zip64_with_classic_values_that_agree",
     [] {
         std::string archive = Build(kTwoEntries, Zip64());
         const auto directory = static_cast<std::uint32_t>(archive.find("PK\x01\x02"));
         const auto size = static_cast<std::uint32_t>(archive.rfind("PK\x06\x06") - directory);
         SetEndField(8, 2, 2)(archive);
         SetEndField(10, 2, 2)(archive);
         SetEndField(12, size, 4)(archive);
         return archive;
     },
     ZipFault::None},
    {"copy_of_the_end_record_in_the_comment",
     [] {
         const std::string archive = Build(kTwoEntries);
         return WithComment(archive, archive.substr(archive.size() - 22));
     },
     ZipFault::None},
    // A stored zip as the last entry puts its end record in the archive's tail; its directory
    // is not one of the archive's.
    {"stored_archive_as_the_last_entry",
     [] {
         return Build({{"a.dat", "alpha"}, {"inner.zip", Build(kTwoEntries)}});
     },
     ZipFault::None},
};

class ZipEndRecordTest : public ::testing::TestWithParam<EndRecordCase> {};

TEST_P(ZipEndRecordTest, OnlyAnArchiveWithOneReadableDirectoryOpens) {
    const std::string archive = GetParam().archive();
    ZipFault fault = ZipFault::Unreadable;
    const auto directory = Directory(archive, &fault);
    EXPECT_EQ(fault, GetParam().fault);
    CZip zip;
    EXPECT_EQ(zip.OpenMemory(archive), GetParam().fault == ZipFault::None);
    EXPECT_EQ(zip.OpenFault(), GetParam().fault);
    if (GetParam().fault != ZipFault::None) {
        EXPECT_FALSE(directory);
        return;
    }
    ASSERT_TRUE(directory);
    EXPECT_EQ(ReadAll(zip, "a.dat"), "alpha");
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipEndRecordTest, ::testing::ValuesIn(kEndRecordCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ZipDirectory, ADamagedLocalHeaderFailsOnlyItsEntry) {
    std::string bytes = Build({{"a.dat", "alpha"}, {"b.dat", "bravo"}});
    bytes[bytes.find("PK\x03\x04") + 3] = 9; // the first local header's signature
    CZip zip;
    ASSERT_TRUE(zip.OpenMemory(bytes));
    std::string data;
    EXPECT_FALSE(zip.ReadEntry("a.dat", data));
    EXPECT_EQ(ReadAll(zip, "b.dat"), "bravo");
}

TEST(ZipDirectory, OtherMethodsAreReadThroughTheArchiveLibrary) {
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1))
        GTEST_SKIP() << "this libzip cannot write bzip2";
    vt_test::TempDir tmp;
    const std::string pkg = tmp / "bz.zip";
    const std::string data(100000, 'z');
    int error = 0;
    zip_t* za = zip_open(pkg.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    ASSERT_GE(zip_file_add(za, "plain.dat", zip_source_buffer(za, "plain", 5, 0), 0), 0);
    const zip_int64_t i =
        zip_file_add(za, "bz.dat", zip_source_buffer(za, data.data(), data.size(), 0), 0);
    ASSERT_GE(i, 0);
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_BZIP2, 0), 0);
    ASSERT_EQ(zip_close(za), 0);

    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(ReadAll(zip, "bz.dat"), data);
    EXPECT_EQ(ReadAll(zip, "plain.dat"), "plain");
}

} // namespace
