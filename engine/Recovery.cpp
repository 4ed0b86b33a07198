// Recovery at start: every journal left by an operation that did not finish is finished (it had
// committed) or undone (it had not), by the code that an operation uses itself.
#include "engine/Recovery.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "engine/Transaction.h"

#include <algorithm>

namespace {

using Kind = CJournalRecord::Kind;
using Act = CRecoveryDecision::Act;

// Carries out what one journal asks; the line that reports it (empty for none).
std::string RecoverOne(CLocalConfig& config, const std::string& modFolder, bool& done) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string journalPath = Joined(modFolder, COperationJournal::kFileName);
    bool damaged = false;
    std::string unconfined;
    const auto records = COperationJournal::Read(root, journalPath, damaged, &unconfined);
    done = false;
    if (!records)
        return unconfined.empty()
                   ? "An unreadable record of an unfinished operation was found in " + modFolder +
                         "; nothing was changed."
                   : "The record of an unfinished operation in " + modFolder +
                         " names a path outside the game folder (" + unconfined +
                         "); nothing was changed.";
    const CRecoveryDecision decision =
        DecideRecovery(root, *records, modFolder,
                       [&config](const std::string& name) { return config.IsModInstalled(name); });
    const bool install = !records->empty() && records->front().a == "install";
    COperationJournal journal(root);
    switch (decision.act) {
    case Act::Refuse:
        return decision.report;
    case Act::Drop:
        break;
    case Act::Undo: {
        int error = 0;
        if (!journal.Reopen(modFolder, records->size()) ||
            !UndoJournal(root, *records, journal, error))
            return decision.report.substr(0, decision.report.find(" did not finish")) +
                   " could not be undone yet (" + ReasonText(error ? error : root.LastError()) +
                   "); Varlock Tessel will try again when it next starts.";
        journal.Abandon();
        break;
    }
    case Act::FinishUninstall:
        if (!FinishUninstall(root, modFolder, *records))
            return "The uninstall of " + records->front().b +
                   " could not be completed yet; Varlock Tessel will try again when it next "
                   "starts.";
        break;
    }
    // Temporary files of a change cut short lie beside its target; the registry's in the game
    // folder itself.
    std::vector<std::string> folders{root.Path()};
    for (const auto& r : *records)
        if (r.kind == Kind::Create || r.kind == Kind::Move)
            folders.push_back(FolderOfPath(r.kind == Kind::Create ? r.a : r.b));
    RemoveStrayTempFiles(root, folders);
    root.Delete(journalPath);
    if (records->empty())
        root.RemoveFolder(modFolder); // an install cut before it made anything
    else if (install && !config.IsModInstalled(records->front().b))
        CleanModFolder(root, modFolder);
    else if (!install && decision.act == Act::FinishUninstall)
        root.RemoveFolder(modFolder);
    else
        root.RemoveFolder(Joined(modFolder, "trash"));
    done = true;
    std::string line = decision.report;
    if (damaged && !line.empty())
        line += " (Its record was cut short; every whole entry of it was used.)";
    return line;
}

// A registry that is missing or cannot be read, while installed mods have their ledgers, is
// rebuilt from them in install order, and the user is told.
void RebuildRegistry(CLocalConfig& config) {
    const auto state = config.GetRegistryState();
    if (state != CLocalConfig::RegistryState::Missing &&
        state != CLocalConfig::RegistryState::Unreadable)
        return;
    const auto ledgers = LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder());
    if (ledgers.empty())
        return;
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
    config.GetUserInterface().ShowError(
        "The list of installed mods " + config.GetRegistryPath() +
            (state == CLocalConfig::RegistryState::Missing
                 ? " is missing"
                 : " cannot be read (" + config.GetRegistryProblem() + ")") +
            ". Varlock Tessel lists the installed mods from their own records and writes the list "
            "anew at the next install or uninstall" +
            (state == CLocalConfig::RegistryState::Missing
                 ? "."
                 : ", keeping the old file as " + config.GetRegistryPath() + ".damaged."),
        kProductName);
}

} // namespace

CRecoveryDecision DecideRecovery(const plat::ConfinedFolder& root,
                                 const std::vector<CJournalRecord>& records,
                                 const std::string& modFolder,
                                 const std::function<bool(const std::string&)>& registered) {
    if (records.empty())
        return {Act::Drop, {}}; // cut before its first record: nothing was changed
    const CJournalRecord& begin = records.front();
    if (begin.kind != Kind::Begin || (begin.a != "install" && begin.a != "uninstall"))
        return {Act::Refuse, "An unreadable record of an unfinished operation was found in " +
                                 modFolder + "; nothing was changed."};
    for (const auto& r : records)
        for (const std::string* p : {&r.a, &r.b})
            if ((r.kind == Kind::Move ||
                 ((r.kind == Kind::Create || r.kind == Kind::MakeFolder) && p == &r.a)) &&
                root.EscapingLink(FolderOfPath(*p)))
                return {Act::Refuse, "The record of an unfinished operation in " + modFolder +
                                         " names a path outside the game folder (" + *p +
                                         "); nothing was changed."};
    const bool install = begin.a == "install";
    const std::string& name = begin.b;
    const bool committing = std::any_of(records.begin(), records.end(),
                                        [](const auto& r) { return r.kind == Kind::Committing; });
    const bool isRegistered = registered(name);
    if (install && committing && isRegistered)
        return {Act::Drop, "The install of " + name + " had finished; its leftovers were removed."};
    if (!install && committing && !isRegistered)
        return {Act::FinishUninstall,
                "The uninstall of " + name + " did not finish and was completed."};
    return {Act::Undo,
            install ? "The install of " + name +
                          " did not finish and was undone; the game files are as they were before."
                    : "The uninstall of " + name +
                          " did not finish and was undone; the mod is still installed."};
}

bool RecoverUnfinished(CLocalConfig& config) {
    if (!config.IsReady())
        return true;
    config.GetGameRoot().ForgetOpenFolders();
    const OpenFoldersClosed closed(config.GetGameRoot());
    RebuildRegistry(config);
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string modsFolder = config.GetInstalledModsFolder();
    std::vector<std::string> report;
    bool allDone = true;
    for (const auto& entry : root.Find(modsFolder, "*")) {
        if (!entry.isFolder)
            continue;
        const std::string modFolder = Joined(modsFolder, entry.name);
        if (root.KindOf(Joined(modFolder, COperationJournal::kFileName)) !=
            plat::ConfinedFolder::Kind::File) {
            root.RemoveFolder(modFolder); // only an empty one: an install cut before its journal
            continue;
        }
        bool done = false;
        const std::string line = RecoverOne(config, modFolder, done);
        allDone = allDone && done;
        if (!line.empty())
            report.push_back(line);
    }
    if (!report.empty()) {
        // One line, so that the command line shows it as one message like any other.
        std::string text = "Varlock Tessel found operations that did not finish when it last ran.";
        for (const auto& l : report)
            text += " " + l;
        config.GetUserInterface().ShowError(text, kProductName);
    }
    return allDone;
}
