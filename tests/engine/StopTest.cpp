// Stopping an install or uninstall on the user's request: at every point where the engine asks,
// everything done so far is undone and one message gives the stop as its cause.
#include "EngineFixture.h"

#include <functional>

using namespace vt_test;

namespace {

// Enough files for several journal batches of moves (game files kept as backups, hidden files)
// and of creations, some of them in folders the install makes.
struct Stopping : EngineFixture {
    static constexpr int kReplaced = 560;
    static constexpr int kAdded = 360;

    std::string package;

    void SetUp() override {
        EngineFixture::SetUp();
        MakeDirs(game / "Data/Sub");
        std::string files;
        std::vector<ZipEntry> entries;
        for (int i = 0; i < kReplaced + kAdded; ++i) {
            const std::string name = "f" + std::to_string(i) + ".dat";
            if (i < kReplaced)
                WriteFile(game / ("Data/" + name), "game " + name);
            // Added files go to Data, to Data\Sub, and to folders the game does not have.
            files += name + (i < kReplaced || i % 2 ? "=Data\r\n"
                             : i % 4                ? "=Data\\Sub\r\n"
                                                    : "=Data\\Fresh\\Deeper\r\n");
            entries.push_back({name, "mod " + name});
        }
        for (int i = 0; i < 280; ++i)
            WriteFile(game / ("Data/t" + std::to_string(i) + ".tmp"), "temporary");
        package =
            Package("stop.vlm",
                    Ini("Stop", "[Files]\r\n" + files + "[HideFiles]\r\n*.tmp=Data\r\n"), entries);
    }

    // Polls the operation makes when nothing stops it, one thread creating the files (the
    // workers add polls of their own while this thread waits for them).
    int PollsOfInstall() {
        const Tree before = TreeOf(game.Path());
        ui.stopPolls = 0;
        EXPECT_TRUE(Install(package));
        const int polls = ui.stopPolls;
        RestoreTree(game.Path(), before);
        OpenConfig();
        return polls;
    }

    // Runs the operation once for each poll k, stopped at it: it fails with the one message,
    // the game folder ends as `start`, and the mod is installed exactly when `installed`. With
    // `countsPolls`, no poll follows the stop.
    void StopAtEveryPoll(int polls, const std::function<bool()>& run, const std::string& message,
                         const Tree& start, bool installed, bool countsPolls) {
        for (int k = 1; k <= polls; ++k) {
            SCOPED_TRACE("stop at poll " + std::to_string(k));
            OpenConfig();
            ui.events.clear();
            ui.stopPolls = 0;
            ui.stopAtPoll = k;
            EXPECT_FALSE(run());
            if (countsPolls) {
                EXPECT_EQ(ui.stopPolls, k) << "no poll after the stop";
            }
            EXPECT_EQ(ui.Errors(), std::vector<std::string>{message});
            EXPECT_EQ(TreeOf(game.Path()), start);
            EXPECT_EQ(config->IsModInstalled("Stop"), installed);
            RestoreTree(game.Path(), start);
        }
        ui.stopAtPoll.reset();
    }
};

TEST_F(Stopping, AnInstallStoppedAtAnyPollLeavesTheGameFolderAsItWas) {
    workers = 1;
    OpenConfig();
    const int polls = PollsOfInstall();
    ASSERT_GE(polls, 4) << "a few batches of each kind";
    const Tree before = TreeOf(game.Path());
    workers = 3;
    StopAtEveryPoll(
        polls, [&] { return Install(package); },
        "Cancelled. Stop was not installed; the game folder is as it was.", before,
        /*installed=*/false, /*countsPolls=*/true);
    OpenConfig();
    EXPECT_TRUE(Install(package)) << "nothing of a stopped install stands in the way";
}

TEST_F(Stopping, AnUninstallStoppedAtAnyPollLeavesTheModInstalled) {
    ASSERT_TRUE(Install(package));
    ui.stopPolls = 0;
    ASSERT_TRUE(Uninstall("Stop"));
    const int polls = ui.stopPolls;
    ASSERT_GE(polls, 4);
    ASSERT_TRUE(Install(package));
    const Tree installed = TreeOf(game.Path());
    StopAtEveryPoll(
        polls, [&] { return Uninstall("Stop"); },
        "Cancelled. Stop is still installed; nothing was changed.", installed,
        /*installed=*/true, /*countsPolls=*/false);
    OpenConfig();
    EXPECT_TRUE(Uninstall("Stop")) << "a stopped uninstall leaves a mod that can be uninstalled";
}

} // namespace
