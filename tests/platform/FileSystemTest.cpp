// The file systems players keep games on: writers and moves where the file system lacks unnamed
// files, renames that refuse to replace, or hard links (ntfs-3g, exFAT and other FUSE file
// systems); which file systems' stamps are trusted; and where a mount inside the game folder
// begins. The machine's own file system stands in for the others through the fault plan's
// pretended gaps; the tests that mount one run only as root.
#ifndef _WIN32

#include "platform/Platform.h"
#include "platform/posix/Stamp.h"
#include "support/FileSystemGaps.h"
#include "support/Mounted.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vt_test::FileSystemGaps;
using vt_test::kExfatGaps;
using vt_test::Mounted;
using vt_test::Pretend;
using vt_test::ReadFile;
using vt_test::Snapshot;
using vt_test::TempDir;
using vt_test::WriteFile;

const FileSystemGaps kGaps[] = {
    {"nothing", false, false, false},
    {"unnamed files", true, false, false},
    {"no-replace renames", false, true, false},
    kExfatGaps,
};

// Whatever the file system lacks, a writer that must not replace places its file on a free
// name and leaves a taken one alone, one that replaces replaces, a move without replacing does
// the same, and no temporary name is left.
TEST(PlatformFileSystemGaps, WritersAndMovesNeverReplaceWhateverTheFileSystemLacks) {
    for (const FileSystemGaps& gaps : kGaps) {
        SCOPED_TRACE(gaps.name);
        TempDir dir;
        WriteFile(dir / "Data/taken", "old");
        WriteFile(dir / "Data/moved", "moved");
        plat::FaultPlan plan;
        Pretend(plan, gaps);
        plat::ConfinedFolder root;
        ASSERT_TRUE(root.Open(dir.Path()));
        root.SetFaultPlan(&plan);
        const auto write = [&](const std::string& name, const std::string& data, bool replace) {
            auto writer = root.NewFile(dir / ("Data/" + name));
            EXPECT_TRUE(writer && writer->Valid());
            if (!writer || !writer->Write(data.data(), data.size()))
                return plat::FsResult::Failed;
            return writer->Commit(replace, /*sync=*/false);
        };
        EXPECT_EQ(write("fresh", "fresh", false), plat::FsResult::Ok);
        EXPECT_EQ(write("taken", "new", false), plat::FsResult::Exists);
        EXPECT_EQ(write("replaced", "first", false), plat::FsResult::Ok);
        EXPECT_EQ(write("replaced", "second", true), plat::FsResult::Ok);
        EXPECT_EQ(root.Move(dir / "Data/moved", dir / "Data/taken", false, false),
                  plat::FsResult::Exists);
        EXPECT_EQ(root.Move(dir / "Data/moved", dir / "Data/sub", false, true), plat::FsResult::Ok);
        EXPECT_EQ(root.Move(dir / "Data/none", dir / "Data/other", false, false),
                  plat::FsResult::NotFound);
        EXPECT_EQ(Snapshot(dir.Path()), (std::map<std::string, std::string>{
                                            {"Data/fresh", "fresh"},
                                            {"Data/replaced", "second"},
                                            {"Data/sub", "moved"},
                                            {"Data/taken", "old"},
                                        }));
        // The path-based move takes the same way (without pretending).
        EXPECT_EQ(plat::MoveFileNoReplace(dir / "Data/sub", dir / "Data/taken"),
                  plat::FsResult::Exists);
    }
}

// A writer learns what its folder's file system lacks into the folder's gaps, so that the next
// writer there goes straight to the fallback; on the machine's own file system nothing is learnt
// and the fast way stays.
TEST(PlatformFileSystemGaps, WritersLearnWhatTheFolderLacksOnlyWhenItLacksIt) {
    for (const FileSystemGaps& gaps : kGaps) {
        SCOPED_TRACE(gaps.name);
        TempDir dir;
        const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        plat::FaultPlan plan;
        Pretend(plan, gaps);
        plat::FolderGaps learnt;
        for (const char* name : {"a", "b"}) {
            plat::FileWriter writer(folder, name, &plan, {}, true, /*unnamed=*/true, &learnt);
            ASSERT_TRUE(writer.Valid() && writer.Write("x", 1));
            EXPECT_EQ(writer.Commit(false, false), plat::FsResult::Ok) << name;
        }
        ::close(folder);
        EXPECT_EQ(learnt.unnamed.load(), gaps.unnamed);
        // With unnamed files, the writer names its file by a link and never renames it.
        EXPECT_EQ(learnt.noReplace.load(), gaps.noReplace && gaps.unnamed);
        EXPECT_EQ(learnt.links.load(), gaps.links && gaps.noReplace && gaps.unnamed);
        EXPECT_EQ(Snapshot(dir.Path()).size(), 2u);
    }
}

// Stamps are trusted only where the system alone sets the change time.
TEST(PlatformFileSystemGaps, StampsAreTrustedOnlyOnTheAllowList) {
    constexpr std::uint64_t kFuse = 0x65735546;
    constexpr std::uint64_t kExfat = 0x2011BAB0;
    constexpr std::uint64_t kNtfs = 0x5346544e; // the kernel's own driver
    constexpr std::uint64_t kOverlay = 0x794c7630;
    const std::pair<std::uint64_t, bool> cases[] = {
        {EXT2_SUPER_MAGIC, true},
        {XFS_SUPER_MAGIC, true},
        {BTRFS_SUPER_MAGIC, true},
        {F2FS_SUPER_MAGIC, true},
        {TMPFS_MAGIC, true},
        {MSDOS_SUPER_MAGIC, false},
        {kExfat, false},
        {kNtfs, false},
        {kFuse, false},
        {kOverlay, false},
        {NFS_SUPER_MAGIC, false},
        {RAMFS_MAGIC, false},
        {0, false},
    };
    for (const auto& [type, trusted] : cases)
        EXPECT_EQ(plat::posix::StampsTrustedOn(type), trusted) << std::hex << type;
}

// On ramfs (not on the allow-list) no stamp is known, from the writer or the handle; on tmpfs
// (on it) both give one.
TEST(PlatformFileSystemGaps, StampsOfMountedFileSystemsFollowTheAllowList) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TempDir dir;
    Mounted ram(dir / "ram", "ramfs");
    Mounted tmp(dir / "tmp", "tmpfs");
    if (!ram.Done() || !tmp.Done())
        GTEST_SKIP() << "ramfs and tmpfs cannot be mounted here";
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    for (const auto& [folder, known] : {std::pair{"ram", false}, std::pair{"tmp", true}}) {
        const std::string path = dir / (std::string(folder) + "/f");
        auto writer = root.NewFile(path);
        ASSERT_TRUE(writer && writer->Write("x", 1));
        ASSERT_EQ(writer->Commit(false, false), plat::FsResult::Ok);
        EXPECT_EQ(writer->Stamp().Known(), known) << folder;
        EXPECT_EQ(root.StampOf(path).Known(), known) << folder;
    }
}

// The mount point of a path is the deepest folder on its way where another mount begins, a
// bind mount of the game folder's own file system included.
TEST(PlatformFileSystemGaps, MountPointIsWhereTheFileSystemOfAPathBegins) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TempDir dir;
    vt_test::MakeDirs(dir / "Elsewhere");
    Mounted tmp(dir / "Data/Mods", "tmpfs");
    Mounted bind(dir / "Bound", nullptr, dir / "Elsewhere", MS_BIND);
    if (!tmp.Done() || !bind.Done())
        GTEST_SKIP() << "tmpfs or a bind mount cannot be mounted here";
    vt_test::MakeDirs(dir / "Data/Mods/Deep/Er");
    ASSERT_EQ(::symlink("Data/Mods", (dir / "Link").c_str()), 0);
    plat::ConfinedFolder root;
    ASSERT_TRUE(root.Open(dir.Path()));
    const std::pair<std::string, std::string> cases[] = {
        {dir.Path(), dir.Path()},
        {dir / "Data", dir.Path()},
        {dir / "Data/Mods", dir / "Data/Mods"},
        {dir / "Data/Mods/Deep/Er", dir / "Data/Mods"},
        {dir / "Data/Mods/Deep/Missing/More", dir / "Data/Mods"},
        {dir / "Link/Deep", dir / "Link"},
        {dir / "Bound", dir / "Bound"},
        {dir / "Elsewhere", dir.Path()},
    };
    for (const auto& [path, mountPoint] : cases)
        EXPECT_EQ(root.MountPointOf(path), mountPoint) << path;
}

} // namespace

#endif
