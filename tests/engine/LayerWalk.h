// Mods that touch the same files, installed and uninstalled in any order. Per file name in Data
// the game folder is a stack: the game's own file (or its absence) at the bottom, then one layer
// per installed mod that places or hides the name, in install order; the file on disk is always
// the top layer. A small reference model of those stacks checks every step of a walk through
// installs and uninstalls; once every mod is gone the game folder must be as it was, byte for
// byte, but for what the walk itself changed on purpose.
#pragma once

#include "EngineFixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vt_test::layers {

using Content = std::optional<std::string>; // nullopt: no such file

inline constexpr const char* kBackupFolder = "VarlockQuillonBackup";

inline bool IsPattern(const std::string& name) {
    return !name.empty() && name.front() == '*';
}

// '*' matches any run of characters; letters match in either case.
inline bool Matches(std::string_view pattern, std::string_view name) {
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

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

inline bool EndsWithBak(const std::string& name) {
    return name.size() >= 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".BAK");
}

// A line of a mod: "name" aims at Data, "name=Folder" at another folder (a way into Data through
// a link, or a place the install must refuse).
inline std::string NameOf(const std::string& line) {
    return line.substr(0, line.find('='));
}
inline std::string LineText(const std::string& line) {
    return line.find('=') == std::string::npos ? line + "=Data" : line;
}

// A mod of these tests: the names and patterns it hides and the names it places, all in Data, in
// the order of their lines (a placed name may be listed twice). Its file "x" holds "<name> x".
struct TestMod {
    std::string name;
    std::vector<std::string> hides{};
    std::vector<std::string> files{};
    bool filesFirst = false; // the [Files] section is written above [HideFiles]
    bool refused = false;    // a [Files] line reaches the program's own files: never installed

    std::string Payload(const std::string& file) const { return name + " " + file; }

    std::string Ini() const {
        std::string hideSection = "[HideFiles]\r\n";
        for (const auto& h : hides)
            hideSection += LineText(h) + "\r\n";
        std::string fileSection = "[Files]\r\n";
        for (const auto& f : files)
            fileSection += LineText(f) + "\r\n";
        return EngineFixture::Ini(name, filesFirst ? fileSection + hideSection
                                                   : hideSection + fileSection);
    }

    // The package holds one entry for the names of its lines that differ only in letter case,
    // under the first one's spelling, as a package made on Windows would: a line takes its bytes
    // from that entry, which the program finds without regard to case.
    std::string EntryName(const std::string& spelling) const {
        for (const auto& line : files)
            if (EqualNoCase(NameOf(line), spelling))
                return NameOf(line);
        return spelling;
    }

    std::vector<ZipEntry> Entries() const {
        std::vector<ZipEntry> entries;
        for (const auto& line : files) {
            const std::string f = NameOf(line);
            if (EntryName(f) == f && std::none_of(entries.begin(), entries.end(),
                                                  [&](const ZipEntry& e) { return e.name == f; }))
                entries.push_back({f, Payload(f)});
        }
        return entries;
    }

    std::string Describe() const;
};

// The reference model: per file name in Data, its stack of layers. Names of the program's own
// state (.BAK files, the backup folder) never enter it, so a pattern passes over them. Names are
// exact: on a file system that tells letter cases apart, t.dat and T.DAT are two files.
class LayerModel {
public:
    explicit LayerModel(const std::map<std::string, std::string>& gameFiles) {
        for (const auto& [name, bytes] : gameFiles)
            m_stacks[name] = {{"", bytes}};
    }

    // The name a line's spelling gives: the exact spelling where a file is on disk, a mod has a
    // layer on it (a hidden file keeps its name), or an earlier line of the install names it;
    // else the first such name in another letter case, in byte order; else the spelling itself.
    std::string Resolve(const std::string& spelling, const std::set<std::string>& added) const;

    // The layers the mod's install puts on names, in the order of its targets.
    std::vector<std::pair<std::string, Content>> Layers(const TestMod& mod) const;
    void Install(const TestMod& mod);
    // The mod's layers give way to those of its version `mod`, in its place: above the layers
    // of the mods in `below` (those installed before it), below the others.
    void Update(const TestMod& mod, const std::set<std::string>& below);

    void Uninstall(const std::string& mod) {
        for (auto& [name, stack] : m_stacks)
            std::erase_if(stack, [&](const Layer& l) { return l.mod == mod; });
    }

    // The one mod with a layer on a name that the game has its own file for: its uninstall
    // moves that file's backup back. Empty when there is no such mod.
    std::string SoleModOverGameFile(const std::string& name) const {
        const auto it = m_stacks.find(name);
        if (it == m_stacks.end() || it->second.size() != 2 || !it->second.front().content)
            return {};
        return it->second.back().mod;
    }

    // The name's top layer becomes its bottom one, as if the game had that file (or none).
    void KeepTopAsBase(const std::string& name) {
        auto& stack = m_stacks.at(name);
        stack.front().content = stack.back().content;
    }

    // The files present, by name, with the bytes of their top layer.
    std::map<std::string, std::string> Top() const {
        std::map<std::string, std::string> files;
        for (const auto& [name, stack] : m_stacks)
            if (stack.back().content)
                files[name] = *stack.back().content;
        return files;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, stack] : m_stacks)
            names.push_back(name);
        return names;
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

GameState StateOf(const std::string& game);
// The files the game sees: the state without .BAK files and backup folders.
std::map<std::string, std::string> VisibleFiles(const std::string& game);
// One line per file that differs, empty when none does.
std::string FileDifferences(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& found);
std::string StateDifferences(const GameState& expected, const GameState& found);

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

    // Lays out a game folder anew (the fixture's unless another is given): Varlock.exe, these
    // files in Data and those further files (paths below the game folder), no mod installed,
    // and the configuration opened on it.
    void NewGame(const std::map<std::string, std::string>& dataFiles,
                 const std::string& folder = {},
                 const std::map<std::string, std::string>& otherFiles = {});
    // Opens the configuration again on the game folder, after a change made by hand.
    void ReopenConfig();

    std::string gameFolder = game.Path();
    TempDir outside; // beside the game folder: nothing in it may change

    class Walk;
};

// A run of installs and uninstalls of a set of mods, each step checked against the model.
class LayerOrder::Walk {
public:
    // `otherVersions`: for each mod, a second version of the same name, for its updates.
    Walk(LayerOrder& fixture, std::vector<TestMod> mods, std::vector<TestMod> otherVersions,
         const std::map<std::string, std::string>& gameData);

    std::size_t ModCount() const { return m_mods.size(); }
    bool Installed(std::size_t mod) const { return m_installed[mod]; }
    std::size_t IndexOf(const std::string& name) const;

    // Would installing the mod now give a name a second mod's layer?
    bool WouldOverlap(std::size_t mod) const {
        LayerModel trial = m_model;
        trial.Install(m_mods[mod]);
        return trial.MostModsOnOneName() > 1;
    }

    // Installs a mod that is not installed, or uninstalls one that is. False on a failure.
    bool Step(std::size_t mod);
    // Updates an installed mod to its other version, in its place. False on a failure.
    bool Update(std::size_t mod);
    // Sets up, by hand, a mod an earlier version installed in the folder Legacy, or uninstalls
    // it; once uninstalled it stays so. False on a failure.
    bool LegacyStep();
    bool LegacyGone() const { return m_legacy == Legacy::Gone; }
    // Damages the record of an installed mod or one of the game's backups, tries the uninstall
    // that meets the damage, and mends what is left. False on a failure; true, doing nothing,
    // when no installed mod has the record drawn.
    bool Tamper(std::mt19937_64& rng);

    // Uninstalls the mods still installed, in the given order of indexes, then compares the
    // whole game folder with the one before the first install.
    bool Finish(const std::vector<std::size_t>& order);

    // The mods, the steps taken and what went wrong.
    std::string Report() const;

private:
    enum class Legacy { NotYet, Installed, Gone };
    enum class Damage { DoubledLine, BackupPlace, BackupEdited, BackupLink, BackupGone };

    bool Fail(const std::string& what) {
        m_failure = what;
        return false;
    }
    std::string Errors() const;
    // The visible files against the model and the files outside Data.
    bool CheckTop();
    // The operation failed with one message and changed nothing, in the game folder or outside.
    bool CheckRefused(bool done, const Tree& game0, const Tree& outside0);
    bool TamperRecord(std::mt19937_64& rng, Damage damage);
    bool TamperBackup(std::mt19937_64& rng, Damage damage);
    std::string LedgerPath(const std::string& mod) const;

    LayerOrder& m_f;
    std::vector<TestMod> m_mods; // each mod's version now; the other one in m_otherVersions
    std::vector<TestMod> m_otherVersions;
    std::vector<std::string> m_packages;
    std::vector<std::string> m_otherPackages;
    std::vector<std::string> m_order; // the installed mods, in install order
    std::vector<bool> m_installed;
    LayerModel m_model;
    GameState m_before;                          // what the game folder must end as
    std::map<std::string, std::string> m_others; // the visible files outside Data
    Legacy m_legacy = Legacy::NotYet;
    bool m_backupGone = false; // a backup was deleted and its uninstall went ahead
    std::vector<std::string> m_steps;
    std::string m_failure;
};

} // namespace vt_test::layers
