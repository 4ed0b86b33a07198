// Crash safety: an install or uninstall killed at each change to the game folder, then recovery
// at the next start, must leave the game folder as before the install or after the uninstall.
#include "EngineFixture.h"

#include "engine/Journal.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace vt_test;

namespace {

class Recovery : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        WriteFile(game / "Data/c.dat", "game c");
        WriteFile(game / "Data/r.dat", "game r");
        WriteFile(game / "Data/old.tmp", "old");
        WriteFile(game / "Data/new.tmp", "new");
        WriteFile(game / "Data/hide.me", "hidden");
        // An installed mod that already replaced r.dat: the install below must keep its file.
        ASSERT_TRUE(Install(Package("first.vlm", Ini("First", "[Files]\r\nr.dat=Data\r\n"),
                                    {{"r.dat", "first r"}})));
        package = Package(
            "trip.vlm",
            Ini("Trip", "[HideFiles]\r\n*.tmp=Data\r\nhide.me=Data\r\n[Files]\r\nc.dat=Data\r\n"
                        "r.dat=Data\r\nadded.dat=Data\r\n[ExclusiveFiles]\r\nData\\c.dat\r\n"),
            {{"c.dat", "mod c"}, {"r.dat", "mod r"}, {"added.dat", "added"}});
    }

    // Runs the operation in a child process that is killed at the given observer call (0: not
    // killed). Returns the observer points the child passed.
    std::vector<std::string> RunChild(bool install, int killAt) {
        config.reset(); // the child takes the instance lock itself
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            FakeUi childUi;
            childUi.answers.push_back(true);
            ConfigOptions options;
            options.gameFolder = game.Path();
            CLocalConfig childConfig(childUi, options);
            CMod mod;
            mod.SetConfig(&childConfig);
            int calls = 0;
            mod.SetChangeObserver([&](const std::string& point) {
                const std::string line = point + "\n";
                (void)!::write(fds[1], line.data(), line.size());
                if (++calls == killAt)
                    ::raise(SIGKILL);
            });
            bool ok = false;
            if (install) {
                mod.ReadPackage(package);
                ok = mod.Install();
            } else {
                mod.ReadDescription(game / "InstalledMods/Trip/mod.ini", false);
                ok = mod.Uninstall();
            }
            ::_exit(ok ? 0 : 3);
        }
        ::close(fds[1]);
        std::string output;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            output.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (killAt == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::vector<std::string> points;
        for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
             start = end + 1)
            points.push_back(output.substr(start, end - start));
        return points;
    }

    // Puts the game folder back to a snapshot (all files, and no others).
    void ResetTo(const std::map<std::string, std::string>& files) {
        config.reset();
        for (const auto& entry : std::filesystem::directory_iterator(game.Path()))
            if (entry.path().filename() != "instmods.ini.lock")
                std::filesystem::remove_all(entry.path());
        for (const auto& [path, data] : files)
            WriteFile(game / path, data);
        MakeDirs(game / "InstalledMods");
    }

    // The next start: the configuration, then recovery.
    void Restart() {
        ui.events.clear();
        OpenConfig();
        ASSERT_TRUE(RecoverUnfinished(*config));
    }

    std::string package;
};

TEST_F(Recovery, InstallKilledAtEveryChangeIsUndone) {
    const auto before = GameFiles();
    const auto points = RunChild(true, 0);
    Restart();
    const auto after = GameFiles();
    ASSERT_GT(points.size(), 8u);
    ASSERT_NE(before, after);
    // A clean run leaves nothing to recover.
    EXPECT_TRUE(ui.Errors().empty());

    for (int n = 1; n <= static_cast<int>(points.size()); ++n) {
        ResetTo(before);
        RunChild(true, n);
        Restart();
        const bool committed = points[n - 1] == "after-registry";
        EXPECT_EQ(GameFiles(), committed ? after : before)
            << "killed at point " << n << " (" << points[n - 1] << ")";
        EXPECT_EQ(config->IsModInstalled("Trip"), committed);
        ASSERT_EQ(ui.Errors().size(), 1u) << "one message tells what was recovered";
        EXPECT_NE(ui.Errors()[0].find("Trip"), std::string::npos);
    }
    RecordProperty("install_kill_points", static_cast<int>(points.size()));
}

TEST_F(Recovery, UninstallKilledAtEveryChangeIsCompleted) {
    ASSERT_TRUE(Install(package));
    const auto installed = GameFiles();
    const auto points = RunChild(false, 0);
    Restart();
    const auto uninstalled = GameFiles();
    ASSERT_NE(installed, uninstalled);
    std::size_t planned = 0;
    while (planned < points.size() && points[planned] != "planned")
        ++planned;
    ASSERT_LT(planned, points.size());

    for (int n = 1; n <= static_cast<int>(points.size()); ++n) {
        ResetTo(installed);
        RunChild(false, n);
        Restart();
        // Killed while the plan was still being written, nothing had changed yet.
        const bool started = n > static_cast<int>(planned);
        EXPECT_EQ(GameFiles(), started ? uninstalled : installed)
            << "killed at point " << n << " (" << points[n - 1] << ")";
        EXPECT_EQ(config->IsModInstalled("Trip"), !started);
    }
    RecordProperty("uninstall_kill_points", static_cast<int>(points.size()));
}

TEST_F(Recovery, CutRecordIsIgnoredAndReported) {
    const auto before = GameFiles();
    RunChild(true, 6);
    // A kill in the middle of writing a record leaves its line without an end.
    const std::string journal = game / "InstalledMods/Trip/vtjournal.log";
    ASSERT_TRUE(FileExists(journal));
    std::string text = ReadFile(journal);
    WriteFile(journal, text + "created\t" + game.Path() + "/Data/hide");
    Restart();
    EXPECT_EQ(GameFiles(), before);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("cut short"), std::string::npos);
}

} // namespace
