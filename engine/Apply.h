// Apply: carries a plan out, one change after another, each written into the journal first.
#pragma once

#include "engine/Plan.h"

class CZip;
class IUserInterface;

struct CApplyFailure {
    std::size_t action = 0; // the action that failed
    int error = 0;          // the system's reason (errno), 0 when the archive's data was bad
};

class CApplier {
public:
    CApplier(plat::ConfinedFolder& root, COperationJournal& journal, IUserInterface& ui,
             CZip* archive)
        : m_root(root), m_journal(journal), m_ui(ui), m_archive(archive) {}

    // Carries out the plan's actions in order under the progress window, filling in the hashes
    // of the plan's ledger. False at the first that fails; `failure` tells which and why.
    bool Run(CPlan& plan, CApplyFailure& failure);

private:
    bool Do(CPlan& plan, const CAction& action, int& error);
    bool Create(CPlan& plan, const CAction& action, int& error);

    plat::ConfinedFolder& m_root;
    COperationJournal& m_journal;
    IUserInterface& m_ui;
    CZip* m_archive;
};
