// Installing a mod: the checks, then the engine's plan, apply and commit.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "engine/Transaction.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>

bool CMod::CheckInstallable(std::string& description) {
    CLocalConfig& config = *m_pConfig;
    IUserInterface& ui = config.GetUserInterface();
    if (config.IsModInstalled(m_strName)) {
        ui.ShowError(BuildMessage(IDS_ALREADY_INSTALLED, {m_strName}));
        return false;
    }
    if (!config.CanChangeRegistry()) {
        ui.ShowError(config.RegistryRefusal());
        return false;
    }
    if (config.GetInstalledModCount() >= CLocalConfig::kMaxInstalledMods) {
        ui.ShowError(BuildMessage(
            "Error: The mod %1!s! cannot be installed: no more than %2!lu! mods can be installed "
            "at once. Uninstall another mod first.",
            {m_strName, static_cast<std::uint64_t>(CLocalConfig::kMaxInstalledMods)}));
        return false;
    }
    // The mod folder is named after the mod, and the registry must give the name back as it is.
    if (!IsUsableFolderName(m_strName)) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED,
                                  {Joined(config.GetInstalledModsFolder(), m_strName)}));
        return false;
    }
    if (!CLocalConfig::IsRegistrableName(m_strName)) {
        ui.ShowError(BuildMessage(
            "Error: The mod's name \"%1!s!\" cannot be recorded in the list of installed mods: a "
            "name must not be empty, begin with '[', begin or end with a blank, or hold control "
            "characters.",
            {m_strName}));
        return false;
    }
    // The description and banner are read from the package into memory, found without regard
    // to case.
    if (!OpenPackage()) {
        ui.ShowError(PackageRefusal());
        return false;
    }
    const CZip& archive = *m_package;
    description = plat::WithoutByteOrderMark(*m_packageDescription);
    if (config.GetGameVersion() < m_dVersionRequired) {
        char version[64];
        std::snprintf(version, sizeof version, "%#4.2f", m_dVersionRequired);
        ui.ShowError(BuildMessage(IDS_VERSION_TOO_OLD, {std::string(version)}));
        return false;
    }
    // When the system cannot tell the free space, the install goes ahead.
    const auto freeSpace =
        m_freeSpaceQuery ? m_freeSpaceQuery(config.GetInstalledModsFolder()) : std::nullopt;
    if (freeSpace && *freeSpace < archive.GetTotalSize()) {
        ui.ShowError(BuildMessage(IDS_NO_DISK_SPACE, {archive.GetTotalSize()}));
        return false;
    }
    CTextFile file;
    file.OpenText(description);
    const std::vector<std::string> keys = ReadListSection(file, kExclusiveHeader);
    for (const auto& key : keys) {
        // The registry keeps the key: one it could not read back would make it unreadable. The
        // key is not shown, as its control characters could break the message's line.
        if (!CLocalConfig::IsRegistrableName(key)) {
            ui.ShowError(BuildMessage(
                "Error: The mod %1!s! cannot be installed: a file it claims for its sole use holds "
                "control characters, which the list of installed mods cannot record.",
                {m_strName}));
            return false;
        }
        if (config.IsFileExclusive(key)) {
            ui.ShowError(BuildMessage(IDS_EXCLUSIVE_CONFLICT, {key}));
            return false;
        }
    }
    std::vector<std::string> newKeys;
    for (const auto& key : keys)
        if (std::none_of(newKeys.begin(), newKeys.end(),
                         [&](const std::string& k) { return plat::EqualNoCase(k, key); }))
            newKeys.push_back(key);
    if (config.GetExclusiveFileCount() + newKeys.size() > CLocalConfig::kMaxExclusiveFiles) {
        ui.ShowError(BuildMessage(
            "Error: The mod %1!s! cannot be installed: it claims %2!lu! files for its sole use, "
            "and no more than %3!lu! such files can be held by installed mods at once.",
            {m_strName, static_cast<std::uint64_t>(newKeys.size()),
             static_cast<std::uint64_t>(CLocalConfig::kMaxExclusiveFiles)}));
        return false;
    }
    return true;
}

bool CMod::Install() {
    if (m_strPackagePath.empty() || !m_pConfig)
        return false;
    const OpenFoldersClosed closed(Root());
    std::string description;
    if (!CheckInstallable(description))
        return false;
    CZip& archive = *m_package;
    // A folder left by an install that never finished holds nothing the mod needs.
    CleanModFolder(Root(), Joined(m_pConfig->GetInstalledModsFolder(), m_strName));
    auto plan = PlanInstall(*m_pConfig, archive, m_strName, std::move(description));
    if (!plan)
        return false;
    plan->progressTotal = archive.GetMemberCount();
    return RunPlan(*m_pConfig, *plan, &archive, m_changeObserver);
}

bool CMod::DryRunInstall(std::vector<std::string>& lines) {
    if (m_strPackagePath.empty() || !m_pConfig)
        return false;
    const OpenFoldersClosed closed(Root());
    std::string description;
    if (!CheckInstallable(description))
        return false;
    CZip& archive = *m_package;
    const auto plan = PlanInstall(*m_pConfig, archive, m_strName, std::move(description));
    if (!plan)
        return false;
    lines = plan->LineTexts();
    return true;
}
