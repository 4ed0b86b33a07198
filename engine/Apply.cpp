#include "engine/Apply.h"

#include "common/ContentHash.h"
#include "common/UserInterface.h"
#include "engine/EngineSupport.h"
#include "mods/Zip.h"

#include <algorithm>
#include <cerrno>

namespace {

CJournalRecord RecordOf(const CAction& a) {
    switch (a.kind) {
    case CAction::Kind::MakeFolder:
        return {CJournalRecord::Kind::MakeFolder, a.to, {}};
    case CAction::Kind::Move:
        return {CJournalRecord::Kind::Move, a.from, a.to};
    default:
        return {CJournalRecord::Kind::Create, a.to, {}};
    }
}

} // namespace

bool CApplier::Create(CPlan& plan, const CAction& action, int& error) {
    auto writer = m_root.NewFile(action.to);
    if (!writer || !writer->Valid()) {
        error = m_root.LastError();
        return false;
    }
    CContentHash hash;
    bool ok = false;
    if (action.kind == CAction::Kind::CreateFromData) {
        ok = writer->Write(action.data.data(), action.data.size());
        hash.Update(action.data.data(), action.data.size());
    } else {
        ok = m_archive && m_archive->Extract(action.entry, *writer, &hash);
    }
    // Nothing lies at the target (the plan moved it away): never written over.
    if (!ok || writer->Commit(/*replace=*/false, /*sync=*/false) != plat::FsResult::Ok) {
        error = writer->LastError();
        return false;
    }
    if (action.ledgerEntry >= 0)
        plan.ledger.entries[static_cast<std::size_t>(action.ledgerEntry)].hash = hash.Hex();
    return true;
}

bool CApplier::Do(CPlan& plan, const CAction& action, int& error) {
    switch (action.kind) {
    case CAction::Kind::MakeFolder: {
        const plat::FsResult r = m_root.CreateFolder(action.to);
        if (r == plat::FsResult::Ok || (r == plat::FsResult::Exists && m_root.IsFolder(action.to)))
            return true;
        error = m_root.LastError();
        return false;
    }
    case CAction::Kind::Move:
        if (action.hashesBase) {
            const std::string hash = HashOf(m_root, action.from);
            if (hash.empty()) {
                error = m_root.LastError();
                return false;
            }
            plan.ledger.entries[static_cast<std::size_t>(action.ledgerEntry)].baseHash = hash;
        }
        if (m_root.Move(action.from, action.to, /*replace=*/false, /*flush=*/false) ==
            plat::FsResult::Ok)
            return true;
        error = m_root.LastError();
        return false;
    default:
        return Create(plan, action, error);
    }
}

bool CApplier::Run(CPlan& plan, CApplyFailure& failure) {
    std::unique_ptr<IProgressWindow> progress = m_ui.OpenProgress();
    if (progress)
        m_ui.PumpMessages();
    const std::uint64_t total = std::max<std::uint64_t>(plan.progressTotal, 1);
    std::uint64_t steps = 0;
    for (std::size_t i = 0; i < plan.actions.size(); ++i) {
        const CAction& action = plan.actions[i];
        if (progress && !action.item.empty())
            progress->SetCurrentItem(action.item);
        int error = 0;
        errno = 0;
        if (!m_journal.Append(RecordOf(action))) {
            failure = {i, errno ? errno : EIO};
            return false;
        }
        if (!Do(plan, action, error)) {
            failure = {i, error};
            return false;
        }
        if (action.step && progress) {
            ++steps;
            progress->SetProgress(
                static_cast<std::uint16_t>(std::min<std::uint64_t>(steps, total) * 100 / total));
            m_ui.PumpMessages();
        }
    }
    return true;
}
