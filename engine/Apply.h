// Apply: carries a plan out, each change written into the journal first. The files an install
// creates from the package are extracted, hashed and written by worker threads, while this thread
// writes the journal in plan order and makes every other change itself.
#pragma once

#include "engine/Plan.h"

#include <future>

class CZip;
class IOperationMonitor;

struct CApplyFailure {
    enum class Cause {
        Action,  // the action failed
        Journal, // the journal's records for the batch from the action could not be written
        Stop,    // nothing failed: the user asked to stop (IOperationMonitor::StopRequested)
    };
    std::size_t action = 0; // the action that failed, or at which the operation stopped
    int error = 0;          // the system's reason (errno), 0 when the archive's data was bad
    Cause cause = Cause::Action;
};

class CApplier {
public:
    // `workers`: threads that create files from the package; 1 creates them on this thread.
    CApplier(plat::ConfinedFolder& root, COperationJournal& journal, IOperationMonitor& monitor,
             CZip* archive, unsigned workers)
        : m_root(root), m_journal(journal), m_monitor(monitor), m_archive(archive),
          m_workers(workers) {}

    // Carries out the plan's actions under the progress window, filling in the hashes of the
    // plan's ledger. Stops at the first failure; `failure` tells which action (the first in plan
    // order among those that failed) and why. Every change begun has ended when it returns.
    // Between batches of the journal, and while it waits for the workers, it asks the monitor
    // whether to stop; a stop is a failure with `stopped` set.
    bool Run(CPlan& plan, CApplyFailure& failure);

private:
    struct CRun;

    // Makes the folders among actions [from, to), whose records the journal has just taken, and
    // puts them on disk; the failure, if any.
    std::optional<CApplyFailure> MakeFolders(CPlan& plan, std::size_t from, std::size_t to);
    // Any action but a creation from the package, on this thread.
    bool Do(CPlan& plan, const CAction& action, int& error);
    bool CreateFromData(CPlan& plan, const CAction& action, int& error);
    // Hashes the game files the plan moved into their backups, and records those hashes.
    std::future<std::vector<std::string>> StartHashingBackups(const CPlan& plan);
    std::optional<CApplyFailure> RecordBackupHashes(CPlan& plan, std::vector<std::string> hashes);

    plat::ConfinedFolder& m_root;
    COperationJournal& m_journal;
    IOperationMonitor& m_monitor;
    CZip* m_archive;
    unsigned m_workers;
};
