// Failures: an install or uninstall whose k-th file-system call fails, for every k and for a
// full disk, an I/O error and a refused permission, ends exactly as before the operation or
// exactly as after it, leaves no journal, and tells the user once, with the system's reason.
#include "TripFixture.h"

#include "engine/Journal.h"
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

using namespace vt_test;

namespace {

class Faults : public TripFixture {
protected:
    void Reset(const Tree& state) {
        config.reset();
        RestoreTree(game.Path(), state);
        OpenConfig();
    }

    // An install and an uninstall of Trip with nothing failing: the calls each makes, and the
    // game folder installed.
    struct Uncut {
        unsigned installCalls = 0;
        unsigned uninstallCalls = 0;
        Tree installed;
    };
    Uncut RunUncut() {
        Uncut uncut;
        plat::FaultPlan count;
        EXPECT_TRUE(Run(true, count));
        uncut.installed = TreeOf(game.Path());
        uncut.installCalls = count.seen;
        count.seen = 0;
        EXPECT_TRUE(Run(false, count));
        uncut.uninstallCalls = count.seen;
        return uncut;
    }
};

// The errors the k-th call fails with: each of them at every call on POSIX; on Windows, where
// each run costs several times more, one at each call, in turn.
std::vector<int> ErrorsAt(unsigned k) {
    const std::vector<int> errors{ENOSPC, EIO, EACCES};
#ifdef _WIN32
    return {errors[k % errors.size()]};
#else
    (void)k;
    return errors;
#endif
}

TEST_F(Faults, EveryFailingCallEndsBeforeOrAfterWithOneMessage) {
    const Tree before = TreeOf(game.Path());
    const auto [installCalls, uninstallCalls, installed] = RunUncut();
    ASSERT_EQ(TreeOf(game.Path()), before);

    unsigned points = 0;
    for (const bool install : {true, false}) {
        const Tree& start = install ? before : installed;
        const Tree& end = install ? installed : before;
        const unsigned calls = install ? installCalls : uninstallCalls;
        for (unsigned k = 1; k <= calls; ++k) {
            for (const int error : ErrorsAt(k)) {
                const std::string what = std::string(install ? "install" : "uninstall") +
                                         ", call " + std::to_string(k) + " failing with " +
                                         plat::ErrorText(error);
                Reset(start);
                plat::FaultPlan fault;
                fault.failAt = k;
                fault.error = error;
                const bool ok = Run(install, fault);
                const auto messages = ui.Errors();
                // The next start finds nothing to do.
                ui.events.clear();
                Recover(ui, *config);
                EXPECT_TRUE(ui.Errors().empty()) << what << ": " << ui.Errors()[0];
                EXPECT_EQ(TreeOf(game.Path()), ok ? end : start) << what;
                EXPECT_EQ(config->IsModInstalled("Trip"), ok == install) << what;
                if (!ok) {
                    ASSERT_EQ(messages.size(), 1u) << what;
                    EXPECT_NE(messages[0].find("(" + plat::ErrorText(error) + ")"),
                              std::string::npos)
                        << what << ": " << messages[0];
                } else {
                    EXPECT_TRUE(messages.empty()) << what << ": " << messages[0];
                }
                ++points;
            }
        }
    }
    RecordProperty("install_fault_points", static_cast<int>(installCalls));
    RecordProperty("uninstall_fault_points", static_cast<int>(uninstallCalls));
    RecordProperty("fault_runs", static_cast<int>(points));
}

// An update whose k-th call fails, for every k, ends at the old version or at the new one, in
// its place in the list, with one message when it failed and nothing left for the next start.
TEST_F(Faults, EveryFailingCallOfAnUpdateEndsAtTheOldOrTheNewVersion) {
    InstallForUpdate();
    const Tree before = TreeOf(game.Path());
    plat::FaultPlan count;
    ASSERT_TRUE(RunUpdate(count));
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors()[0];
    const Tree updated = TreeOf(game.Path());
    ASSERT_NE(updated, before);
    const unsigned calls = count.seen;
    const std::vector<std::string> order{"First", "Trip", "Above"};
    for (unsigned k = 1; k <= calls; ++k) {
        for (const int error : ErrorsAt(k)) {
            for (const bool staysFull : {false, true}) {
#ifdef _WIN32
                if (staysFull) // the same engine as on POSIX; each run costs more there
                    continue;
#endif
                if (staysFull && error != ENOSPC)
                    continue;
                const std::string what = "call " + std::to_string(k) + " failing with " +
                                         plat::ErrorText(error) + (staysFull ? ", disk full" : "");
                Reset(before);
                plat::FaultPlan fault;
                fault.failAt = k;
                fault.error = error;
                fault.staysFull = staysFull;
                const bool ok = RunUpdate(fault);
                const auto messages = ui.Errors();
                ui.events.clear();
                Recover(ui, *config);
                EXPECT_TRUE(ui.Errors().empty()) << what << ": " << ui.Errors()[0];
                EXPECT_EQ(TreeOf(game.Path()), ok ? updated : before) << what;
                std::vector<std::string> mods;
                for (std::uint32_t i = 0; i < config->GetInstalledModCount(); ++i)
                    mods.push_back(config->GetInstalledMod(i));
                EXPECT_EQ(mods, order) << what;
                EXPECT_EQ(messages.size(), ok ? 0u : 1u) << what;
                if (!ok && !messages.empty()) {
                    EXPECT_NE(messages[0].find("(" + plat::ErrorText(error) + ")"),
                              std::string::npos)
                        << what << ": " << messages[0];
                }
            }
        }
    }
    RecordProperty("update_fault_points", static_cast<int>(calls));
}

// A disk that fills up at any call and stays full: whatever the operation had done is undone to
// the end without new space, the game folder is exactly as before, and the one message says so
// with the system's reason; the next start finds nothing to do.
TEST_F(Faults, DiskFillingUpAtAnyCallIsUndoneToTheEnd) {
    const Tree before = TreeOf(game.Path());
    const auto [installCalls, uninstallCalls, installed] = RunUncut();
    for (const bool install : {true, false}) {
        const unsigned calls = install ? installCalls : uninstallCalls;
        for (unsigned k = 1; k <= calls; ++k) {
            const std::string what = std::string(install ? "install" : "uninstall") +
                                     ", disk full from call " + std::to_string(k);
            Reset(install ? before : installed);
            plat::FaultPlan full;
            full.failAt = k;
            full.error = ENOSPC;
            full.staysFull = true;
            const bool ok = Run(install, full);
            const auto messages = ui.Errors();
            ui.events.clear();
            Recover(ui, *config);
            EXPECT_TRUE(ui.Errors().empty()) << what << ": " << ui.Errors()[0];
            EXPECT_EQ(TreeOf(game.Path()), ok == install ? installed : before) << what;
            if (!ok) {
                ASSERT_EQ(messages.size(), 1u) << what;
                EXPECT_EQ(messages[0].find("could not be undone"), std::string::npos)
                    << what << ": " << messages[0];
                EXPECT_NE(messages[0].find("(" + plat::ErrorText(ENOSPC) + ")"), std::string::npos)
                    << what << ": " << messages[0];
            }
        }
    }
}

// Reads failing for a while: from the k-th on, until one made on the operation's own thread has
// failed, for every k. The reads made side by side on worker threads (the game files hashed in
// their backups during the install, the placed files hashed while the uninstall is planned) fail
// like the others, and so does the read again of what they could not read. The operation ends
// before any change or after it, with one message naming the reason, and the next start finds
// nothing to do.
TEST_F(Faults, ReadsFailingOnWorkerThreadsEndBeforeOrAfter) {
    const Tree before = TreeOf(game.Path());
    const auto [installCalls, uninstallCalls, installed] = RunUncut();
    const auto caller = std::this_thread::get_id();
    unsigned stoppedByWorkerRead = 0;
    for (const bool install : {true, false}) {
        Reset(install ? before : installed);
        plat::FaultPlan count;
        count.kind = plat::FaultPlan::Call::Read;
        std::atomic<unsigned> onWorkers{0};
        count.onCall = [&](unsigned) { onWorkers += std::this_thread::get_id() != caller; };
        ASSERT_TRUE(Run(install, count));
        const unsigned reads = count.seen;
        if (install) {
            ASSERT_GT(onWorkers.load(), 0u) << "the install hashes its backups on a worker";
        }
        for (unsigned k = 1; k <= reads; ++k) {
            const std::string what = std::string(install ? "install" : "uninstall") +
                                     ", reads failing from read " + std::to_string(k);
            Reset(install ? before : installed);
            plat::FaultPlan failing;
            failing.kind = plat::FaultPlan::Call::Read;
            failing.failAt = k;
            failing.error = EIO;
            bool firstOnWorker = false;
            bool stillFailing = false;
            // Called under the plan's lock, before the call it numbers.
            failing.onCall = [&](unsigned n) {
                const bool onCaller = std::this_thread::get_id() == caller;
                if (n == k)
                    firstOnWorker = stillFailing = !onCaller;
                else if (n > k && stillFailing) {
                    failing.failAt = n;
                    stillFailing = !onCaller;
                }
            };
            const bool ok = Run(install, failing);
            const auto messages = ui.Errors();
            ui.events.clear();
            Recover(ui, *config);
            EXPECT_TRUE(ui.Errors().empty()) << what << ": " << ui.Errors()[0];
            EXPECT_EQ(TreeOf(game.Path()), ok == install ? installed : before) << what;
            if (!ok) {
                ASSERT_EQ(messages.size(), 1u) << what;
                EXPECT_NE(messages[0].find("(" + plat::ErrorText(EIO) + ")"), std::string::npos)
                    << what << ": " << messages[0];
                stoppedByWorkerRead += firstOnWorker;
            }
        }
    }
    EXPECT_GT(stoppedByWorkerRead, 0u) << "no operation was stopped by a read on a worker";
}

// The game saves a file at one of the install's targets while the install runs: the install
// fails there, and its roll-back leaves the game's file (it is not the one the install wrote)
// and names it; everything else is as before.
TEST_F(Faults, FileSavedAtATargetDuringAnInstallIsKept) {
    const Tree before = TreeOf(game.Path());
    CMod mod;
    mod.SetConfig(config.get());
    ASSERT_TRUE(mod.ReadPackage(package));
    // The game saves its file as the install names that file in its progress, before the
    // install writes it.
    struct CGameSaves final : IOperationMonitor {
        std::string target;
        bool saved = false;
        bool Begin() override { return true; }
        void SetCurrentItem(const std::string& item) override {
            if (item == "added.dat" && !saved) {
                saved = true;
                WriteFile(target, "saved by the game");
            }
        }
    } monitor;
    monitor.target = game / "Data/added.dat";
    EXPECT_FALSE(Shown(ui, InstallMod(*config, mod, monitor)));
    ASSERT_TRUE(monitor.saved);
    Tree expected = before;
    expected["Data/added.dat"] = "file: saved by the game";
    EXPECT_EQ(TreeOf(game.Path()), expected);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find(game / "Data/added.dat" + " (not the file that was written"),
              std::string::npos)
        << ui.Errors()[0];
    EXPECT_FALSE(config->IsModInstalled("Trip"));
}

// Messages name the real cause and the right object: the journal that could not be written, not
// the change it was to describe; the InstalledMods folder that could not be made, not the mod
// folder inside it.
TEST_F(Faults, MessagesNameWhatFailed) {
    struct Case {
        const char* what;
        bool install;
        plat::FaultPlan::Call call;
        unsigned at;
        std::string named;
        const char* notSaid;
    };
    const std::vector<Case> cases = {
        {"the uninstall's journal is full at its first batch", false, plat::FaultPlan::Call::Write,
         2, "Could not write the record of the changes to Trip in " + game / "InstalledMods/Trip",
         "could not be moved"},
        {"InstalledMods could not be made at start and cannot now", true,
         plat::FaultPlan::Call::MakeFolder, 1,
         "Could not create directory " + game / "InstalledMods" + ". Installation failed.",
         "Trip."},
    };
    const Tree original = TreeOf(game.Path());
    for (const Case& c : cases) {
        Reset(original);
        if (!c.install) {
            ASSERT_TRUE(Install(package));
        } else {
            // A game folder without InstalledMods, which the start could not make.
            ASSERT_TRUE(Uninstall("First"));
            config.reset();
            std::filesystem::remove_all(game / "InstalledMods");
            OpenConfig();
            std::filesystem::remove_all(game / "InstalledMods");
        }
        const Tree before = TreeOf(game.Path());
        plat::FaultPlan full;
        full.kind = c.call;
        full.failAt = c.at;
        full.error = ENOSPC;
        EXPECT_FALSE(Run(c.install, full)) << c.what;
        EXPECT_EQ(TreeOf(game.Path()), before) << c.what;
        ASSERT_EQ(ui.Errors().size(), 1u) << c.what;
        const std::string message = ui.Errors()[0];
        EXPECT_NE(message.find(c.named + " (" + plat::ErrorText(ENOSPC) + ")"), std::string::npos)
            << c.what << ": " << message;
        EXPECT_EQ(message.find(c.notSaid), std::string::npos) << c.what << ": " << message;
    }
}

} // namespace

namespace {

TEST_F(Faults, RegistryReplacedByAFolderRefusesBeforeAnyChange) {
    // The registry's own write failing at the commit is among the calls of the sweep above; a
    // registry that is a folder is seen before anything changes.
    config.reset();
    std::remove((game / "instmods.ini").c_str());
    MakeDirs(game / "instmods.ini");
    WriteFile(game / "instmods.ini/keep", "");
    OpenConfig();
    const Tree start = TreeOf(game.Path());
    plat::FaultPlan none;
    EXPECT_FALSE(Run(true, none));
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("cannot be read (it is a folder)"), std::string::npos)
        << ui.Errors()[0];
    EXPECT_EQ(TreeOf(game.Path()), start);
}

} // namespace
