// A seeded random walk through installs and uninstalls of mods that touch the same files,
// checked at every step against the reference model of layer stacks (see LayerWalk.h). Besides
// the mods' own lines it draws links inside the game folder that lines aim through, files whose
// names differ only in letter case, a mod an earlier version installed, and damaged ledgers and
// backups between steps.
#include "LayerWalk.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vt_test;
using namespace vt_test::layers;

namespace {

#ifdef _WIN32
// There the walk runs in an ordinary folder on disk (see MemoryFolder), where each step costs
// several times more: fewer sequences. Links need rights a user may not have, and the file
// system does not tell letter cases apart.
constexpr int kSequences = 25;
constexpr bool kLinks = false;
constexpr bool kCaseTwins = false;
#else
constexpr int kSequences = 500;
constexpr bool kLinks = true;
constexpr bool kCaseTwins = true;
#endif
constexpr int kSteps = 6;
constexpr std::uint64_t kDefaultSeed = 20240613;
// Only steps after which no two installed mods touch one name (to check the walk itself).
constexpr bool kDisjointOnly = false;

// Five mods over names in Data: three of them the game's files, and on a file system that tells
// letter cases apart the game's t.dat and T.DAT, a spelling of neither (T.dat) and one of a name
// only mods place (f.dat).
std::map<std::string, std::string> WalkGameData() {
    std::map<std::string, std::string> data{
        {"a.dat", "game a"}, {"b.dat", "game b"}, {"c.txt", "game c"}};
    if (kCaseTwins)
        data.insert({{"t.dat", "game t"}, {"T.DAT", "game T"}});
    return data;
}
std::vector<std::string> WalkNames() {
    std::vector<std::string> names{"a.dat", "b.dat", "c.txt", "d.dat", "e.txt", "F.DAT"};
    if (kCaseTwins)
        names.insert(names.end(), {"t.dat", "T.DAT", "T.dat", "f.dat"});
    return names;
}
const std::array<std::string, 4> kWalkPatterns{"*.dat", "*.TXT", "*.BAK", "*"}; // "*" last
// The game's files the earlier version's mod changes, outside Data.
const std::map<std::string, std::string> kLegacyGameFiles{{"Legacy/g.txt", "game g"},
                                                          {"Legacy/h.txt", "game h"}};
// The ways into Data through links, and the link that reaches the program's state.
const std::array<std::string, 2> kWaysIn{"Data\\alias", "Other"};

// Draws from the generator without the library's distributions, so that a seed replays the same
// walk with any standard library.
std::size_t Draw(std::mt19937_64& rng, std::size_t n) {
    return static_cast<std::size_t>(rng() % n);
}

template <typename T> void Shuffle(std::mt19937_64& rng, std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[Draw(rng, i)]);
}

// What a sequence draws besides its mods.
struct Setting {
    bool links = false;  // Data/alias -> . and Other -> Data, which lines may aim through
    bool upLink = false; // Data/up -> .., which one mod aims a [Files] line through
    bool legacy = false; // a mod an earlier version installed comes and goes
};

Setting RandomSetting(std::mt19937_64& rng) {
    Setting s;
    s.links = kLinks && Draw(rng, 2) == 0;
    s.upLink = kLinks && Draw(rng, 6) == 0;
    s.legacy = Draw(rng, 3) == 0;
    return s;
}

// A line's name, aimed at Data directly or, where the links are, now and then through one.
std::string Aimed(std::mt19937_64& rng, const Setting& s, const std::string& name) {
    if (!s.links)
        return name;
    const std::size_t way = Draw(rng, 4);
    return way < kWaysIn.size() ? name + "=" + kWaysIn[way] : name;
}

std::vector<TestMod> RandomMods(std::mt19937_64& rng, const Setting& s) {
    std::vector<TestMod> mods;
    for (int i = 0; i < 5; ++i) {
        TestMod mod{.name = "M" + std::to_string(i)};
        for (const auto& name : WalkNames()) {
            const std::size_t pick = Draw(rng, 8); // 0-3 untouched, 4-5 placed, 6 hidden, 7 both
            if (pick == 6 || pick == 7)
                mod.hides.push_back(Aimed(rng, s, name));
            if (pick == 4 || pick == 5 || pick == 7) {
                mod.files.push_back(Aimed(rng, s, name));
                if (Draw(rng, 8) == 0)
                    mod.files.push_back(Aimed(rng, s, name));
            }
        }
        // A "*" in Data would hide the links there too, as files: not where the links are.
        const std::size_t patterns = kWalkPatterns.size() - (s.links || s.upLink ? 1 : 0);
        if (Draw(rng, 3) == 0)
            mod.hides.push_back(Aimed(rng, s, kWalkPatterns[Draw(rng, patterns)]));
        Shuffle(rng, mod.hides);
        Shuffle(rng, mod.files);
        mod.filesFirst = Draw(rng, 2) == 1;
        mods.push_back(std::move(mod));
    }
    if (s.upLink) {
        // Aimed at another mod's folder through the link: refused whether that mod is there.
        TestMod& mod = mods[Draw(rng, mods.size())];
        const std::string other = mod.name == "M0" ? "M1" : "M0";
        mod.files.insert(mod.files.begin() +
                             static_cast<std::ptrdiff_t>(Draw(rng, mod.files.size() + 1)),
                         "a.dat=Data\\up\\InstalledMods\\" + other);
        mod.refused = true;
    }
    return mods;
}

void MakeLinks(const std::string& game, const Setting& s) {
    namespace fs = std::filesystem;
    if (s.links) {
        fs::create_directory_symlink(".", game + "/Data/alias");
        fs::create_directory_symlink("Data", game + "/Other");
    }
    if (s.upLink)
        fs::create_directory_symlink("..", game + "/Data/up");
}

std::uint64_t FirstSeed() {
    const char* text = std::getenv("VT_LAYER_SEED");
    return text && *text ? std::stoull(text) : kDefaultSeed;
}
// A temporary folder in memory where the system has one: the engine flushes its journal and
// registry at every step, and the walk's thousands of steps on a busy disk would take minutes.
class MemoryFolder {
public:
    MemoryFolder() {
#ifdef _WIN32
        // No file system in memory: an ordinary temporary folder.
        m_path = m_folder.Path();
#else
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string name = (base / "vt-layer-XXXXXX").string();
        if (!mkdtemp(name.data()))
            throw std::runtime_error("cannot make a temporary folder in " + base.string());
        m_path = name;
#endif
    }
    ~MemoryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;
    const std::string& Path() const {
        return m_path;
    }

private:
#ifdef _WIN32
    vt_test::TempDir m_folder;
#endif
    std::string m_path;
};

TEST_F(LayerOrder, RandomInstallsAndUninstallsKeepEveryFileOnItsTopLayer) {
    const MemoryFolder folder;
    const std::uint64_t first = FirstSeed();
    WriteFile(outside / "victim.txt", "victim");
    std::vector<std::uint64_t> failedSeeds;
    std::string reports;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(sequence);
        std::mt19937_64 rng(seed);
        const Setting setting = RandomSetting(rng);
        NewGame(WalkGameData(), folder.Path(), kLegacyGameFiles);
        MakeLinks(gameFolder, setting);
        auto mods = RandomMods(rng, setting);
        auto otherVersions = RandomMods(rng, setting);
        Walk walk(*this, std::move(mods), std::move(otherVersions), WalkGameData());
        bool ok = true;
        for (int step = 0; ok && step < kSteps; ++step) {
            // Now and then, in place of a mod's step, the earlier version's mod comes or goes,
            // or a record is damaged.
            const std::size_t other = Draw(rng, 6);
            if (other == 0 && setting.legacy && !walk.LegacyGone()) {
                ok = walk.LegacyStep();
                continue;
            }
            if (other == 1) {
                ok = walk.Tamper(rng);
                continue;
            }
            // Or an installed mod is updated to its other version.
            if (other == 2) {
                std::vector<std::size_t> installed;
                for (std::size_t mod = 0; mod < walk.ModCount(); ++mod)
                    if (walk.Installed(mod))
                        installed.push_back(mod);
                if (!installed.empty()) {
                    ok = walk.Update(installed[Draw(rng, installed.size())]);
                    continue;
                }
            }
            std::vector<std::size_t> choices;
            for (std::size_t mod = 0; mod < walk.ModCount(); ++mod)
                if (walk.Installed(mod) || !kDisjointOnly || !walk.WouldOverlap(mod))
                    choices.push_back(mod);
            if (!choices.empty())
                ok = walk.Step(choices[Draw(rng, choices.size())]);
        }
        if (ok) {
            std::vector<std::size_t> order(walk.ModCount());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            Shuffle(rng, order);
            ok = walk.Finish(order);
        }
        if (!ok) {
            failedSeeds.push_back(seed);
            if (failedSeeds.size() <= 3)
                reports += "VT_LAYER_SEED=" + std::to_string(seed) + "\n" + walk.Report() + "\n";
        }
    }
    config.reset();
    std::ostringstream seeds;
    for (auto seed : failedSeeds)
        seeds << " " << seed;
    EXPECT_TRUE(failedSeeds.empty())
        << failedSeeds.size() << " of " << kSequences << " sequences from seed " << first
        << " failed (set VT_LAYER_SEED to a seed to replay its sequence first). Seeds:"
        << seeds.str() << "\nThe first ones:\n"
        << reports;
}

} // namespace
