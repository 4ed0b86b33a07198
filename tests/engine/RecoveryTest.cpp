// Crash safety: an install or uninstall killed at any file-system call, then recovery at the next
// start (itself killed at any of its own calls, then run again), leaves the game folder exactly
// as before the operation or exactly as after it, never in between.
#include "TripFixture.h"

#include "common/Records.h"
#include "engine/Journal.h"
#include "mods/ZipDirectory.h"
#include "support/FileSystemGaps.h"

#include <csignal>
#ifdef _WIN32
#include "platform/win32/Win32.h"
#include "support/WinProcess.h"

#include <cstdlib>
#include <filesystem>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vt_test;

namespace {

enum class Step { Install, Uninstall, Recover };

// How densely the sweeps take their kill points. On POSIX a child is a fork and every point is
// taken. On Windows a child is this program started anew, which costs a hundred times more (and
// more under Wine): there the sweeps take every few points and the last ones, around the commit.
struct Sweep {
    unsigned stride; // every stride-th kill point of an operation or a recovery
    unsigned tail;   // and every one of the operation's last ones
};
#ifdef _WIN32
constexpr Sweep kOperationSweep{8, 3};
constexpr Sweep kCutOperationSweep{25, 1};
constexpr unsigned kRecoveryStride = 8;
#else
constexpr Sweep kOperationSweep{1, 8};
constexpr Sweep kCutOperationSweep{3, 8};
constexpr unsigned kRecoveryStride = 1;
#endif

// The next kill point after k of an operation of `calls` calls.
unsigned NextPoint(unsigned k, unsigned calls, const Sweep& sweep) {
    return k + (k + sweep.tail >= calls ? 1 : sweep.stride);
}

// One step on the game folder, in a process of its own that is ended at once just before its
// k-th call through the game-folder handle (0: never), with `workers` making the files and at
// most `openFolders` folders kept open by the handle; with `exfat`, on a file system that lacks
// unnamed files, renames that refuse to replace and hard links (POSIX), so that files are made
// under temporary names and put in place by looking first. `calls` gets the number of calls
// made.
bool RunStep(Step step, unsigned killAt, unsigned workers, std::size_t openFolders, bool exfat,
             const std::string& gameFolder, const std::string& package, unsigned& calls) {
    FakeUi ui;
    ui.answers.push_back(true);
    ConfigOptions options;
    options.gameFolder = gameFolder;
    options.applyWorkers = workers;
    CLocalConfig config(options);
    plat::FaultPlan plan;
    plan.onCall = [&](unsigned n) {
        if (n != killAt)
            return;
#ifdef _WIN32
        ::TerminateProcess(::GetCurrentProcess(), 137);
#else
        ::raise(SIGKILL);
#endif
    };
    if (exfat)
        Pretend(plan, kExfatGaps);
    config.GetGameRoot().SetFaultPlan(&plan);
    config.GetGameRoot().SetOpenFolderLimit(openFolders);
    CMod mod;
    mod.SetConfig(&config);
    bool ok = true;
    if (step == Step::Install) {
        mod.ReadPackage(package);
        ok = InstallRead(ui, config, mod);
    } else if (step == Step::Uninstall) {
        ok = UninstallNamed(ui, config, "Trip");
    } else {
        ok = Recover(ui, config);
    }
    calls = plan.seen;
    return ok;
}

#ifdef _WIN32
// The child's side: this test executable started again with the step in its environment runs
// only this test (see Recovery::RunChild), which writes the number of calls to a file.
TEST(RecoveryChild, DISABLED_Step) {
    if (!std::getenv("VT_RECOVERY_STEP"))
        GTEST_SKIP() << "run by the recovery tests only";
    unsigned calls = 0;
    const auto number = [](const char* name) {
        return static_cast<unsigned>(std::atoi(std::getenv(name)));
    };
    const bool ok =
        RunStep(static_cast<Step>(number("VT_RECOVERY_STEP")), number("VT_RECOVERY_KILL_AT"),
                number("VT_RECOVERY_WORKERS"), number("VT_RECOVERY_OPEN_FOLDERS"), false,
                std::getenv("VT_RECOVERY_GAME"), std::getenv("VT_RECOVERY_PACKAGE"), calls);
    WriteFile(std::getenv("VT_RECOVERY_CALLS"), std::to_string(calls));
    std::_Exit(ok ? 0 : 3);
}
#endif

class Recovery : public TripFixture {
protected:
    // Runs one step in a child process that is killed just before its k-th call through the
    // game-folder handle (0: not killed). Gives the number of calls the step made.
    unsigned RunChild(Step step, unsigned killAt) {
        config.reset(); // the child takes the game-folder lock itself
#ifdef _WIN32
        const std::string countFile = packages / "calls.txt";
        std::filesystem::remove(countFile);
        win::Process child = win::Start(
            win::SelfPath(),
            {"--gtest_filter=RecoveryChild.DISABLED_Step", "--gtest_also_run_disabled_tests"},
            {
                {"VT_RECOVERY_STEP", std::to_string(static_cast<int>(step))},
                {"VT_RECOVERY_KILL_AT", std::to_string(killAt)},
                {"VT_RECOVERY_WORKERS", std::to_string(workers)},
                {"VT_RECOVERY_OPEN_FOLDERS", std::to_string(openFolders)},
                {"VT_RECOVERY_GAME", game.Path()},
                {"VT_RECOVERY_PACKAGE", package},
                {"VT_RECOVERY_CALLS", countFile},
                // Its one test runs whichever shard of the suite this process is.
                {"GTEST_TOTAL_SHARDS", "1"},
                {"GTEST_SHARD_INDEX", "0"},
            },
            {}, nullptr, nullptr, nullptr);
        const int status = child.Wait();
        if (killAt == 0) {
            EXPECT_EQ(status, 0);
        }
        const std::string output = ReadFile(countFile);
#else
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            unsigned calls = 0;
            const bool ok =
                RunStep(step, killAt, workers, openFolders, exfat, game.Path(), package, calls);
            const std::string count = std::to_string(calls);
            (void)!::write(fds[1], count.data(), count.size());
            ::_exit(ok ? 0 : 3);
        }
        ::close(fds[1]);
        std::string output;
        char buf[64];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            output.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (killAt == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
#endif
        return output.empty() ? 0 : static_cast<unsigned>(std::stoul(output));
    }

    // Folders the game-folder handle of a step keeps open.
    std::size_t openFolders = plat::ConfinedFolder::kOpenFolderLimit;
    // The steps run on a file system like exFAT (see RunStep).
    bool exfat = false;

    // The next start: the configuration, then recovery.
    void Restart() {
        ui.events.clear();
        OpenConfig();
        Recover(ui, *config);
    }

    // The game folder, every file, folder and link, as the next start finds it.
    Tree State() const {
        return TreeOf(game.Path());
    }

    void Reset(const Tree& state) {
        config.reset();
        RestoreTree(game.Path(), state);
    }
};

// With one worker the files are made in plan order; with several, in any order between the
// journal's batches. With two folders kept open, the operations reach more folders than the
// handle keeps, and it closes folders between the calls that work in them. On a file system
// like exFAT, a kill leaves temporary files behind, which the next start removes.
struct StepSetting {
    unsigned workers;
    std::size_t openFolders;
    bool exfat = false;
};
// How a setting shows in the test's listing.
void PrintTo(const StepSetting& s, std::ostream* out) {
    *out << s.workers << " workers, " << s.openFolders << " folders kept open"
         << (s.exfat ? ", exFAT" : "");
}
class RecoveryWorkers : public Recovery, public ::testing::WithParamInterface<StepSetting> {};

TEST_P(RecoveryWorkers, OperationsKilledAtEveryCallEndBeforeOrAfter) {
    workers = GetParam().workers;
    openFolders = GetParam().openFolders;
    exfat = GetParam().exfat;
#ifdef _WIN32
    if (exfat)
        GTEST_SKIP() << "the gaps are those of POSIX file systems";
#endif
    OpenConfig();
    const Tree before = State();
    const unsigned installCalls = RunChild(Step::Install, 0);
    Restart();
    EXPECT_TRUE(ui.Errors().empty()) << "a clean run leaves nothing to recover";
    const Tree installed = State();
    const unsigned uninstallCalls = RunChild(Step::Uninstall, 0);
    Restart();
    const Tree uninstalled = State();
    ASSERT_NE(before, installed);
    ASSERT_EQ(uninstalled, before) << "the uninstall puts every file back";
    ASSERT_GT(installCalls, 20u);
    ASSERT_GT(uninstallCalls, 10u);

    for (const Step step : {Step::Install, Step::Uninstall}) {
        const bool install = step == Step::Install;
        const Tree& start = install ? before : installed;
        const Tree& end = install ? installed : uninstalled;
        const unsigned calls = install ? installCalls : uninstallCalls;
        for (unsigned k = 1; k <= calls; k = NextPoint(k, calls, kOperationSweep)) {
            Reset(start);
            RunChild(step, k);
            Restart();
            const bool done = config->IsModInstalled("Trip") == install;
            EXPECT_EQ(State(), done ? end : start)
                << (install ? "install" : "uninstall") << " killed at call " << k;
            EXPECT_LE(ui.Errors().size(), 1u) << "one message tells what was recovered";
        }
    }
    RecordProperty("install_kill_points", static_cast<int>(installCalls));
    RecordProperty("uninstall_kill_points", static_cast<int>(uninstallCalls));
}

INSTANTIATE_TEST_SUITE_P(
    Workers, RecoveryWorkers,
    ::testing::Values(StepSetting{1, plat::ConfinedFolder::kOpenFolderLimit},
                      StepSetting{3, plat::ConfinedFolder::kOpenFolderLimit}, StepSetting{3, 2},
                      StepSetting{3, plat::ConfinedFolder::kOpenFolderLimit, true}),
    [](const auto& info) {
        const StepSetting& s = info.param;
        return std::to_string(s.workers) + "Workers" +
               (s.openFolders < plat::ConfinedFolder::kOpenFolderLimit
                    ? std::to_string(s.openFolders) + "OpenFolders"
                    : std::string()) +
               (s.exfat ? "OnExfat" : "");
    });

// Recovery cut short anywhere and run again ends where a recovery that was not cut ends. The
// uninstall of a mod that both places and hides c.dat, killed around its registry write, is
// among the cases: its recovery must never delete the game's c.dat that it already restored.
TEST_F(Recovery, RecoveryKilledAtEveryCallEndsWhereAnUncutOneEnds) {
    const Tree before = State();
    ASSERT_TRUE(Install(package));
    const Tree installed = State();
    const unsigned uninstallCalls = RunChild(Step::Uninstall, 0);
    Reset(before);
    const unsigned installCalls = RunChild(Step::Install, 0);
    unsigned points = 0;
    for (const Step step : {Step::Uninstall, Step::Install}) {
        const unsigned calls = step == Step::Install ? installCalls : uninstallCalls;
        for (unsigned k = 1; k <= calls; k = NextPoint(k, calls, kCutOperationSweep)) {
            Reset(step == Step::Install ? before : installed);
            RunChild(step, k);
            const Tree killed = State();
            const unsigned recoveryCalls = RunChild(Step::Recover, 0);
            Restart();
            const Tree recovered = State();
            EXPECT_EQ(ReadFile(game / "Data/c.dat").empty(), false);
            for (unsigned j = 1; j <= recoveryCalls; j += kRecoveryStride, ++points) {
                Reset(killed);
                RunChild(Step::Recover, j);
                Restart();
                EXPECT_EQ(State(), recovered)
                    << "operation killed at call " << k << ", its recovery at call " << j;
            }
        }
    }
    RecordProperty("recovery_kill_points", static_cast<int>(points));
}

TEST_F(Recovery, CutRecordIsIgnoredAndEmptyJournalLeavesNothing) {
    const Tree before = State();
    const unsigned calls = RunChild(Step::Install, 0);
    // Killed halfway, or later once the journal holds records.
    const std::string journal = game / "InstalledMods/Trip/vtjournal.log";
    const auto recorded = [&] {
        const std::string text = FileExists(journal) ? ReadFile(journal) : std::string();
        return std::count(text.begin(), text.end(), '\n') > 2;
    };
    for (unsigned k = calls / 2; k < calls && !recorded(); ++k) {
        Reset(before);
        RunChild(Step::Install, k);
    }
    // A kill in the middle of writing a record leaves its line without an end.
    ASSERT_TRUE(FileExists(journal));
    WriteFile(journal, ReadFile(journal) + "create\tData/hide");
    Restart();
    EXPECT_EQ(State(), before);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("cut short"), std::string::npos);

    // Killed right after the journal was made: nothing changed, nothing to say, nothing left.
    Reset(before);
    MakeDirs(game / "InstalledMods/Trip");
    WriteFile(journal, "");
    Restart();
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_EQ(State(), before);
}

// The first install in a game folder, which has no registry yet, killed at any call: the next
// start ends it before or after, the list of installed mods says what the game folder holds (an
// install undone is not listed; one that had committed is, and its registry is written), and
// the start after that has nothing to say.
TEST_F(Recovery, FirstInstallKilledAnywhereIsListedExactlyWhenItHappened) {
    ASSERT_TRUE(Uninstall("First"));
    config.reset();
    std::remove((game / "instmods.ini").c_str());
    const Tree before = State();
    const unsigned calls = RunChild(Step::Install, 0);
    const Tree after = State();
    ASSERT_NE(after.count("instmods.ini"), 0u);
    for (unsigned k = 1; k <= calls; k = NextPoint(k, calls, kCutOperationSweep)) {
        Reset(before);
        RunChild(Step::Install, k);
        Restart();
        const Tree recovered = State();
        EXPECT_TRUE(recovered == before || recovered == after) << "killed at call " << k;
        EXPECT_EQ(config->IsModInstalled("Trip"), recovered == after) << "killed at call " << k;
        Restart();
        EXPECT_TRUE(ui.Errors().empty())
            << "killed at call " << k << ", the start after: " << ui.Errors()[0];
        EXPECT_EQ(config->IsModInstalled("Trip"), recovered == after) << "killed at call " << k;
    }
}

// A journal names what an operation was about to do; undo acts on what the game folder shows.
// A file at a created path goes only when it is the file the operation wrote (its size and
// CRC-32, or empty, as a power cut leaves a new file whose data had not reached the disk); a
// backup goes back only where its place is free. What stays is named in the one message.
TEST_F(Recovery, UndoRemovesOnlyWhatTheOperationProvablyMade) {
    const auto proof = [](const std::string& bytes) {
        return FileProof{bytes.size(), ZipCrc32(0, bytes.data(), bytes.size())}.Text();
    };
    const std::string created = "create\tData/added.dat\t" + proof("added") + "\n";
    const std::string hidden =
        "move\tData/c.dat\tData/c.dat.BAK\ncreate\tData/c.dat\t" + proof("game c") + "\n";
    struct Case {
        const char* what;
        std::string records;
        std::vector<std::pair<std::string, std::string>> files; // as the start finds them
        std::vector<std::pair<std::string, std::string>> ends;  // as recovery must leave them
        const char* named;                                      // in the message; "" for none
    };
    const std::vector<Case> cases = {
        {"the file it wrote", created, {{"Data/added.dat", "added"}}, {}, ""},
        {"a file the game saved where it had not written yet",
         created,
         {{"Data/added.dat", "saved by the game"}},
         {{"Data/added.dat", "saved by the game"}},
         "Data/added.dat"},
        {"an empty file, its data lost in a power cut", created, {{"Data/added.dat", ""}}, {}, ""},
        {"the game's own file, moved back already, with the same bytes as the mod's",
         hidden,
         {{"Data/c.dat", "game c"}},
         {{"Data/c.dat", "game c"}},
         ""},
        {"a backup whose place the game filled meanwhile",
         "move\tData/c.dat\tData/c.dat.BAK\n",
         {{"Data/c.dat.BAK", "game c"}, {"Data/c.dat", "saved by the game"}},
         {{"Data/c.dat.BAK", "game c"}, {"Data/c.dat", "saved by the game"}},
         "Data/c.dat.BAK"},
        {"a backup whose place is free",
         hidden,
         {{"Data/c.dat.BAK", "game c"}},
         {{"Data/c.dat", "game c"}},
         ""},
    };
    for (const Case& c : cases) {
        config.reset();
        std::remove((game / "Data/c.dat").c_str());
        std::remove((game / "Data/added.dat").c_str());
        MakeDirs(game / "InstalledMods/Trip");
        WriteFile(game / "InstalledMods/Trip/vtjournal.log", "begin\tinstall\tTrip\n" + c.records);
        for (const auto& [path, bytes] : c.files)
            WriteFile(game / path, bytes);
        Restart();
        for (const auto& [path, bytes] : c.ends)
            EXPECT_EQ(ReadFile(game / path), bytes) << c.what << ": " << path;
        for (const char* path : {"Data/added.dat", "Data/c.dat", "Data/c.dat.BAK"}) {
            const bool kept = std::any_of(c.ends.begin(), c.ends.end(),
                                          [&](const auto& e) { return e.first == path; });
            EXPECT_EQ(FileExists(game / path), kept) << c.what << ": " << path;
        }
        EXPECT_FALSE(FileExists(game / "InstalledMods/Trip/vtjournal.log")) << c.what;
        ASSERT_EQ(ui.Errors().size(), 1u) << c.what;
        const std::string named = std::string(c.named).empty()
                                      ? "the game files are as they were before"
                                      : game / c.named;
        EXPECT_NE(ui.Errors()[0].find(named), std::string::npos)
            << c.what << ": " << ui.Errors()[0];
    }
}

} // namespace
