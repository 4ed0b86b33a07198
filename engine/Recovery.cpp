// Recovery at start: every journal left by an operation that did not finish is finished (it had
// committed) or undone (it had not), by the code that an operation uses itself. It comes before
// anything reads the registry or the ledgers: undoing an install removes its ledger, and
// finishing one writes the registry.
#include "engine/Recovery.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "engine/Plan.h"
#include "engine/Transaction.h"

#include <algorithm>

namespace {

using Kind = CJournalRecord::Kind;
using Act = CRecoveryDecision::Act;

// One journal found at start, and what recovery does with it.
struct CFoundJournal {
    std::string modFolder;
    std::vector<CJournalRecord> records;
    bool damaged = false;
    CRecoveryDecision decision;
    std::string name; // the mod's
    bool done = false;
    std::string line; // what the user is told of it
};

std::string JournalOf(const std::string& modFolder) {
    return Joined(modFolder, COperationJournal::kFileName);
}

// The operation a journal's first record names.
Operation OperationIn(const std::vector<CJournalRecord>& records) {
    if (!records.empty() && records.front().a == OperationWord(Operation::Update))
        return Operation::Update;
    if (!records.empty() && records.front().a == OperationWord(Operation::Uninstall))
        return Operation::Uninstall;
    return Operation::Install;
}

// "The install of NAME", "The uninstall of NAME": how the user's lines name the operation.
std::string OperationOf(const CFoundJournal& found) {
    return std::string("The ") + OperationWord(OperationIn(found.records)) + " of " + found.name;
}

std::string NotUndoneYet(const CFoundJournal& found, int error) {
    return OperationOf(found) + " could not be undone yet (" + ReasonText(error) +
           "); Varlock Tessel will try again when it next starts.";
}

CFoundJournal ReadJournal(const plat::ConfinedFolder& root, const std::string& modFolder) {
    CFoundJournal found;
    found.modFolder = modFolder;
    std::string unconfined;
    auto records = COperationJournal::Read(root, JournalOf(modFolder), found.damaged, &unconfined);
    if (!records) {
        found.decision.report =
            unconfined.empty() ? "An unreadable record of an unfinished operation was found in " +
                                     modFolder + "; nothing was changed."
                               : "The record of an unfinished operation in " + modFolder +
                                     " names a path outside the game folder (" + unconfined +
                                     "); nothing was changed.";
        return found;
    }
    found.records = std::move(*records);
    found.decision = DecideRecovery(root, found.records, modFolder);
    if (!found.records.empty())
        found.name = found.records.front().b;
    return found;
}

// Undoes an operation that had not committed; its mod folder is left as before it.
void Undo(plat::ConfinedFolder& root, CFoundJournal& found) {
    RemoveStrayTempFilesOf(root, found.records);
    const CUndoOutcome outcome = UndoJournal(root, found.records, found.modFolder);
    const std::string& report = found.decision.report;
    if (outcome.error != 0) {
        found.line = NotUndoneYet(found, outcome.error);
        return;
    }
    // The mod folder is as before the operation, then the journal goes last.
    const bool install = OperationIn(found.records) == Operation::Install;
    if (install)
        CleanModFolder(root, found.modFolder);
    else
        RemoveEmptyAsideFolders(root, found.modFolder);
    if (!COperationJournal::Remove(root, found.modFolder)) {
        found.line = NotUndoneYet(found, root.LastError());
        return;
    }
    if (install)
        (void)root.RemoveFolder(found.modFolder); // only an empty one goes
    found.done = true;
    found.line = outcome.kept.empty()
                     ? report
                     : report.substr(0, report.find(';')) + "." + KeptText(outcome);
}

// The registry gets the result of a committed operation: an install's mod and exclusive files
// are in it, an uninstall's are not. False, with the line for the user, when the mod's ledger
// that names them cannot be read.
bool TakeUpdateIntoRegistry(CLocalConfig& config, CFoundJournal& found, const CLedger& ledger);

bool TakeIntoRegistry(CLocalConfig& config, CFoundJournal& found) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const bool install = found.decision.act == Act::FinishInstall;
    const std::string path = Joined(found.modFolder, CLedger::kFileName);
    const auto text = root.Read(path);
    const auto ledger = text ? CLedger::Parse(*text) : std::nullopt;
    if (!ledger && (install || found.decision.act == Act::FinishUpdate ||
                    root.KindOf(path) != plat::ConfinedFolder::Kind::Missing)) {
        found.line = OperationOf(found) + " could not be completed: its record " + path +
                     " cannot be read; nothing was changed.";
        return false;
    }
    if (found.decision.act == Act::FinishUpdate)
        return TakeUpdateIntoRegistry(config, found, *ledger);
    if (install) {
        config.AddInstalledMod(found.name);
        for (const auto& key : ledger->keys)
            config.AddExclusiveFile(key);
    } else if (config.IsModInstalled(found.name)) {
        if (ledger)
            for (const auto& key : ledger->keys)
                config.RemoveExclusiveFile(key);
        config.RemoveInstalledMod(found.name);
    }
    return true;
}

// An update's result: the old version's claims, as its ledger kept aside names them, give way to
// the new version's; the mod keeps its place in the list.
bool TakeUpdateIntoRegistry(CLocalConfig& config, CFoundJournal& found, const CLedger& ledger) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string path =
        Joined(Joined(found.modFolder, kPreviousFolderName), CLedger::kFileName);
    const auto text = root.Read(path);
    const auto previous = text ? CLedger::Parse(*text) : std::nullopt;
    if (previous)
        for (const auto& key : previous->keys)
            config.RemoveExclusiveFile(key);
    else if (root.KindOf(path) != plat::ConfinedFolder::Kind::Missing) {
        found.line = OperationOf(found) + " could not be completed: its record " + path +
                     " cannot be read; nothing was changed.";
        return false;
    }
    if (!config.IsModInstalled(found.name))
        config.AddInstalledMod(found.name);
    for (const auto& key : ledger.keys)
        config.AddExclusiveFile(key);
    return true;
}

// After the registry holds the result: the leftovers of a committed operation go.
void Finish(plat::ConfinedFolder& root, CFoundJournal& found) {
    RemoveStrayTempFilesOf(root, found.records);
    CLeftover left;
    if ((found.decision.act == Act::FinishUninstall &&
         !FinishUninstall(root, found.modFolder, found.records, &left)) ||
        (found.decision.act == Act::FinishUpdate &&
         !FinishUpdate(root, found.modFolder, found.records, &left))) {
        found.line = NotCompletedText(OperationOf(found), left);
        return;
    }
    if (!COperationJournal::Remove(root, found.modFolder)) {
        found.line = NotCompletedText(OperationOf(found), {});
        return;
    }
    if (found.decision.act == Act::FinishUninstall)
        (void)root.RemoveFolder(found.modFolder); // only an empty one goes
    else
        (void)root.RemoveFolder(Joined(found.modFolder, "trash")); // only an empty one goes
    found.done = true;
    found.line = found.decision.report;
}

// The user is told of a registry rebuilt from the ledgers, unless it was only missing and
// recovery writes it now (an install cut short before it wrote its first registry).
void RebuildRegistry(CLocalConfig& config, bool writtenNow, std::vector<std::string>& report) {
    const auto state = config.GetRegistryState();
    if (!AdoptLedgerRegistry(config))
        return;
    const bool missing = state == CLocalConfig::RegistryState::Missing;
    if (missing && writtenNow)
        return;
    report.push_back(
        "The list of installed mods " + config.GetRegistryPath() +
        (missing ? " is missing" : " cannot be read (" + config.GetRegistryProblem() + ")") +
        ". Varlock Tessel lists the installed mods from their own records and writes the list " +
        (writtenNow ? "anew now" : "anew at the next install or uninstall") +
        (missing ? "." : ", keeping the old file as " + config.GetRegistryPath() + ".damaged."));
}

// Finishes the committed operations: the registry with their results is written first, then
// their leftovers go. When it cannot be written, their journals stay for the next start.
void FinishCommitted(CLocalConfig& config, std::vector<CFoundJournal>& found,
                     std::vector<std::string>& report) {
    std::vector<CFoundJournal*> committed;
    for (auto& f : found)
        if (f.decision.act == Act::FinishInstall || f.decision.act == Act::FinishUninstall ||
            f.decision.act == Act::FinishUpdate)
            committed.push_back(&f);
    RebuildRegistry(config, !committed.empty(), report);
    if (committed.empty())
        return;
    std::vector<CFoundJournal*> taken;
    for (CFoundJournal* f : committed)
        if (TakeIntoRegistry(config, *f))
            taken.push_back(f);
    std::string reason;
    if (!taken.empty() && !config.WriteRegistry(reason)) {
        for (CFoundJournal* f : taken)
            f->line = OperationOf(*f) + " could not be completed yet: the list of installed mods " +
                      config.GetRegistryPath() + " could not be written (" + reason +
                      "); Varlock Tessel will try again when it next starts.";
        config.LoadRegistry(); // the lists in memory are what the file holds
        return;
    }
    for (CFoundJournal* f : taken)
        Finish(config.GetGameRoot(), *f);
}

// The journals of unfinished operations in the mods folder, read; empty mod folders go.
std::vector<CFoundJournal> FindJournals(plat::ConfinedFolder& root, const std::string& modsFolder) {
    std::vector<CFoundJournal> found;
    for (const auto& entry : root.Find(modsFolder, "*")) {
        if (!entry.isFolder)
            continue;
        const std::string modFolder = Joined(modsFolder, entry.name);
        if (root.KindOf(JournalOf(modFolder)) != plat::ConfinedFolder::Kind::File) {
            (void)root.RemoveFolder(
                modFolder); // only an empty one: an install cut before its journal
            continue;
        }
        found.push_back(ReadJournal(root, modFolder));
    }
    return found;
}

// Undoes the operations that did not commit and drops the journals that changed nothing.
void UndoUncommitted(plat::ConfinedFolder& root, std::vector<CFoundJournal>& found) {
    for (auto& f : found) {
        if (f.decision.act == Act::Undo) {
            Undo(root, f);
        } else if (f.decision.act == Act::Drop) {
            // Nothing was changed; a journal that stays is dropped at the next start.
            (void)COperationJournal::Remove(root, f.modFolder);
            (void)root.RemoveFolder(f.modFolder); // only an empty one goes
            f.done = true;
        } else if (f.decision.act == Act::Refuse) {
            f.line = f.decision.report;
        }
    }
}

// The report of a recovery as one message (empty when there is nothing to tell).
CMessage RecoveryMessage(const std::vector<CFoundJournal>& found,
                         std::vector<std::string>& report) {
    for (const auto& f : found)
        if (!f.line.empty())
            report.push_back(f.done && f.damaged ? f.line + " (Its record was cut short; every "
                                                            "whole entry of it was used.)"
                                                 : f.line);
    if (report.empty())
        return {};
    // One line, so that the command line shows it as one message like any other.
    std::string text;
    if (!found.empty() &&
        std::any_of(found.begin(), found.end(), [](const auto& f) { return !f.line.empty(); }))
        text = "Varlock Tessel found operations that did not finish when it last ran.";
    for (const auto& l : report)
        text += (text.empty() ? "" : " ") + l;
    return CMessage::Text(std::move(text), kProductName);
}

} // namespace

bool AdoptLedgerRegistry(CLocalConfig& config) {
    const auto state = config.GetRegistryState();
    if (state != CLocalConfig::RegistryState::Missing &&
        state != CLocalConfig::RegistryState::Unreadable)
        return false;
    auto ledgers = LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder());
    if (ledgers.empty())
        return false;
    // Mods an earlier version installed have no ledger to give their place: they follow.
    for (auto& earlier : EarlierVersionLedgers(config, ledgers))
        ledgers.push_back(std::move(earlier));
    CLocalConfig::RegistryLists lists;
    for (const auto& ledger : ledgers) {
        if (std::none_of(lists.mods.begin(), lists.mods.end(),
                         [&](const std::string& m) { return plat::EqualNoCase(m, ledger.name); }))
            lists.mods.push_back(ledger.name);
        for (const auto& key : ledger.keys)
            if (std::none_of(lists.exclusiveFiles.begin(), lists.exclusiveFiles.end(),
                             [&](const std::string& k) { return plat::EqualNoCase(k, key); }))
                lists.exclusiveFiles.push_back(key);
    }
    config.AdoptRebuiltRegistry(std::move(lists));
    return true;
}

CRecoveryDecision DecideRecovery(const plat::ConfinedFolder& root,
                                 const std::vector<CJournalRecord>& records,
                                 const std::string& modFolder) {
    if (records.empty())
        return {Act::Drop, {}}; // cut before its first record: nothing was changed
    const CJournalRecord& begin = records.front();
    if (begin.kind != Kind::Begin ||
        (begin.a != "install" && begin.a != "uninstall" && begin.a != "update"))
        return {Act::Refuse, "An unreadable record of an unfinished operation was found in " +
                                 modFolder + "; nothing was changed."};
    for (const auto& r : records)
        for (const std::string* p : {&r.a, &r.b})
            if ((r.kind == Kind::Move || ((r.kind == Kind::Create || r.kind == Kind::MakeFolder ||
                                           r.kind == Kind::RemoveFolder) &&
                                          p == &r.a)) &&
                root.EscapingLink(FolderOfPath(*p)))
                return {Act::Refuse, "The record of an unfinished operation in " + modFolder +
                                         " names a path outside the game folder (" + *p +
                                         "); nothing was changed."};
    const bool install = begin.a == "install";
    const std::string& name = begin.b;
    const bool committing = std::any_of(records.begin(), records.end(),
                                        [](const auto& r) { return r.kind == Kind::Committing; });
    if (begin.a == "update")
        return committing
                   ? CRecoveryDecision{Act::FinishUpdate, "The update of " + name +
                                                              " did not finish and was completed."}
                   : CRecoveryDecision{Act::Undo, "The update of " + name +
                                                      " did not finish and was undone; the "
                                                      "previous version is still installed."};
    if (committing)
        return install
                   ? CRecoveryDecision{Act::FinishInstall, "The install of " + name +
                                                               " did not finish and was completed."}
                   : CRecoveryDecision{Act::FinishUninstall,
                                       "The uninstall of " + name +
                                           " did not finish and was completed."};
    return {Act::Undo,
            install ? "The install of " + name +
                          " did not finish and was undone; the game files are as they were before."
                    : "The uninstall of " + name +
                          " did not finish and was undone; the mod is still installed."};
}

COutcome RecoverUnfinished(CLocalConfig& config, const std::function<void()>& starting) {
    if (!config.IsReady())
        return COutcome::Done();
    config.GetGameRoot().ForgetOpenFolders();
    const OpenFoldersClosed closed(config.GetGameRoot());
    plat::ConfinedFolder& root = config.GetGameRoot();
    std::vector<CFoundJournal> found = FindJournals(root, config.GetInstalledModsFolder());
    if (!found.empty() && starting)
        starting();
    // Undone first: an install undone takes its ledger away before the registry is rebuilt.
    UndoUncommitted(root, found);
    std::vector<std::string> report;
    FinishCommitted(config, found, report);
    const bool allDone =
        std::all_of(found.begin(), found.end(), [](const auto& f) { return f.done; });
    CMessage message = RecoveryMessage(found, report);
    if (!allDone)
        return COutcome::Failed(std::move(message));
    COutcome done = COutcome::Done();
    if (!message.Empty())
        done.AddMessage(std::move(message));
    return done;
}
