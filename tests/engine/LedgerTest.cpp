// What the ledgers record and what is read from them: verify, dry runs, files the user changed
// after an install, names that cannot round-trip through the registry, and game folders left
// by an earlier version without ledgers.
#include "EngineFixture.h"

#include "engine/Ledger.h"
#include "engine/Verify.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

using namespace vt_test;

namespace {

class Ledgers : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(game / "Data/b.dat", "game b");
        WriteFile(game / "Data/c.dat", "game c");
    }

    // Replaces a.dat, places new.dat, hides b.dat.
    std::string Mixed(const std::string& name = "Mixed") {
        return Package(
            name + ".vlm",
            Ini(name, "[Files]\r\na.dat=Data\r\nnew.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"),
            {{"a.dat", name + " a"}, {"new.dat", name + " new"}});
    }

    std::vector<std::string> Verify(const std::string& name = {}) {
        std::string problem;
        const auto lines = VerifyLines(*config, name, problem);
        EXPECT_TRUE(lines.has_value()) << problem;
        std::vector<std::string> out;
        for (const auto& l : lines.value_or(std::vector<CVerifyLine>()))
            out.push_back(l.word + " " + l.path);
        return out;
    }

    // The paths below the game folder whose bytes differ between two trees, backups and the
    // program's own folders left out.
    static std::set<std::string> Changed(const Tree& a, const Tree& b) {
        std::set<std::string> paths;
        auto note = [&](const std::string& p) {
            if (p.find("InstalledMods") == std::string::npos && p != "instmods.ini" &&
                p.find("VarlockQuillonBackup") == std::string::npos &&
                p.find(".BAK") == std::string::npos && (a.count(p) ? a.at(p) : b.at(p)) != "folder")
                paths.insert(p);
        };
        for (const auto& [p, what] : a)
            if (!b.count(p) || b.at(p) != what)
                note(p);
        for (const auto& [p, what] : b)
            if (!a.count(p))
                note(p);
        return paths;
    }
};

TEST_F(Ledgers, VerifyTellsOkChangedAndMissing) {
    ASSERT_TRUE(Install(Mixed()));
    const std::vector<std::string> ok{"ok Data/a.dat", "ok Data/a.dat.BAK", "ok Data/new.dat",
                                      "ok Data/b.dat", "ok Data/VarlockQuillonBackup/b.dat"};
    struct Row {
        const char* label;
        std::function<void()> damage;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"untouched", [] {}, ok},
        {"placed file edited",
         [&] { WriteFile(game / "Data/a.dat", "edited"); },
         {"changed Data/a.dat", "ok Data/a.dat.BAK", "ok Data/new.dat", "ok Data/b.dat",
          "ok Data/VarlockQuillonBackup/b.dat"}},
        {"placed file deleted",
         [&] { std::remove((game / "Data/new.dat").c_str()); },
         {"ok Data/a.dat", "ok Data/a.dat.BAK", "missing Data/new.dat", "ok Data/b.dat",
          "ok Data/VarlockQuillonBackup/b.dat"}},
        {"backup edited",
         [&] { WriteFile(game / "Data/a.dat.BAK", "edited"); },
         {"ok Data/a.dat", "changed Data/a.dat.BAK", "ok Data/new.dat", "ok Data/b.dat",
          "ok Data/VarlockQuillonBackup/b.dat"}},
        {"hidden file back",
         [&] { WriteFile(game / "Data/b.dat", "back"); },
         {"ok Data/a.dat", "ok Data/a.dat.BAK", "ok Data/new.dat", "changed Data/b.dat",
          "ok Data/VarlockQuillonBackup/b.dat"}},
    };
    const Tree installed = TreeOf(game.Path());
    for (const auto& row : rows) {
        RestoreTree(game.Path(), installed);
        row.damage();
        const Tree damaged = TreeOf(game.Path());
        auto lines = Verify("mixed");
        std::sort(lines.begin(), lines.end());
        auto expected = row.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << row.label;
        EXPECT_EQ(TreeOf(game.Path()), damaged) << "verify changes nothing";
    }
    std::string problem;
    EXPECT_FALSE(VerifyLines(*config, "Nothing", problem).has_value());
    EXPECT_EQ(problem, "The mod Nothing is not installed.");
}

TEST_F(Ledgers, DryRunsChangeNothingAndNameWhatTheOperationsChange) {
    ASSERT_TRUE(Install(Mixed("Low")));
    // Over Low: a.dat is Low's (override), c.dat the game's (replace), x.dat new (place), and
    // Low's new.dat hidden.
    const std::string pkg =
        Package("top.vlm",
                Ini("Top", "[Files]\r\na.dat=Data\r\nc.dat=Data\r\nx.dat=Data\r\n[HideFiles]\r\n"
                           "new.dat=Data\r\n"),
                {{"a.dat", "top a"}, {"c.dat", "top c"}, {"x.dat", "top x"}});
    for (const bool install : {true, false}) {
        const Tree before = TreeOf(game.Path());
        std::vector<std::string> lines;
        CMod mod;
        mod.SetConfig(config.get());
        if (install) {
            mod.ReadPackage(pkg);
            const auto planned = ValueOf(ui, DryRunInstall(*config, mod));
            ASSERT_TRUE(planned);
            lines = *planned;
        } else {
            const auto planned = ValueOf(ui, DryRunUninstall(*config, "Top"));
            ASSERT_TRUE(planned);
            lines = *planned;
        }
        EXPECT_EQ(TreeOf(game.Path()), before) << "a dry run changes nothing";
        std::sort(lines.begin(), lines.end());
        const std::vector<std::string> expected =
            install ? std::vector<std::string>{"hide\tData/new.dat", "override\tData/a.dat",
                                               "place\tData/x.dat", "replace\tData/c.dat"}
                    : std::vector<std::string>{"remove\tData/x.dat", "restore\tData/a.dat",
                                               "restore\tData/c.dat", "restore\tData/new.dat"};
        EXPECT_EQ(lines, expected);
        ASSERT_TRUE(install ? Install(pkg) : Uninstall("Top"));
        std::set<std::string> planned;
        for (const auto& l : lines)
            planned.insert(l.substr(l.find('\t') + 1));
        EXPECT_EQ(Changed(before, TreeOf(game.Path())), planned);
    }
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "Low a");
    EXPECT_EQ(ReadFile(game / "Data/new.dat"), "Low new");
}

TEST_F(Ledgers, FilesChangedAfterTheInstallSurviveTheUninstall) {
    ASSERT_TRUE(Install(Mixed()));
    WriteFile(game / "Data/a.dat", "edited by the user");
    WriteFile(game / "Data/b.dat", "made again by the game");
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Mixed"));
    EXPECT_FALSE(config->IsModInstalled("Mixed"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "edited by the user");
    EXPECT_EQ(ReadFile(game / "Data/a.dat.BAK"), "game a");
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "made again by the game");
    EXPECT_EQ(ReadFile(game / "Data/VarlockQuillonBackup/b.dat"), "game b");
    EXPECT_FALSE(FileExists(game / "Data/new.dat"));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find(game / "Data/a.dat"), std::string::npos) << ui.Errors()[0];
    EXPECT_NE(ui.Errors()[0].find(game / "Data/b.dat"), std::string::npos) << ui.Errors()[0];
}

// A file edited at once after the install, to the same size, may keep the times it was placed
// with (the file system's clock moves in ticks): its stamp must not vouch for it then.
TEST_F(Ledgers, SameSizeEditsRightAfterTheInstallSurviveTheUninstall) {
    ASSERT_TRUE(Install(Mixed()));
    WriteFile(game / "Data/new.dat", "Mixed NEW");
    WriteFile(game / "Data/a.dat", "Mixed A");
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Mixed"));
    EXPECT_EQ(ReadFile(game / "Data/new.dat"), "Mixed NEW");
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "Mixed A");
    EXPECT_EQ(ReadFile(game / "Data/a.dat.BAK"), "game a");
    // a.dat kept the game's version as its backup; new.dat replaced nothing.
    ASSERT_EQ(ui.Errors().size(), 2u);
    const std::string a = game / "Data/a.dat";
    EXPECT_NE(ui.Errors()[0].find(a + " (" + a + ".BAK)"), std::string::npos) << ui.Errors()[0];
    EXPECT_NE(ui.Errors()[1].find(game / "Data/new.dat"), std::string::npos) << ui.Errors()[1];
    EXPECT_EQ(ui.Errors()[1].find(".BAK"), std::string::npos) << ui.Errors()[1];
}

// An uninstall reads none of the placed files whose stamps vouch for them. Of a mod of 5,000
// files, only those placed in the clock tick of the ledger's own write may be read (a later edit
// in that tick would keep their stamps); the reads are counted through the fault seam.
TEST_F(Ledgers, UninstallReadsNoPlacedFileItsStampVouchesFor) {
    constexpr std::size_t kFiles = 5000;
    std::string lines;
    std::vector<ZipEntry> entries;
    std::vector<std::string> placed;
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        lines += name + "=Data\\Many\r\n";
        entries.push_back({name, "file " + std::to_string(i)});
        placed.push_back(game / ("Data/Many/" + name));
    }
    MakeDirs(game / "Data/Many");
    ASSERT_TRUE(Install(Package("many.vlm", Ini("Many", "[Files]\r\n" + lines), entries)));
    const plat::ConfinedFolder& root = config->GetGameRoot();
    const std::int64_t written =
        root.StampOf(game / ("InstalledMods/Many/" + std::string(CLedger::kFileName))).changed;
    const auto stamps = root.StampEach(
        kFiles, [&](std::size_t i) -> const std::string& { return placed[i]; }, 4);
    const auto vouched = static_cast<std::size_t>(
        std::count_if(stamps.begin(), stamps.end(),
                      [&](const plat::FileStamp& s) { return s.Known() && s.changed < written; }));
    ASSERT_GT(vouched, kFiles * 9 / 10) << "the stamps of most placed files vouch for them";

    plat::FaultPlan reads;
    reads.kind = plat::FaultPlan::Call::Read;
    config->GetGameRoot().SetFaultPlan(&reads);
    ASSERT_TRUE(Uninstall("Many"));
    config->GetGameRoot().SetFaultPlan(nullptr);
    // A file read takes one or two reads (the second finds its end); the registry and the
    // ledger take a few more.
    EXPECT_LE(reads.seen, 2 * (kFiles - vouched) + 32);
    RecordProperty("vouched", static_cast<int>(vouched));
    RecordProperty("reads", static_cast<int>(reads.seen));
    EXPECT_FALSE(FileExists(placed.front()));
    EXPECT_FALSE(FileExists(placed.back()));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
}

TEST_F(Ledgers, NamesThatCannotRoundTripThroughTheRegistryAreRefused) {
    ASSERT_TRUE(Install(Package("k.vlm", Ini("Keeper", "[ExclusiveFiles]\r\nData\\a.dat\r\n"))));
    const Tree before = TreeOf(game.Path());
    for (const std::string name : {"[evil", "[ExclusiveFiles]", "tab\tin", "bell\x07"}) {
        ui.events.clear();
        EXPECT_FALSE(
            Install(Package("n.vlm", Ini(name, "[Files]\r\na.dat=Data\r\n"), {{"a.dat", "x"}})))
            << name;
        ASSERT_EQ(ui.Errors().size(), 1u) << name;
        EXPECT_NE(ui.Errors()[0].find("cannot be recorded"), std::string::npos) << ui.Errors()[0];
        EXPECT_EQ(TreeOf(game.Path()), before) << name;
    }
    // The exclusive claim of the installed mod still holds after a restart.
    OpenConfig();
    EXPECT_TRUE(config->IsFileExclusive("data\\a.dat"));
}

// A game folder as an earlier version left it: the registry, the mods' mod.ini copies, the
// game's files as .BAK files and in backup folders, and no ledgers. Nothing recorded the placed
// files, so they (and the .BAK copies beside them) are left; hidden files come back.
TEST_F(Ledgers, FolderWithoutLedgersKeepsWorking) {
    WriteFile(game / "Data/a.dat", "old a");
    WriteFile(game / "Data/a.dat.BAK", "game a");
    WriteFile(game / "Data/old.dat", "old new file");
    std::remove((game / "Data/b.dat").c_str());
    WriteFile(game / "Data/VarlockQuillonBackup/b.dat", "game b");
    WriteFile(game / "InstalledMods/Old/mod.ini",
              Ini("Old", "[Files]\r\na.dat=Data\r\nold.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"
                         "[ExclusiveFiles]\r\nData\\old.dat\r\n"));
    WriteFile(game / "InstalledMods/Old/banner.bmp", MakeBmp(2, 2));
    OpenConfig("[InstalledMods]\r\nOld\r\n[ExclusiveFiles]\r\nData\\old.dat\r\n");
    auto lines = Verify();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"ok Data/VarlockQuillonBackup/b.dat", "ok Data/b.dat",
                                        "unproven Data/a.dat", "unproven Data/old.dat"}));
    // A new mod goes on top of the old one's files, and both come off in either order.
    ASSERT_TRUE(Install(Mixed("New")));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "New a");
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Old"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "New a");
    ASSERT_EQ(ui.Errors().size(), 1u);
    for (const char* kept : {"Data/old.dat", "Data/a.dat.BAK"})
        EXPECT_NE(ui.Errors()[0].find(game / kept), std::string::npos) << ui.Errors()[0];
    ASSERT_TRUE(Uninstall("New"));
    EXPECT_FALSE(FileExists(game / "Data/a.dat"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat.BAK"), "game a");
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "game b");
    EXPECT_EQ(ReadFile(game / "Data/old.dat"), "old new file");
    EXPECT_FALSE(FileExists(game / "Data/VarlockQuillonBackup"));
    EXPECT_FALSE(FileExists(game / "InstalledMods/Old"));
    EXPECT_EQ(config->GetInstalledModCount(), 0u);
}

// Reading a ledger: the paths the engine will act on must lie below the game folder.
const std::string kHash = "0123456789abcdef0123456789abcdef";

std::string LedgerWith(const std::string& record) {
    return "Varlock Tessel ledger 1\r\nname\tSky\r\norder\t1\r\n" + record + "\r\n";
}

TEST(LedgerParse, AcceptsPathsBelowTheGameFolder) {
    const auto ledger = CLedger::Parse(
        LedgerWith("place\tData/sky.pak\t" + kHash + "\toriginal\tData/sky.pak.BAK\t" + kHash));
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->entries.size(), 1u);
    // Held with the system's separator, as every path below the game folder.
    EXPECT_EQ(ledger->entries[0].path, Native("Data/sky.pak"));
    EXPECT_EQ(ledger->entries[0].baseLocation, Native("Data/sky.pak.BAK"));
}

TEST(LedgerParse, RefusesPathsOutsideTheGameFolder) {
    const std::vector<std::string> outside{"../outside", "/etc/passwd", "Data//x",
                                           "Data/./x",   "Data/",       std::string("Data\0x", 6)};
    for (const std::string& path : outside) {
        EXPECT_FALSE(CLedger::Parse(LedgerWith("hide\t" + path + "\t-\tnew"))) << path;
        EXPECT_FALSE(CLedger::Parse(
            LedgerWith("place\tData/x\t" + kHash + "\toriginal\t" + path + "\t" + kHash)))
            << path;
    }
}

TEST(LedgerParse, RefusesALayerOnTheProgramsOwnFilesButKeepsOriginalsThere) {
    for (const std::string path :
         {"InstalledMods/Other/x", "instmods.ini", "Data/x.bak", "Data/VarlockQuillonBackup/x"}) {
        EXPECT_FALSE(CLedger::Parse(LedgerWith("hide\t" + path + "\t-\tnew"))) << path;
        EXPECT_TRUE(CLedger::Parse(LedgerWith("hide\tData/x\t-\toriginal\t" + path + "\t" + kHash)))
            << path;
    }
}

// The folders a mod made are kept in the order they were made, and lie below the game folder
// without being the program's own; a ledger without them (an older one) reads as before.
TEST(LedgerParse, FoldersTheModMadeRoundTripAndStayBelowTheGameFolder) {
    const auto ledger = CLedger::Parse(LedgerWith("mkdir\tData/New\r\nmkdir\tData/New/Deeper"));
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->folders,
              (std::vector<std::string>{Native("Data/New"), Native("Data/New/Deeper")}));
    const auto again = CLedger::Parse(ledger->Text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->folders, ledger->folders);
    for (const std::string folder : {"../out", "/etc", "Data/./New", "", "InstalledMods/Sky",
                                     "Data/New.BAK", "Data/VarlockQuillonBackup/x", "instmods.ini"})
        EXPECT_FALSE(CLedger::Parse(LedgerWith("mkdir\t" + folder))) << folder;
    EXPECT_FALSE(CLedger::Parse(LedgerWith("mkdir\tData/a\tData/b")));
}

// A placed file's stamp is kept with its entry, and vouches for the file only while the file
// still has it (the same file on the same file system) and it is older than the ledger.
TEST(LedgerStamps, RoundTripAndVouchOnlyForAnUnchangedFileOlderThanTheLedger) {
    const auto ledger = CLedger::Parse(
        LedgerWith("place\tData/a\t" + kHash + "\tnew\tstamp=3,7,4,200\r\n" + "place\tData/b\t" +
                   kHash + "\tnew\r\n" + "place\tData/c\t" + kHash + "\toriginal\tData/c.BAK\t" +
                   kHash + "\tstamp=3,8,5,400"));
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->entries.size(), 3u);
    const plat::FileStamp a{{3, 7}, 4, 200};
    const plat::FileStamp c{{3, 8}, 5, 400};
    EXPECT_EQ(ledger->StampAt(0), a);
    EXPECT_FALSE(ledger->StampAt(1).Known());
    EXPECT_EQ(ledger->StampAt(2), c);
    EXPECT_EQ(ledger->entries[2].baseLocation, Native("Data/c.BAK"));
    const auto again = CLedger::Parse(ledger->Text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Text(), ledger->Text());
    EXPECT_EQ(again->StampAt(2), c);

    CLedger written = *ledger;
    written.written = 401;
    const struct {
        std::size_t entry;
        plat::FileStamp now;
        std::int64_t ledgerWritten;
        bool vouches;
    } cases[] = {
        {0, a, 401, true},
        {2, c, 401, true},
        {2, c, 400, false},                // changed in the tick the ledger was written
        {0, {{3, 7}, 4, 201}, 401, false}, // changed since
        {0, {{3, 7}, 5, 200}, 401, false}, // another size
        {0, {{3, 9}, 4, 200}, 401, false}, // another file
        {0, {{4, 7}, 4, 200}, 401, false}, // its number on another file system
        {1, {}, 401, false},               // no stamp recorded
        {1, {{3, 7}, 4, 200}, 401, false},
        {0, {}, 401, false}, // no stamp now (nothing there, or none known)
    };
    for (const auto& t : cases) {
        written.written = t.ledgerWritten;
        EXPECT_EQ(written.StampVouches(t.entry, t.now), t.vouches)
            << t.entry << " " << t.now.changed << " " << t.ledgerWritten;
    }
}

// A stamp written without the file's device still loads, but vouches for nothing: the file is
// read instead.
TEST(LedgerStamps, AStampWithoutTheDeviceLoadsUnknown) {
    const auto ledger =
        CLedger::Parse(LedgerWith("place\tData/a\t" + kHash + "\tnew\tstamp=7,4,200"));
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->entries.size(), 1u);
    EXPECT_FALSE(ledger->StampAt(0).Known());
    CLedger written = *ledger;
    written.written = 401;
    EXPECT_FALSE(written.StampVouches(0, {{0, 7}, 4, 200}));
    EXPECT_EQ(written.Text().find("stamp="), std::string::npos);
}

TEST(LedgerStamps, MalformedStampsAreRefused) {
    for (const std::string stamp :
         {"stamp=", "stamp=1,2", "stamp=1,2,3,4,5", "stamp=a,2,3", "stamp=1,2,3x", "stamp=-1,2,3",
          "stamp=1,,3", "stamp=x,1,2,3", "stamp=1,2,3,4x", "stamp=-1,1,2,3"})
        EXPECT_FALSE(CLedger::Parse(LedgerWith("place\tData/a\t" + kHash + "\tnew\t" + stamp)))
            << stamp;
}

} // namespace
