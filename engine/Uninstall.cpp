// Uninstalling a mod: the checks, then the engine's plan, apply and commit.
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Installer.h"
#include "engine/Plan.h"
#include "engine/Transaction.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

namespace {

std::string ListOf(const std::vector<std::string>& files) {
    std::string list;
    for (const auto& f : files)
        list += (list.empty() ? "" : ", ") + f;
    return list;
}

// One message for each reason an uninstall left files as they are.
void AddLeftFiles(COutcome& outcome, const CPlan& plan) {
    if (!plan.changed.empty())
        outcome.AddMessage(CMessage(
            "%1!s! was uninstalled. These files were changed after it was installed and were left "
            "as they are; the game's own versions they replaced stay as backups (named in "
            "brackets), which are yours now: move a backup back over its file to return to the "
            "game's version, or away to keep the file as it is. Until then, a mod that changes "
            "that file cannot be installed: %2!s!.",
            {plan.name, ListOf(plan.changed)}));
    if (!plan.changedNew.empty())
        outcome.AddMessage(CMessage(
            "%1!s! was uninstalled. These files were changed after it was installed and were left "
            "as they are; they replaced no file of the game's, so no backup of them was kept: "
            "%2!s!.",
            {plan.name, ListOf(plan.changedNew)}));
    if (!plan.backupsMissing.empty())
        outcome.AddMessage(CMessage(
            "%1!s! was uninstalled. These files were left as they are, because the copies of the "
            "game's own versions that Varlock Tessel kept (named in brackets) are missing: %2!s!.",
            {plan.name, ListOf(plan.backupsMissing)}));
    if (!plan.unproven.empty())
        outcome.AddMessage(CMessage(
            "%1!s! was uninstalled. An earlier version of Varlock Tessel installed it and recorded "
            "nothing that proves these files are the mod's, so they were kept as they are: %2!s!.",
            {plan.name, ListOf(plan.unproven)}));
}

// A registered name that cannot be a folder name (written into the registry by other means)
// has no mod folder and nothing of its own in the game folder: it only leaves the registry.
COutcome RemoveNameOnly(CLocalConfig& config, const std::string& name) {
    const auto lists = config.GetRegistryLists();
    (void)config.RemoveInstalledMod(name); // it is installed: the checks found it
    std::string reason;
    if (config.WriteRegistry(reason))
        return COutcome::Done();
    config.SetRegistryLists(lists);
    return COutcome::Failed(
        CMessage("Error: Could not save the list of installed mods to %1!s! (%2!s!).",
                 {config.GetRegistryPath(), reason}));
}

} // namespace

COutcome CheckUninstall(CLocalConfig& config, const std::string& name) {
    if (!config.IsModInstalled(name))
        return COutcome::Refused(CMessage("The mod %1!s! is not installed.", {name}));
    if (!config.CanChangeRegistry())
        return COutcome::Refused(CMessage::Text(config.RegistryRefusal()));
    // A name the registry holds twice (in two spellings) is one mod listed twice: which entry
    // the user meant, and what the other one stands for, is theirs to settle.
    std::vector<std::string> spellings;
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i)
        if (std::string entry = config.GetInstalledMod(i); plat::EqualNoCase(entry, name))
            spellings.push_back(std::move(entry));
    if (spellings.size() > 1)
        return COutcome::Refused(CMessage(
            "Error: %1!s! cannot be uninstalled: the list of installed mods %2!s! names it more "
            "than once (as %3!s! and %4!s!). Nothing was changed. Remove the extra line from the "
            "list, and try again.",
            {name, config.GetRegistryPath(), spellings[0], spellings[1]}));
    return COutcome::Done();
}

COutcome UninstallMod(CLocalConfig& config, const std::string& name, IOperationMonitor& monitor) {
    const OpenFoldersClosed closed(config.GetGameRoot());
    if (COutcome checked = CheckUninstall(config, name); !checked.Succeeded())
        return checked;
    if (!CMod::IsUsableFolderName(name))
        return RemoveNameOnly(config, name);
    auto plan = PlanUninstall(config, name);
    if (!plan)
        return plan.TakeFailure();
    for (const auto& a : plan->actions)
        plan->progressTotal += a.step ? 1 : 0;
    COutcome outcome = RunPlan(config, *plan, nullptr, monitor);
    if (outcome.Succeeded())
        AddLeftFiles(outcome, *plan);
    return outcome;
}

CResult<std::vector<std::string>> DryRunUninstall(CLocalConfig& config, const std::string& name) {
    if (COutcome checked = CheckUninstall(config, name); !checked.Succeeded())
        return checked;
    const OpenFoldersClosed closed(config.GetGameRoot());
    if (!CMod::IsUsableFolderName(name))
        return std::vector<std::string>{};
    auto plan = PlanUninstall(config, name);
    if (!plan)
        return plan.TakeFailure();
    return plan->LineTexts();
}
