#include "engine/Transaction.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/Apply.h"
#include "engine/EngineSupport.h"
#include "engine/Progress.h"
#include "mods/Mod.h"
#include "mods/ZipDirectory.h"

#include <cerrno>
#include <charconv>
#include <set>
#include <unordered_map>

namespace {

using Kind = CJournalRecord::Kind;

// The CRC-32 and size of the regular file at `path`, read without following a link there.
std::optional<FileProof> ProofOf(const plat::ConfinedFolder& root, const std::string& path) {
    FileProof proof;
    const bool read = root.ReadChunks(
        path,
        [&](const char* data, std::size_t size) {
            proof.crc = ZipCrc32(proof.crc, data, size);
            proof.size += size;
        },
        false);
    return read ? std::optional<FileProof>(proof) : std::nullopt;
}

// Whether the file at a created path is the one the operation wrote. With a proof: the file has
// its size and CRC-32, or it is empty, which is what a power cut leaves of a new file whose data
// had not reached the disk (an empty file holds nothing to lose). Without one, the record names
// a file of the operation's own mod folder (its description, banner and ledger).
bool IsOwnCreation(const plat::ConfinedFolder& root, const CJournalRecord& r,
                   const std::string& modFolder) {
    if (r.b.empty())
        return root.Relative(FolderOfPath(r.a)) == root.Relative(modFolder);
    const auto expected = FileProof::Parse(r.b);
    const auto found = expected ? ProofOf(root, r.a) : std::nullopt;
    return found &&
           (found->size == 0 || (found->size == expected->size && found->crc == expected->crc));
}

// The records of a journal, and for each path the first of them that moved a file away from it.
struct CUndoRecords {
    explicit CUndoRecords(const std::vector<CJournalRecord>& r) : records(r) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].kind == Kind::Move)
                movedFrom.emplace(records[i].a, i);
    }
    const std::vector<CJournalRecord>& records;
    std::unordered_map<std::string, std::size_t> movedFrom;
};

// A move that took the file at `path` away before record `before`, and whose file is no longer
// where it went: it was moved back (or never left), so `path` holds the file from before and
// no later change there was made or is left to undo.
bool MovedBackTo(const plat::ConfinedFolder& root, const CUndoRecords& undo, std::size_t before,
                 const std::string& path) {
    const auto it = undo.movedFrom.find(path);
    return it != undo.movedFrom.end() && it->second < before &&
           root.KindOf(undo.records[it->second].b) == plat::ConfinedFolder::Kind::Missing;
}

// Undoes record `i` when the game folder shows it is still to be undone; doing it again once it
// is undone changes nothing. A created file is removed only when it is provably the operation's,
// and a moved file goes back only where its place is free; what stays is noted in `outcome`.
bool UndoOne(plat::ConfinedFolder& root, const CUndoRecords& undo, std::size_t i,
             const std::string& modFolder, CUndoOutcome& outcome) {
    const CJournalRecord& r = undo.records[i];
    using FileKind = plat::ConfinedFolder::Kind;
    switch (r.kind) {
    case Kind::MakeFolder:
        // A folder that something else has filled meanwhile stays.
        return root.KindOf(r.a) != FileKind::Folder || root.RemoveFolder(r.a) ||
               root.LastError() == ENOTEMPTY || root.LastError() == EEXIST;
    case Kind::Move:
        // Not made (or undone already): nothing at its target, or the file from before there.
        if (root.KindOf(r.b) == FileKind::Missing || MovedBackTo(root, undo, i, r.b))
            return true;
        if (root.KindOf(r.a) != FileKind::Missing) {
            outcome.kept.push_back({r.b, r.a});
            return true;
        }
        return root.Move(r.b, r.a, /*replace=*/false, /*flush=*/false) == plat::FsResult::Ok;
    case Kind::Create:
        if (!root.HoldsEntry(r.a) || MovedBackTo(root, undo, i, r.a))
            return true;
        if (!IsOwnCreation(root, r, modFolder)) {
            outcome.kept.push_back({r.a, {}});
            return true;
        }
        return root.Delete(r.a);
    default:
        return true;
    }
}

// A folder of the program's that a move took a file out of: a backup folder, or the private
// folder of a mod's covered files.
bool IsPrivateFolderOf(const plat::ConfinedFolder& root, const std::string& path) {
    const auto rel = root.Relative(FolderOfPath(path));
    if (!rel)
        return false;
    const auto parts = SplitPath(*rel);
    return (!parts.empty() && plat::EqualNoCase(parts.back(), kBackupFolderName)) ||
           (parts.size() == 3 && plat::EqualNoCase(parts[0], kInstalledModsName));
}

// The mod's own files in its folder (its description, banner and ledger) are files, not folders.
std::string FileNotCreated(const std::string& path) {
    return BuildMessage("Could not create the file %1!s!. Installation failed.", {path});
}

std::string ActionMessage(const CPlan& plan, const CAction& a, const CZip* archive, int error) {
    std::string text;
    if (plan.operation == Operation::Uninstall) {
        text = BuildMessage("Error: Could not uninstall %1!s!: %2!s! could not be moved to %3!s!.",
                            {plan.name, a.from, a.to});
    } else if (a.previous && a.kind == CAction::Kind::Move) {
        text = BuildMessage("Error: Could not update %1!s!: %2!s! could not be moved to %3!s!.",
                            {plan.name, a.from, a.to});
    } else if (a.hiding) {
        text =
            BuildMessage("Error: Could not hide the file %1!s!. Installation aborted.", {a.from});
    } else if (a.folder != CAction::kNoFolder) {
        text =
            BuildMessage(IDS_INSTALL_FILE_FAILED, {plan.Item(a, archive), plan.folders[a.folder]});
    } else if (a.kind == CAction::Kind::MakeFolder) {
        text = BuildMessage(IDS_CREATE_DIR_FAILED, {a.to});
    } else {
        text = FileNotCreated(a.to);
    }
    return error ? text + " (" + ReasonText(error) + ")" : text;
}

class CTransaction {
public:
    CTransaction(CLocalConfig& config, CPlan& plan, CZip* archive, IOperationMonitor& monitor)
        : m_config(config), m_root(config.GetGameRoot()), m_plan(plan), m_archive(archive),
          m_monitor(monitor), m_journal(m_root) {}

    COutcome Run();

private:
    bool Commit(std::string& failure);
    // An install's or update's ledger, recorded in the journal first; false with the message.
    bool WriteLedger(std::string& failure);
    // The registry's lists in memory get the operation's result.
    void TakeIntoRegistry();
    // Undoes everything; the outcome's one message names the failure and what the undo did.
    COutcome Abort(const std::string& failure, COutcome::Kind kind = COutcome::Kind::Failed,
                   int error = 0);
    // Makes InstalledMods and the mod folder, and starts the journal there.
    COutcome Begin();
    // After an uninstall committed: its mod folder goes; after an update, the old version's
    // files.
    COutcome FinishCommitted();
    // The cause of a failure of apply, as the message's first sentence.
    std::string FailureMessage(const CApplyFailure& failure);

    CLocalConfig& m_config;
    plat::ConfinedFolder& m_root;
    CPlan& m_plan;
    CZip* m_archive;
    IOperationMonitor& m_monitor;
    COperationJournal m_journal;
    bool m_finishLater = false; // committed, but the registry could not be written
};

// How the message of an operation that did not go ahead ends: what state the mod is in, and
// whether nothing changed.
std::string NotDoneText(Operation operation, const std::string& name, bool nothingChanged) {
    switch (operation) {
    case Operation::Install:
        return nothingChanged
                   ? BuildMessage(" %1!s! was not installed; the game folder is as it was.", {name})
                   : BuildMessage(" %1!s! was not installed.", {name});
    case Operation::Uninstall:
        return BuildMessage(nothingChanged ? " %1!s! is still installed; nothing was changed."
                                           : " %1!s! is still installed.",
                            {name});
    case Operation::Update:
        break;
    }
    return BuildMessage(nothingChanged ? " %1!s! is still at its previous version; nothing was "
                                         "changed."
                                       : " %1!s! is still at its previous version.",
                        {name});
}

bool CTransaction::WriteLedger(std::string& failure) {
    // The ledger is the mod's own record; it goes with an undo like every file created.
    const std::string path = Joined(m_plan.modFolder, CLedger::kFileName);
    FileProof proof;
    (void)m_plan.ledger.WriteText([&](std::string_view piece) { // a CRC takes every piece
        proof.crc = ZipCrc32(proof.crc, piece.data(), piece.size());
        proof.size += piece.size();
        return true;
    });
    // On disk before the ledger: an update's undo then finds the new ledger in the journal and
    // moves the old one back.
    const bool recorded = m_journal.Append({Kind::Create, path, proof.Text()}) && m_journal.Sync();
    auto writer = recorded ? m_root.NewFile(path) : nullptr;
    if (writer && m_plan.ledger.WriteText([&](std::string_view piece) {
            return writer->Write(piece.data(), piece.size());
        }) &&
        writer->Commit(false, true) == plat::FsResult::Ok)
        return true;
    const int error = !recorded ? m_journal.LastError()
                      : writer  ? writer->LastError()
                                : m_root.LastError();
    failure = FileNotCreated(path) + " (" + ReasonText(error) + ")";
    return false;
}

void CTransaction::TakeIntoRegistry() {
    switch (m_plan.operation) {
    case Operation::Install:
        m_config.AddInstalledMod(m_plan.name);
        for (const auto& key : m_plan.ledger.keys)
            m_config.AddExclusiveFile(key);
        break;
    case Operation::Update:
        // The mod keeps its place in the list; its claims are the new version's.
        for (const auto& key : m_plan.previous.keys)
            m_config.RemoveExclusiveFile(key);
        for (const auto& key : m_plan.ledger.keys)
            m_config.AddExclusiveFile(key);
        break;
    case Operation::Uninstall:
        for (const auto& key : m_plan.ledger.keys)
            m_config.RemoveExclusiveFile(key);
        m_config.RemoveInstalledMod(m_plan.name);
        break;
    }
}

bool CTransaction::Commit(std::string& failure) {
    if (m_plan.operation != Operation::Uninstall && !WriteLedger(failure))
        return false;
    // The folders an uninstall takes away once it has committed, when they are empty; staged,
    // they reach the journal with the commit record.
    for (const auto& folder : m_plan.removeFolders)
        (void)m_journal.Stage({Kind::RemoveFolder, folder, {}}); // a failure fails the Append below
    // Every change is on disk before the registry says that the operation is done.
    int error = 0;
    if (!m_root.SyncFileSystem())
        error = m_root.LastError();
    else if (!m_journal.Append({Kind::Committing, {}, {}}) || !m_journal.Sync())
        error = m_journal.LastError();
    if (error || m_journal.LastError()) {
        failure =
            BuildMessage("Error: Could not finish writing the changes of %1!s! to disk (%2!s!).",
                         {m_plan.name, ReasonText(error ? error : EIO)});
        return false;
    }
    const auto lists = m_config.GetRegistryLists();
    TakeIntoRegistry();
    std::string reason;
    if (!m_config.WriteRegistry(reason)) {
        m_config.SetRegistryLists(lists); // the lists in memory go back to what the file holds
        failure = BuildMessage("Error: Could not save the list of installed mods to %1!s! (%2!s!).",
                               {m_config.GetRegistryPath(), reason});
        // Undone, as the journal says once its commit record is taken back; when even that
        // fails, the next start finishes the operation instead.
        if (!m_journal.RetractLast()) {
            m_journal.Abandon();
            m_finishLater = true;
        }
        return false;
    }
    return true;
}

COutcome CTransaction::Abort(const std::string& failure, COutcome::Kind kind, int error) {
    const bool install = m_plan.operation == Operation::Install;
    bool damaged = false;
    const auto records = COperationJournal::Read(
        m_root, Joined(m_plan.modFolder, COperationJournal::kFileName), damaged);
    CUndoOutcome outcome;
    if (records) {
        RemoveStrayTempFilesOf(m_root, *records);
        outcome = UndoJournal(m_root, *records, m_plan.modFolder);
    } else {
        outcome.error = m_root.LastError() ? m_root.LastError() : EIO;
    }
    std::string text = failure;
    if (outcome.error != 0) {
        m_journal.Abandon();
        text += NotDoneText(m_plan.operation, m_plan.name, false) +
                " Some changes could not be undone yet (" + ReasonText(outcome.error) +
                "); Varlock Tessel will finish undoing them when it next starts.";
    } else {
        // The mod folder is as before the operation, then the journal goes last.
        if (install)
            CleanModFolder(m_root, m_plan.modFolder);
        else
            RemoveEmptyAsideFolders(m_root, m_plan.modFolder);
        if (m_journal.Finish() && install)
            (void)m_root.RemoveFolder(m_plan.modFolder); // only an empty one goes
        text +=
            NotDoneText(m_plan.operation, m_plan.name, outcome.kept.empty()) + KeptText(outcome);
    }
    CMessage message = CMessage::Text(std::move(text));
    if (kind == COutcome::Kind::Stopped)
        return COutcome::Stopped(std::move(message));
    return COutcome::Failed(std::move(message), ErrorCode(error ? error : outcome.error));
}

std::string CTransaction::FailureMessage(const CApplyFailure& failure) {
    switch (failure.cause) {
    case CApplyFailure::Cause::Stop:
        return m_monitor.StopReason();
    case CApplyFailure::Cause::Journal:
        return BuildMessage("Error: Could not write the record of the changes to %1!s! in %2!s! "
                            "(%3!s!).",
                            {m_plan.name, m_plan.modFolder, ReasonText(failure.error)});
    case CApplyFailure::Cause::Action:
        break;
    }
    return ActionMessage(m_plan, m_plan.At(failure.action), m_archive, failure.error);
}

COutcome CTransaction::Begin() {
    if (m_plan.operation == Operation::Install) {
        // InstalledMods is made at start; when that failed (no space, no inode left), the
        // message names it and the real reason rather than its missing mod folder.
        for (const std::string& folder : {m_config.GetInstalledModsFolder(), m_plan.modFolder}) {
            const plat::FsResult made = m_root.CreateFolder(folder);
            const int error = m_root.LastError();
            if (made != plat::FsResult::Ok &&
                !(made == plat::FsResult::Exists && m_root.IsFolder(folder)))
                return COutcome::Failed(
                    CMessage::Text(BuildMessage(IDS_CREATE_DIR_FAILED, {folder}) + " (" +
                                   ReasonText(error) + ")"),
                    ErrorCode(error));
        }
    }
    if (m_journal.Start(m_plan.modFolder, m_plan.operation, m_plan.name))
        return COutcome::Done();
    const int error = m_journal.LastError() ? m_journal.LastError() : EIO;
    if (m_plan.operation == Operation::Install) {
        // Only what Begin made goes: the folder is empty but for a journal it could not start.
        (void)m_root.RemoveFolder(m_plan.modFolder); // a folder left is cleaned at the next try
        return COutcome::Failed(
            CMessage::Text(BuildMessage(IDS_CREATE_DIR_FAILED, {m_plan.modFolder}) + " (" +
                           ReasonText(error) + ")"),
            ErrorCode(error));
    }
    return COutcome::Failed(
        CMessage(m_plan.operation == Operation::Update
                     ? "Error: Could not update %1!s!: its record could not be written in %2!s! "
                       "(%3!s!). Nothing was changed."
                     : "Error: Could not uninstall %1!s!: its record could not be written in "
                       "%2!s! (%3!s!). Nothing was changed.",
                 {m_plan.name, m_plan.modFolder, ReasonText(error)}),
        ErrorCode(error));
}

COutcome CTransaction::FinishCommitted() {
    // A second try for a passing failure; what is still left the next start finishes.
    bool finished = false;
    CLeftover left;
    for (int attempt = 0; attempt < 2 && !finished; ++attempt) {
        bool damaged = false;
        const auto records = COperationJournal::Read(
            m_root, Joined(m_plan.modFolder, COperationJournal::kFileName), damaged);
        finished = records && (m_plan.operation == Operation::Update
                                   ? FinishUpdate(m_root, m_plan.modFolder, *records, &left)
                                   : FinishUninstall(m_root, m_plan.modFolder, *records, &left));
    }
    if (finished)
        return COutcome::Done();
    // The registry has the operation's result, but the operation is not done: it does not say
    // it succeeded.
    m_journal.Abandon();
    return COutcome::Failed(
        CMessage::Text(NotCompletedText(
            std::string("The ") + OperationWord(m_plan.operation) + " of " + m_plan.name, left)),
        ErrorCode(left.error));
}

COutcome CTransaction::Run() {
    if (COutcome begun = Begin(); !begun.Succeeded())
        return begun;
    CApplyFailure failure;
    if (!CApplier(m_root, m_journal, m_monitor, m_archive, m_config.GetApplyWorkers())
             .Run(m_plan, failure))
        return Abort(FailureMessage(failure),
                     failure.cause == CApplyFailure::Cause::Stop ? COutcome::Kind::Stopped
                                                                 : COutcome::Kind::Failed,
                     failure.error);
    // Every action is made: their memory goes before the ledger's text is made.
    m_plan.actions = {};
    m_plan.creations = {};
    m_plan.lines = {};
    std::string commitFailure;
    if (!Commit(commitFailure)) {
        if (!m_finishLater)
            return Abort(commitFailure);
        return COutcome::Failed(CMessage::Text(
            commitFailure +
            BuildMessage(" Varlock Tessel will finish the %1!s! of %2!s! when it next starts.",
                         {OperationWord(m_plan.operation), m_plan.name})));
    }
    // Committed: what is left is clean-up, which the next start finishes when it fails here.
    if (m_plan.operation != Operation::Install)
        if (COutcome finished = FinishCommitted(); !finished.Succeeded())
            return finished;
    // A second try for a passing failure; otherwise the next start removes the journal.
    if (!m_journal.Finish())
        (void)m_journal.Finish();
    if (m_plan.operation == Operation::Uninstall)
        (void)m_root.RemoveFolder(m_plan.modFolder); // what stays, the next start removes
    return COutcome::Done();
}

} // namespace

std::vector<std::size_t> RecordsToUndo(const std::vector<CJournalRecord>& records) {
    std::set<std::size_t> undone;
    for (const auto& r : records)
        if (r.kind == Kind::Undone)
            if (std::size_t n = 0;
                std::from_chars(r.a.data(), r.a.data() + r.a.size(), n).ec == std::errc())
                undone.insert(n);
    std::vector<std::size_t> result;
    for (std::size_t i = records.size(); i-- > 0;) {
        const Kind kind = records[i].kind;
        if (!undone.count(i) &&
            (kind == Kind::MakeFolder || kind == Kind::Move || kind == Kind::Create))
            result.push_back(i);
    }
    return result;
}

CUndoOutcome UndoJournal(plat::ConfinedFolder& root, const std::vector<CJournalRecord>& records,
                         const std::string& modFolder) {
    CUndoOutcome outcome;
    const CUndoRecords undo(records);
    for (const std::size_t i : RecordsToUndo(records)) {
        // A second try for a passing failure; then the rest is undone all the same, and the
        // journal stays for the next start.
        if (!UndoOne(root, undo, i, modFolder, outcome) &&
            !UndoOne(root, undo, i, modFolder, outcome) && outcome.error == 0)
            outcome.error = root.LastError() ? root.LastError() : EIO;
    }
    return outcome;
}

std::string KeptText(const CUndoOutcome& outcome) {
    if (outcome.kept.empty())
        return {};
    std::string text = " These files were left as they are:";
    for (std::size_t i = 0; i < outcome.kept.size(); ++i) {
        const auto& [path, place] = outcome.kept[i];
        text += (i ? "; " : " ") + path;
        text += place.empty() ? " (not the file that was written there)"
                              : " (a backup: its place " + place + " holds another file)";
    }
    return text + ".";
}

void RemoveEmptyAsideFolders(plat::ConfinedFolder& root, const std::string& modFolder) {
    const std::string aside = Joined(modFolder, kPreviousFolderName);
    for (const std::string& folder :
         {Joined(modFolder, "trash"), Joined(aside, "trash"), Joined(aside, "kept"), aside})
        if (root.IsFolder(folder))
            (void)root.RemoveFolder(folder); // only an empty one goes
}

namespace {

// After an uninstall or update committed: the private folders it emptied go, and the folders the
// mod made that are empty now.
void RemoveEmptiedFolders(plat::ConfinedFolder& root, const std::vector<CJournalRecord>& records) {
    // Private folders that the uninstall emptied go; one that still holds something stays.
    for (const auto& r : records)
        if (r.kind == Kind::Move && IsPrivateFolderOf(root, r.a)) {
            const std::string folder = FolderOfPath(r.a);
            if (root.IsFolder(folder) && !root.RemoveFolder(folder) &&
                root.LastError() != ENOTEMPTY && root.LastError() != EEXIST)
                (void)root.RemoveFolder(folder); // only an empty one goes
        }
    // The folders the mod made go, deepest first, once nothing is in them: one that holds a
    // file of the user's or of another mod stays, without a word.
    for (const auto& r : records)
        if (r.kind == Kind::RemoveFolder && root.IsFolder(r.a) && !root.RemoveFolder(r.a) &&
            root.LastError() != ENOTEMPTY && root.LastError() != EEXIST)
            (void)root.RemoveFolder(r.a); // a second try for a passing failure
}

} // namespace

bool FinishUpdate(plat::ConfinedFolder& root, const std::string& modFolder,
                  const std::vector<CJournalRecord>& records, CLeftover* stayed) {
    const std::string aside = Joined(modFolder, kPreviousFolderName);
    const CLeftover cleaned = CleanModFolder(root, aside, kDiskThreads);
    if (stayed)
        *stayed = cleaned;
    RemoveEmptiedFolders(root, records);
    return root.KindOf(aside) == plat::ConfinedFolder::Kind::Missing;
}

bool FinishUninstall(plat::ConfinedFolder& root, const std::string& modFolder,
                     const std::vector<CJournalRecord>& records, CLeftover* stayed) {
    const CLeftover cleaned = CleanModFolder(root, modFolder, kDiskThreads);
    if (stayed)
        *stayed = cleaned;
    RemoveEmptiedFolders(root, records);
    // What is left of the mod folder is the journal, and what the user put there.
    const auto left = root.List(modFolder, "*");
    if (!left)
        return false;
    for (const auto& entry : *left)
        for (const char* ours :
             {CMod::kDescriptionEntry, CMod::kBannerEntry, CLedger::kFileName, "kept", "trash"})
            if (plat::EqualNoCase(entry.name, ours))
                return false;
    return true;
}

std::string NotCompletedText(const std::string& operation, const CLeftover& left) {
    const std::string stayed = left.path.empty() ? std::string()
                                                 : ": " + left.path + " could not be deleted (" +
                                                       ReasonText(left.error) + ")";
    return operation + " could not be completed yet" + stayed +
           "; Varlock Tessel will try again when it next starts.";
}

COutcome RunPlan(CLocalConfig& config, CPlan& plan, CZip* archive, IOperationMonitor& monitor) {
    return CTransaction(config, plan, archive, monitor).Run();
}
