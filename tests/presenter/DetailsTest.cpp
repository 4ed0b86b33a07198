// What the installed mods changed, through the presenter: each mod's files with their states and
// backups, the files several mods claim and who wins them, and verify for one mod or all; mods
// whose records are missing or damaged are noted, never fatal.
#include "engine/EngineFixture.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace vt_test;

namespace {

struct DetailsTest : ::testing::Test {
    TempDir game;
    TempDir packages;
    FakeUi ui;
    CPresenter presenter{ui};

    void SetUp() override {
        WriteFile(game / "Varlock.exe", "");
        for (const char* name : {"a", "b", "c"})
            WriteFile(game / (std::string("Data/") + name + ".dat"), std::string("game ") + name);
        ConfigOptions options;
        options.gameFolder = game.Path();
        ASSERT_EQ(presenter.Open(options), CLocalConfig::State::Ready);
    }

    // Installs a mod that places each of `places` into Data (its bytes "NAME FILE"), hides each
    // of `hides` there and claims each of `claims`.
    void Install(const std::string& name, const std::vector<std::string>& places,
                 const std::vector<std::string>& hides = {},
                 const std::vector<std::string>& claims = {}) {
        std::string sections = "[Files]\r\n";
        std::vector<ZipEntry> entries{{"mod.ini", ""}};
        for (const auto& file : places) {
            sections += file + "=Data\r\n";
            entries.push_back({file, name + " " + file});
        }
        sections += "[HideFiles]\r\n";
        for (const auto& file : hides)
            sections += file + "=Data\r\n";
        sections += "[ExclusiveFiles]\r\n";
        for (const auto& claim : claims)
            sections += claim + "\r\n";
        entries[0].data = EngineFixture::Ini(name, sections);
        const std::string path = packages / (name + ".vlm");
        WriteZip(path, entries);
        ASSERT_EQ(presenter.Install(path), name) << ::testing::PrintToString(ui.Errors());
    }

    // "STATE PATH[ BY]" for each file, "backup PATH BACKUP CHECK" for each backup.
    std::vector<std::string> Lines(const CModDetails& details) {
        std::vector<std::string> lines;
        for (const auto& f : details.files)
            lines.push_back(std::string(f.hidden ? "hide:" : "") + StateWord(f.state) + " " +
                            f.path + (f.by.empty() ? "" : " " + f.by));
        for (const auto& b : details.backups)
            lines.push_back(std::string(b.hidden ? "hidden " : "replaced ") + b.path + " " +
                            b.backup + " " + CheckWord(b.check));
        return lines;
    }

    std::vector<std::string> DetailsOf(const std::string& name) {
        const auto details = presenter.Details(name);
        EXPECT_TRUE(details.has_value()) << ::testing::PrintToString(ui.Errors());
        return details ? Lines(*details) : std::vector<std::string>{};
    }

    // "PATH A,B,C" for each shared file (bottom to top, "-" before a hiding layer), then
    // "claim PATH MOD".
    std::vector<std::string> ConflictLines() {
        const auto conflicts = presenter.Conflicts();
        EXPECT_TRUE(conflicts.has_value());
        std::vector<std::string> lines;
        for (const auto& c : conflicts ? conflicts->shared : std::vector<CConflict>{}) {
            std::string mods;
            for (const auto& layer : c.layers)
                mods += (mods.empty() ? "" : ",") + std::string(layer.hides ? "-" : "") + layer.mod;
            lines.push_back(c.path + " " + mods);
        }
        for (const auto& claim : conflicts ? conflicts->claims : std::vector<CExclusiveClaim>{})
            lines.push_back("claim " + claim.path + " " + claim.mod);
        return lines;
    }
};

TEST_F(DetailsTest, EachFileHasItsStateAndTheModAboveIsNamed) {
    Install("Low", {"a.dat", "b.dat", "n.dat", "m.dat"}, {"c.dat"});
    Install("High", {"a.dat"}, {"m.dat"});
    const Tree installed = TreeOf(game.Path());
    EXPECT_EQ(
        DetailsOf("low"),
        (std::vector<std::string>{"hide:hidden Data/c.dat", "overridden Data/a.dat High",
                                  "top Data/b.dat", "top Data/n.dat", "overridden Data/m.dat High",
                                  "hidden Data/c.dat Data/VarlockQuillonBackup/c.dat ok",
                                  "replaced Data/a.dat Data/a.dat.BAK ok",
                                  "replaced Data/b.dat Data/b.dat.BAK ok"}));
    // The game's a.dat is Low's backup, not High's: High covered Low's file.
    EXPECT_EQ(DetailsOf("High"),
              (std::vector<std::string>{"hide:hidden Data/m.dat", "top Data/a.dat"}));

    WriteFile(game / "Data/b.dat", "edited");
    std::filesystem::remove(game / "Data/n.dat");
    WriteFile(game / "Data/c.dat", "back again");
    WriteFile(game / "Data/a.dat.BAK", "edited backup");
    const Tree damaged = TreeOf(game.Path());
    EXPECT_EQ(DetailsOf("Low"),
              (std::vector<std::string>{"hide:changed Data/c.dat", "overridden Data/a.dat High",
                                        "changed Data/b.dat", "missing Data/n.dat",
                                        "overridden Data/m.dat High",
                                        "hidden Data/c.dat Data/VarlockQuillonBackup/c.dat ok",
                                        "replaced Data/a.dat Data/a.dat.BAK changed",
                                        "replaced Data/b.dat Data/b.dat.BAK ok"}));
    EXPECT_EQ(TreeOf(game.Path()), damaged) << "details change nothing";
    EXPECT_TRUE(ui.Errors().empty());

    // Verify through the presenter: every mod's lines name their mod.
    RestoreTree(game.Path(), installed);
    std::filesystem::remove(game / "Data/a.dat");
    const auto lines = presenter.Verify("");
    ASSERT_TRUE(lines);
    std::vector<std::string> verified;
    for (const auto& line : *lines)
        verified.push_back(line.mod + " " + line.word + " " + line.path);
    std::sort(verified.begin(), verified.end());
    EXPECT_EQ(verified, (std::vector<std::string>{
                            "High missing Data/a.dat", "High ok Data/m.dat",
                            "Low ok Data/VarlockQuillonBackup/c.dat", "Low ok Data/a.dat.BAK",
                            "Low ok Data/b.dat", "Low ok Data/b.dat.BAK", "Low ok Data/c.dat",
                            "Low ok Data/n.dat", "Low ok InstalledMods/Low/kept/1",
                            "Low ok InstalledMods/Low/kept/4"}));

    EXPECT_FALSE(presenter.Details("Nothing"));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{"The mod Nothing is not installed."});
}

// Three mods on one file, installed in several orders: the layers in install order, the last
// one the winner; a hiding layer counts as a claim; a file only one mod has is no conflict.
TEST_F(DetailsTest, ConflictsListTheLayersInStackOrder) {
    const std::vector<std::vector<std::string>> orders{
        {"A", "B", "C"}, {"C", "A", "B"}, {"B", "C", "A"}};
    for (const auto& order : orders) {
        for (const auto& mod : order) {
            if (mod == "C")
                Install("C", {"c.dat"}, {"x.dat"});
            else
                Install(mod, {"x.dat", "own" + mod + ".dat", "c.dat"}, {},
                        mod == "A" ? std::vector<std::string>{"data\\ownA.dat"}
                                   : std::vector<std::string>{});
        }
        std::vector<std::string> xs;
        std::vector<std::string> cs;
        for (const auto& mod : order) {
            xs.push_back((mod == "C" ? "-" : "") + mod);
            cs.push_back(mod);
        }
        const auto join = [](const std::vector<std::string>& names) {
            std::string text;
            for (const auto& n : names)
                text += (text.empty() ? "" : ",") + n;
            return text;
        };
        EXPECT_EQ(ConflictLines(),
                  (std::vector<std::string>{"Data/c.dat " + join(cs), "Data/x.dat " + join(xs),
                                            "claim data/ownA.dat A"}))
            << join(order);
        // The middle one gone, the other two keep their order.
        ui.answers = {true};
        ASSERT_TRUE(presenter.Uninstall(order[1]));
        cs.erase(cs.begin() + 1);
        xs.erase(xs.begin() + 1);
        const auto lines = ConflictLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Data/c.dat " + join(cs));
        for (const auto& mod : {order[0], order[2]}) {
            ui.answers = {true};
            ASSERT_TRUE(presenter.Uninstall(mod));
        }
        EXPECT_TRUE(ConflictLines().empty());
    }
}

// A mod installed by an earlier version (no ledger) shows its files unproven; a damaged ledger
// or a missing mod folder gives a note, and the other mods' details and the conflicts still
// answer.
TEST_F(DetailsTest, ModsWithoutAReadableRecordAreNoted) {
    Install("Old", {"a.dat"});
    Install("Bad", {"a.dat", "b.dat"});
    Install("Gone", {"c.dat"});
    Install("Good", {"b.dat"});
    std::filesystem::remove(game / "InstalledMods/Old/ledger.txt");
    WriteFile(game / "InstalledMods/Bad/ledger.txt", "not a ledger\n");
    std::filesystem::remove_all(game / "InstalledMods/Gone");

    const auto old = presenter.Details("Old");
    ASSERT_TRUE(old);
    EXPECT_EQ(Lines(*old), std::vector<std::string>{"unproven Data/a.dat"});
    ASSERT_EQ(old->notes.size(), 3u);
    EXPECT_NE(old->notes[0].find("earlier version"), std::string::npos) << old->notes[0];

    const auto bad = presenter.Details("Bad");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->files.empty());
    ASSERT_FALSE(bad->notes.empty());
    EXPECT_NE(bad->notes[0].find("cannot be read"), std::string::npos) << bad->notes[0];
    const std::string ledger =
        std::string("InstalledMods") + plat::kSep + "Bad" + plat::kSep + "ledger.txt";
    EXPECT_NE(bad->notes[0].find(ledger), std::string::npos) << bad->notes[0];

    const auto gone = presenter.Details("Gone");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->files.empty());
    ASSERT_FALSE(gone->notes.empty());
    EXPECT_NE(gone->notes[0].find("Nothing records"), std::string::npos) << gone->notes[0];

    // Bad's layer below Good's is not known: Good is taken as the bottom one, and told so.
    const auto good = presenter.Details("Good");
    ASSERT_TRUE(good);
    EXPECT_EQ(Lines(*good), (std::vector<std::string>{"top Data/b.dat",
                                                      "replaced Data/b.dat Data/b.dat.BAK ok"}));
    ASSERT_EQ(good->notes.size(), 2u);
    EXPECT_NE(good->notes[0].find("Bad: "), std::string::npos) << good->notes[0];
    const auto conflicts = presenter.Conflicts();
    ASSERT_TRUE(conflicts);
    EXPECT_TRUE(conflicts->shared.empty()) << "Old alone is counted on a.dat";
    ASSERT_EQ(conflicts->notes.size(), 2u);
    EXPECT_EQ(conflicts->notes[0].rfind("Bad: ", 0), 0u) << conflicts->notes[0];
    EXPECT_EQ(conflicts->notes[1].rfind("Gone: ", 0), 0u) << conflicts->notes[1];
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors().front();
}

} // namespace
