// File operations of the platform layer: the distinct outcomes the callers act on (exists, not
// found, no such move), copies that keep the modification time, writers that never leave a
// half-written target, and the private temporary folder.

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vt_test::FileExists;
using vt_test::ReadFile;
using vt_test::Snapshot;
using vt_test::TempDir;
using vt_test::WriteFile;

#ifdef _WIN32
} // namespace
#include "platform/win32/Win32.h"
namespace {

// Windows keeps file times in steps of 100 ns, counted from 1601.
constexpr long long kOldNanoseconds = 123456700;
// Distance from 1601 to the Unix epoch in 100 ns steps: subtracted when a file time is read, added
// when one is written.
constexpr long long kUnixEpochTicks = 116444736000000000;

// Uses the member names of timespec, so the tests can compare tv_sec and tv_nsec without knowing
// the platform.
struct Mtime {
    long long tv_sec;
    long long tv_nsec;
};

HANDLE OpenForTimes(const std::string& path, DWORD access) {
    // A length of -1 makes the count include the terminating null. This first call only measures;
    // the second one fills the buffer of that size.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    // OPEN_EXISTING makes a missing file fail with INVALID_HANDLE_VALUE instead of creating it.
    return ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

Mtime MtimeOf(const std::string& path) {
    const HANDLE h = OpenForTimes(path, FILE_READ_ATTRIBUTES);
    FILETIME written{};
    // The handle is tested first, so GetFileTime is not called with an invalid one. A failure is
    // recorded but does not end the function, and written then stays zero.
    EXPECT_TRUE(h != INVALID_HANDLE_VALUE && ::GetFileTime(h, nullptr, nullptr, &written)) << path;
    ::CloseHandle(h);
    // The two 32-bit halves are joined as unsigned, so that the shift cannot touch a sign bit, and
    // then moved to the Unix epoch.
    const long long ticks =
        static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) |
                               written.dwLowDateTime) -
        kUnixEpochTicks;
    // Ten million ticks make a second. For example, 9783072001234567 gives 978307200 seconds and a
    // rest of 1234567 ticks, which is 123456700 ns.
    return {ticks / 10000000, ticks % 10000000 * 100};
}

// Gives a file a modification time far from "now", so that a copy that does not keep it shows.
void SetOldMtime(const std::string& path) {
    // The reverse of MtimeOf: seconds become ticks, the epoch distance is added, and 123456700 ns
    // adds 1234567 ticks.
    const auto ticks = static_cast<unsigned long long>(978307200LL * 10000000 + kUnixEpochTicks +
                                                       kOldNanoseconds / 100);
    // The first cast keeps the low 32 bits; the shift brings down the high ones.
    const FILETIME old{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE h = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &old));
    ::CloseHandle(h);
}
#else
// Must equal the tv_nsec written by SetOldMtime below, because the copy test compares the
// nanoseconds exactly.
constexpr long long kOldNanoseconds = 123456789;

struct timespec MtimeOf(const std::string& path) {
    struct stat st {};
    // A failed stat is recorded as a test failure, and the zeroed structure is still returned,
    // which reads as time 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Gives a file a modification time far from "now", so that a copy that does not keep it shows.
void SetOldMtime(const std::string& path) {
    // The first entry is the access time and the second the modification time. Both get the same
    // value.
    struct timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
#endif

TEST(PlatformFileOps, CreateFolderReportsAlreadyExistsDistinctly) {
    TempDir dir;
    const std::string folder = dir / "Data";
    EXPECT_EQ(plat::CreateFolder(folder), plat::FsResult::Ok);
    EXPECT_TRUE(plat::IsFolder(folder));
    EXPECT_EQ(plat::CreateFolder(folder), plat::FsResult::Exists);

    WriteFile(dir / "file", "x");
    // Exists means that the name is taken, not that a folder is there. A caller that needs a
    // folder must still ask IsFolder.
    EXPECT_EQ(plat::CreateFolder(dir / "file"), plat::FsResult::Exists);
    // One level only: a missing parent is not made.
    EXPECT_EQ(plat::CreateFolder(dir / "missing/child"), plat::FsResult::NotFound);
    EXPECT_FALSE(plat::Exists(dir / "missing"));
}

TEST(PlatformFileOps, CopyFailIfExistsLeavesTheTargetAlone) {
    TempDir dir;
    WriteFile(dir / "src", "new data");
    WriteFile(dir / "dst", "old");
    // Taken before the refused copy, so that even a rewrite with the same bytes would show as a
    // changed time.
    const auto before = MtimeOf(dir / "dst");

    EXPECT_EQ(plat::CopyFile(dir / "src", dir / "dst", true), plat::FsResult::Exists);
    EXPECT_EQ(ReadFile(dir / "dst"), "old");
    EXPECT_EQ(MtimeOf(dir / "dst").tv_sec, before.tv_sec);
    EXPECT_EQ(MtimeOf(dir / "dst").tv_nsec, before.tv_nsec);
    // No temporary file is left beside the target.
    EXPECT_EQ(Snapshot(dir.Path()).size(), 2u);
}

TEST(PlatformFileOps, CopyKeepsModificationTimeWhenCreatingAndWhenReplacing) {
    // Each pass picks the failIfExists value under which the copy has to succeed: true for a free
    // target, false for an existing one.
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "replacing" : "new target");
        TempDir dir;
        WriteFile(dir / "src", "payload");
        SetOldMtime(dir / "src");
        // The old content is longer than "payload", so a target that was overwritten without being
        // cut would show a leftover tail.
        if (targetExists)
            WriteFile(dir / "dst", "previous content that is longer");

        EXPECT_EQ(plat::CopyFile(dir / "src", dir / "dst", /*failIfExists=*/!targetExists),
                  plat::FsResult::Ok);
        EXPECT_EQ(ReadFile(dir / "dst"), "payload");
        EXPECT_EQ(ReadFile(dir / "src"), "payload");
        EXPECT_EQ(MtimeOf(dir / "dst").tv_sec, 978307200);
        EXPECT_EQ(MtimeOf(dir / "dst").tv_nsec, kOldNanoseconds);
        // Two entries are src and dst; a temporary file left by the copy would make a third.
        EXPECT_EQ(Snapshot(dir.Path()).size(), 2u);
    }
}

TEST(PlatformFileOps, CopyOfAMissingSourceIsNotFound) {
    TempDir dir;
    // Replacing is allowed here and dst does not exist, so the missing source alone decides the
    // result.
    EXPECT_EQ(plat::CopyFile(dir / "nothing", dir / "dst", false), plat::FsResult::NotFound);
    EXPECT_FALSE(FileExists(dir / "dst"));
}

TEST(PlatformFileOps, MoveReplaceReplacesAnExistingTarget) {
    TempDir dir;
    WriteFile(dir / "a", "from a");
    // The target lies in another folder of the same tree, so the replacement also crosses folders.
    WriteFile(dir / "sub/b", "old b");
    EXPECT_EQ(plat::MoveFileReplace(dir / "a", dir / "sub/b"), plat::FsResult::Ok);
    EXPECT_EQ(ReadFile(dir / "sub/b"), "from a");
    EXPECT_FALSE(FileExists(dir / "a"));

    // The first move took "a" away, so the same path now serves as a missing source.
    EXPECT_EQ(plat::MoveFileReplace(dir / "a", dir / "c"), plat::FsResult::NotFound);
}

TEST(PlatformFileOps, MoveNoReplaceKeepsBothWhenTheTargetExists) {
    TempDir dir;
    WriteFile(dir / "a", "from a");
    WriteFile(dir / "b", "old b");
    EXPECT_EQ(plat::MoveFileNoReplace(dir / "a", dir / "b"), plat::FsResult::Exists);
    EXPECT_EQ(ReadFile(dir / "a"), "from a");
    EXPECT_EQ(ReadFile(dir / "b"), "old b");

    // The refused move left "a" where it was, so it can be moved again, this time to a free name.
    EXPECT_EQ(plat::MoveFileNoReplace(dir / "a", dir / "c"), plat::FsResult::Ok);
    EXPECT_EQ(ReadFile(dir / "c"), "from a");
    EXPECT_FALSE(FileExists(dir / "a"));
}

// The engine falls back to copying on NoSuchMove; it needs a second file system to show.
TEST(PlatformFileOps, MoveAcrossFileSystemsIsNoSuchMoveAndChangesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the second file system is /dev/shm";
#else
    TempDir dir;
    struct stat here {};
    struct stat shm {};
    // A plain rename cannot cross devices, so differing st_dev values are what the test needs. The
    // two stat calls come first because the comparison reads what they fill in.
    if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // The process id keeps runs that happen at the same time from sharing a target in this common
    // folder.
    const std::string other = "/dev/shm/vt-platform-test-" + std::to_string(::getpid());
    WriteFile(dir / "a", "data");
    EXPECT_EQ(plat::MoveFileReplace(dir / "a", other), plat::FsResult::NoSuchMove);
    EXPECT_EQ(plat::MoveFileNoReplace(dir / "a", other), plat::FsResult::NoSuchMove);
    // A caller can fall back to copying only if the refused move left the source whole and put
    // nothing at the target.
    EXPECT_EQ(ReadFile(dir / "a"), "data");
    EXPECT_FALSE(FileExists(other));
    ::unlink(other.c_str());
#endif
}

TEST(PlatformFileOps, DeleteFileAndRemoveFolderTakeOnlyTheirKind) {
    TempDir dir;
    WriteFile(dir / "full/file", "x");
    vt_test::MakeDirs(dir / "empty");
    // The order matters from here on: "full" can be removed only after its file is deleted, so the
    // refusals are checked while the file is still there.
    EXPECT_FALSE(plat::DeleteFile(dir / "full"));
    EXPECT_FALSE(plat::RemoveFolder(dir / "full"));
    EXPECT_FALSE(plat::RemoveFolder(dir / "full/file"));
    EXPECT_TRUE(plat::DeleteFile(dir / "full/file"));
    // Deleting a file that is already gone reports false, not success.
    EXPECT_FALSE(plat::DeleteFile(dir / "full/file"));
    EXPECT_TRUE(plat::RemoveFolder(dir / "full"));
    EXPECT_TRUE(plat::RemoveFolder(dir / "empty"));
    EXPECT_TRUE(Snapshot(dir.Path()).empty());
}

// Writers by path, and writers through the game-folder handle (on Linux their file has no name
// until it is committed), made at once or begun later as the install's workers do.
enum class WriterKind { ByPath, Confined, ConfinedBegunLater };

// GoogleTest finds this function by argument lookup and uses its text as the suffix of the test
// names. Each kind therefore needs a distinct text of letters, digits or underscores.
void PrintTo(WriterKind kind, std::ostream* os) {
    *os << (kind == WriterKind::ByPath     ? "ByPath"
            : kind == WriterKind::Confined ? "Confined"
                                           : "ConfinedBegunLater");
}

// Runs each TEST_P body once per WriterKind, so that the three ways to get a writer have to behave
// alike.
class PlatformFileWriter : public ::testing::TestWithParam<WriterKind> {
protected:
    // May return null when NewFile fails, which is why the tests check the pointer before they use
    // it.
    std::unique_ptr<plat::FileWriter> Writer(const std::string& target) {
        if (GetParam() == WriterKind::ByPath)
            return std::make_unique<plat::FileWriter>(target);
        // Opened at the first request and kept for later ones, because some tests ask for several
        // writers. The by-path kind returns above and leaves m_root closed.
        if (!m_root.IsOpen()) {
            EXPECT_TRUE(m_root.Open(m_dir.Path()));
        }
        const bool later = GetParam() == WriterKind::ConfinedBegunLater;
        // The second argument says whether the writer begins at once. One created with false is
        // not valid until Begin succeeds.
        auto writer = m_root.NewFile(target, !later);
        EXPECT_NE(writer, nullptr);
        if (writer && later) {
            EXPECT_FALSE(writer->Valid());
            EXPECT_TRUE(writer->Begin());
        }
        return writer;
    }
    // Declared before m_root, so the handle is destroyed before the temporary folder it was opened
    // on.
    TempDir m_dir;
    plat::ConfinedFolder m_root;
};

TEST_P(PlatformFileWriter, UncommittedWriterLeavesNoFile) {
    {
        // The inner block ends the writer without a Commit, so the checks after it see what its
        // destructor leaves behind.
        auto writer = Writer(m_dir / "target");
        ASSERT_TRUE(writer && writer->Valid());
        ASSERT_TRUE(writer->Write("half", 4));
    }
    EXPECT_FALSE(FileExists(m_dir / "target"));
    // Checks the whole folder, because a temporary file under another name would escape the check
    // above.
    EXPECT_TRUE(Snapshot(m_dir.Path()).empty());
}

TEST_P(PlatformFileWriter, CommitPlacesTheFileAndKeepsOrReplacesAnExistingTarget) {
    {
        auto writer = Writer(m_dir / "fresh");
        ASSERT_TRUE(writer && writer->Write("made", 4));
        EXPECT_EQ(writer->Commit(/*replace=*/false, /*sync=*/false), plat::FsResult::Ok);
    }
    EXPECT_EQ(ReadFile(m_dir / "fresh"), "made");
    WriteFile(m_dir / "target", "old");
    {
        auto writer = Writer(m_dir / "target");
        ASSERT_TRUE(writer && writer->Write("new", 3));
        // Without replace, an existing target makes Commit report Exists. The block then ends, so
        // the count below also covers what the refused writer leaves.
        EXPECT_EQ(writer->Commit(/*replace=*/false, /*sync=*/true), plat::FsResult::Exists);
    }
    EXPECT_EQ(ReadFile(m_dir / "target"), "old");
    EXPECT_EQ(Snapshot(m_dir.Path()).size(), 2u);

    auto writer = Writer(m_dir / "target");
    ASSERT_TRUE(writer && writer->Write("new", 3));
    EXPECT_EQ(writer->Commit(/*replace=*/true, /*sync=*/true), plat::FsResult::Ok);
    EXPECT_EQ(ReadFile(m_dir / "target"), "new");
    // This writer is still alive, so the count shows that Commit itself leaves no temporary file,
    // without help from the destructor.
    EXPECT_EQ(Snapshot(m_dir.Path()).size(), 2u);
}

// The stamp a writer gives is the placed file's as the handle sees it, whether the target was
// free or replaced; any later change to the file, or another file in its place, gives another.
TEST_P(PlatformFileWriter, StampIsThePlacedFilesUntilItChanges) {
    // A second handle, separate from m_root, so the writer's stamp is compared with what an
    // independent lookup sees. It is also needed for the by-path kind, which does not open m_root.
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(m_dir.Path()));
    WriteFile(m_dir / "replaced", "old");
    // The free name is committed without replace and the occupied one with it, so both ways of
    // placing a file are covered.
    for (const auto& [name, replace] : {std::pair{"fresh", false}, std::pair{"replaced", true}}) {
        auto writer = Writer(m_dir / name);
        ASSERT_TRUE(writer && writer->Write("made", 4));
        ASSERT_EQ(writer->Commit(replace, /*sync=*/false), plat::FsResult::Ok);
        const plat::FileStamp placed = writer->Stamp();
        EXPECT_TRUE(placed.Known()) << name;
        EXPECT_EQ(placed.size, 4u);
        EXPECT_EQ(root.StampOf(m_dir / name), placed) << name;
        EXPECT_EQ(placed.file, root.IdentityOf(m_dir / name)) << name;
        WriteFile(m_dir / name, "same"); // same size, written in place
        const plat::FileStamp edited = root.StampOf(m_dir / name);
        EXPECT_TRUE(edited.Known());
        // An edit in place keeps the file's identity. The change time may be equal, because two
        // writes in quick succession can fall into the same step of the clock.
        EXPECT_TRUE(edited.file == placed.file && edited.changed >= placed.changed);
        // Has the content and size of the placed file, so size alone could not tell the two apart
        // once it is moved over the name.
        WriteFile(m_dir / "other", "made");
        ASSERT_EQ(plat::MoveFileReplace(m_dir / "other", m_dir / name), plat::FsResult::Ok);
        EXPECT_NE(root.StampOf(m_dir / name), placed) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PlatformFileWriter,
                         ::testing::Values(WriterKind::ByPath, WriterKind::Confined,
                                           WriterKind::ConfinedBegunLater),
                         ::testing::PrintToStringParamName());

// KindEach, which looks paths up side by side, says of each path what KindOf says.
TEST(PlatformConfinedFolder, KindEachAndStampEachAgreeWithKindOfAndStampOf) {
    using Kind = plat::ConfinedFolder::Kind;
    TempDir dir;
    WriteFile(dir / "Data/a.dat", "a");
    WriteFile(dir / "top.dat", "t");
    // A path below a regular file and a path that leaves the folder both count as Missing, just
    // like a name that is not there. The folder itself counts as Folder.
    std::vector<std::pair<std::string, Kind>> cases = {
        {dir / "Data/a.dat", Kind::File},       {dir / "top.dat", Kind::File},
        {dir / "Data", Kind::Folder},           {dir.Path(), Kind::Folder},
        {dir / "Data/none.dat", Kind::Missing}, {dir / "None/a.dat", Kind::Missing},
        {dir / "top.dat/a.dat", Kind::Missing}, {dir / "../a.dat", Kind::Missing},
    };
#ifndef _WIN32
    // The link points to a file inside, yet it must be reported as Link and not as the kind of its
    // target.
    ASSERT_EQ(::symlink("a.dat", (dir / "Data/link").c_str()), 0);
    ASSERT_EQ(::symlink("/", (dir / "out").c_str()), 0);
    cases.push_back({dir / "Data/link", Kind::Link});
    cases.push_back({dir / "out/etc", Kind::Missing}); // never looked up outside
#endif
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    // One thread gives the plain sequential case. With three, the paths do not divide evenly on
    // Windows (8) or elsewhere (10), and results must still stand at the index of their path.
    for (const unsigned threads : {1u, 3u}) {
        // The callback hands out references into cases, so the vector must not change while a call
        // is running.
        const auto kinds = root.KindEach(
            cases.size(), [&](std::size_t i) -> const std::string& { return cases[i].first; },
            threads);
        ASSERT_EQ(kinds.size(), cases.size());
        const auto stamps = root.StampEach(
            cases.size(), [&](std::size_t i) -> const std::string& { return cases[i].first; },
            threads);
        ASSERT_EQ(stamps.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(kinds[i], cases[i].second) << cases[i].first;
            // The line above checks against the expected kind; this one checks that the single
            // lookup agrees.
            EXPECT_EQ(kinds[i], root.KindOf(cases[i].first)) << cases[i].first;
            // Only a regular file has a stamp.
            EXPECT_EQ(stamps[i].Known(), kinds[i] == Kind::File) << cases[i].first;
            EXPECT_EQ(stamps[i], root.StampOf(cases[i].first)) << cases[i].first;
        }
    }
    // Names that are missing or outside are ordinary answers, so they must not be recorded as read
    // errors.
    EXPECT_EQ(root.TakeReadError(), 0);
}

// With one folder kept open, every call through the handle that works in two folders, or in one
// folder while others are reached, still works in the folders it names.
TEST(PlatformConfinedFolder, CallsWorkInTheirFoldersWhenMoreAreReachedThanKeptOpen) {
    TempDir dir;
    constexpr int kFolders = 6;
    for (int i = 0; i < kFolders; ++i)
        WriteFile(dir / ("a" + std::to_string(i) + "/f.dat"), "a" + std::to_string(i));
    for (int i = 0; i < kFolders; ++i)
        WriteFile(dir / ("b" + std::to_string(i) + "/keep.dat"), "b" + std::to_string(i));
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    // A move between two folders needs more than the one folder that is kept, so folders have to
    // be reopened or held while in use.
    root.SetOpenFolderLimit(1);
    std::vector<std::unique_ptr<plat::FileWriter>> writers;
    for (int i = 0; i < kFolders; ++i) {
        const std::string a = "a" + std::to_string(i);
        const std::string b = "b" + std::to_string(i);
        // The last argument alternates with i, so both of its values are tried under the tight
        // limit.
        ASSERT_EQ(root.Move(dir / (a + "/f.dat"), dir / (b + "/f.dat"), false, i % 2 == 0),
                  plat::FsResult::Ok)
            << a;
        // The writers stay open through the loop, so by its end six of them have files in six
        // different folders while one folder may be kept.
        writers.push_back(root.NewFile(dir / (a + "/new.dat")));
        ASSERT_TRUE(writers.back() && writers.back()->Valid());
        ASSERT_EQ(root.KindOf(dir / (b + "/keep.dat")), plat::ConfinedFolder::Kind::File);
    }
    // Commits start only after all folders have been visited. The first writer must still place
    // its file in a0, although many other folders were reached since.
    for (int i = 0; i < kFolders; ++i) {
        const std::string data = "new " + std::to_string(i);
        ASSERT_TRUE(writers[static_cast<std::size_t>(i)]->Write(data.data(), data.size()));
        ASSERT_EQ(writers[static_cast<std::size_t>(i)]->Commit(false, false), plat::FsResult::Ok);
    }
    // For i = 2, b2/f.dat holds "a2" after the move, a2/new.dat holds "new 2" and b2/keep.dat is
    // unchanged. Comparing the whole map of 18 files also catches strays and files placed in the
    // wrong folder.
    std::map<std::string, std::string> expected;
    for (int i = 0; i < kFolders; ++i) {
        const std::string n = std::to_string(i);
        expected["a" + n + "/new.dat"] = "new " + n;
        expected["b" + n + "/f.dat"] = "a" + n;
        expected["b" + n + "/keep.dat"] = "b" + n;
    }
    EXPECT_EQ(Snapshot(dir.Path()), expected);
}

TEST(PlatformWriteAtomically, ReplacesWholeFiles) {
    TempDir dir;
    // Longer than the new text, so bytes left over from the old content would show.
    WriteFile(dir / "reg", "a much longer old content");
    std::string error;
    EXPECT_TRUE(plat::WriteFileAtomically(dir / "reg", "short", &error)) << error;
    EXPECT_EQ(ReadFile(dir / "reg"), "short");
    EXPECT_EQ(Snapshot(dir.Path()).size(), 1u);

    // A missing parent folder makes the write fail, and the caller gets a message as well as the
    // false result.
    EXPECT_FALSE(plat::WriteFileAtomically(dir / "missing/reg", "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(PlatformTempFolder, IsPrivateAndRemovedWithItsContent) {
    std::string path;
    {
        plat::TempFolder first;
        plat::TempFolder second;
        ASSERT_TRUE(first.Valid());
        ASSERT_TRUE(second.Valid());
        EXPECT_NE(first.Path(), second.Path());
        // Copied out, because the object that owns the path is gone when the path is checked after
        // the block.
        path = first.Path();
        EXPECT_TRUE(plat::IsFolder(path));
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask 0077 covers the permission bits of group and others: mode 0700 gives 0, while
        // 0755 would give 055. The owner's own bits are not checked.
        EXPECT_EQ(st.st_mode & 0077, 0u) << "readable by others";
#endif
        // Nested content makes sure that the removal goes down the tree, since a folder that is
        // not empty cannot simply be removed.
        WriteFile(path + "/sub/deeper/file", "x");
        WriteFile(path + "/top", "y");
    }
    EXPECT_FALSE(FileExists(path));
}

TEST(PlatformFreeSpace, ReturnsAValueForAnExistingFolderOnly) {
    TempDir dir;
    const auto free = plat::FreeSpace(dir.Path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    // No value, rather than 0, lets a caller tell an unknown amount from a full disk.
    EXPECT_FALSE(plat::FreeSpace(dir / "missing").has_value());
}

// Readers share the folder; a program changing it has it alone. The lock creates no file and
// works in a folder the user cannot write.
TEST(PlatformFolderLock, ReadersShareAndAWriterIsAlone) {
    using plat::LockMode;
    struct Case {
        LockMode first, second;
        bool secondHeld;
    };
    // Two shared locks are the only pair that can be held together. Both orders of the mixed pair
    // are tried, because a reader must keep out a writer as well as the reverse.
    const Case cases[] = {
        {LockMode::Shared, LockMode::Shared, true},
        {LockMode::Shared, LockMode::Exclusive, false},
        {LockMode::Exclusive, LockMode::Shared, false},
        {LockMode::Exclusive, LockMode::Exclusive, false},
    };
    TempDir dir;
#ifndef _WIN32
    ::chmod(dir.Path().c_str(), 0555);
#endif
    for (const Case& c : cases) {
        // Puts the first mode in the tens and the second in the units, so a failure message tells
        // which pair was running.
        SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
        {
            plat::FolderLock first(dir.Path(), c.first);
            ASSERT_TRUE(first.Held());
            // Both locks live in one process, so they must exclude each other per object. A kind
            // of lock that belongs to the process as a whole would let the second one through.
            plat::FolderLock second(dir.Path(), c.second);
            EXPECT_EQ(second.Held(), c.secondHeld);
            EXPECT_EQ(second.HeldElsewhere(), !c.secondHeld);
        }
        // Both gone: the folder is free for a writer again.
        EXPECT_TRUE(plat::FolderLock(dir.Path(), LockMode::Exclusive).Held());
    }
#ifndef _WIN32
    ::chmod(dir.Path().c_str(), 0755);
#endif
    EXPECT_TRUE(Snapshot(dir.Path()).empty());
    const plat::FolderLock missing(dir / "missing", LockMode::Shared);
    // Neither held nor held elsewhere: this is how a caller tells a folder that cannot be locked
    // from one that is busy.
    EXPECT_FALSE(missing.Held());
    EXPECT_FALSE(missing.HeldElsewhere());
}

// A waiter gets the lock once its holder lets go within the wait, and gives up after it.
TEST(PlatformFolderLock, WaitsForAHolderThatLetsGo) {
    using namespace std::chrono_literals;
    TempDir dir;
    // Kept by pointer so that the thread below can release the lock at a chosen moment with reset.
    auto writer = std::make_unique<plat::FolderLock>(dir.Path(), plat::LockMode::Exclusive);
    const auto start = std::chrono::steady_clock::now();
    const plat::FolderLock refused(dir.Path(), plat::LockMode::Shared, 100ms);
    EXPECT_FALSE(refused.Held());
    EXPECT_TRUE(refused.HeldElsewhere());
    // Nobody lets go during this attempt, so it must use up its whole wait before giving up. The
    // steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    std::thread letGo([&] {
        std::this_thread::sleep_for(150ms);
        writer.reset();
    });
    // The holder lets go after about 150 ms. The limit of 10 s leaves a slow machine ample time
    // without making the normal run longer.
    const plat::FolderLock waited(dir.Path(), plat::LockMode::Shared, 10s);
    // The thread uses locals of this test by reference and must be joined before they go.
    // Destroying a thread that is still joinable would end the program.
    letGo.join();
    EXPECT_TRUE(waited.Held());
}

#ifndef _WIN32
// A killed holder does not keep the folder: the system lets go with the process.
TEST(PlatformFolderLock, ReleasedWhenItsProcessDies) {
    TempDir dir;
    // The child sends one byte through this pipe once it has tried the lock, so the parent does
    // not check too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Taken after the fork, so the lock belongs to the child alone and the parent holds no
        // share that could keep it alive.
        const plat::FolderLock held(dir.Path(), plat::LockMode::Exclusive);
        const char byte = held.Held() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits for the child's byte. The parent has closed its own write end, so a child that dies
    // early gives a result of 0 instead of an endless wait.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(plat::FolderLock(dir.Path(), plat::LockMode::Shared).Held());
    ::kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Waiting here makes sure that the process has ended before the
    // lock is tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(plat::FolderLock(dir.Path(), plat::LockMode::Exclusive).Held());
}
#endif

TEST(PlatformTextFile, ReadsLinesWithEitherLineEnd) {
    TempDir dir;
    // Mixes both line ends, an empty line, spaces that must survive at either side, and a last
    // line without an end.
    WriteFile(dir / "t", "one\r\ntwo\n\r\n  three \r\nlast");
    plat::TextFile file;
    ASSERT_TRUE(file.Open(dir / "t"));
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "  three ", "last"}));
    // Reading past the end keeps returning false until Rewind, which must also work after the end
    // was reached.
    EXPECT_FALSE(file.ReadLine(line));
    file.Rewind();
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "one");
}

TEST(PlatformTextFile, OpenAlwaysCreatesAnEmptyFileAndNeverTruncates) {
    TempDir dir;
    // One object serves all the steps, so it must be usable again after a failed Open and after
    // Close.
    plat::TextFile file;
    EXPECT_FALSE(file.Open(dir / "missing"));
    EXPECT_FALSE(FileExists(dir / "missing"));

    ASSERT_TRUE(file.Open(dir / "created", true));
    std::string line;
    // An empty file has no lines at all, not a single empty one.
    EXPECT_FALSE(file.ReadLine(line));
    file.Close();
    EXPECT_TRUE(FileExists(dir / "created"));
    EXPECT_EQ(ReadFile(dir / "created"), "");

    WriteFile(dir / "kept", "content\n");
    // The same create flag on an existing file must leave its content alone.
    ASSERT_TRUE(file.Open(dir / "kept", true));
    file.Close();
    EXPECT_EQ(ReadFile(dir / "kept"), "content\n");

    vt_test::MakeDirs(dir / "folder");
    EXPECT_FALSE(file.Open(dir / "folder", true));
}

#ifndef _WIN32
// A named pipe without a writer would hold any read open of it: every call that reads refuses it
// at once, through the handle and by path alike, and writes nothing.
TEST(PlatformConfinedFolder, NamedPipeIsNeverReadNorWaitedOn) {
    ::alarm(20); // a call that waits ends the run here instead of holding it
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
    // The target is relative, so it is resolved from the folder that holds the link and leads to
    // the pipe beside it.
    std::filesystem::create_symlink("pipe", dir / "to-pipe");
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    const std::string pipe = dir / "pipe";
    const auto noSink = [](const char*, std::size_t) {};
    for (const std::string& path : {pipe, dir / "to-pipe"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(root.Read(path), std::nullopt);
        EXPECT_FALSE(root.ReadChunks(path, noSink, true));
        // One result per path: the braces make a vector with a single element of value 0, which
        // means this path was not read.
        EXPECT_EQ(root.ReadEach({path}, 1, [](std::size_t, const auto&) {}), std::vector<char>{0});
        // Failed and not NotFound, because something is there that cannot be copied as a file.
        EXPECT_EQ(root.Copy(path, dir / "copy", true, false), plat::FsResult::Failed);
        EXPECT_EQ(plat::ReadFile(path), std::nullopt);
        EXPECT_EQ(plat::CopyFile(path, dir / "copy", true), plat::FsResult::Failed);
        EXPECT_FALSE(plat::ReadAtFile(path).Valid());
        EXPECT_TRUE(plat::HoldsNonRegular(path));
    }
    EXPECT_EQ(root.KindOf(pipe), plat::ConfinedFolder::Kind::Other);
    EXPECT_EQ(root.OpenAppendExisting(pipe), nullptr);
    // The name is already taken, so there is nothing to create and the call succeeds without
    // waiting for the pipe.
    EXPECT_TRUE(plat::CreateFileIfMissing(pipe));
    EXPECT_FALSE(FileExists(dir / "copy"));
    ::alarm(0);
}

// The program's own files are read only where they are: a link at the path is not read through,
// even one that stays inside (a file read for its content may follow it).
TEST(PlatformConfinedFolder, ReadDoesNotFollowALinkAtThePath) {
    TempDir dir;
    WriteFile(dir / "real.ini", "real");
    std::filesystem::create_symlink("real.ini", dir / "alias.ini");
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    EXPECT_EQ(root.Read(dir / "real.ini"), "real");
    EXPECT_EQ(root.Read(dir / "alias.ini"), std::nullopt);
    std::string followed;
    // The last argument allows the link to be followed, which Read above refuses. The content may
    // arrive in several pieces, so the callback appends.
    EXPECT_TRUE(root.ReadChunks(
        dir / "alias.ini", [&](const char* p, std::size_t n) { followed.append(p, n); }, true));
    EXPECT_EQ(followed, "real");
}
#endif

#ifdef _WIN32
// A ':' in a name opens a stream of a file on Windows: through the game-folder handle such a
// path is outside, so nothing is written into a game file's hidden stream.
TEST(PlatformConfinedFolder, StreamOfAFileIsOutside) {
    TempDir dir;
    WriteFile(dir / "Data/a.dat", "game a");
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    // Covers a named stream under an absolute path and the default stream under a relative one
    // with a backslash.
    for (const std::string& path : {dir / "Data/a.dat:evil", std::string("Data\\a.dat::$DATA")})
        EXPECT_EQ(root.Relative(path), std::nullopt) << path;
    EXPECT_EQ(root.NewFile(dir / "Data/a.dat:evil"), nullptr);
    EXPECT_EQ(root.CreateFolder(dir / "Data/a.dat:evil"), plat::FsResult::Outside);
    // The source is an ordinary file, so the target name alone must cause the refusal, and the
    // source has to stay in place.
    EXPECT_EQ(root.Move(dir / "Data/a.dat", dir / "Data/b.dat:x", false, false),
              plat::FsResult::Outside);
    EXPECT_EQ(ReadFile(dir / "Data/a.dat"), "game a");
}
#endif

} // namespace
