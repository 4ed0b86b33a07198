// Recovery's decision on one journal left by an operation that did not finish, made before
// anything is done on its word (RecoverUnfinished carries it out).
#pragma once

#include "common/Outcome.h"
#include "engine/Journal.h"

#include <functional>
#include <string>
#include <vector>

struct CRecoveryDecision {
    enum class Act {
        Drop,            // nothing was changed: the journal goes
        Undo,            // the operation had not committed: its recorded changes are undone
        FinishInstall,   // an install had committed: the registry gets its result
        FinishUninstall, // an uninstall had committed: the registry gets its result, its mod
                         // folder goes
        FinishUpdate,    // an update had committed: the registry gets the new version's claims,
                         // the old version's files go
        Refuse,          // the journal cannot be trusted: nothing is done
    };
    Act act = Act::Refuse;
    std::string report; // the line of the message to the user; empty for none
};

// What the records of the journal in `modFolder` ask: an operation with its commit record is
// finished, any other undone. Looks at the game folder (links on the way to the records' paths)
// and changes nothing; reads neither the registry nor a ledger.
CRecoveryDecision DecideRecovery(const plat::ConfinedFolder& root,
                                 const std::vector<CJournalRecord>& records,
                                 const std::string& modFolder);

class CLocalConfig;
// A registry that is missing or cannot be read, while installed mods have their ledgers, is
// taken (in memory) as rebuilt from them in install order. Reads only; true when it was.
bool AdoptLedgerRegistry(CLocalConfig& config);

// Settles the game folder at start: a missing or unreadable registry is rebuilt from the
// installed mods' ledgers, and every unfinished operation found below the InstalledMods folder is
// finished or undone. Call once the configuration is ready and before the registry is shown.
// Done when nothing is left to do; its messages (one at most, with the program's name as its
// caption) tell the user what was done. Otherwise a journal could not be trusted or finished:
// the game folder must not be changed further until the user has settled it. `starting` runs
// once journals were found, before any of them is acted on (a front end shows it is busy).
COutcome RecoverUnfinished(CLocalConfig& config, const std::function<void()>& starting = {});
