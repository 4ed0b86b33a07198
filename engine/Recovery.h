// Recovery's decision on one journal left by an operation that did not finish, made before
// anything is done on its word (RecoverUnfinished in Journal.h carries it out).
#pragma once

#include "engine/Journal.h"

#include <functional>
#include <string>
#include <vector>

struct CRecoveryDecision {
    enum class Act {
        Drop,            // nothing to undo or finish: the journal and leftovers go
        Undo,            // the operation had not committed: its recorded changes are undone
        FinishUninstall, // an uninstall had committed: its mod folder goes
        Refuse,          // the journal cannot be trusted: nothing is done
    };
    Act act = Act::Refuse;
    std::string report; // the line of the message to the user; empty for none
};

// What the records of the journal in `modFolder` ask, given whether a mod is in the registry.
// Looks at the game folder (links on the way to the records' paths) and changes nothing.
CRecoveryDecision DecideRecovery(const plat::ConfinedFolder& root,
                                 const std::vector<CJournalRecord>& records,
                                 const std::string& modFolder,
                                 const std::function<bool(const std::string&)>& registered);
