// Commit and undo. An install or uninstall is done exactly when the registry with its result is
// on disk. Everything before that is undone from the journal when anything fails, and everything
// after it finished; recovery at the next start drives the same code from the journal on disk.
#pragma once

#include "engine/Plan.h"

#include <functional>

class CLocalConfig;
class CZip;

// The records whose changes an undo reverses, newest first: the changes a journal records that
// it does not record as undone already.
std::vector<std::size_t> RecordsToUndo(const std::vector<CJournalRecord>& records);

// Undoes the changes a journal records, newest first, passing over those it records as undone
// already, and notes each undone change in the journal. False when one cannot be undone: the
// journal then stays for the next start.
bool UndoJournal(plat::ConfinedFolder& root, const std::vector<CJournalRecord>& records,
                 COperationJournal& journal, int& error);

// After an uninstall committed: the mod's folder goes, and the backup folders it emptied.
// False when something is left to do (the journal then stays). The mod's files are deleted side
// by side: deleting a file may wait on the disk (to discard its blocks), which serves several.
bool FinishUninstall(plat::ConfinedFolder& root, const std::string& modFolder,
                     const std::vector<CJournalRecord>& records);

// Carries a plan out, commits it and cleans up, or undoes it; shows one message when it fails.
// `archive` is the package of an install. True when the operation committed.
bool RunPlan(CLocalConfig& config, CPlan& plan, CZip* archive,
             const std::function<void(const std::string&)>& observer);
