// Planning an update: the old version's layers come off and the new version's go into their
// place, as one operation. The old version's files in the mod folder (its description, banner,
// ledger and kept copies) are moved aside into its "previous" folder until the update commits,
// and come back if it is undone.
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "mods/Mod.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace {

// What the game folder holds at the paths the old version's removal changes, once it is done.
std::map<std::string, plat::ConfinedFolder::Kind> AfterRemoval(const CPlan& removal) {
    std::map<std::string, plat::ConfinedFolder::Kind> after;
    for (const CAction& action : removal.actions) {
        if (action.kind == CAction::Kind::MakeFolder) {
            after[action.to] = plat::ConfinedFolder::Kind::Folder;
        } else if (action.kind == CAction::Kind::Move) {
            after[action.from] = plat::ConfinedFolder::Kind::Missing;
            after[action.to] = plat::ConfinedFolder::Kind::File;
        }
    }
    return after;
}

// An update goes ahead only where the old version's files are as it left them: a file changed
// since, or a kept copy that is missing, would be left as it is by an uninstall and then be laid
// over by the new version as if it were the game's own.
std::optional<std::string> RefuseLeftFiles(const CPlan& removal) {
    std::vector<std::string> left;
    for (const auto* list :
         {&removal.changed, &removal.changedNew, &removal.backupsMissing, &removal.unproven})
        left.insert(left.end(), list->begin(), list->end());
    if (left.empty())
        return std::nullopt;
    std::string files;
    for (const auto& file : left)
        files += (files.empty() ? "" : ", ") + file;
    return BuildMessage(
        "Error: %1!s! cannot be updated: these files are not as it left them (changed since it "
        "was installed, or the copy kept of the game's version is missing), and an update would "
        "lay the new version over them: %2!s!. Nothing was changed. Put them back as they were, "
        "or uninstall %1!s! (which leaves them as they are) and install the new version.",
        {removal.name, files});
}

// The old version's own files in the mod folder, moved into `aside` under the same names.
void MoveAside(const plat::ConfinedFolder& root, const std::string& modFolder,
               const std::string& aside, std::vector<CAction>& actions) {
    for (const auto& entry : root.Find(modFolder, "*"))
        if (!entry.isFolder &&
            (plat::EqualNoCase(entry.name, CMod::kDescriptionEntry) ||
             plat::EqualNoCase(entry.name, CMod::kBannerEntry) || entry.name == CLedger::kFileName))
            actions
                .emplace_back(
                    CAction::Move(Joined(modFolder, entry.name), Joined(aside, entry.name)))
                .previous = true;
    const std::string kept = Joined(modFolder, "kept");
    bool made = false;
    for (const auto& entry : root.Find(kept, "*")) {
        if (entry.isFolder || !IsNumber(entry.name))
            continue;
        if (!made)
            actions.emplace_back(CAction::MakeFolder(Joined(aside, "kept"))).previous = true;
        made = true;
        actions
            .emplace_back(
                CAction::Move(Joined(kept, entry.name), Joined(Joined(aside, "kept"), entry.name)))
            .previous = true;
    }
}

// One plan of the two: the old version's removal, its files moved aside, then the new version's
// install. The lines are the new version's, and the old version's for files the new one leaves.
CPlan Merge(const plat::ConfinedFolder& root, CPlan removal, CPlan install) {
    CPlan plan = std::move(install);
    plan.operation = Operation::Update;
    const std::string aside = Joined(plan.modFolder, kPreviousFolderName);
    std::vector<CAction> actions{CAction::MakeFolder(aside)};
    actions.back().previous = true;
    for (CAction& action : removal.actions) {
        action.previous = true;
        actions.push_back(std::move(action));
    }
    MoveAside(root, plan.modFolder, aside, actions);
    std::move(plan.actions.begin(), plan.actions.end(), std::back_inserter(actions));
    plan.actions = std::move(actions);

    std::set<std::string> kept;
    for (const CLedgerEntry& entry : plan.ledger.entries)
        kept.insert(entry.path);
    for (CPlanLine line : removal.lines)
        if (!kept.count(removal.ledger.entries[line.entry].path)) {
            line.previous = true;
            plan.lines.push_back(line);
        }
    std::set<std::string> needed;
    for (const auto& folder : plan.ledger.folders)
        needed.insert(root.Absolute(folder));
    for (auto& folder : removal.removeFolders)
        if (!needed.count(folder))
            plan.removeFolders.push_back(std::move(folder));
    plan.previous = std::move(removal.ledger);
    for (const CAction& action : plan.actions)
        plan.progressTotal += action.previous && action.step ? 1 : 0;
    return plan;
}

} // namespace

CResult<CPlan> PlanUpdate(CLocalConfig& config, CZip& archive, const std::string& name,
                          std::string description) {
    auto removal = PlanUninstall(config, name, Joined(kPreviousFolderName, "trash"));
    if (!removal)
        return removal.TakeFailure();
    plat::ConfinedFolder& root = config.GetGameRoot();
    // What an update cut short left aside is the record of a version: it is never mixed in.
    const std::string aside = Joined(removal->modFolder, kPreviousFolderName);
    if (root.KindOf(aside) != plat::ConfinedFolder::Kind::Missing)
        return COutcome::Refused(CMessage(
            "Error: %1!s! cannot be updated: the folder %2!s! is already there. Varlock Tessel "
            "keeps an old version's files there only while it updates a mod. Nothing was "
            "changed. Move it out of the mod's folder, and try again.",
            {removal->name, aside}));
    if (auto refusal = RefuseLeftFiles(*removal))
        return COutcome::Refused(CMessage::Text(*refusal));
    const CUpdateBase base{&removal->ledger, AfterRemoval(*removal)};
    auto install = PlanInstall(config, archive, removal->name, std::move(description), &base);
    if (!install)
        return install.TakeFailure();
    CPlan plan = Merge(root, std::move(*removal), std::move(*install));
    // A folder that could not be listed would leave an old file where a new one goes.
    if (const int error = root.TakeReadError())
        return COutcome::Refused(CMessage::Text(UnreadableGameFolder(config, error)));
    return plan;
}
