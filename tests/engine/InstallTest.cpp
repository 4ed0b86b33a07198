// Installing a mod: the refusals and their messages, the passes, progress, the roll-back.
#include "EngineFixture.h"

#include "common/Messages.h"

#include <algorithm>

using namespace vt_test;

namespace {

using Installing = EngineFixture;

// The line "a/b/c.dat = Data" drops the entry's own folders: the file lands at Data/c.dat. An
// empty folder, as in "new.dat=", means the game folder itself. Only the file that was there
// before gets a backup.
TEST_F(Installing, PlacesFilesKeepsBackupsAndRecordsTheModOnDisk) {
    WriteFile(game / "Data/c.dat", "game c");
    const std::string pkg = Package(
        "m.vlm",
        Ini("Sky",
            "[Files]\r\na/b/c.dat = Data\r\nnew.dat=\r\n[ExclusiveFiles]\r\nData\\c.dat\r\n"),
        {{"a/b/c.dat", "mod c"}, {"new.dat", "mod new"}, {"banner.bmp", MakeBmp(4, 2)}});
    ASSERT_TRUE(Install(pkg));
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "mod c");
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
    EXPECT_EQ(ReadFile(game / "new.dat"), "mod new");
    // Nothing stood at new.dat before the install, so there is nothing to keep. A backup here
    // would later pass for a file of the game.
    EXPECT_FALSE(FileExists(game / "new.dat.BAK"));
    EXPECT_TRUE(FileExists(game / "InstalledMods/Sky/mod.ini"));
    EXPECT_TRUE(FileExists(game / "InstalledMods/Sky/banner.bmp"));
    // These two names may exist in the mod folder only while an install is under way; after a
    // success just the records that an uninstall needs stay.
    EXPECT_FALSE(FileExists(game / "InstalledMods/Sky/vtjournal.log"));
    EXPECT_FALSE(FileExists(game / "InstalledMods/Sky/vtundo"));
    // The registry reaches the disk as soon as the install succeeds.
    EXPECT_EQ(ReadFile(game / "instmods.ini"),
              "[InstalledMods]\r\nSky\r\n[ExclusiveFiles]\r\nData\\c.dat\r\n");
}

TEST_F(Installing, RefusalsShowTheirMessageOnceAndChangeNoGameFile) {
    WriteFile(game / "Data/x.dat", "game x");
    // The registry lists sKy, but no folder or mod.ini for it exists on disk. The first case below
    // depends on that gap, and the claim is spelled in another letter case than the one that
    // collides with it.
    OpenConfig("[InstalledMods]\r\nsKy\r\n[ExclusiveFiles]\r\ndata\\X.DAT\r\n");
    const auto before = GameFiles();

    struct Case {
        std::string ini;
        std::string expected;
    };
    // The game counts as version 4.0, so 4.01 is just too new, and "10" must compare as a number,
    // since as text it would sort before "4". In the second case the middle one of three claims
    // collides, and the message names no holder because sKy has no mod.ini to find the claim in.
    // For the name ".." the third dot of the expected text is the full stop of the sentence.
    const std::vector<Case> cases{
        // A package of an installed mod updates it, which needs the old version's record.
        {Ini("Sky", ""),
         "Could not read " + game / "InstalledMods/sKy/mod.ini" + " for sKy. Operation failed."},
        {Ini("Other", "[ExclusiveFiles]\r\nfree.dat\r\nDATA\\x.dat\r\nsecond\r\n"),
         "Error: This mod requires exclusive use of the file DATA\\x.dat, which has already been "
         "modified by a previously installed mod."},
        {Ini("Control", "[ExclusiveFiles]\r\nfree.dat\r\nData\\a\x01.dat\r\n"),
         "Error: The mod Control cannot be installed: a file it claims for its sole use holds "
         "control characters, which the list of installed mods cannot record."},
        {Ini("..", ""),
         "Could not create directory " + game / "InstalledMods/... Installation failed."},
        {Ini("a/b", ""),
         "Could not create directory " + game / "InstalledMods/" + "a/b. Installation failed."},
        {Ini("Old", "", "4.01"),
         "Error: This mod requires Varlock version 4.01.  You must upgrade your version of "
         "Varlock before you can install this mod."},
        {Ini("Older", "", "10"),
         "Error: This mod requires Varlock version 10.00.  You must upgrade your version of "
         "Varlock before you can install this mod."},
    };
    for (const auto& c : cases) {
        ui.events.clear();
        EXPECT_FALSE(Install(Package("p.vlm", c.ini)));
        // The whole list is compared, so a refusal that is reported twice fails as surely as a
        // wrong text.
        EXPECT_EQ(ui.Errors(), std::vector<std::string>{c.expected});
        EXPECT_EQ(ui.Count("progress-open"), 0);
    }
    auto after = GameFiles();
    // Refusals after the mod folder exists leave its mod.ini there, as a later install reuses it.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.rfind("InstalledMods/", 0) == 0 ? after.erase(it) : std::next(it);
    // The snapshot from before the loop holds nothing below InstalledMods, since sKy has no
    // folder, so it is enough to filter the later one.
    EXPECT_EQ(after, before);
    EXPECT_EQ(config->GetInstalledModCount(), 1u);
}

// A file an installed mod claims for its sole use is refused to another mod however its line
// spells the path (either separator, '.' and '..' steps, blanks, letter case), and the message
// names the mod that holds it. A claim that leads outside the game folder is refused. Nothing
// changes in the game folder; once the holder is gone the file is free again.
TEST_F(Installing, ExclusiveClaimsCompareAsPathsBelowTheGameFolder) {
    WriteFile(game / "Data/Textures/sky.pak", "game sky");
    // Clouds only claims the file and places nothing there. The refusals below therefore come from
    // the recorded claim alone, not from a changed file or a backup.
    ASSERT_TRUE(Install(
        Package("a.vlm", Ini("Clouds", "[ExclusiveFiles]\r\nData\\Textures\\sky.pak\r\n"))));
    const auto before = GameFiles();
    struct Case {
        const char* claim;
        bool inside;
    };
    // The steps of a claim are resolved before it is compared: "Data\Models\..\Textures\sky.pak"
    // becomes Data/Textures/sky.pak. "Data\..\..\sky.pak" goes down one folder and up two, so it
    // leaves the game folder. "Data\.." ends at the game folder itself, which is no file inside
    // it. A leading separator or a drive letter is refused even where the rest would match a
    // claimed file.
    const Case cases[] = {
        {"Data/Textures/sky.pak", true},
        {"Data\\.\\Textures\\sky.pak", true},
        {"data/textures/SKY.PAK", true},
        {"Data\\Models\\..\\Textures\\sky.pak", true},
        {".\\Data//Textures\\sky.pak", true}, // (" sky.pak" would be another file)
        {"..\\outside.pak", false},
        {"Data\\..\\..\\sky.pak", false},
        {"/etc/passwd", false},
        {"\\Data\\Textures\\sky.pak", false},
        {"C:\\Windows\\sky.pak", false},
        {"Data\\..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        ui.events.clear();
        EXPECT_FALSE(
            Install(Package("b.vlm", Ini("Storm", std::string("[ExclusiveFiles]\r\n") + c.claim))));
        // Both messages quote the claim as the package spells it, not in its resolved form, so
        // that the author of a mod can find the line.
        const std::string expected =
            c.inside
                ? "Error: This mod requires exclusive use of the file " + std::string(c.claim) +
                      ", which has already been modified by the previously installed mod "
                      "Clouds."
                : "Error: The mod Storm cannot be installed: the file " + std::string(c.claim) +
                      ", which it claims for its sole use, does not lie inside the game "
                      "folder.";
        EXPECT_EQ(ui.Errors(), std::vector<std::string>{expected});
        EXPECT_EQ(GameFilesAfterFailedInstall("Storm"), before);
    }
    // Eleven refused installs have added no claim; the single one left is that of Clouds.
    EXPECT_EQ(config->GetExclusiveFileCount(), 1u);

    // Another file in the same folder is free; a mod claiming one file twice records it once.
    ui.events.clear();
    // Both lines resolve to the same path, so the count goes from 1 to 2 and not to 3.
    EXPECT_TRUE(Install(Package(
        "c.vlm",
        Ini("Rain",
            "[ExclusiveFiles]\r\nData\\Textures\\rain.pak\r\ndata/TEXTURES/rain.pak\r\n"))));
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_EQ(config->GetExclusiveFileCount(), 2u);
    ASSERT_TRUE(Uninstall("Clouds"));
    EXPECT_TRUE(
        Install(Package("b.vlm", Ini("Storm", "[ExclusiveFiles]\r\ndata/textures/SKY.PAK\r\n"))));
    EXPECT_TRUE(ui.Errors().empty());
    // Rain's claim keeps the spelling of its first line, and the one from Storm is stored as its
    // package writes it. The claim of Clouds went with its uninstall; had it stayed, Storm would
    // have been refused again.
    EXPECT_EQ(ReadFile(game / "instmods.ini"),
              "[InstalledMods]\r\nRain\r\nStorm\r\n[ExclusiveFiles]\r\n"
              "Data\\Textures\\rain.pak\r\ndata/textures/SKY.PAK\r\n");
}

// A mod installed by an earlier version (a registry entry and its mod.ini copy, no ledger) is
// named as the holder of its claims too.
TEST_F(Installing, ClaimOfAModWithoutALedgerNamesIt) {
    WriteFile(game / "InstalledMods/Old/mod.ini",
              Ini("Old", "[ExclusiveFiles]\r\nData\\old.dat\r\n"));
    // The registry keeps all claims in one flat list that does not say which mod made them, so the
    // holder's name has to come from the mod.ini copy in its folder.
    OpenConfig("[InstalledMods]\r\nOld\r\n[ExclusiveFiles]\r\nData\\old.dat\r\n");
    EXPECT_FALSE(Install(Package("p.vlm", Ini("New", "[ExclusiveFiles]\r\ndata/OLD.dat\r\n"))));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{
                               "Error: This mod requires exclusive use of the file data/OLD.dat, "
                               "which has already been modified by the previously installed mod "
                               "Old."});
}

TEST_F(Installing, VersionEqualToTheGamePasses) {
    EXPECT_TRUE(Install(Package("p.vlm", Ini("Four", "", "4.0"))));
}

TEST_F(Installing, FreeSpaceIsComparedWithTheArchiveTotal) {
    const std::string pkg = Package("p.vlm", Ini("Big", ""), {{"payload", std::string(1000, 'x')}});
    // The total is the uncompressed size of every entry, mod.ini included.
    const std::uint64_t total = 1000 + Ini("Big", "").size();
    // The callback stands in for the free space of the disk. One byte less than the total refuses,
    // and exactly the total passes, so no reserve is asked for on top.
    EXPECT_FALSE(Install(pkg, [&](const std::string&) { return std::optional(total - 1); }));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{BuildMessage(IDS_NO_DISK_SPACE, {total})});
    EXPECT_NE(ui.Errors()[0].find(std::to_string(total) + " bytes"), std::string::npos);
    ui.events.clear();
    EXPECT_TRUE(Install(pkg, [&](const std::string&) { return std::optional(total); }));
    EXPECT_TRUE(ui.Errors().empty());
}

TEST_F(Installing, PackageWithoutModIniGives107AndRemovesTheEmptyModFolder) {
    const std::string pkg = packages / "bad.vlm";
    WriteZip(pkg, {{"other.txt", "x"}});
    // The mod is filled in by hand because a package without mod.ini offers no name to read. With
    // the name set, the install gets as far as making the mod folder before it finds the package
    // unusable, and that folder has to go again.
    CMod mod;
    mod.SetConfig(config.get());
    mod.m_strName = "Broken";
    mod.m_strPackagePath = pkg;
    EXPECT_FALSE(InstallRead(ui, *config, mod));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{LoadMessage(IDS_BAD_ARCHIVE) + " (" + pkg +
                                                    " has no mod.ini)"});
    EXPECT_FALSE(FileExists(game / "InstalledMods/Broken"));
}

TEST_F(Installing, UncreatableModFolderGives106WithItsPath) {
    // A plain file at that path makes the creation of the folder fail, whatever rights the user
    // running the test has. The text in brackets at the end of the message is the system's own
    // reason.
    WriteFile(game / "InstalledMods/Blocked", "a file where the folder would go");
    EXPECT_FALSE(Install(Package("p.vlm", Ini("Blocked", ""))));
    EXPECT_EQ(ui.Errors(),
              std::vector<std::string>{"Could not create directory " +
                                       game / "InstalledMods/Blocked. Installation failed. " +
                                       "(File exists)"});
}

TEST_F(Installing, FailedFileLeavesTheGameFolderAsItWas) {
    // A replaced file, an added file, a hidden file and a pattern-hidden file come before the
    // line that fails; all of it must be undone.
    WriteFile(game / "Data/c.dat", "game c");
    WriteFile(game / "Data/old.tmp", "old tmp");
    WriteFile(game / "Data/hide.me", "hidden");
    const auto before = GameFiles();
    // The failing line always comes last in [Files]. The first one names an entry that the package
    // lacks; the other two name x.dat, which it does hold, so there only the target folder can be
    // the cause.
    for (const std::string& failing : {std::string("missing.dat=Data"),
                                       std::string("x.dat=..\\Other"), std::string("x.dat=/tmp")}) {
        ui.events.clear();
        const std::string pkg = Package(
            "p.vlm",
            Ini("Fails", "[HideFiles]\r\n*.tmp=Data\r\nhide.me=Data\r\n[Files]\r\nc.dat=Data\r\n"
                         "added.dat=Data\r\n" +
                             failing + "\r\n"),
            {{"c.dat", "mod c"}, {"added.dat", "added"}, {"x.dat", "x"}});
        EXPECT_FALSE(Install(pkg));
        const std::string entry = failing.substr(0, failing.find('='));
        // The message shows the folder as joined below the game folder with forward slashes, even
        // for a target that is refused: "/tmp" appears as tmp inside the game folder, and
        // "..\Other" as ../Other.
        const std::string folder = failing == "missing.dat=Data" ? game / "Data"
                                   : failing == "x.dat=/tmp"     ? game / "tmp"
                                                                 : game / "../Other";
        ASSERT_EQ(ui.Errors().size(), 1u);
        // A line whose entry the package lacks says so.
        const std::string reason =
            failing == "missing.dat=Data" ? " (the package holds no file of that name)" : "";
        EXPECT_EQ(ui.Errors()[0], BuildMessage(IDS_INSTALL_FILE_FAILED, {entry, folder}) + reason);
        const auto after = GameFilesAfterFailedInstall("Fails");
        EXPECT_EQ(after, before) << failing;
        // Dropping the ".." step instead of refusing the line would create Other inside the game
        // folder.
        EXPECT_FALSE(FileExists(game / "Other"));
        EXPECT_FALSE(config->IsModInstalled("Fails"));
    }
    // The registry is also checked on disk, because a name left there would bring the mod back the
    // next time the file is read.
    EXPECT_EQ(ReadFile(game / "instmods.ini").find("Fails"), std::string::npos);
    EXPECT_FALSE(FileExists(game / "InstalledMods/Fails"));
}

// The package holds no c.dat, so its only line fails although the game has a file at the target. A
// c.dat.BAK left over would show up as a difference between the two snapshots.
TEST_F(Installing, FailingLineOverAGameFileLeavesNoBackupBehind) {
    WriteFile(game / "Data/c.dat", "game c");
    const auto before = GameFiles();
    EXPECT_FALSE(Install(Package("p.vlm", Ini("Gap", "[Files]\r\nc.dat=Data\r\n"))));
    const auto after = GameFilesAfterFailedInstall("Gap");
    EXPECT_EQ(after, before);
}

TEST_F(Installing, RollBackKeepsAnotherModsFileAndBackup) {
    WriteFile(game / "Data/c.dat", "game c");
    ASSERT_TRUE(Install(
        Package("a.vlm", Ini("First", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "first c"}})));
    const auto before = GameFiles();
    // Second replaces c.dat and then fails on "none". Its roll-back has to bring back "first c",
    // the content just before this install. Restoring from c.dat.BAK would give "game c" instead
    // and use up the backup that First still needs for its uninstall.
    EXPECT_FALSE(Install(Package("b.vlm", Ini("Second", "[Files]\r\nc.dat=Data\r\nnone=Data\r\n"),
                                 {{"c.dat", "second c"}})));
    const auto after = GameFilesAfterFailedInstall("Second");
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "first c");
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
}

TEST_F(Installing, FileTakesTheSpellingOfItsLineSoThatRollBackFindsIt) {
    // The entry is stored as "data/a.dat"; the line names it "DATA/A.DAT".
    const auto before = GameFiles();
    // The entry is found without regard to letter case, and the file is placed as Data/A.DAT,
    // after the line. Written as Data/a.dat it would be missed on a file system that tells case
    // apart, once the second line fails and the roll-back looks for A.DAT.
    EXPECT_FALSE(
        Install(Package("p.vlm", Ini("Caps", "[Files]\r\nDATA/A.DAT=Data\r\nmissing=Data\r\n"),
                        {{"data/a.dat", "a"}})));
    const auto after = GameFilesAfterFailedInstall("Caps");
    EXPECT_EQ(after, before);
}

TEST_F(Installing, TwoModsReplacingOneFileKeepTheFirstBackup) {
    WriteFile(game / "Data/c.dat", "game c");
    ASSERT_TRUE(Install(
        Package("a.vlm", Ini("First", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "first c"}})));
    // The second install finds c.dat.BAK already there and must leave it alone. Overwriting it
    // with "first c" would lose the game's own file for good.
    ASSERT_TRUE(Install(
        Package("b.vlm", Ini("Second", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "second c"}})));
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "second c");
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
}

TEST_F(Installing, HideFilesPatternAndPlainName) {
    WriteFile(game / "Data/one.tmp", "1");
    WriteFile(game / "Data/TWO.TMP", "2");
    WriteFile(game / "Data/keep.txt", "k");
    WriteFile(game / "Data/a1.txt", "a1");
    // This folder's name matches "*.tmp" as well, which shows that the pattern applies to files
    // only.
    MakeDirs(game / "Data/sub.tmp");
    ASSERT_TRUE(
        Install(Package("h.vlm", Ini("Hider", "[HideFiles]\r\n*.tmp=Data\r\na*.txt=Data\r\n"))));
    // Hidden files move into this subfolder of their own folder and keep their names, unlike
    // replaced files, which stay in place with .BAK added. TWO.TMP shows that the pattern ignores
    // letter case.
    const std::string backup = game / "Data/VarlockQuillonBackup";
    EXPECT_EQ(ReadFile(backup + "/one.tmp"), "1");
    EXPECT_EQ(ReadFile(backup + "/TWO.TMP"), "2");
    EXPECT_FALSE(FileExists(game / "Data/one.tmp"));
    EXPECT_FALSE(FileExists(game / "Data/TWO.TMP"));
    EXPECT_TRUE(FileExists(game / "Data/sub.tmp")) << "folders are not hidden";
    // "a*.txt" does not begin with '*', so it is a plain name that no file carries.
    EXPECT_TRUE(FileExists(game / "Data/a1.txt"));
    EXPECT_FALSE(FileExists(backup + "/a1.txt"));
}

TEST_F(Installing, StarHidesTheFilesOfAFolder) {
    WriteFile(game / "Data/Maps/m1.map", "m1");
    WriteFile(game / "Data/Maps/m2.map", "m2");
    MakeDirs(game / "Data/Maps/Sub");
    ASSERT_TRUE(Install(Package("h.vlm", Ini("Star", "[HideFiles]\r\n*=Data\\Maps\r\n"))));
    EXPECT_FALSE(FileExists(game / "Data/Maps/m1.map"));
    EXPECT_FALSE(FileExists(game / "Data/Maps/m2.map"));
    // The backup folder lies inside the very folder that "*" covers. Since folders are passed
    // over, it is not caught by the pattern itself.
    EXPECT_EQ(ReadFile(game / "Data/Maps/VarlockQuillonBackup/m2.map"), "m2");
    EXPECT_TRUE(FileExists(game / "Data/Maps/Sub"));
}

TEST_F(Installing, NoFilesSectionStillOpensAndClosesTheProgressWindow) {
    ASSERT_TRUE(Install(Package("p.vlm", Ini("Empty", ""))));
    EXPECT_EQ(ui.Count("progress-open"), 1);
    EXPECT_EQ(ui.Count("progress-close"), 1);
    // With no file to place there is no step to report, but the window must still be closed once
    // for the one time it was opened.
    EXPECT_TRUE(ui.ProgressPositions().empty());
    EXPECT_TRUE(config->IsModInstalled("Empty"));
}

TEST_F(Installing, ProgressCountsEveryEntryOfTheArchive) {
    // One worker: the files are made in plan order, each moving the bar once.
    workers = 1;
    OpenConfig();
    // mod.ini is one of the three entries, so three [Files] lines reach 100.
    const std::string ini = Ini("Three", "[Files]\r\nmod.ini=Data\r\nb.dat=Data\r\nc.dat=Data\r\n");
    ASSERT_TRUE(Install(Package("p.vlm", ini, {{"b.dat", "b"}, {"c.dat", "c"}})));
    // Each position is files done times 100 over the entries of the archive, rounded down: 100/3
    // gives 33 and 200/3 gives 66. The divisor is not the number of [Files] lines, so a package
    // whose mod.ini is not placed ends below 100.
    EXPECT_EQ(ui.ProgressPositions(), (std::vector<int>{33, 66, 100}));
    using Count = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(ui.counts, (std::vector<Count>{{1, 3}, {2, 3}, {3, 3}}));
    // Confirmed first; then the window pumps once after it opens and once after each file.
    std::vector<std::string> kinds;
    for (const auto& e : ui.events)
        if (e.kind != "error")
            kinds.push_back(e.kind);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"confirm", "progress-open", "pump", "progress", "pump",
                                        "progress", "pump", "progress", "pump", "progress-close"}));
}

TEST_F(Installing, ProgressOfSeveralWorkersRisesToTheEnd) {
    std::string ini = "[Files]\r\n";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        ini += name + "=Data\r\n";
        // The sizes run from 0 to 299 bytes, so f0.dat is an empty file and has to count as a step
        // like the others.
        entries.push_back({name, std::string(static_cast<std::size_t>(i), 'x')});
    }
    ASSERT_TRUE(Install(Package("p.vlm", Ini("Many", ini), entries)));
    const auto positions = ui.ProgressPositions();
    ASSERT_FALSE(positions.empty());
    // How many positions get reported depends on the timing of the workers, so only their order
    // and the last value are fixed. Repeated values are allowed, since 300 files share about a
    // hundred steps.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // This is 30000 / 301, rounded down to 99.
    EXPECT_EQ(positions.back(), 300 * 100 / 301); // mod.ini is the package's 301st entry
    EXPECT_EQ(ReadFile(game / "Data/f299.dat"), std::string(299, 'x'));
}

TEST_F(Installing, FilesInMoreFoldersThanStayOpenAtOnce) {
    // The workers write in folders that the applying thread has long stopped keeping open.
    // More folders than the handle keeps open (256), each file in another than the one before.
    constexpr int kFolders = 300;
    // Files i and i + 300 share a folder, so each folder comes up again only after 299 others.
    // That is more than the 256 kept open, so the second round meets folders that had to be closed
    // in between.
    constexpr int kFiles = 2 * kFolders;
    std::string ini = "[Files]\r\n";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = "D" + std::to_string(i % kFolders);
        const std::string name = "f" + std::to_string(i) + ".dat";
        MakeDirs(game / ("Data/" + folder));
        ini += name + "=Data\\" + folder + "\r\n";
        entries.push_back({name, name});
    }
    // The message is only evaluated when the install fails; after a success the list of errors is
    // empty and has no first element.
    ASSERT_TRUE(Install(Package("p.vlm", Ini("Spread", ini), entries))) << ui.Errors()[0];
    // Steps of 37 sample 17 of the 600 files from both rounds. Each file holds its own name, so
    // content that ended up in the wrong file is noticed.
    for (int i = 0; i < kFiles; i += 37) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        EXPECT_EQ(ReadFile(game / ("Data/D" + std::to_string(i % kFolders) + "/" + name)), name);
    }
}

// A leftover folder may be an installed mod's whose registry entry was lost: it is kept, and
// only an empty one is reused.
TEST_F(Installing, LeftoverModFolderIsKeptUnlessEmpty) {
    WriteFile(game / "InstalledMods/Again/mod.ini", "stale");
    EXPECT_FALSE(Install(Package("p.vlm", Ini("Again", ""))));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find(game / "InstalledMods/Again"), std::string::npos);
    EXPECT_EQ(ReadFile(game / "InstalledMods/Again/mod.ini"), "stale");
    // Deleting the stale mod.ini leaves the folder itself in place but empty, which is the one
    // state in which it may be reused.
    std::remove((game / "InstalledMods/Again/mod.ini").c_str());
    ui.events.clear();
    ASSERT_TRUE(Install(Package("p.vlm", Ini("Again", ""))));
    EXPECT_TRUE(ui.Errors().empty());
}

TEST_F(Installing, FullRegistryRefusesBeforeAnyChange) {
    std::string registry = "[InstalledMods]\r\n";
    // Mod0 to Mod255 fill the registry to its limit of 256 mods, so one more has to be refused
    // before its folder or any game file is touched.
    for (int i = 0; i < 256; ++i)
        registry.append("Mod").append(std::to_string(i)).append("\r\n");
    OpenConfig(registry + "[ExclusiveFiles]\r\n");
    WriteFile(game / "Data/c.dat", "game c");
    EXPECT_FALSE(
        Install(Package("p.vlm", Ini("OneMore", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "mod"}})));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("256"), std::string::npos);
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "game c");
    EXPECT_FALSE(FileExists(game / "InstalledMods/OneMore"));
}

TEST_F(Installing, TooManyExclusiveFilesRefusedBeforeAnyChange) {
    std::string registry = "[InstalledMods]\r\nBig\r\n[ExclusiveFiles]\r\n";
    // With 8191 claims recorded, one place is left below the limit of 8192. Two new claims would
    // make 8193 and are refused together; a single one fits exactly.
    for (int i = 0; i < 8191; ++i)
        registry.append("f").append(std::to_string(i)).append("\r\n");
    OpenConfig(registry);
    EXPECT_FALSE(Install(Package("p.vlm", Ini("Two", "[ExclusiveFiles]\r\nx1\r\nx2\r\n"))));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("8192"), std::string::npos);
    // This also shows that the refused mod recorded nothing: had its x1 stayed in the list, this
    // claim on x1 would meet a holder.
    EXPECT_TRUE(Install(Package("p.vlm", Ini("One", "[ExclusiveFiles]\r\nx1\r\n"))));
}

} // namespace
