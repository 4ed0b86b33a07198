// The plan of an install or uninstall: every change decided, and every refusal made, before
// anything changes. Apply (Apply.h) carries a plan out through the journal, and the commit
// (Transaction.h) records it.
#pragma once

#include "engine/Journal.h"
#include "engine/Ledger.h"

#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class CZip;

struct CAction {
    enum class Kind {
        MakeFolder,      // `to`
        Move,            // `from` to `to`, which must not exist
        CreateFromEntry, // `to` from the package's `entry`
        CreateFromData,  // `to` with `data`
    };
    Kind kind = Kind::Move;
    std::string from;
    std::string to;
    std::string entry;
    std::string data;
    // The entry of the plan's ledger whose hash this action gives: the created file's, or, for
    // the move of a game file into its backup (`hashesBase`), the game file's.
    int ledgerEntry = -1;
    bool hashesBase = false;
    // For progress and messages: the list line's entry or file, and its target folder.
    std::string item;
    std::string folder;
    bool step = false;   // moves the progress bar
    bool hiding = false; // part of hiding a file (for the message when it fails)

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
    static CAction CreateFromEntry(std::string path, std::string entry) {
        CAction a;
        a.kind = Kind::CreateFromEntry;
        a.to = std::move(path);
        a.entry = std::move(entry);
        return a;
    }
    static CAction CreateFromData(std::string path, std::string data) {
        CAction a;
        a.kind = Kind::CreateFromData;
        a.to = std::move(path);
        a.data = std::move(data);
        return a;
    }
    // For progress and messages.
    CAction& For(std::string lineItem, std::string lineFolder = {}) {
        item = std::move(lineItem);
        folder = std::move(lineFolder);
        return *this;
    }
};

// One line of a dry run: what happens to a file, by its path below the game folder.
struct CPlanLine {
    std::string word; // place, replace, override, hide, restore, remove
    std::string path;
};

struct CPlan {
    Operation operation = Operation::Install;
    std::string name;
    std::string modFolder; // full path
    std::vector<CAction> actions;
    CLedger ledger; // the mod's ledger: made by an install, read by an uninstall
    std::vector<CPlanLine> lines;
    std::vector<std::string> changed; // uninstall: files left as the user or the game left them
    std::uint64_t progressTotal = 0;  // the progress bar's 100%, in steps
};

// Plans the install of a package whose description has been read (mod.ini's text). Shows a
// refusal itself and gives nullopt.
std::optional<CPlan> PlanInstall(CLocalConfig& config, CZip& archive, const std::string& name,
                                 const std::string& description);
// Plans the uninstall of an installed mod. Shows a refusal itself and gives nullopt.
std::optional<CPlan> PlanUninstall(CLocalConfig& config, const std::string& name);

// The ledgers of the mods the registry holds, in install order. A mod whose ledger cannot be read
// gives `problem` the message that refuses the operation.
std::vector<CLedger> InstalledLedgers(CLocalConfig& config, std::string& problem);
// The message that refuses a plan made while something could not be read (an errno value).
std::string UnreadableGameFolder(const CLocalConfig& config, int error);
