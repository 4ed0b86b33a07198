// Commit and undo. An install or uninstall is done exactly when the registry with its result is
// on disk. Everything before that is undone from the journal when anything fails, and everything
// after it finished; recovery at the next start drives the same code from the journal on disk.
#pragma once

#include "engine/Plan.h"

#include "common/Outcome.h"

class CLocalConfig;
class IOperationMonitor;
class CZip;
struct CLeftover;

// The records whose changes an undo reverses, newest first: the changes a journal records that
// it does not record as undone already.
std::vector<std::size_t> RecordsToUndo(const std::vector<CJournalRecord>& records);

// What an undo did not put back as it was before the operation.
struct CUndoOutcome {
    int error = 0; // the system's reason when a change could not be undone (the journal stays)
    // Files left as they are: (path, "") a file at a created path that is not the file the
    // operation wrote; (backup, place) a backup whose place holds another file.
    std::vector<std::pair<std::string, std::string>> kept;
};

// Undoes the changes a journal of `modFolder` records, newest first, as far as the game folder
// shows them still to be undone: it writes nothing into the journal and needs no new space, so
// it runs to its end on a full disk and gives the same result when it is itself cut short and
// run again. COperationJournal::Remove puts what it undid on disk before the journal goes.
CUndoOutcome UndoJournal(plat::ConfinedFolder& root, const std::vector<CJournalRecord>& records,
                         const std::string& modFolder);
// The part of a message that names what an undo left as it was found; empty when nothing.
std::string KeptText(const CUndoOutcome& outcome);

// After an uninstall committed: the mod's folder goes, and the backup folders it emptied.
// False when something is left to do (the journal then stays), with the first file that stayed
// in `stayed` where one did. The mod's files are deleted side by side: deleting a file may wait on
// the disk (to discard its blocks), which serves several.
bool FinishUninstall(plat::ConfinedFolder& root, const std::string& modFolder,
                     const std::vector<CJournalRecord>& records, CLeftover* stayed = nullptr);
// After an update committed: the old version's files kept aside go, and the backup folders it
// emptied. False when something is left to do (the journal then stays).
bool FinishUpdate(plat::ConfinedFolder& root, const std::string& modFolder,
                  const std::vector<CJournalRecord>& records, CLeftover* stayed = nullptr);
// After an uninstall or update was undone: the folders it made to keep files aside go when empty.
void RemoveEmptyAsideFolders(plat::ConfinedFolder& root, const std::string& modFolder);
// The line for an operation (its "The uninstall of NAME") that committed and could not be
// completed yet, naming the file that stayed when one is known.
std::string NotCompletedText(const std::string& operation, const CLeftover& left);

// Carries a plan out, commits it and cleans up, or undoes it. `archive` is the package of an
// install. Done when the operation committed; otherwise one message says what failed and what
// the undo did.
COutcome RunPlan(CLocalConfig& config, CPlan& plan, CZip* archive, IOperationMonitor& monitor);
