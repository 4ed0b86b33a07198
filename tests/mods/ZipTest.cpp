// CZip: listing, lookup without regard to case, and the safety rules of extraction as an
// install places a file: plain bare names only, no symbolic links, no encrypted entries, size
// and CRC checked before the file is committed, a failed extraction leaves the folder as it was.

#include "mods/Zip.h"
#include "common/ContentHash.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

namespace fs = std::filesystem;
using vt_test::Snapshot;

// An entry of a package written with the options the shared WriteZip does not offer.
struct RawEntry {
    // With a constructor, a row can be written as {name, data} or {name, data, true}. The two
    // optional fields stay unset and are filled in afterwards by the tests that need them.
    RawEntry(std::string n, std::string d, bool s = false)
        : name(std::move(n)), data(std::move(d)), store(s) {}
    std::string name;
    std::string data;
    bool store = false;                      // ZIP_CM_STORE, so the data lie verbatim in the file
    std::optional<std::uint32_t> unixMode;   // external attributes, made by ZIP_OPSYS_UNIX
    std::optional<std::uint16_t> encryption; // with the password "secret"
};

// Entries are added in vector order, so a position in `entries` is also the index in the archive.
// Tests rely on this when they call PlaceAt(zip, 1) or Check(1) for the second row. Failures throw
// instead of asserting, so a package that could not be written stops the test at once.
void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    int err = 0;
    // ZIP_TRUNCATE drops whatever an existing file at the path holds. Without it, old entries
    // would remain and shift the indexes.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        // libzip takes ownership of a buffer only when it is not empty.
        void* copy = e.data.empty() ? nullptr : std::malloc(e.data.size());
        if (copy)
            std::memcpy(copy, e.data.data(), e.data.size());
        // The last argument hands the buffer to libzip, which releases it with free(), hence
        // malloc and not new. The bytes are read when zip_close writes the archive, so they must
        // stay valid until then. An empty entry passes a null buffer with length 0.
        zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), copy ? 1 : 0);
        // The flag marks the name as UTF-8, which the entries with non-ASCII names depend on. A
        // failed source gives -1 here, so both failures end in the same throw.
        const zip_int64_t idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0)
            throw std::runtime_error("zip_file_add failed");
        const auto i = static_cast<zip_uint64_t>(idx);
        if (e.store && zip_set_file_compression(za, i, ZIP_CM_STORE, 0) < 0)
            throw std::runtime_error("zip_set_file_compression failed");
        // The Unix mode belongs in the upper 16 bits of the external attributes. For example, the
        // link mode 0120777 is 0xA1FF and is stored as 0xA1FF0000.
        if (e.unixMode &&
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, *e.unixMode << 16) < 0)
            throw std::runtime_error("zip_file_set_external_attributes failed");
        if (e.encryption && zip_file_set_encryption(za, i, *e.encryption, "secret") < 0)
            throw std::runtime_error("zip_file_set_encryption failed");
    }
    // libzip writes the archive here and not while entries are being added, so compression,
    // encryption and disk errors can first show up at this call.
    if (zip_close(za) < 0)
        throw std::runtime_error("zip_close failed");
}

// Binary mode matters: a text stream on Windows would turn each \n into \r\n and damage the
// archive bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Changes one byte in the middle of the only place where `data` lies in the file.
void CorruptData(const std::string& path, const std::string& data) {
    // The search runs over the raw file, so the entry has to be written with `store` set; deflated
    // data would not be found. A failed ASSERT leaves this helper only, and the calling test
    // carries on with the failure recorded.
    std::string bytes = vt_test::ReadFile(path);
    const auto at = bytes.find(data);
    ASSERT_NE(at, std::string::npos) << "entry data not stored verbatim";
    ASSERT_EQ(bytes.find(data, at + 1), std::string::npos) << "entry data not unique";
    // Flipping one bit keeps the length, so sizes still agree and only the CRC can reveal the
    // damage. With 200 bytes of data, the byte at offset 100 changes, for example from 'a' to 'A'.
    bytes[at + data.size() / 2] ^= 0x20;
    WriteBytes(path, bytes);
}

// Data that deflate shrinks but that are not one repeated byte, of any length.
std::string Pattern(std::size_t size, unsigned seed) {
    // The step of 7 runs through all 26 letters before repeating, and i / 251 shifts the sequence
    // by one letter every 251 bytes. With seed 1 the text starts 'b' (0 + 0 + 1), then 'i' (7 + 0
    // + 1). The result depends on size and seed alone, so tests can compare against it byte for
    // byte.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251 + seed) % 26);
    return s;
}

// 46 bytes with the line ends written as \r\n. Comparing against it also shows that extraction
// does not translate line ends.
const std::string kModIni = "[General]\r\nName=Test Mod\r\nDescription=A test\r\n";
const std::string kA = "alpha data";
const std::string kB = "bravo data, a little longer";

class ZipTest : public ::testing::Test {
protected:
    // Creates only the target folder. No package exists yet; each test writes its own to `pkg`.
    void SetUp() override {
        vt_test::MakeDirs(out);
        banner = vt_test::MakeBmp(4, 3);
    }

    // The order is part of the contract: mod.ini is 0, banner.bmp 1, data/a.dat 2 and data/b.dat
    // 3. Several tests use these indexes and the count of 4, so a new entry or another order means
    // changing them too.
    std::vector<vt_test::ZipEntry> Standard() const {
        return {
            {"mod.ini", kModIni}, {"banner.bmp", banner}, {"data/a.dat", kA}, {"data/b.dat", kB}};
    }

    // Extracts the entry at `index` as an install places a file: into a new file in `out`
    // through a writer that is committed only when the extraction succeeded. The file's bytes
    // (the file is removed again), or nullopt when nothing was placed.
    std::optional<std::string> PlaceAt(CZip& zip, std::optional<std::uint64_t> index,
                                       CContentHash* hash = nullptr) const {
        const std::string target = out + "/placed.dat";
        {
            // The inner scope destroys the writer before the file is read back and removed. On the
            // early return it is destroyed without a commit, and the callers' snapshots then show
            // whether anything stayed behind.
            plat::FileWriter writer(target);
            // The order of the conditions matters. An empty index stops before it is dereferenced,
            // Begin comes before any data, and Commit is reached only when ExtractAt has
            // succeeded. A failure at any step gives the same nullopt, so a test that needs the
            // cause asks Check.
            if (!index || !writer.Begin() || !zip.ExtractAt(*index, writer, hash) ||
                writer.Commit(/*replace=*/false, /*sync=*/false) != plat::FsResult::Ok)
                return std::nullopt;
        }
        std::string data = vt_test::ReadFile(target);
        // Frees the name for the next call, since Commit is told not to replace an existing file.
        // It also lets a test expect an unchanged folder after a successful placement.
        fs::remove(target);
        return data;
    }
    // The same for the entry found by name.
    std::optional<std::string> Place(CZip& zip, const std::string& entry) const {
        // An unknown name gives an empty index, so PlaceAt returns before the writer begins. Tests
        // that must reach ExtractAt itself pass a number to PlaceAt.
        return PlaceAt(zip, zip.IndexOf(entry));
    }

    // Must stay above `pkg` and `out`: members are initialised in the order of declaration, and
    // both paths are built from it.
    vt_test::TempDir tmp;
    const std::string pkg = tmp / "pkg.zip";
    const std::string out = tmp / "out";
    std::string banner;
};

// --- Open --------------------------------------------------------------------------------------

TEST_F(ZipTest, FreshObjectHasNoArchiveAndExtractFails) {
    // A file that is already there gives the snapshot something to lose, so a changed or deleted
    // file is noticed as well as a new one.
    vt_test::WriteFile(out + "/a.dat", "old");
    const auto before = Snapshot(out);
    CZip zip;
    EXPECT_EQ(zip.GetPath(), "");
    EXPECT_EQ(zip.GetTotalSize(), 0u);
    EXPECT_EQ(zip.GetMemberCount(), 0u);
    EXPECT_EQ(Place(zip, "data/a.dat"), std::nullopt);
    // A fixed index skips the name lookup, so here ExtractAt itself has to refuse when no archive
    // is open.
    EXPECT_EQ(PlaceAt(zip, 0), std::nullopt);
    std::string data = "unchanged";
    EXPECT_FALSE(zip.ReadEntry("mod.ini", data));
    EXPECT_EQ(data, "unchanged");
    EXPECT_EQ(Snapshot(out), before);
}

struct BadArchive {
    // Also becomes the suffix of the test name, so it must be unique within the table and consist
    // of letters, digits and underscores.
    const char* what;
    // Makes the file at the path from a valid package's bytes; nullopt: no file at all.
    std::optional<std::string> (*make)(const std::string& valid);
};

// Rows print as their name in listings and failures.
void PrintTo(const BadArchive& row, std::ostream* os) {
    *os << row.what;
}

// The rows are captureless lambdas, which convert to the plain function pointer in BadArchive.
// Each one works on the bytes of whatever package the test wrote, so offsets are searched for or
// counted from an end instead of being fixed for one package.
const BadArchive kBadArchives[] = {
    {"missing", [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
    {"empty", [](const std::string&) -> std::optional<std::string> { return std::string(); }},
    {"text",
     [](const std::string&) -> std::optional<std::string> {
         return std::string("[General]\r\nName=not a zip\r\n");
     }},
    {"truncated_to_half",
     [](const std::string& v) -> std::optional<std::string> { return v.substr(0, v.size() / 2); }},
    {"truncated_by_one_byte",
     [](const std::string& v) -> std::optional<std::string> { return v.substr(0, v.size() - 1); }},
    {"central_directory_cut",
     // The end record survives, the central directory it points to is partly gone.
     [](const std::string& v) -> std::optional<std::string> {
         // rfind picks the last directory header. Ten bytes of it are kept, too few for its fixed
         // part of 46, and then the last 22 bytes follow, the length of an end record without a
         // comment.
         const auto cd = v.rfind("PK\x01\x02");
         return v.substr(0, cd + 10) + v.substr(v.size() - 22);
     }},
    {"local_data_cut",
     // The directory survives, the data of the entries before it do not.
     [](const std::string& v) -> std::optional<std::string> {
         // find picks the first directory header, so the whole directory is kept. In front of it
         // remain 40 bytes: one local header of 30 and the 10 after it. The end record still gives
         // the directory's old offset, which no longer matches its place.
         const auto cd = v.find("PK\x01\x02");
         return v.substr(0, 40) + v.substr(cd);
     }},
};

class ZipBadArchiveTest : public ZipTest, public ::testing::WithParamInterface<BadArchive> {};

TEST_P(ZipBadArchiveTest, OpenFailsAndExtractTouchesNothing) {
    vt_test::WriteZip(pkg, Standard());
    const auto made = GetParam().make(vt_test::ReadFile(pkg));
    // Removing the valid package first is what makes the "missing" row real; otherwise the good
    // file would still be there to open.
    fs::remove(pkg);
    if (made)
        WriteBytes(pkg, *made);
    vt_test::WriteFile(out + "/a.dat", "old");
    const auto before = Snapshot(out);

    CZip zip;
    EXPECT_FALSE(zip.Open(pkg));
    EXPECT_EQ(zip.GetPath(), "");
    EXPECT_EQ(zip.GetMemberCount(), 0u);
    EXPECT_EQ(zip.GetTotalSize(), 0u);
    EXPECT_EQ(Place(zip, "mod.ini"), std::nullopt);
    // Tried by index as well, because the name lookup alone would already stop the call above.
    EXPECT_EQ(PlaceAt(zip, 0), std::nullopt);
    EXPECT_EQ(Snapshot(out), before);
}

// Open must not give up the current archive until the new one has proved readable. The two
// packages differ in path, entry count (4 against 1) and names, so a mix of old and new state
// would show.
TEST_P(ZipBadArchiveTest, FailedOpenKeepsThePreviousArchive) {
    const std::string good = tmp / "good.zip";
    vt_test::WriteZip(good, Standard());
    vt_test::WriteZip(pkg, {{"other.dat", "other"}});
    const auto made = GetParam().make(vt_test::ReadFile(pkg));
    fs::remove(pkg);
    if (made)
        WriteBytes(pkg, *made);

    CZip zip;
    ASSERT_TRUE(zip.Open(good));
    EXPECT_FALSE(zip.Open(pkg));
    EXPECT_EQ(zip.GetPath(), good);
    EXPECT_EQ(zip.GetMemberCount(), 4u);
    EXPECT_EQ(Place(zip, "data/a.dat"), kA);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipBadArchiveTest, ::testing::ValuesIn(kBadArchives),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ZipTest, OpenCountsEntriesAndSizes) {
    vt_test::WriteZip(pkg, Standard());
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.GetPath(), pkg);
    EXPECT_EQ(zip.GetMemberCount(), 4u);
    EXPECT_EQ(zip.GetTotalSize(), kModIni.size() + banner.size() + kA.size() + kB.size());
}

TEST_F(ZipTest, FolderEntryCountsAsMember) {
    auto entries = Standard();
    // Inserted before data/a.dat, so both data entries move up by one, to 3 and 4. The folder adds
    // 1 to the count and 0 to the total.
    entries.insert(entries.begin() + 2, {"data/", ""});
    vt_test::WriteZip(pkg, entries);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.GetMemberCount(), 5u);
    EXPECT_EQ(zip.GetTotalSize(), kModIni.size() + banner.size() + kA.size() + kB.size());
}

TEST_F(ZipTest, TotalSizeCountsUnpackedBytes) {
    // Deflated entries: the total counts unpacked bytes, not the much smaller packed ones.
    WriteRawZip(pkg, {{"big1.dat", std::string(300000, 'x')},
                      {"big2.dat", Pattern(200000, 1)},
                      {"empty.dat", ""}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.GetMemberCount(), 3u);
    EXPECT_EQ(zip.GetTotalSize(), 500000u);
    // Guards the test itself: 500000 unpacked bytes in a file below 100000 prove that the entries
    // were deflated, so packed and unpacked totals cannot be confused.
    EXPECT_LT(fs::file_size(pkg), 100000u);
}

TEST_F(ZipTest, SecondOpenReplacesTheFirst) {
    const std::string other = tmp / "other.zip";
    vt_test::WriteZip(pkg, Standard());
    vt_test::WriteZip(other, {{"other.dat", "other"}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    ASSERT_TRUE(zip.Open(other));
    EXPECT_EQ(zip.GetPath(), other);
    EXPECT_EQ(zip.GetMemberCount(), 1u);
    // Five bytes, the length of "other". A total that was added to instead of reset would be
    // larger.
    EXPECT_EQ(zip.GetTotalSize(), 5u);
    EXPECT_EQ(Place(zip, "mod.ini"), std::nullopt);
    EXPECT_EQ(Place(zip, "other.dat"), "other");
}

TEST_F(ZipTest, OpenMemoryReadsAndExtractsAsFromAFileAndIsReplacedLikeIt) {
    const std::string other = tmp / "other.zip";
    vt_test::WriteZip(pkg, Standard());
    vt_test::WriteZip(other, {{"other.dat", "other"}});
    CZip zip;
    ASSERT_TRUE(zip.OpenMemory(vt_test::ReadFile(pkg)));
    // An archive in memory has no path, so an empty path does not by itself mean that nothing is
    // open.
    EXPECT_EQ(zip.GetPath(), "");
    EXPECT_EQ(zip.GetMemberCount(), 4u);
    std::string data;
    ASSERT_TRUE(zip.ReadEntry("MOD.INI", data));
    EXPECT_EQ(data, kModIni);
    EXPECT_EQ(Place(zip, "data/a.dat"), kA);

    // Bytes that are no archive leave the open one; other bytes, and then a file, replace it.
    EXPECT_FALSE(zip.OpenMemory("PK\x05\x06 not an archive"));
    EXPECT_TRUE(zip.Has("data/b.dat"));
    ASSERT_TRUE(zip.OpenMemory(vt_test::ReadFile(other)));
    EXPECT_FALSE(zip.Has("mod.ini"));
    EXPECT_EQ(Place(zip, "other.dat"), "other");
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.GetPath(), pkg);
    EXPECT_EQ(Place(zip, "data/b.dat"), kB);
}

// --- Extract -----------------------------------------------------------------------------------

TEST_F(ZipTest, EntriesAreFoundWithoutRegardToCase) {
    vt_test::WriteZip(pkg, Standard());
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    // Index 0 is a successful find. IndexOf returns an optional, and a miss is nullopt, not 0.
    EXPECT_EQ(zip.IndexOf("MOD.INI"), 0u);
    EXPECT_EQ(zip.IndexOf("Data/B.Dat"), 3u);
    EXPECT_TRUE(zip.Has("DATA/a.DAT"));
    EXPECT_EQ(zip.NameOf(3), "data/b.dat"); // the stored spelling
    EXPECT_EQ(Place(zip, "Data/B.Dat"), kB);
    EXPECT_TRUE(Snapshot(out).empty()); // no temporary file left
}

TEST_F(ZipTest, ExtractStreamsLargeAndEmptyEntries) {
    // Larger than several chunks, deflated and stored; and an entry of no bytes at all.
    const std::string deflated = Pattern(1000003, 3);
    // With chunks of 65536 bytes, this is 4 full ones and a rest of 37857; the deflated entry is
    // 15 full ones and a rest of 16963. Both therefore end in a partial chunk.
    const std::string stored = Pattern(300001, 5);
    WriteRawZip(pkg, {{"big/deflated.dat", deflated},
                      {"big/stored.dat", stored, /*store=*/true},
                      {"empty.dat", ""}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    // The hash is of the bytes written, as the ledger records it.
    CContentHash hash;
    // The hash is filled during extraction, so PlaceAt has to run before Hex is read.
    EXPECT_EQ(PlaceAt(zip, 0, &hash), deflated);
    EXPECT_EQ(hash.Hex(), CContentHash::Of(deflated));
    EXPECT_EQ(Place(zip, "big/stored.dat"), stored);
    EXPECT_EQ(Place(zip, "empty.dat"), "");
}

TEST_F(ZipTest, FirstOfEntriesDifferingOnlyInCaseWins) {
    WriteRawZip(pkg, {{"Data/A.dat", "first"}, {"data/a.DAT", "second"}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.GetMemberCount(), 2u);
    EXPECT_EQ(zip.IndexOf("DATA/A.DAT"), 0u);
    // Even the exact spelling of the second entry leads to the first. The second still counts as a
    // member but can be reached only by its index.
    EXPECT_EQ(zip.IndexOf("data/a.DAT"), 0u);
    EXPECT_EQ(Place(zip, "DATA/A.DAT"), "first");
}

TEST_F(ZipTest, NonAsciiNamesMatchWithoutRegardToCase) {
    WriteRawZip(pkg, {{"data/Ärger.dat", "umlaut"}, {"data/plain.dat", "plain"}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(Place(zip, "data/Ärger.dat"), "umlaut"); // exact spelling
    EXPECT_EQ(Place(zip, "DATA/ärger.DAT"), "umlaut"); // non-ASCII letter in the other case
    // Ignoring case does not mean ignoring accents: a plain "a" does not match "Ä".
    EXPECT_EQ(zip.IndexOf("data/arger.dat"), std::nullopt);
}

TEST_F(ZipTest, IndexPastTheLastEntryOrMissingNameFailsAndTouchesNothing) {
    vt_test::WriteZip(pkg, Standard());
    vt_test::WriteFile(out + "/a.dat", "old");
    const auto before = Snapshot(out);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(PlaceAt(zip, 3), kB);
    // With four entries, 3 is the last valid index and 4 the first invalid one. The next line
    // tries the largest 64-bit value, where a bounds check that adds 1 would wrap to 0 and let it
    // pass.
    EXPECT_EQ(PlaceAt(zip, 4), std::nullopt);
    EXPECT_EQ(PlaceAt(zip, ~std::uint64_t{0}), std::nullopt);
    EXPECT_EQ(zip.Check(4), ZipEntryProblem::Missing);
    EXPECT_EQ(zip.IndexOf("data/c.dat"), std::nullopt);
    EXPECT_EQ(zip.IndexOf("a.dat"), std::nullopt); // the bare name alone is not the stored name
    EXPECT_EQ(zip.IndexOf("data"), std::nullopt);
    EXPECT_EQ(zip.IndexOf(""), std::nullopt);
    EXPECT_EQ(Snapshot(out), before);
}

// --- Unsafe entries ----------------------------------------------------------------------------

struct UnsafeName {
    const char* what;
    const char* stored;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as the struct. Without it, failures would show the raw bytes of the row.
void PrintTo(const UnsafeName& row, std::ostream* os) {
    *os << row.what;
}

// Both the folder part and the bare name are covered, because an install uses the last part of the
// path as a file name. Backslashes and colons must be refused on every platform, not just on
// Windows, where they separate folders, drives and streams. The last two rows end in '/' and are
// expected to be reported as NotAFile.
const UnsafeName kUnsafeNames[] = {
    {"parent_then_name", "../x"},
    {"ends_in_parent", "a/.."},
    {"ends_in_dot", "a/."},
    {"bare_parent", ".."},
    {"bare_dot", "."},
    {"parent_in_middle", "data/../../x.dat"},
    {"absolute", "/etc/x.dat"},
    {"drive_relative", "c:evil"},
    {"drive_absolute", "C:/Windows/x.dat"},
    {"drive_in_bare_name", "data/c:evil"},
    {"stream_in_bare_name", "data/a.dat:stream"},
    {"backslashes", "sub\\..\\x"},
    {"backslash_in_bare_name", "data/sub\\x.dat"},
    {"backslash_parent_in_folder", "..\\data/x.dat"},
    {"empty_after_slash", "data/"},
    {"folder_entry", "data/sub/"},
};

class ZipUnsafeNameTest : public ZipTest, public ::testing::WithParamInterface<UnsafeName> {};

TEST_P(ZipUnsafeNameTest, ExtractionFailsAndLeavesFolderAsItWas) {
    const std::string stored = GetParam().stored;
    // A file entry even where the name ends in '/', so that only the name is at fault.
    WriteRawZip(pkg, {{"mod.ini", kModIni}, {stored, "payload"}});
    // The folder and the two files are targets that a wrongly followed name would hit: sub\..\x
    // resolves to out/x, and the bare name sub\x.dat to out/sub/x.dat. Changed contents would then
    // show in the snapshot.
    vt_test::MakeDirs(out + "/sub");
    vt_test::WriteFile(out + "/x", "old x");
    vt_test::WriteFile(out + "/sub/x.dat", "old sub x");
    const auto before = Snapshot(out);
    // Snapshots are joined by folder lists of `out` and of its parent, so that a folder created on
    // the way to a refused file is noticed too.
    const auto foldersBefore = vt_test::FolderList(out);
    const auto parentBefore = vt_test::FolderList(tmp.Path());

    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    ASSERT_EQ(zip.GetMemberCount(), 2u);
    // A trailing '/' decides first: such an entry counts as a folder whatever else its name
    // contains.
    EXPECT_EQ(zip.Check(1),
              stored.back() == '/' ? ZipEntryProblem::NotAFile : ZipEntryProblem::UnsafeName);
    EXPECT_EQ(Place(zip, stored), std::nullopt);
    EXPECT_EQ(PlaceAt(zip, 1), std::nullopt);
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_EQ(vt_test::FolderList(out), foldersBefore);
    EXPECT_EQ(vt_test::FolderList(tmp.Path()), parentBefore);
    // Where the climbing names would land: out/../x is tmp/x, and out/data/../../x.dat is
    // tmp/x.dat.
    EXPECT_FALSE(vt_test::FileExists(tmp / "x"));
    EXPECT_FALSE(vt_test::FileExists(tmp / "x.dat"));
    // The package is still usable.
    EXPECT_EQ(Place(zip, "mod.ini"), kModIni);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipUnsafeNameTest, ::testing::ValuesIn(kUnsafeNames),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ZipTest, SymbolicLinkEntryFails) {
    RawEntry link{"data/a.dat", "/etc/passwd"};
    // 0120000 is the file type of a symbolic link and 0777 its permissions. The data of such an
    // entry are the path it points to, here one outside the target folder.
    link.unixMode = 0120777;
    WriteRawZip(pkg, {{"mod.ini", kModIni}, link});
    vt_test::WriteFile(out + "/a.dat", "old");
    const auto before = Snapshot(out);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(PlaceAt(zip, 1), std::nullopt);
    std::string data;
    EXPECT_FALSE(zip.ReadEntry("data/a.dat", data));
    EXPECT_EQ(Snapshot(out), before);
}

TEST_F(ZipTest, RegularUnixModeExtracts) {
    RawEntry file{"data/a.dat", kA};
    // The counterpart to the link test: 0100000 marks a regular file, so having a Unix mode is no
    // reason for refusal; the file type in it decides.
    file.unixMode = 0100644;
    WriteRawZip(pkg, {file});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(Place(zip, "data/a.dat"), kA);
}

TEST_F(ZipTest, EncryptedEntryFails) {
    std::optional<std::uint16_t> method;
    // AES-256 is tried first and the older PKWARE method second. The argument 1 asks whether this
    // libzip can encrypt, not merely decrypt. If it can do neither, the test is skipped instead of
    // failing.
    for (std::uint16_t m : {std::uint16_t{ZIP_EM_AES_256}, std::uint16_t{ZIP_EM_TRAD_PKWARE}})
        if (!method && zip_encryption_method_supported(m, 1))
            method = m;
    if (!method)
        GTEST_SKIP() << "this libzip cannot write encrypted entries";
    RawEntry secret{"data/a.dat", kA};
    secret.encryption = method;
    WriteRawZip(pkg, {{"mod.ini", kModIni}, secret});
    vt_test::WriteFile(out + "/a.dat", "old");
    const auto before = Snapshot(out);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.Check(1), ZipEntryProblem::Encrypted);
    EXPECT_EQ(Place(zip, "data/a.dat"), std::nullopt);
    std::string data;
    EXPECT_FALSE(zip.ReadEntry("data/a.dat", data));
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_EQ(Place(zip, "mod.ini"), kModIni);
}

// What Check finds in an entry is what its extraction finds: an entry it passes is written, one
// it refuses is not, and nothing is written for it.
struct EntryCase {
    const char* what;
    const char* stored;
    // Applied to the finished package's bytes, so a row can describe entries that WriteRawZip has
    // no option for, such as one with an unsupported method.
    vt_test::ZipEntryPatch patch;
    ZipEntryProblem problem;
};

void PrintTo(const EntryCase& row, std::ostream* os) {
    *os << row.what;
}

// The rows come in pairs around each rule. Mode 0100644 passes while 040755 and 0120777 do not;
// DOS attribute 0x10 (folder) is refused while 0x01 (read-only) is not. Method 99 marks AES and
// counts as encrypted, whereas 1 and 97 are compression methods that cannot be unpacked. Names
// that Windows cannot store are a problem only there.
const EntryCase kEntryCases[] = {
    {"plain", "data/a.dat", {}, ZipEntryProblem::None},
    {"regular_unix_mode", "a.dat", vt_test::ZipEntryPatch::UnixMode(0100644),
     ZipEntryProblem::None},
    {"parent_folder", "../x.dat", {}, ZipEntryProblem::UnsafeName},
    {"folder_by_unix_mode", "a.dat", vt_test::ZipEntryPatch::UnixMode(040755),
     ZipEntryProblem::NotAFile},
    {"symbolic_link", "a.dat", vt_test::ZipEntryPatch::UnixMode(0120777),
     ZipEntryProblem::NotAFile},
    {"folder_by_dos_attribute", "a.dat", vt_test::ZipEntryPatch::DosAttributes(0x10),
     ZipEntryProblem::NotAFile},
    {"read_only_by_dos_attribute", "a.dat", vt_test::ZipEntryPatch::DosAttributes(0x01),
     ZipEntryProblem::None},
    {"encrypted", "a.dat", vt_test::ZipEntryPatch::Flags(0x0001), ZipEntryProblem::Encrypted},
    {"strong_encryption", "a.dat", vt_test::ZipEntryPatch::Flags(0x0041),
     ZipEntryProblem::Encrypted},
    {"aes_method", "a.dat", vt_test::ZipEntryPatch::Method(99), ZipEntryProblem::Encrypted},
    {"shrunk", "a.dat", vt_test::ZipEntryPatch::Method(1), ZipEntryProblem::Unpackable},
    {"wavpack", "a.dat", vt_test::ZipEntryPatch::Method(97), ZipEntryProblem::Unpackable},
#ifdef _WIN32
    {"windows_device_name", "data/con.txt", {}, ZipEntryProblem::ForeignName},
    {"windows_wildcard", "a*b.dat", {}, ZipEntryProblem::ForeignName},
#else
    {"windows_device_name", "data/con.txt", {}, ZipEntryProblem::None},
    {"windows_wildcard", "a*b.dat", {}, ZipEntryProblem::None},
#endif
};

class ZipEntryCheckTest : public ZipTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ZipEntryCheckTest, ExtractionFailsExactlyWhereCheckFindsAProblem) {
    const EntryCase& c = GetParam();
    // Stored without compression, so "payload" lies in the file as it is and the patch is the only
    // thing that sets the entry apart from an ordinary one.
    WriteRawZip(pkg, {{"mod.ini", kModIni}, {c.stored, "payload", /*store=*/true}});
    std::string bytes = vt_test::ReadFile(pkg);
    vt_test::PatchZipEntry(bytes, c.stored, c.patch);
    WriteBytes(pkg, bytes);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(zip.Check(1), c.problem);
    // The neighbours are checked too: the patch must not affect entry 0, and index 2 lies just
    // past the end.
    EXPECT_EQ(zip.Check(0), ZipEntryProblem::None);
    EXPECT_EQ(zip.Check(2), ZipEntryProblem::Missing);
    EXPECT_EQ(PlaceAt(zip, 1), c.problem == ZipEntryProblem::None
                                   ? std::optional<std::string>("payload")
                                   : std::nullopt);
    // Holds for rows that pass as well, since PlaceAt removes the file it placed.
    EXPECT_TRUE(Snapshot(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipEntryCheckTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.what); });

struct BadCrc {
    const char* what;
    std::size_t size;
};

void PrintTo(const BadCrc& row, std::ostream* os) {
    *os << row.what;
}

// The CRC covers the whole entry, so damage is certain only after the last byte, when earlier
// chunks may already have gone to the writer. The sizes cover less than one chunk, exactly 65536
// bytes, and 4 full chunks with a rest of 37857.
const BadCrc kBadCrcs[] = {
    {"small", 200},
    {"one_chunk_exactly", 64 * 1024},
    {"several_chunks", 300001},
};

class ZipBadCrcTest : public ZipTest, public ::testing::WithParamInterface<BadCrc> {};

TEST_P(ZipBadCrcTest, ExtractionFailsAndLeavesNothing) {
    const std::string data = Pattern(GetParam().size, 11);
    WriteRawZip(pkg, {{"mod.ini", kModIni}, {"data/a.dat", data, /*store=*/true}});
    CorruptData(pkg, data);
    vt_test::WriteFile(out + "/a.dat", "the game's own file");
    const auto before = Snapshot(out);

    CZip zip;
    ASSERT_TRUE(zip.Open(pkg)); // the directory is intact; only the data are damaged
    // Check judges an entry by what the directory says and does not read the data, so None is no
    // promise that extraction succeeds.
    EXPECT_EQ(zip.Check(1), ZipEntryProblem::None);
    EXPECT_EQ(PlaceAt(zip, 1), std::nullopt);
    std::string read = "unchanged";
    EXPECT_FALSE(zip.ReadEntry("data/a.dat", read));
    // ReadEntry must leave the caller's string alone on failure, not hand over the part read
    // before the CRC failed.
    EXPECT_EQ(read, "unchanged");
    EXPECT_EQ(Snapshot(out), before); // no temporary file left
    EXPECT_EQ(Place(zip, "mod.ini"), kModIni);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipBadCrcTest, ::testing::ValuesIn(kBadCrcs),
                         [](const auto& info) { return std::string(info.param.what); });

// Deflated data damaged at the start (the first block's header), inside, or late: the stream
// breaks or inflates to other bytes; either way nothing is placed.
TEST_F(ZipTest, DamagedDeflatedDataFailAndLeaveNothing) {
    const std::string data = Pattern(300001, 5);
    WriteRawZip(pkg, {{"mod.ini", kModIni}, {"data/a.dat", data}});
    const std::string intact = vt_test::ReadFile(pkg);
    // The local header of data/a.dat: sizes and name lengths at fixed places.
    const auto header = intact.find(std::string("PK\3\4", 4), intact.find("PK\3\4") + 4);
    ASSERT_NE(header, std::string::npos);
    // ZIP numbers are little-endian: bytes 0x34 0x12 give 0x1234. The cast to uint8_t keeps a byte
    // of 0x80 or more from being sign-extended where char is signed.
    const auto u16 = [&](std::size_t at) {
        return std::size_t(std::uint8_t(intact[at])) | std::size_t(std::uint8_t(intact[at + 1]))
                                                           << 8;
    };
    // The packed size is a 32-bit field read as two halves; << binds tighter than |. Halves of
    // 0x86A0 and 0x0001 give 0x186A0, which is 100000.
    const std::size_t packed = u16(header + 18) | u16(header + 20) << 16;
    // The data follow the fixed 30 bytes, the name and the extra field, whose lengths are at 26
    // and 28. For "data/a.dat" with no extra field that is header + 40.
    const std::size_t start = header + 30 + u16(header + 26) + u16(header + 28);
    // Makes sure the local header really holds the size, since it may be zero there, and that the
    // three damaged positions differ.
    ASSERT_GT(packed, 16u);
    ASSERT_LT(packed, data.size()); // deflated
    vt_test::WriteFile(out + "/a.dat", "the game's own file");
    const auto before = Snapshot(out);
    // For a packed size of 1000, these are offsets 0, 500 and 750 into the deflated data. The
    // offset is printed with a failure to show which one it was.
    for (const std::size_t at : {start, start + packed / 2, start + packed * 3 / 4}) {
        // Every round starts from the intact bytes, so exactly one byte is damaged at a time. The
        // CZip of a round is destroyed before the next one rewrites the package.
        std::string bytes = intact;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
        WriteBytes(pkg, bytes);
        CZip zip;
        ASSERT_TRUE(zip.Open(pkg));
        EXPECT_EQ(Place(zip, "data/a.dat"), std::nullopt) << at - start;
        EXPECT_EQ(Snapshot(out), before) << at - start;
    }
    // The control: the same package without damage extracts fully, so the failures above come from
    // the changed byte alone.
    WriteBytes(pkg, intact);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    EXPECT_EQ(Place(zip, "data/a.dat"), data);
}

// --- ReadEntry ---------------------------------------------------------------------------------

TEST_F(ZipTest, ReadEntryReadsIntoMemory) {
    vt_test::WriteZip(pkg, Standard());
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    std::string data;
    ASSERT_TRUE(zip.ReadEntry("MOD.INI", data));
    EXPECT_EQ(data, kModIni);
    // The string still holds mod.ini here, so this also shows that a read replaces the old content
    // and does not append to it.
    ASSERT_TRUE(zip.ReadEntry("Banner.BMP", data));
    EXPECT_EQ(data, banner);
    EXPECT_TRUE(Snapshot(out).empty());
}

TEST_F(ZipTest, ReadEntryFailsAboveTheCapOrWhenMissing) {
    auto entries = Standard();
    entries.push_back({"data/", ""});
    vt_test::WriteZip(pkg, entries);
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    std::string data = "unchanged";
    // The cap is inclusive: mod.ini has 46 bytes, so a cap of 45 fails and the cap of 46 further
    // down succeeds.
    EXPECT_FALSE(zip.ReadEntry("mod.ini", data, kModIni.size() - 1));
    EXPECT_FALSE(zip.ReadEntry("missing.ini", data));
    // A folder entry exists in the package but has no file content to read, so it fails just as a
    // missing name does.
    EXPECT_FALSE(zip.ReadEntry("data/", data));
    EXPECT_EQ(data, "unchanged");
    EXPECT_TRUE(zip.ReadEntry("mod.ini", data, kModIni.size()));
    EXPECT_EQ(data, kModIni);
}

TEST_F(ZipTest, ReadEntryOfLargeEntry) {
    // Larger than several chunks, and read without a cap argument, so the default cap must allow
    // at least 500000 bytes.
    const std::string big = Pattern(500000, 7);
    vt_test::WriteZip(pkg, {{"big.dat", big}});
    CZip zip;
    ASSERT_TRUE(zip.Open(pkg));
    std::string data;
    ASSERT_TRUE(zip.ReadEntry("big.dat", data));
    EXPECT_EQ(data, big);
}

} // namespace
