// Installs and uninstalls on the file systems players keep games on: where the file system lacks
// unnamed files, renames that refuse to replace or hard links (pretended through the fault
// plan), and with a file system mounted inside the game folder (as root only), where the mod's
// copies of its files could not be moved into its mod folder.
#include "TripFixture.h"

#include "engine/Recovery.h"
#include "platform/Platform.h"
#include "support/FileSystemGaps.h"

#include <cerrno>
#include <filesystem>

#ifndef _WIN32
#include "support/Mounted.h"

#include <unistd.h>
#endif

using namespace vt_test;

namespace {

using FileSystems = TripFixture;

const FileSystemGaps kLacks[] = {
    {"unnamed files", true, false, false},
    {"no-replace renames", false, true, false},
    {"unnamed files and no-replace renames (ntfs-3g)", true, true, false},
    kExfatGaps,
};

// Whatever the file system lacks, the install and the uninstall end exactly where they end on
// the machine's own file system, without a message.
TEST_F(FileSystems, OperationsEndAsOnAFileSystemThatLacksNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the gaps are those of POSIX file systems";
#endif
    const Tree before = TreeOf(game.Path());
    plat::FaultPlan none;
    ASSERT_TRUE(Run(true, none));
    const Tree installed = TreeOf(game.Path());
    ASSERT_TRUE(Run(false, none));
    ASSERT_EQ(TreeOf(game.Path()), before);
    for (const FileSystemGaps& lacks : kLacks) {
        SCOPED_TRACE(lacks.name);
        plat::FaultPlan plan;
        Pretend(plan, lacks);
        EXPECT_TRUE(Run(true, plan));
        EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), installed);
        EXPECT_TRUE(Run(false, plan));
        EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before);
    }
}

// On a file system like exFAT, any call failing leaves the game folder before or after the
// operation, with nothing for the next start to do: the fallbacks fail as cleanly as the calls
// they stand in for.
TEST_F(FileSystems, EveryFailingCallOnExfatEndsBeforeOrAfter) {
#ifdef _WIN32
    GTEST_SKIP() << "the gaps are those of POSIX file systems";
#endif
    const FileSystemGaps& exfat = kExfatGaps;
    const Tree before = TreeOf(game.Path());
    plat::FaultPlan count;
    Pretend(count, exfat);
    ASSERT_TRUE(Run(true, count));
    const Tree installed = TreeOf(game.Path());
    const unsigned installCalls = count.seen;
    count.seen = 0;
    ASSERT_TRUE(Run(false, count));
    const unsigned uninstallCalls = count.seen;
    for (const bool install : {true, false}) {
        const Tree& start = install ? before : installed;
        const Tree& end = install ? installed : before;
        for (unsigned k = 1; k <= (install ? installCalls : uninstallCalls); ++k) {
            const std::string what =
                std::string(install ? "install" : "uninstall") + ", call " + std::to_string(k);
            config.reset();
            RestoreTree(game.Path(), start);
            OpenConfig();
            plat::FaultPlan fault;
            Pretend(fault, exfat);
            fault.failAt = k;
            fault.error = EIO;
            const bool ok = Run(install, fault);
            ui.events.clear();
            Recover(ui, *config);
            EXPECT_TRUE(ui.Errors().empty()) << what << ": " << ui.Errors()[0];
            EXPECT_EQ(TreeOf(game.Path()), ok ? end : start) << what;
        }
    }
}

// A file of the mod's own folder that cannot be made is named as the file it is.
TEST_F(FileSystems, ModFileThatCannotBeMadeIsNamedAsAFile) {
    plat::FaultPlan fault;
    fault.kind = plat::FaultPlan::Call::Rename;
    fault.failAt = 1; // naming mod.ini, the install's first file
    fault.error = EIO;
    package = Package("bare.vlm", Ini("Trip", ""));
    EXPECT_FALSE(Run(true, fault));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{
                               "Could not create the file " + game / "InstalledMods/Trip/mod.ini" +
                               ". Installation failed. (Input/output error) Trip was not "
                               "installed; the game folder is as it was."});
}

#ifndef _WIN32
// The game's Data folder on a file system of its own (tmpfs), or a bind mount of another folder
// of the game's file system: a mod that places files there is refused before any change, naming
// the mount point; a mod that only hides files there (their backups stay beside them) installs.
TEST_F(FileSystems, InstallAcrossMountsIsRefusedNamingTheMountPoint) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const std::string bindSource = game.Path() + "-bound";
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
        config.reset();
        RestoreTree(game.Path(), {{"Varlock.exe", "file: "}});
        MakeDirs(bindSource);
        Mounted data(game / "Data", bind ? nullptr : "tmpfs", bind ? bindSource : "none",
                     bind ? MS_BIND : 0);
        if (!data.Done())
            GTEST_SKIP() << "cannot mount on the game's Data folder";
        WriteFile(game / "Data/c.dat", "game c");
        WriteFile(game / "Data/hide.me", "hidden");
        OpenConfig();
        const Tree before = TreeOf(game.Path());
        EXPECT_FALSE(Install(package));
        ASSERT_EQ(ui.Errors().size(), 1u);
        EXPECT_NE(ui.Errors()[0].find("(one is mounted at " + game / "Data" + ")"),
                  std::string::npos)
            << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before);
        EXPECT_FALSE(config->IsModInstalled("Trip"));

        ui.events.clear();
        EXPECT_TRUE(Install(Package("hider.vlm", Ini("Hider", "[HideFiles]\r\nhide.me=Data\r\n"))));
        EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
        EXPECT_TRUE(Uninstall("Hider"));
        Tree after = TreeOf(game.Path());
        after.erase("instmods.ini"); // written by the commits
        EXPECT_EQ(after, before);
        config.reset();
    }
    std::filesystem::remove_all(bindSource);
}

// A mod installed before its folder became a mount point (or by an earlier version) cannot be
// uninstalled across the mount: refused before any change, naming the mount point, the mod still
// installed; once the file system is back on one, the uninstall completes.
TEST_F(FileSystems, UninstallAcrossAMountIsRefusedBeforeAnyChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const Tree original = TreeOf(game.Path());
    ASSERT_TRUE(Install(package));
    config.reset();
    const auto data = Snapshot(game / "Data");
    {
        Mounted mount(game / "Data", "tmpfs");
        if (!mount.Done())
            GTEST_SKIP() << "cannot mount tmpfs on the game's Data folder";
        for (const auto& [path, bytes] : data)
            WriteFile(game / ("Data/" + path), bytes);
        OpenConfig();
        const Tree installed = TreeOf(game.Path());
        ui.events.clear();
        EXPECT_FALSE(Uninstall("Trip"));
        ASSERT_EQ(ui.Errors().size(), 1u);
        EXPECT_NE(ui.Errors()[0].find("cannot be uninstalled"), std::string::npos)
            << ui.Errors()[0];
        EXPECT_NE(ui.Errors()[0].find("(one is mounted at " + game / "Data" + ")"),
                  std::string::npos)
            << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), installed);
        EXPECT_TRUE(config->IsModInstalled("Trip"));
        config.reset();
    }
    OpenConfig();
    EXPECT_TRUE(Uninstall("Trip"));
    EXPECT_EQ(TreeOf(game.Path()), original);
}
#endif

} // namespace
