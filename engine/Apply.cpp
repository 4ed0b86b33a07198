#include "engine/Apply.h"

#include "common/ContentHash.h"
#include "common/Paths.h"
#include "engine/EngineSupport.h"
#include "engine/Progress.h"
#include "engine/WorkerPool.h"
#include "mods/Zip.h"
#include "mods/ZipDirectory.h"

#include <algorithm>
#include <cerrno>
#include <future>

namespace {

// Records written at once, and flushed to disk, before their changes are begun: the first
// batches are small, so that a stop is soon heeded, and each is four times the one before up to
// the largest, so that a large operation flushes its journal a dozen times at most. And files
// handed to the workers but not yet made.
constexpr std::size_t kFirstBatch = 64;
constexpr std::size_t kBatchGrowth = 4;
constexpr std::size_t kLargestBatch = 16384;
constexpr std::size_t kQueued = 256;

CJournalRecord RecordOf(const plat::ConfinedFolder& root, const CPlan& plan, const CAction& a) {
    switch (a.kind) {
    case CAction::Kind::MakeFolder:
        return {CJournalRecord::Kind::MakeFolder, a.to, {}};
    case CAction::Kind::Move:
        return {CJournalRecord::Kind::Move, a.from, a.to};
    case CAction::Kind::CreateFromData: {
        // Its size and CRC-32 prove the file is the one written: an update's mod folder holds
        // the old version's files under the same names until they are moved aside.
        const std::string& data = plan.contents[a.source];
        return {CJournalRecord::Kind::Create, a.to,
                FileProof{data.size(), ZipCrc32(0, data.data(), data.size())}.Text()};
    }
    default:
        return {CJournalRecord::Kind::Create, plan.Target(root, a), {}};
    }
}

bool IsCreation(const CAction& a) {
    return a.kind == CAction::Kind::CreateFromEntry || a.kind == CAction::Kind::CreateFromData;
}

// Step `index` of the plan creates a file: a creation, or an action creating one from data.
bool CreatesAt(const CPlan& plan, std::size_t index) {
    return index >= plan.actions.size() || IsCreation(plan.actions[index]);
}

// A creation from the package carries the proof its file is checked against before an undo
// removes it: the entry's size and CRC-32, which its extraction is checked against as well.
CJournalRecord RecordAt(const plat::ConfinedFolder& root, const CPlan& plan, const CZip* archive,
                        std::size_t index) {
    if (index < plan.actions.size())
        return RecordOf(root, plan, plan.actions[index]);
    const CAction creation = plan.At(index);
    CJournalRecord record{CJournalRecord::Kind::Create, plan.Target(root, creation), {}};
    if (const auto known = archive ? archive->SizeAndCrcOf(creation.source) : std::nullopt)
        record.b = FileProof{known->first, known->second}.Text();
    return record;
}

// Makes the writer's temporary file, extracts the entry of the creation at step `index` into it,
// then puts it into place without replacing anything (the plan moved away what lay there). Runs
// on a worker thread: it touches only the creation's own ledger entry.
bool CreateFromEntry(CPlan& plan, CZip* archive, std::size_t index, plat::FileWriter& writer,
                     int& error) {
    const CCreation& creation = plan.creations[index - plan.actions.size()];
    CContentHash hash;
    if (!archive || !writer.Begin() || !archive->ExtractAt(creation.entry, writer, &hash) ||
        writer.Commit(/*replace=*/false, /*sync=*/false) != plat::FsResult::Ok) {
        error = writer.LastError();
        return false;
    }
    const auto entry = static_cast<std::size_t>(creation.ledgerEntry);
    plan.ledger.entries[entry].hash = hash.Hex();
    plan.ledger.stamps[entry] = writer.Stamp();
    return true;
}

// The progress window, moved on by the steps done so far.
class CProgress {
public:
    CProgress(IOperationMonitor& monitor, std::uint64_t total)
        : m_monitor(monitor), m_shows(monitor.Begin()), m_total(std::max<std::uint64_t>(total, 1)) {
        if (m_shows)
            m_monitor.Pump();
    }
    // The item's name is made only when a window shows it.
    template <typename Name> void Item(const Name& name) {
        if (!m_shows)
            return;
        if (const std::string item = name(); !item.empty())
            m_monitor.SetCurrentItem(item);
    }
    // Moves the bar when the position changed, tells the count, and lets the window handle its
    // events.
    void Show(std::uint64_t steps) {
        if (!m_shows)
            return;
        const std::uint64_t done = std::min(steps, m_total);
        if (done != m_done || m_done == kNone) {
            m_done = done;
            m_monitor.SetCount(done, m_total);
        }
        const auto position = done * 100 / m_total;
        if (position != m_shown) {
            m_shown = position;
            m_monitor.SetProgress(static_cast<std::uint16_t>(position));
        }
        m_monitor.Pump();
    }

private:
    IOperationMonitor& m_monitor;
    bool m_shows;
    std::uint64_t m_total;
    std::uint64_t m_shown = 0; // the bar starts at 0
    static constexpr std::uint64_t kNone = UINT64_MAX;
    std::uint64_t m_done = kNone; // the count last told
};

} // namespace

bool CApplier::CreateFromData(CPlan& plan, const CAction& action, int& error) {
    auto writer = m_root.NewFile(action.to);
    if (!writer || !writer->Valid()) {
        error = m_root.LastError();
        return false;
    }
    // Nothing lies at the target (the plan moved it away): never written over.
    const std::string& data = plan.contents[action.source];
    if (!writer->Write(data.data(), data.size()) ||
        writer->Commit(/*replace=*/false, /*sync=*/false) != plat::FsResult::Ok) {
        error = writer->LastError();
        return false;
    }
    if (action.ledgerEntry >= 0) {
        CContentHash hash;
        hash.Update(data.data(), data.size());
        const auto entry = static_cast<std::size_t>(action.ledgerEntry);
        plan.ledger.entries[entry].hash = hash.Hex();
        plan.ledger.stamps[entry] = writer->Stamp();
    }
    return true;
}

// The game files moved into their backups are read side by side (many small files wait on the
// disk, which serves several at once), on a thread of their own while the package's files are
// created; one not read so is hashed on its own when they are recorded.
std::future<std::vector<std::string>> CApplier::StartHashingBackups(const CPlan& plan) {
    std::vector<std::string> paths;
    for (const CAction& action : plan.actions)
        if (action.hashesBase)
            paths.push_back(action.to);
    return std::async(std::launch::async,
                      [this, paths = std::move(paths)] { return HashEach(m_root, paths); });
}

std::optional<CApplyFailure> CApplier::RecordBackupHashes(CPlan& plan,
                                                          std::vector<std::string> hashes) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < plan.actions.size(); ++i) {
        const CAction& action = plan.actions[i];
        if (!action.hashesBase)
            continue;
        std::string hash = hashes[k].empty() ? HashOf(m_root, action.to) : std::move(hashes[k]);
        ++k;
        if (hash.empty())
            return CApplyFailure{i, m_root.LastError() ? m_root.LastError() : EIO};
        plan.ledger.entries[static_cast<std::size_t>(action.ledgerEntry)].baseHash =
            std::move(hash);
    }
    return std::nullopt;
}

std::optional<CApplyFailure> CApplier::MakeFolders(CPlan& plan, std::size_t from, std::size_t to) {
    bool made = false;
    // The batch's records are the journal's last ones.
    const std::size_t firstRecord = m_journal.Count() - (to - from);
    for (std::size_t i = from; i < to && i < plan.actions.size(); ++i) {
        const CAction& action = plan.actions[i];
        if (action.kind != CAction::Kind::MakeFolder)
            continue;
        const plat::FsResult r = m_root.CreateFolder(action.to);
        if (r == plat::FsResult::Exists && m_root.IsFolder(action.to)) {
            // Made meanwhile by someone else: not the operation's, so neither an undo nor the
            // mod's uninstall removes it.
            if (!m_journal.Append(
                    {CJournalRecord::Kind::Undone, std::to_string(firstRecord + (i - from)), {}}))
                return CApplyFailure{i, m_journal.LastError() ? m_journal.LastError() : EIO,
                                     CApplyFailure::Cause::Journal};
            auto& folders = plan.ledger.folders;
            folders.erase(std::remove(folders.begin(), folders.end(),
                                      m_root.Relative(action.to).value_or(action.to)),
                          folders.end());
            continue;
        }
        if (r != plat::FsResult::Ok)
            return CApplyFailure{i, m_root.LastError()};
        made = true;
    }
    if (made && !m_root.SyncFileSystem())
        return CApplyFailure{from, m_root.LastError() ? m_root.LastError() : EIO};
    return std::nullopt;
}

bool CApplier::Do(CPlan& plan, const CAction& action, int& error) {
    switch (action.kind) {
    case CAction::Kind::MakeFolder:
        break; // made with its batch's folders (MakeFolders)
    case CAction::Kind::Move:
        // A game file moved into its backup is hashed there, once every change is made.
        if (m_root.Move(action.from, action.to, /*replace=*/false, /*flush=*/false) ==
            plat::FsResult::Ok)
            return true;
        error = m_root.LastError();
        return false;
    case CAction::Kind::CreateFromData:
        return CreateFromData(plan, action, error);
    case CAction::Kind::CreateFromEntry:
        break; // only a plan's creations, which Run hands to the workers
    }
    error = EINVAL;
    return false;
}

// The journal's records are written in batches, each on disk before any change it describes
// begins. A record of a move that was not made undoes to nothing (its target is not there); a
// record of a creation that was not made removes nothing (what lies at its path is not the file
// its proof describes); and a creation's record is written only once the moves that make room for
// it are made, hence the rule below.
// Files created from the package then go to the workers (each begun here, its folder reached, so
// that a failure to reach it is met in plan order; the worker makes the file); every other action
// is made here. Nothing waits for the workers: the plan never moves a path that one of its own
// creations makes (its targets are distinct, and what it moves aside goes to the program's own
// places, which no target may name).
// One run of a plan: the state its batches share.
struct CApplier::CRun {
    CApplier& applier;
    CPlan& plan;
    CProgress progress;
    CWorkerPool pool;
    std::optional<CApplyFailure> own;
    std::uint64_t steps = 0; // those made on this thread

    CRun(CApplier& a, CPlan& p)
        : applier(a), plan(p), progress(a.m_monitor, p.progressTotal),
          pool(
              a.m_workers,
              [this](std::size_t index, plat::FileWriter& writer, int& error) {
                  return CreateFromEntry(plan, applier.m_archive, index, writer, error);
              },
              kQueued) {}

    bool Going() const { return !own && !pool.Failed(); }
    // A stop asked for is the run's end, at step `index`.
    bool Stopped(std::size_t index) {
        if (!applier.m_monitor.StopRequested())
            return false;
        own = CApplyFailure{index, 0, CApplyFailure::Cause::Stop};
        return true;
    }
    // Writes the records of the batch from step `first`, at most `size` of one kind, and puts
    // them on disk with the batch's folders; the batch's end, or nothing when that failed.
    std::optional<std::size_t> BeginBatch(std::size_t first, std::size_t size);
    // Makes the changes of steps [i, end), handing the creations to the workers.
    void MakeBatch(std::size_t& i, std::size_t end);
    // Waits for the workers, moving the bar and heeding a stop meanwhile.
    void WaitForWorkers();
};

std::optional<std::size_t> CApplier::CRun::BeginBatch(std::size_t first, std::size_t size) {
    // A batch holds creations only, or other changes only: a creation's record is written once
    // every change before it is made, so that undoing it can only remove what it made.
    const std::size_t count = plan.Size();
    const bool creating = CreatesAt(plan, first);
    std::size_t end = first;
    // Staging fails only on a journal that is not open, which the flush below reports.
    while (end < count && end - first < size && CreatesAt(plan, end) == creating)
        (void)applier.m_journal.Stage(RecordAt(applier.m_root, plan, applier.m_archive, end++));
    // On disk before any change it describes: after a power cut, the journal covers every change
    // that reached the disk.
    COperationJournal& journal = applier.m_journal;
    if (!journal.Flush() || !journal.Sync()) {
        own = CApplyFailure{first, journal.LastError() ? journal.LastError() : EIO,
                            CApplyFailure::Cause::Journal};
        return std::nullopt;
    }
    // The batch's folders are made first, and put on disk at once: a power cut never leaves a
    // moved file in a folder that the disk does not know. Undo goes by what the game folder
    // shows, so the order within a batch is free.
    if (const auto failed = applier.MakeFolders(plan, first, end)) {
        own = failed;
        return std::nullopt;
    }
    return end;
}

void CApplier::CRun::MakeBatch(std::size_t& i, std::size_t end) {
    for (const std::size_t first = i; i < end && Going(); ++i) {
        // Within a batch a stop is heeded every few steps too: an undo goes by what the game
        // folder shows, so the records of changes not made yet undo to nothing.
        if (i > first && (i - first) % kFirstBatch == 0 && Stopped(i))
            return;
        if (i >= plan.actions.size()) {
            const CAction creation = plan.At(i);
            progress.Item([&] { return plan.Item(creation, applier.m_archive); });
            auto writer =
                applier.m_root.NewFile(plan.Target(applier.m_root, creation), /*begin=*/false);
            if (!writer)
                own = CApplyFailure{i, applier.m_root.LastError()};
            else
                pool.Submit(i, std::move(writer));
            progress.Show(steps + pool.Done());
            continue;
        }
        const CAction& action = plan.actions[i];
        if (action.kind == CAction::Kind::MakeFolder)
            continue; // made with its batch's folders
        progress.Item([&] { return plan.Item(action, applier.m_archive); });
        int error = 0;
        if (!applier.Do(plan, action, error))
            own = CApplyFailure{i, error};
        else if (action.step)
            ++steps;
        if (action.step)
            progress.Show(steps + pool.Done());
    }
}

void CApplier::CRun::WaitForWorkers() {
    std::uint64_t shown = steps + pool.Done();
    while (!pool.WaitFor(std::chrono::milliseconds(50))) {
        if (shown != steps + pool.Done())
            progress.Show(shown = steps + pool.Done());
        if (!own)
            (void)Stopped(plan.Size()); // a stop is recorded in `own`
    }
    if (shown != steps + pool.Done())
        progress.Show(steps + pool.Done());
    const auto theirs = pool.FirstFailure();
    if (theirs && (!own || theirs->action < own->action))
        own = CApplyFailure{theirs->action, theirs->error};
}

bool CApplier::Run(CPlan& plan, CApplyFailure& failure) {
    plan.ledger.stamps.resize(plan.ledger.entries.size()); // filled in as files are placed
    CRun run(*this, plan);
    const std::size_t count = plan.Size();
    std::future<std::vector<std::string>> backupHashes; // waited for when it goes
    std::size_t batch = kFirstBatch;
    for (std::size_t i = 0; i < count && run.Going();
         batch = std::min(kBatchGrowth * batch, kLargestBatch)) {
        // A stop before the next batch's records are written.
        if (run.Stopped(i))
            break;
        if (i >= plan.actions.size() && !backupHashes.valid())
            backupHashes = StartHashingBackups(plan);
        const auto end = run.BeginBatch(i, batch);
        if (!end)
            break;
        run.MakeBatch(i, *end);
    }
    run.WaitForWorkers();
    if (!run.own) {
        if (!backupHashes.valid())
            backupHashes = StartHashingBackups(plan);
        run.own = RecordBackupHashes(plan, backupHashes.get());
    }
    if (run.own) {
        failure = *run.own;
        return false;
    }
    return true;
}
