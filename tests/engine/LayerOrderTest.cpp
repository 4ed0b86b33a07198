// Mods that touch the same files, installed and uninstalled in any order. Per file name in Data
// the game folder is a stack: the game's own file (or its absence) at the bottom, then one layer
// per installed mod that places or hides the name, in install order; the file on disk is always
// the top layer. A small reference model of those stacks checks every step of fixed rows and of a
// seeded random walk; once every mod is gone the game folder must be as it was, byte for byte.
#include "EngineFixture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace vt_test;

namespace {

using Content = std::optional<std::string>; // nullopt: no such file

constexpr const char* kBackupFolder = "VarlockQuillonBackup";

bool IsPattern(const std::string& name) {
    return !name.empty() && name.front() == '*';
}

// '*' matches any run of characters; letters match in either case.
bool Matches(std::string_view pattern, std::string_view name) {
    if (pattern.empty())
        return name.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip)
            if (Matches(pattern.substr(1), name.substr(skip)))
                return true;
        return false;
    }
    return !name.empty() &&
           std::tolower(static_cast<unsigned char>(pattern.front())) ==
               std::tolower(static_cast<unsigned char>(name.front())) &&
           Matches(pattern.substr(1), name.substr(1));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool EndsWithBak(const std::string& name) {
    return name.size() >= 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".BAK");
}

// A mod of these tests: the names and patterns it hides and the names it places, all in Data, in
// the order of their lines (a placed name may be listed twice). Its file "x" holds "<name> x".
struct TestMod {
    std::string name;
    std::vector<std::string> hides{};
    std::vector<std::string> files{};
    bool filesFirst = false; // the [Files] section is written above [HideFiles]

    std::string Payload(const std::string& file) const { return name + " " + file; }

    std::string Ini() const {
        std::string hideSection = "[HideFiles]\r\n";
        for (const auto& h : hides)
            hideSection += h + "=Data\r\n";
        std::string fileSection = "[Files]\r\n";
        for (const auto& f : files)
            fileSection += f + "=Data\r\n";
        return EngineFixture::Ini(name, filesFirst ? fileSection + hideSection
                                                   : hideSection + fileSection);
    }

    std::vector<ZipEntry> Entries() const {
        std::vector<ZipEntry> entries;
        for (const auto& f : files)
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const ZipEntry& e) { return e.name == f; }))
                entries.push_back({f, Payload(f)});
        return entries;
    }

    std::string Describe() const {
        std::string text = name + ":";
        if (!hides.empty()) {
            text += " hides";
            for (const auto& h : hides)
                text += " " + h;
        }
        if (!files.empty()) {
            text += (hides.empty() ? " places" : "; places");
            for (const auto& f : files)
                text += " " + f;
        }
        if (hides.empty() && files.empty())
            text += " nothing";
        if (filesFirst && !hides.empty() && !files.empty())
            text += " ([Files] written first)";
        return text;
    }
};

// The reference model: per file name in Data, its stack of layers. Names of the program's own
// state (.BAK files, the backup folder) never enter it, so a pattern passes over them.
class LayerModel {
public:
    explicit LayerModel(const std::map<std::string, std::string>& gameFiles) {
        for (const auto& [name, bytes] : gameFiles)
            m_stacks[name] = {{"", bytes}};
    }

    void Install(const TestMod& mod) {
        // [HideFiles] before [Files]: a name the mod both hides and places ends placed.
        for (const auto& hide : mod.hides) {
            if (!IsPattern(hide)) {
                LayerOf(mod.name, hide) = std::nullopt;
                continue;
            }
            for (const auto& [name, bytes] : Top())
                if (Matches(hide, name))
                    LayerOf(mod.name, name) = std::nullopt;
        }
        for (const auto& file : mod.files)
            LayerOf(mod.name, file) = mod.Payload(file);
    }

    void Uninstall(const std::string& mod) {
        for (auto& [name, stack] : m_stacks)
            std::erase_if(stack, [&](const Layer& l) { return l.mod == mod; });
    }

    // The files present, by name, with the bytes of their top layer.
    std::map<std::string, std::string> Top() const {
        std::map<std::string, std::string> files;
        for (const auto& [name, stack] : m_stacks)
            if (stack.back().content)
                files[name] = *stack.back().content;
        return files;
    }

    // The most installed mods that have a layer on one name.
    std::size_t MostModsOnOneName() const {
        std::size_t most = 0;
        for (const auto& [name, stack] : m_stacks)
            most = std::max(most, stack.size() - 1);
        return most;
    }

private:
    struct Layer {
        std::string mod; // empty for the game's own layer
        Content content;
    };

    // The mod's layer on the name; the mod is the newest, so its layer is the top one.
    Content& LayerOf(const std::string& mod, const std::string& name) {
        auto& stack = m_stacks[name];
        if (stack.empty())
            stack.push_back({"", std::nullopt});
        if (stack.back().mod != mod)
            stack.push_back({mod, std::nullopt});
        return stack.back().content;
    }

    std::map<std::string, std::vector<Layer>> m_stacks;
};

// The game folder without the registry and the mod folders: every file with its bytes, and every
// folder, so that an empty folder left behind shows too.
struct GameState {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
};

bool IsRegistryOrModFolder(const std::string& rel) {
    return rel == "instmods.ini" || rel == "InstalledMods" || rel.starts_with("InstalledMods/");
}

GameState StateOf(const std::string& game) {
    // Walked here rather than with Snapshot(), whose relative paths resolve every component: the
    // random walk takes this state after each of its thousands of steps.
    GameState state;
    for (auto it = std::filesystem::recursive_directory_iterator(game);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().generic_string().substr(game.size() + 1);
        if (IsRegistryOrModFolder(rel)) {
            if (it->is_directory())
                it.disable_recursion_pending();
        } else if (it->is_directory()) {
            state.folders.push_back(rel);
        } else if (it->is_regular_file()) {
            state.files[rel] = ReadFile(it->path().string());
        }
    }
    std::sort(state.folders.begin(), state.folders.end());
    return state;
}

// The files the game sees: the state without .BAK files and backup folders.
std::map<std::string, std::string> VisibleFiles(const std::string& game) {
    auto files = StateOf(game).files;
    std::erase_if(files, [](const auto& f) {
        for (const auto& part : std::filesystem::path(f.first))
            if (EqualNoCase(part.string(), kBackupFolder))
                return true;
        return EndsWithBak(f.first);
    });
    return files;
}

std::string Show(const Content& c) {
    return c ? "\"" + *c + "\"" : "absent";
}

// One line per file that differs, empty when none does.
std::string FileDifferences(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& found) {
    std::map<std::string, std::pair<Content, Content>> all;
    for (const auto& [name, bytes] : expected)
        all[name].first = bytes;
    for (const auto& [name, bytes] : found)
        all[name].second = bytes;
    std::string text;
    for (const auto& [name, pair] : all)
        if (pair.first != pair.second)
            text += "    " + name + ": expected " + Show(pair.first) + ", found " +
                    Show(pair.second) + "\n";
    return text;
}

std::string StateDifferences(const GameState& expected, const GameState& found) {
    std::string text = FileDifferences(expected.files, found.files);
    for (const auto& folder : found.folders)
        if (std::find(expected.folders.begin(), expected.folders.end(), folder) ==
            expected.folders.end())
            text += "    folder " + folder + " left behind\n";
    for (const auto& folder : expected.folders)
        if (std::find(found.folders.begin(), found.folders.end(), folder) == found.folders.end())
            text += "    folder " + folder + " gone\n";
    return text;
}

class LayerOrder : public EngineFixture {
protected:
    // The game's own files in Data for the fixed rows.
    const std::map<std::string, std::string> kGameData{
        {"a.dat", "game a"}, {"b.dat", "game b"}, {"c.dat", "game c"}};

    void SetUp() override {
        EngineFixture::SetUp();
        for (const auto& [name, bytes] : kGameData)
            WriteFile(game / ("Data/" + name), bytes);
    }

    // Lays out a game folder anew (the fixture's unless another is given): Varlock.exe and these
    // files in Data, no mod installed, and the configuration opened on it.
    void NewGame(const std::map<std::string, std::string>& dataFiles,
                 const std::string& folder = {}) {
        config.reset();
        ui.answers.clear();
        if (!folder.empty())
            gameFolder = folder;
        for (const auto& entry : std::filesystem::directory_iterator(gameFolder))
            std::filesystem::remove_all(entry.path());
        WriteFile(gameFolder + "/Varlock.exe", "");
        MakeDirs(gameFolder + "/Data");
        for (const auto& [name, bytes] : dataFiles)
            WriteFile(gameFolder + "/Data/" + name, bytes);
        ConfigOptions options;
        options.gameFolder = gameFolder;
        config = std::make_unique<CLocalConfig>(ui, options);
        ASSERT_TRUE(config->IsReady());
    }

    std::string gameFolder = game.Path();

    // A run of installs and uninstalls of a set of mods, each step checked against the model.
    class Walk {
    public:
        Walk(LayerOrder& fixture, std::vector<TestMod> mods,
             const std::map<std::string, std::string>& gameData)
            : m_f(fixture), m_mods(std::move(mods)), m_installed(m_mods.size(), false),
              m_model(gameData), m_before(StateOf(fixture.gameFolder)) {
            for (std::size_t i = 0; i < m_mods.size(); ++i)
                m_packages.push_back(m_f.Package("m" + std::to_string(i) + ".vlm", m_mods[i].Ini(),
                                                 m_mods[i].Entries()));
        }

        std::size_t ModCount() const { return m_mods.size(); }
        bool Installed(std::size_t mod) const { return m_installed[mod]; }

        std::size_t IndexOf(const std::string& name) const {
            for (std::size_t i = 0; i < m_mods.size(); ++i)
                if (m_mods[i].name == name)
                    return i;
            throw std::invalid_argument("no mod " + name);
        }

        // Would installing the mod now give a name a second mod's layer?
        bool WouldOverlap(std::size_t mod) const {
            LayerModel trial = m_model;
            trial.Install(m_mods[mod]);
            return trial.MostModsOnOneName() > 1;
        }

        // Installs a mod that is not installed, or uninstalls one that is. False on a failure.
        bool Step(std::size_t mod) {
            const TestMod& m = m_mods[mod];
            const bool install = !m_installed[mod];
            m_steps.push_back((install ? "install " : "uninstall ") + m.name);
            m_f.ui.events.clear();
            if (!(install ? m_f.Install(m_packages[mod]) : m_f.Uninstall(m.name))) {
                std::string errors;
                for (const auto& e : m_f.ui.Errors())
                    errors += "\n    " + e;
                return Fail("the last step was refused:" + errors);
            }
            m_installed[mod] = install;
            if (install)
                m_model.Install(m);
            else
                m_model.Uninstall(m.name);
            std::map<std::string, std::string> expected{{"Varlock.exe", ""}};
            for (const auto& [name, bytes] : m_model.Top())
                expected["Data/" + name] = bytes;
            const std::string diff = FileDifferences(expected, VisibleFiles(m_f.gameFolder));
            return diff.empty() ||
                   Fail("after the last step, files are off their top layer:\n" + diff);
        }

        // Uninstalls the mods still installed, in the given order of indexes, then compares the
        // whole game folder with the one before the first install.
        bool Finish(const std::vector<std::size_t>& order) {
            for (std::size_t mod : order)
                if (m_installed[mod] && !Step(mod))
                    return false;
            const std::string diff = StateDifferences(m_before, StateOf(m_f.gameFolder));
            return diff.empty() ||
                   Fail("after every mod is gone, the game folder is not as it was:\n" + diff);
        }

        // The mods, the steps taken and what went wrong.
        std::string Report() const {
            std::string text = "  mods:\n";
            for (const auto& m : m_mods)
                text += "    " + m.Describe() + "\n";
            text += "  steps:";
            for (const auto& s : m_steps)
                text += " " + s + ",";
            text.back() = '\n';
            return text + "  " + m_failure;
        }

    private:
        bool Fail(const std::string& what) {
            m_failure = what;
            return false;
        }

        LayerOrder& m_f;
        std::vector<TestMod> m_mods;
        std::vector<std::string> m_packages;
        std::vector<bool> m_installed;
        LayerModel m_model;
        GameState m_before;
        std::vector<std::string> m_steps;
        std::string m_failure;
    };
};

// A stray backup that the program did not make is never taken as the game file's: the install is
// refused before any change, with one message that names the stray file.
TEST_F(LayerOrder, UnknownBackupRefusesTheInstallBeforeAnyChange) {
    struct Case {
        std::string stray;
        std::string sections;
    };
    const std::vector<Case> cases{
        // The line over the stray backup comes after lines that would change other files.
        {"Data/a.dat.BAK", "[HideFiles]\r\nc.dat=Data\r\n[Files]\r\nb.dat=Data\r\na.dat=Data\r\n"},
        {"Data/VarlockQuillonBackup/b.dat",
         "[Files]\r\na.dat=Data\r\n[HideFiles]\r\nc.dat=Data\r\nb.dat=Data\r\n"},
        {"Data/VarlockQuillonBackup/b.dat", "[HideFiles]\r\n*.dat=Data\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray + " with " + c.sections);
        NewGame(kGameData);
        WriteFile(game / c.stray, "left by another tool");
        const auto before = Snapshot(game.Path());
        const auto folders = FolderList(game.Path());
        ui.events.clear();
        EXPECT_FALSE(Install(
            Package("s.vlm", Ini("Stray", c.sections), {{"a.dat", "mod a"}, {"b.dat", "mod b"}})));
        const auto errors = ui.Errors();
        const std::string stray = Native(config->GetGameFolder() + "/" + c.stray);
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_TRUE(std::ranges::any_of(
            errors, [&](const std::string& e) { return e.find(stray) != std::string::npos; }))
            << "no message names " << stray;
        EXPECT_EQ(Snapshot(game.Path()), before);
        EXPECT_EQ(FolderList(game.Path()), folders);
        EXPECT_FALSE(config->IsModInstalled("Stray"));
    }
}

TEST_F(LayerOrder, StrayBackupsOfUntouchedFilesStayAsTheyAre) {
    WriteFile(game / "Data/c.dat.BAK", "left by another tool");
    WriteFile(game / "Data/VarlockQuillonBackup/c.dat", "left by another tool");
    const GameState before = StateOf(gameFolder);
    ASSERT_TRUE(Install(
        Package("m.vlm", Ini("Near", "[Files]\r\na.dat=Data\r\n[HideFiles]\r\nb.dat=Data\r\n"),
                {{"a.dat", "mod a"}})));
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "mod a");
    EXPECT_FALSE(FileExists(game / "Data/b.dat"));
    ASSERT_TRUE(Uninstall("Near"));
    EXPECT_EQ(StateDifferences(before, StateOf(gameFolder)), "");
}

// Fixed rows over the game's a.dat, b.dat and c.dat: mods, then steps ("+A" installs A, "-A"
// uninstalls it) that end with every mod uninstalled.
struct Row {
    std::string name;
    std::vector<TestMod> mods;
    std::vector<std::string> steps;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class LayerRows : public LayerOrder, public ::testing::WithParamInterface<Row> {};

TEST_P(LayerRows, EveryStepLeavesTheTopLayers) {
    const Row& row = GetParam();
    Walk walk(*this, row.mods, kGameData);
    bool ok = true;
    for (const auto& step : row.steps) {
        const std::size_t mod = walk.IndexOf(step.substr(1));
        ASSERT_EQ(walk.Installed(mod), step[0] == '-') << step;
        if (!(ok = walk.Step(mod)))
            break;
    }
    ok = ok && walk.Finish({});
    EXPECT_TRUE(ok) << walk.Report();
}

TestMod Places(const std::string& name, std::vector<std::string> files) {
    return {.name = name, .files = std::move(files)};
}
TestMod Hides(const std::string& name, std::vector<std::string> hides) {
    return {.name = name, .hides = std::move(hides)};
}

const std::vector<Row> kRows{
    // One mod places a file that a later one hides, or hides one that a later one places; the
    // older is uninstalled first.
    {"PlacedThenHiddenOlderGoesFirst",
     {Places("A", {"b.dat"}), Hides("B", {"b.dat"})},
     {"+A", "+B", "-A", "-B"}},
    {"HiddenThenPlacedOlderGoesFirst",
     {Hides("H", {"c.dat"}), Places("P", {"c.dat"})},
     {"+H", "+P", "-H", "-P"}},
    // Two mods place one file, a game file or a new one, uninstalled in either order.
    {"GameFilePlacedTwiceNewerGoesFirst",
     {Places("A", {"a.dat"}), Places("B", {"a.dat"})},
     {"+A", "+B", "-B", "-A"}},
    {"GameFilePlacedTwiceOlderGoesFirst",
     {Places("A", {"a.dat"}), Places("B", {"a.dat"})},
     {"+A", "+B", "-A", "-B"}},
    {"NewFilePlacedTwiceNewerGoesFirst",
     {Places("A", {"n.dat"}), Places("B", {"n.dat"})},
     {"+A", "+B", "-B", "-A"}},
    {"NewFilePlacedTwiceOlderGoesFirst",
     {Places("A", {"n.dat"}), Places("B", {"n.dat"})},
     {"+A", "+B", "-A", "-B"}},
    // One mod lists a target twice.
    {"NewFileListedTwiceInOneMod", {Places("A", {"n.dat", "n.dat"})}, {"+A", "-A"}},
    {"GameFileListedTwiceInOneMod", {Places("A", {"a.dat", "a.dat"})}, {"+A", "-A"}},
    // Patterns pass over the backups of another mod's placed files, and hide its files.
    {"BakPatternPassesOverBackups",
     {Places("R", {"a.dat", "b.dat"}), Hides("H", {"*.BAK"})},
     {"+R", "+H", "-R", "-H"}},
    {"StarPatternHidesPlacedFilesNotBackups",
     {Places("R", {"a.dat", "n.dat"}), Hides("H", {"*"})},
     {"+R", "+H", "-R", "-H"}},
    // Round trips of one mod, and of mods that touch different files, leave nothing behind.
    {"RoundTripPlacingAGameFile", {Places("A", {"a.dat"})}, {"+A", "-A"}},
    {"RoundTripPlacingANewFile", {Places("A", {"n.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingAGameFile", {Hides("A", {"b.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingAnAbsentName", {Hides("A", {"n.dat"})}, {"+A", "-A"}},
    {"RoundTripHidingByPattern", {Hides("A", {"*.DAT"})}, {"+A", "-A"}},
    {"RoundTripPatternMatchingNothing", {Hides("A", {"*.txt"})}, {"+A", "-A"}},
    {"RoundTripHidingAndPlacingAGameFile",
     {{.name = "A", .hides = {"c.dat"}, .files = {"c.dat"}, .filesFirst = true}},
     {"+A", "-A"}},
    {"RoundTripHidingAndPlacingANewName",
     {{.name = "A", .hides = {"n.dat"}, .files = {"n.dat"}}},
     {"+A", "-A"}},
    {"RoundTripOfModsOnDifferentFiles",
     {Places("A", {"a.dat"}), Hides("B", {"b.dat"}), Places("C", {"n.dat"})},
     {"+A", "+B", "+C", "-B", "-A", "-C"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, LayerRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// The random walk: five mods over six names in Data, three of them the game's files.
const std::map<std::string, std::string> kWalkGameData{
    {"a.dat", "game a"}, {"b.dat", "game b"}, {"c.txt", "game c"}};
const std::array<std::string, 6> kWalkNames{"a.dat", "b.dat", "c.txt", "d.dat", "e.txt", "F.DAT"};
const std::array<std::string, 4> kWalkPatterns{"*.dat", "*.TXT", "*", "*.BAK"};
#ifdef _WIN32
// There the walk runs in an ordinary folder on disk (see MemoryFolder), where each step costs
// several times more: fewer sequences.
constexpr int kSequences = 25;
#else
constexpr int kSequences = 200;
#endif
constexpr int kSteps = 10;
constexpr std::uint64_t kDefaultSeed = 20240613;
// Only steps after which no two installed mods touch one name (to check the walk itself).
constexpr bool kDisjointOnly = false;

// Draws from the generator without the library's distributions, so that a seed replays the same
// walk with any standard library.
std::size_t Draw(std::mt19937_64& rng, std::size_t n) {
    return static_cast<std::size_t>(rng() % n);
}

template <typename T> void Shuffle(std::mt19937_64& rng, std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[Draw(rng, i)]);
}

std::vector<TestMod> RandomMods(std::mt19937_64& rng) {
    std::vector<TestMod> mods;
    for (int i = 0; i < 5; ++i) {
        TestMod mod{.name = "M" + std::to_string(i)};
        for (const auto& name : kWalkNames) {
            const std::size_t pick = Draw(rng, 8); // 0-3 untouched, 4-5 placed, 6 hidden, 7 both
            if (pick == 6 || pick == 7)
                mod.hides.push_back(name);
            if (pick == 4 || pick == 5 || pick == 7) {
                mod.files.push_back(name);
                if (Draw(rng, 8) == 0)
                    mod.files.push_back(name);
            }
        }
        if (Draw(rng, 3) == 0)
            mod.hides.push_back(kWalkPatterns[Draw(rng, kWalkPatterns.size())]);
        Shuffle(rng, mod.hides);
        Shuffle(rng, mod.files);
        mod.filesFirst = Draw(rng, 2) == 1;
        mods.push_back(std::move(mod));
    }
    return mods;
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
    std::vector<std::uint64_t> failedSeeds;
    std::string reports;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(sequence);
        std::mt19937_64 rng(seed);
        NewGame(kWalkGameData, folder.Path());
        Walk walk(*this, RandomMods(rng), kWalkGameData);
        bool ok = true;
        for (int step = 0; ok && step < kSteps; ++step) {
            std::vector<std::size_t> choices;
            for (std::size_t mod = 0; mod < walk.ModCount(); ++mod)
                if (walk.Installed(mod) || !kDisjointOnly || !walk.WouldOverlap(mod))
                    choices.push_back(mod);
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
