// The plan of an install or uninstall: every change decided, and every refusal made, before
// anything changes. Apply (Apply.h) carries a plan out through the journal, and the commit
// (Transaction.h) records it.
#pragma once

#include "common/Outcome.h"
#include "engine/Journal.h"
#include "engine/Ledger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class CZip;

struct CAction {
    enum class Kind : std::uint8_t {
        MakeFolder,      // `to`
        Move,            // `from` to `to`, which must not exist
        CreateFromEntry, // the path of its ledger entry, from the package's entry `source`
                         // (only as a plan's creation; see CPlan::At)
        CreateFromData,  // `to` with the plan's `contents[source]`
    };
    static constexpr std::uint64_t kNoSource = UINT64_MAX;
    static constexpr std::uint32_t kNoFolder = UINT32_MAX;

    // Kept small: an install of a large package plans one action for each of its files.
    Kind kind = Kind::Move;
    bool step = false;       // moves the progress bar
    bool hiding = false;     // part of hiding a file (for the message when it fails)
    bool hashesBase = false; // the move of a game file into its backup: its hash is taken first
    bool previous = false;   // an update's: takes the old version's layer off, or its files aside
    // The entry of the plan's ledger whose hash this action gives: the created file's, or, for
    // the move of a game file into its backup (`hashesBase`), the game file's. An uninstall's
    // actions name the entry they restore or remove, for progress.
    int ledgerEntry = -1;
    // For messages: the list line's target folder, an index into the plan's `folders`.
    std::uint32_t folder = kNoFolder;
    // CreateFromEntry, and the moves that make room for it: the package entry's index.
    // CreateFromData: the index of its bytes in the plan's `contents`.
    std::uint64_t source = kNoSource;
    std::string from;
    std::string to; // empty for CreateFromEntry

    static CAction MakeFolder(std::string folder) {
        CAction a;
        a.kind = Kind::MakeFolder;
        a.to = std::move(folder);
        return a;
    }
    static CAction Move(std::string from, std::string to) {
        CAction a;
        a.kind = Kind::Move;
        a.from = std::move(from);
        a.to = std::move(to);
        return a;
    }
    static CAction CreateFromEntry(int ledgerEntry, std::uint64_t entry) {
        CAction a;
        a.kind = Kind::CreateFromEntry;
        a.ledgerEntry = ledgerEntry;
        a.source = entry;
        return a;
    }
    static CAction CreateFromData(std::string path, std::uint64_t content) {
        CAction a;
        a.kind = Kind::CreateFromData;
        a.to = std::move(path);
        a.source = content;
        return a;
    }
};

// A file an install creates from the package. Creations follow every action of a plan; an
// install of a large package plans one for each of its files, hence their small size.
struct CCreation {
    int ledgerEntry;      // the entry of the plan's ledger: its path, and the hash it gets
    std::uint32_t folder; // the list line's target folder (the plan's `folders`), for messages
    std::uint64_t entry;  // the package entry's index
};

// One line of a dry run: what happens to the file of a ledger entry, or to a folder of the
// ledger's.
struct CPlanLine {
    static constexpr std::uint32_t kNoMod = UINT32_MAX;
    const char* word; // mkdir, place, replace, override, hide, cover, restore, remove
    std::uint32_t entry;
    // An install's file that an installed mod placed or hid: that mod (the plan's `modsBelow`);
    // for "cover", the mod installed later whose layer stays on top.
    std::uint32_t below = kNoMod;
    bool folder = false;   // `entry` indexes the ledger's folders
    bool previous = false; // `entry` indexes the `previous` ledger (an update's old version)
};

struct CPlan {
    Operation operation = Operation::Install;
    std::string name;
    std::string modFolder; // full path
    std::vector<CAction> actions;
    std::vector<CCreation> creations; // carried out after every action
    CLedger ledger;                   // the mod's ledger: made by an install, read by an uninstall
    CLedger previous;                 // an update: the old version's ledger, which it replaces
    // An update: by entry of `ledger`, whether its file is created in its kept place, under a
    // layer of a mod installed later; empty when none is.
    std::vector<bool> covered;
    std::vector<CPlanLine> lines;
    std::vector<std::string> modsBelow; // install: the mods whose files the lines lay over
    std::vector<std::string> folders;   // the list lines' target folders, for messages
    std::vector<std::string> contents;  // the bytes of the files created from data
    // Uninstall: files left as the user or the game left them, with a backup of what they
    // replaced beside them (`changed`) or without one (nothing lay there before the mod).
    std::vector<std::string> changed;
    std::vector<std::string> changedNew;
    // Uninstall: the folders the mod made that no other installed mod records, deepest first;
    // each goes once the uninstall has committed, when it is empty.
    std::vector<std::string> removeFolders;
    // Uninstall: files left because the backup of the game's own version was missing, each
    // with that backup's place ("<file> (<backup>)").
    std::vector<std::string> backupsMissing;
    // Uninstall of a mod an earlier version installed: files left because nothing proves they
    // are the mod's (its placed files, and the .BAK copies beside them).
    std::vector<std::string> unproven;
    std::uint64_t progressTotal = 0; // the progress bar's 100%, in steps

    // The steps of apply: the actions, then the creations.
    std::size_t Size() const { return actions.size() + creations.size(); }
    // Step `index` as an action (a creation as a CreateFromEntry action).
    CAction At(std::size_t index) const;
    // The path an action changes last: its `to`, or a created entry's place (its kept place when
    // it is covered).
    std::string Target(const plat::ConfinedFolder& root, const CAction& action) const;
    // What the progress window shows while the action runs, and a failed install names: the
    // package entry, the file hidden, or the file an uninstall restores or removes.
    std::string Item(const CAction& action, const CZip* archive) const;
    // The dry run's "WHAT<TAB>PATH" lines.
    std::vector<std::string> LineTexts() const;
    // The path of a line's file or folder, relative to the game folder with '/' between folders.
    std::string LinePath(const CPlanLine& line) const;
};

// What the install of an installed mod's new version builds on: the old version, whose layers
// come off first, and what the game folder holds once they have. The new version's layers take
// the old one's place in each file's stack, below the mods installed after it.
struct CUpdateBase {
    const CLedger* previous = nullptr;
    // Full paths that the old version's removal changes, and what lies there afterwards.
    std::map<std::string, plat::ConfinedFolder::Kind> after;
};

// Plans the install of a package whose description has been read (mod.ini's text), or refuses
// it; with `update`, the install of an installed mod's new version (see PlanUpdate).
CResult<CPlan> PlanInstall(CLocalConfig& config, CZip& archive, const std::string& name,
                           std::string description, const CUpdateBase* update = nullptr);
// Plans the update of the installed mod `name` (the registry's spelling) to the version in a
// package: its old version's layers come off and the new one's go into their place, in one
// operation; or refuses it.
CResult<CPlan> PlanUpdate(CLocalConfig& config, CZip& archive, const std::string& name,
                          std::string description);
// Plans the uninstall of an installed mod, or refuses it. The mod's files on top of their stacks
// are moved into `trashFolder` (below its mod folder) until it commits; by default, into its own
// trash folder.
CResult<CPlan> PlanUninstall(CLocalConfig& config, const std::string& name,
                             const std::string& trashFolder = {});

// The registered mods whose ledger InstalledLedgers could not give as recorded.
struct CLedgerGaps {
    // No record at all: neither a ledger nor a mod folder with its mod.ini.
    std::vector<std::string> unrecorded;
    // A ledger file that cannot be read, "name<TAB>path" with the system's reason when known.
    std::vector<std::string> unreadable;
    // Installed by an earlier version: the ledger was built from the installed mod.ini.
    std::vector<std::string> earlier;
};

// The ledgers of the mods the registry holds, in install order. A mod whose ledger cannot be read
// gives `problem` the message that refuses the operation, and no ledger; `gaps` gets the
// registered mods whose record is missing or unreadable or was built from their mod.ini.
// `highestOrder` gets the highest install order of any ledger found, registered or not.
std::vector<CLedger> InstalledLedgers(CLocalConfig& config, std::string& problem,
                                      CLedgerGaps* gaps = nullptr,
                                      std::uint64_t* highestOrder = nullptr);
// The mods an earlier version installed whose folders (mod.ini, no ledger) the `recorded` ledgers
// do not name, by the time of their folders: for a registry rebuilt from the ledgers.
std::vector<CLedger> EarlierVersionLedgers(CLocalConfig& config,
                                           const std::vector<CLedger>& recorded);
// The message that refuses a plan made while something could not be read (an errno value).
std::string UnreadableGameFolder(const CLocalConfig& config, int error);
