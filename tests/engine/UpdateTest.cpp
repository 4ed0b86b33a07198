// Updating an installed mod: a package whose name is installed puts its version in the place of
// the old one, below the mods installed after it, as one operation.
#include "EngineFixture.h"

#include "engine/Ledger.h"
#include "engine/Verify.h"

#include <filesystem>

using namespace vt_test;

namespace {

struct Updates : EngineFixture {
    Tree original;

    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/a.dat", "game a");
        WriteFile(game / "Data/b.dat", "game b");
        WriteFile(game / "Data/h.dat", "game h");
        original = TreeOf(game.Path());
        ASSERT_TRUE(Install(
            Package("low.vlm", Ini("Low", "[Files]\r\na.dat=Data\r\n"), {{"a.dat", "low a"}})));
        ASSERT_TRUE(Install(Package(
            "m1.vlm",
            Ini("Mid",
                "[Files]\r\na.dat=Data\r\nb.dat=Data\r\nonly1.dat=Data\r\nx.dat=Data\\New\r\n"
                "[HideFiles]\r\nh.dat=Data\r\n[ExclusiveFiles]\r\nData\\b.dat\r\n") +
                "",
            {{"a.dat", "m1 a"}, {"b.dat", "m1 b"}, {"only1.dat", "only1"}, {"x.dat", "x"}})));
        ASSERT_TRUE(Install(
            Package("high.vlm", Ini("High", "[Files]\r\nb.dat=Data\r\n"), {{"b.dat", "high b"}})));
    }

    std::string Version2() {
        return Package("m2.vlm",
                       "[General]\r\nName=MID\r\nVersion=2.0\r\n"
                       "[Files]\r\na.dat=Data\r\nb.dat=Data\r\nonly2.dat=Data\\Fresh\r\n"
                       "[ExclusiveFiles]\r\nData\\a.dat\r\n",
                       {{"a.dat", "m2 a"}, {"b.dat", "m2 b"}, {"only2.dat", "only2"}});
    }

    std::vector<std::string> DryRun(const std::string& package) {
        CMod mod;
        mod.SetConfig(config.get());
        mod.ReadPackage(package);
        return ValueOf(ui, DryRunInstall(*config, mod)).value_or(std::vector<std::string>{});
    }

    std::vector<std::string> Registered() const {
        std::vector<std::string> mods;
        for (std::uint32_t i = 0; i < config->GetInstalledModCount(); ++i)
            mods.push_back(config->GetInstalledMod(i));
        return mods;
    }
};

TEST_F(Updates, NewVersionTakesTheOldOnesPlaceInEveryStack) {
    const std::string package = Version2();
    // The plan: the new version's files, then the old one's files it does not have.
    EXPECT_EQ(DryRun(package), (std::vector<std::string>{
                                   "override\tData/a.dat", "cover\tData/b.dat", "mkdir\tData/Fresh",
                                   "place\tData/Fresh/only2.dat", "restore\tData/h.dat",
                                   "remove\tData/only1.dat", "remove\tData/New/x.dat"}));
    ASSERT_TRUE(Install(package));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    // Its place in the list, under the name it was installed with; the new claims.
    EXPECT_EQ(Registered(), (std::vector<std::string>{"Low", "Mid", "High"}));
    EXPECT_TRUE(config->IsFileExclusive("Data\\a.dat"));
    EXPECT_FALSE(config->IsFileExclusive("Data\\b.dat"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "m2 a");
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "high b"); // the mod installed later stays on top
    EXPECT_EQ(ReadFile(game / "Data/h.dat"), "game h");
    EXPECT_EQ(ReadFile(game / "Data/Fresh/only2.dat"), "only2");
    EXPECT_FALSE(std::filesystem::exists(game / "Data/only1.dat"));
    EXPECT_FALSE(std::filesystem::exists(game / "Data/New"));
    EXPECT_FALSE(std::filesystem::exists(game / "InstalledMods/Mid/previous"));
    EXPECT_FALSE(std::filesystem::exists(game / "InstalledMods/Mid/vtjournal.log"));
    EXPECT_NE(ReadFile(game / "InstalledMods/Mid/mod.ini").find("Version=2.0"), std::string::npos);
    // The records agree with the game folder: the covered copy is where the ledger keeps it.
    const auto verified = VerifyInstalled(*config, "");
    ASSERT_TRUE(verified);
    EXPECT_FALSE(verified->empty());
    for (const CVerifyLine& line : *verified)
        EXPECT_EQ(line.word, "ok") << line.path;

    // Each layer comes off in turn as if the new version had been installed in that place.
    ASSERT_TRUE(Uninstall("High"));
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "m2 b");
    ASSERT_TRUE(Uninstall("Mid"));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "low a");
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "game b");
    ASSERT_TRUE(Uninstall("Low"));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    auto after = TreeOf(game.Path());
    after.erase("instmods.ini");
    EXPECT_EQ(after, original);
}

TEST_F(Updates, TheSameVersionAgainChangesNothingButItsRecord) {
    const Tree before = TreeOf(game.Path());
    ASSERT_TRUE(Install(packages / "m1.vlm"));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    auto now = TreeOf(game.Path());
    auto then = before;
    // The ledger is written anew (its stamps differ); every other file is as it was.
    now.erase("InstalledMods/Mid/ledger.txt");
    then.erase("InstalledMods/Mid/ledger.txt");
    EXPECT_EQ(now, then);
    EXPECT_EQ(Registered(), (std::vector<std::string>{"Low", "Mid", "High"}));
}

TEST_F(Updates, FilesChangedSinceTheInstallRefuseTheUpdateBeforeAnyChange) {
    WriteFile(game / "Data/only1.dat", "edited by the user");
    const Tree before = TreeOf(game.Path());
    EXPECT_FALSE(Install(Version2()));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("Mid cannot be updated"), std::string::npos) << ui.Errors()[0];
    EXPECT_NE(ui.Errors()[0].find("only1.dat"), std::string::npos) << ui.Errors()[0];
    EXPECT_EQ(TreeOf(game.Path()), before);
}

TEST_F(Updates, ClaimsOfOtherModsStillRefuseAndTheModsOwnAreGivenUp) {
    // Mid's own claim on b.dat is no conflict for its new version.
    const std::string same = Package(
        "m3.vlm", Ini("Mid", "[Files]\r\nb.dat=Data\r\n[ExclusiveFiles]\r\nData\\b.dat\r\n"),
        {{"b.dat", "m3 b"}});
    const std::string other = Package(
        "o.vlm", Ini("Other", "[Files]\r\nb.dat=Data\r\n[ExclusiveFiles]\r\nData\\b.dat\r\n"),
        {{"b.dat", "o b"}});
    const Tree before = TreeOf(game.Path());
    EXPECT_FALSE(Install(other));
    EXPECT_EQ(TreeOf(game.Path()), before);
    ui.events.clear();
    ASSERT_TRUE(Install(same));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    EXPECT_TRUE(config->IsFileExclusive("Data\\b.dat"));
    EXPECT_EQ(config->GetExclusiveFileCount(), 1u);
}

} // namespace
