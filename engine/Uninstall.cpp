// Uninstalling a mod: the question, then the engine's plan, apply and commit.
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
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
void ShowLeftFiles(IUserInterface& ui, const CPlan& plan) {
    if (!plan.changed.empty())
        ui.ShowError(BuildMessage(
            "%1!s! was uninstalled. These files were changed after it was installed and were left "
            "as they are; the versions they replaced stay as backups beside them: %2!s!.",
            {plan.name, ListOf(plan.changed)}));
    if (!plan.backupsMissing.empty())
        ui.ShowError(BuildMessage(
            "%1!s! was uninstalled. These files were left as they are, because the copies of the "
            "game's own versions that Varlock Tessel kept (named in brackets) are missing: %2!s!.",
            {plan.name, ListOf(plan.backupsMissing)}));
    if (!plan.unproven.empty())
        ui.ShowError(BuildMessage(
            "%1!s! was uninstalled. An earlier version of Varlock Tessel installed it and recorded "
            "nothing that proves these files are the mod's, so they were kept as they are: %2!s!.",
            {plan.name, ListOf(plan.unproven)}));
}

} // namespace

bool CMod::CheckUninstallable() {
    CLocalConfig& config = *m_pConfig;
    if (!config.IsModInstalled(m_strName))
        return false;
    if (!config.CanChangeRegistry()) {
        config.GetUserInterface().ShowError(config.RegistryRefusal());
        return false;
    }
    // A name the registry holds twice (in two spellings) is one mod listed twice: which entry
    // the user meant, and what the other one stands for, is theirs to settle.
    std::vector<std::string> spellings;
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i)
        if (std::string entry = config.GetInstalledMod(i); plat::EqualNoCase(entry, m_strName))
            spellings.push_back(std::move(entry));
    if (spellings.size() > 1) {
        config.GetUserInterface().ShowError(BuildMessage(
            "Error: %1!s! cannot be uninstalled: the list of installed mods %2!s! names it more "
            "than once (as %3!s! and %4!s!). Nothing was changed. Remove the extra line from the "
            "list, and try again.",
            {m_strName, config.GetRegistryPath(), spellings[0], spellings[1]}));
        return false;
    }
    return true;
}

bool CMod::Uninstall() {
    if (!m_pConfig || !m_pConfig->IsModInstalled(m_strName))
        return false;
    CLocalConfig& config = *m_pConfig;
    const OpenFoldersClosed closed(config.GetGameRoot());
    IUserInterface& ui = config.GetUserInterface();
    if (!ui.AskYesNo(BuildMessage("Are you certain you want to uninstall %1!s!?", {m_strName})))
        return false;
    if (!CheckUninstallable())
        return false;
    // A registered name that cannot be a folder name (written into the registry by other means)
    // has no mod folder and nothing of its own in the game folder: it only leaves the registry.
    if (!IsUsableFolderName(m_strName)) {
        const auto lists = config.GetRegistryLists();
        config.RemoveInstalledMod(m_strName);
        std::string reason;
        if (config.WriteRegistry(reason))
            return true;
        config.SetRegistryLists(lists);
        ui.ShowError(
            BuildMessage("Error: Could not save the list of installed mods to %1!s! (%2!s!).",
                         {config.GetRegistryPath(), reason}));
        return false;
    }
    auto plan = PlanUninstall(config, m_strName);
    if (!plan)
        return false;
    for (const auto& a : plan->actions)
        plan->progressTotal += a.step ? 1 : 0;
    if (!RunPlan(config, *plan, nullptr, m_changeObserver))
        return false;
    ShowLeftFiles(ui, *plan);
    return true;
}

bool CMod::DryRunUninstall(std::vector<std::string>& lines) {
    if (!m_pConfig || !CheckUninstallable())
        return false;
    const OpenFoldersClosed closed(m_pConfig->GetGameRoot());
    if (!IsUsableFolderName(m_strName))
        return true;
    const auto plan = PlanUninstall(*m_pConfig, m_strName);
    if (!plan)
        return false;
    lines = plan->LineTexts();
    return true;
}
