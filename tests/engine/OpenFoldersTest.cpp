// Operations that reach more folders than the game-folder handle keeps open: every folder a call
// works in stays open until the call is done with it, whatever the handle closes meanwhile, so
// installs and uninstalls with backups and overrides succeed and end exact, in every order.
#include "EngineFixture.h"

#include "engine/Verify.h"
#include "platform/ConfinedFolder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace vt_test;

namespace {

// How much of the sweep runs. Under Wine each file-system call costs tens of times more: there
// the orders are a sample, and the folders are fewer but still more than the handle keeps open
// (each mod's operation reaches the game's folders, their backup folders and its own).
#ifdef _WIN32
constexpr bool kEveryOrder = false;
constexpr std::size_t kManyFolders = 140;
#else
constexpr bool kEveryOrder = true;
constexpr std::size_t kManyFolders = 300;
#endif

// A game whose files lie in Data/d<n> (n below `folders`), each folder holding the game's g<n>.dat
// and h<n>.tmp; and mods that each place their own g<n>.dat (over the game's or another mod's) and
// a file named after themselves in every folder. The first mod also hides every h<n>.tmp, which
// goes into a backup folder of its own in each folder.
class OpenFolders : public EngineFixture {
protected:
    const std::array<std::string, 3> kMods{"Alpha", "Bravo", "Charlie"};
    std::size_t folders = 0;
    std::size_t openFolderLimit = plat::ConfinedFolder::kOpenFolderLimit;
    unsigned operations = 0;

    static std::string Folder(std::size_t n) { return "d" + std::to_string(n); }
    static std::string GameFile(std::size_t n) { return "g" + std::to_string(n) + ".dat"; }
    static std::string HiddenFile(std::size_t n) { return "h" + std::to_string(n) + ".tmp"; }

    void MakeGame(std::size_t count) {
        folders = count;
        for (std::size_t n = 0; n < folders; ++n) {
            WriteFile(game / ("Data/" + Folder(n) + "/" + GameFile(n)), "game " + GameFile(n));
            WriteFile(game / ("Data/" + Folder(n) + "/" + HiddenFile(n)), "game hidden");
        }
        // The registry as the last uninstall leaves it.
        OpenConfig("[InstalledMods]\r\n[ExclusiveFiles]\r\n");
        config->GetGameRoot().SetOpenFolderLimit(openFolderLimit);
    }

    std::string ModPackage(const std::string& name) {
        const bool hides = name == kMods[0];
        std::string lines = "[Files]\r\n";
        std::string hideLines = "[HideFiles]\r\n";
        std::vector<ZipEntry> entries;
        for (std::size_t n = 0; n < folders; ++n) {
            const std::string target = "=Data\\" + Folder(n) + "\r\n";
            for (const std::string& file : {GameFile(n), name + ".dat"}) {
                const std::string entry = "f" + std::to_string(n) + "/" + file;
                entries.push_back({entry, name + " " + file});
                lines += entry + target;
            }
            hideLines += HiddenFile(n) + target;
        }
        return Package(name + ".vlm", Ini(name, hides ? hideLines + lines : lines), entries);
    }

    void InstallMod(const std::string& name) {
        ++operations;
        ui.events.clear();
        const bool done = Install(ModPackage(name));
        ASSERT_TRUE(done && ui.Errors().empty()) << "install " << name << ": " << Shown();
    }

    void UninstallMod(const std::string& name) {
        ++operations;
        ui.events.clear();
        const bool done = Uninstall(name);
        ASSERT_TRUE(done && ui.Errors().empty()) << "uninstall " << name << ": " << Shown();
    }

    std::string Shown() const {
        std::string shown;
        for (const auto& error : ui.Errors())
            shown += error + "\n";
        return shown;
    }

    // Every game path shows the top layer of the mods installed, in install order, and every
    // file the mods placed, hid or keep is as their ledgers recorded it.
    void ExpectLayers(const std::vector<std::string>& installed) {
        const bool hidden =
            std::find(installed.begin(), installed.end(), kMods[0]) != installed.end();
        for (std::size_t n = 0; n < folders; ++n) {
            const std::string folder = "Data/" + Folder(n) + "/";
            const std::string top = installed.empty() ? "game" : installed.back();
            ASSERT_EQ(ReadFile(game / (folder + GameFile(n))), top + " " + GameFile(n));
            ASSERT_EQ(FileExists(game / (folder + HiddenFile(n))), !hidden) << folder;
            for (const auto& mod : kMods)
                ASSERT_EQ(FileExists(game / (folder + mod + ".dat")),
                          std::find(installed.begin(), installed.end(), mod) != installed.end())
                    << folder << mod;
        }
        std::string problem;
        const auto lines = VerifyLines(*config, "", problem);
        ASSERT_TRUE(lines) << problem;
        for (const auto& line : *lines)
            ASSERT_EQ(line.word, "ok") << line.path;
    }

    // Installs the mods in one order and uninstalls them in another, checking every step; the
    // game folder then is as it was, byte for byte.
    void RunOrders(const std::vector<std::string>& installs,
                   const std::vector<std::string>& uninstalls) {
        const Tree before = TreeOf(game.Path());
        std::vector<std::string> installed;
        for (const auto& mod : installs) {
            ASSERT_NO_FATAL_FAILURE(InstallMod(mod));
            installed.push_back(mod);
            ASSERT_NO_FATAL_FAILURE(ExpectLayers(installed));
        }
        for (const auto& mod : uninstalls) {
            ASSERT_NO_FATAL_FAILURE(UninstallMod(mod));
            installed.erase(std::find(installed.begin(), installed.end(), mod));
            ASSERT_NO_FATAL_FAILURE(ExpectLayers(installed));
        }
        const Tree after = TreeOf(game.Path());
        for (const auto& [path, what] : after)
            ASSERT_EQ(before.count(path) ? before.at(path) : "(none)", what) << path;
        ASSERT_EQ(after.size(), before.size());
    }
};

// Two folders kept open, a dozen reached by every operation: mods installed and uninstalled in
// every order.
TEST_F(OpenFolders, EveryOrderEndsExactWithTwoFoldersKeptOpen) {
    openFolderLimit = 2;
    MakeGame(12);
    const Tree start = TreeOf(game.Path());
    std::vector<std::string> installs(kMods.begin(), kMods.end());
    unsigned sequences = 0;
    do {
        std::vector<std::string> uninstalls = installs;
        std::sort(uninstalls.begin(), uninstalls.end());
        do {
            SCOPED_TRACE(installs[0] + installs[1] + installs[2] + " / " + uninstalls[0] +
                         uninstalls[1] + uninstalls[2]);
            ASSERT_NO_FATAL_FAILURE(RunOrders(installs, uninstalls));
            ++sequences;
            if (!kEveryOrder) { // the middle one first, then the last, then the first
                ASSERT_NO_FATAL_FAILURE(
                    RunOrders(installs, {installs[1], installs[2], installs[0]}));
                ++sequences;
            }
        } while (kEveryOrder && std::next_permutation(uninstalls.begin(), uninstalls.end()));
    } while (kEveryOrder && std::next_permutation(installs.begin(), installs.end()));
    EXPECT_EQ(TreeOf(game.Path()), start);
    RecordProperty("sequences", static_cast<int>(sequences));
    RecordProperty("operations", static_cast<int>(operations));
}

// The handle's own limit, with each operation reaching several hundred folders: the game's, the
// backup folders of the hidden files and the mods' own.
TEST_F(OpenFolders, SeveralHundredFoldersAtTheUsualLimit) {
    MakeGame(kManyFolders);
    ASSERT_NO_FATAL_FAILURE(
        RunOrders({"Alpha", "Bravo", "Charlie"}, {"Bravo", "Alpha", "Charlie"}));
    RecordProperty("folders", static_cast<int>(FolderList(game.Path()).size()));
}

#ifndef _WIN32
// Takes every free descriptor number below the highest one in use with a descriptor of a folder
// outside the game, so that a number the program closes is at once another folder's, as it would
// be with other threads opening files. Keeps the numbers taken in the last few rounds, and lets
// older ones go, so that the process stays below its limit of open files.
class NumberTaker {
public:
    explicit NumberTaker(const std::string& folder)
        : m_folder(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~NumberTaker() {
        for (const auto& round : m_rounds)
            for (const int fd : round)
                ::close(fd);
        ::close(m_folder);
    }
    NumberTaker(const NumberTaker&) = delete;
    NumberTaker& operator=(const NumberTaker&) = delete;

    void TakeFreeNumbers() {
        int highest = -1;
        std::error_code ignored; // a listing cut short takes fewer numbers
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        std::vector<int> taken;
        for (int fd; (fd = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0)) >= 0;) {
            if (fd >= highest) {
                ::close(fd);
                break;
            }
            taken.push_back(fd);
        }
        m_count += taken.size();
        m_rounds.push_back(std::move(taken));
        if (m_rounds.size() > 8) {
            for (const int fd : m_rounds.front())
                ::close(fd);
            m_rounds.erase(m_rounds.begin());
        }
    }
    std::size_t Count() const { return m_count; }

private:
    int m_folder;
    std::vector<std::vector<int>> m_rounds;
    std::size_t m_count = 0;
};

// Before every call through the handle, the numbers it closed are taken by a folder outside that
// holds files of the names the operations move and create: a call made on a number after its
// folder was closed would reach that folder or fail.
TEST_F(OpenFolders, NumbersClosedAndTakenAtOnceReachNoOtherFolder) {
    openFolderLimit = 2;
    MakeGame(12);
    TempDir outside;
    for (std::size_t n = 0; n < folders; ++n)
        for (const std::string& name : {GameFile(n), HiddenFile(n), GameFile(n) + ".BAK"})
            WriteFile(outside / name, "outside " + name);
    for (std::size_t k = 1; k <= 3 * folders; ++k)
        WriteFile(outside / std::to_string(k), "outside " + std::to_string(k));
    const Tree outsideBefore = TreeOf(outside.Path());
    NumberTaker taker(outside.Path());
    plat::FaultPlan plan;
    plan.onCall = [&](unsigned) { taker.TakeFreeNumbers(); };
    config->GetGameRoot().SetFaultPlan(&plan);
    ASSERT_NO_FATAL_FAILURE(
        RunOrders({"Alpha", "Bravo", "Charlie"}, {"Bravo", "Alpha", "Charlie"}));
    config->GetGameRoot().SetFaultPlan(nullptr);
    EXPECT_EQ(TreeOf(outside.Path()), outsideBefore);
    EXPECT_GT(taker.Count(), 0u) << "numbers were closed during the operations";
    RecordProperty("numbers_taken", static_cast<int>(taker.Count()));
}
#endif

} // namespace
