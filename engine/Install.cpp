// Installing a mod: the checks, then the engine's plan, apply and commit.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Installer.h"
#include "engine/Ledger.h"
#include "engine/Plan.h"
#include "engine/Transaction.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>

namespace {

// The files an installed mod claims in its [ExclusiveFiles]: as its ledger records them, or its
// installed mod.ini for a mod installed without a ledger.
std::vector<std::string> ClaimsOf(CLocalConfig& config, const std::vector<CLedger>& ledgers,
                                  const std::string& name) {
    const auto ledger = std::find_if(ledgers.begin(), ledgers.end(), [&](const CLedger& l) {
        return plat::EqualNoCase(l.name, name);
    });
    if (ledger != ledgers.end())
        return ledger->keys;
    if (!CMod::IsUsableFolderName(name))
        return {};
    const plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string& mods = config.GetInstalledModsFolder();
    const std::string folder = Joined(mods, NameInFolder(root, mods, name));
    const auto text =
        root.Read(Joined(folder, NameInFolder(root, folder, CMod::kDescriptionEntry)));
    if (!text)
        return {};
    CTextFile file;
    file.OpenText(plat::WithoutByteOrderMark(*text));
    return ReadListSection(file, kExclusiveHeader);
}

std::vector<std::string> ClaimsOf(CLocalConfig& config, const std::string& name) {
    return ClaimsOf(config, LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder()),
                    name);
}

// The installed mod that claims the same file as `key`; empty when none does.
std::string ClaimHolder(CLocalConfig& config, const std::string& key) {
    const auto ledgers = LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder());
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i) {
        const std::string name = config.GetInstalledMod(i);
        const auto keys = ClaimsOf(config, ledgers, name);
        if (std::any_of(keys.begin(), keys.end(),
                        [&](const std::string& k) { return SameClaim(k, key); }))
            return name;
    }
    return {};
}

// The [ExclusiveFiles] test: each line can be recorded, names a file inside the game folder
// that no installed mod claims, and the registry has room for the new claims. An update's old
// version (`updating`, its registered name) gives its claims up.
COutcome CheckClaims(CLocalConfig& config, const std::string& modName,
                     const std::string& description, const std::string& updating) {
    std::vector<std::string> given;
    if (!updating.empty())
        given = ClaimsOf(config, updating);
    const auto givenUp = [&](const std::string& key) {
        return std::any_of(given.begin(), given.end(),
                           [&](const std::string& k) { return SameClaim(k, key); });
    };
    CTextFile file;
    file.OpenText(description);
    const std::vector<std::string> keys = ReadListSection(file, kExclusiveHeader);
    for (const auto& key : keys) {
        // The registry keeps the key: one it could not read back would make it unreadable. The
        // key is not shown, as its control characters could break the message's line.
        if (!CLocalConfig::IsRegistrableName(key)) {
            return COutcome::Refused(CMessage(
                "Error: The mod %1!s! cannot be installed: a file it claims for its sole use holds "
                "control characters, which the list of installed mods cannot record.",
                {modName}));
        }
        if (!ClaimedPath(key)) {
            return COutcome::Refused(
                CMessage("Error: The mod %1!s! cannot be installed: the file %2!s!, "
                         "which it claims for its sole use, does not lie inside the "
                         "game folder.",
                         {modName, key}));
        }
        if (config.IsFileExclusive(key) && !givenUp(key)) {
            const std::string holder = ClaimHolder(config, key);
            return COutcome::Refused(
                holder.empty() ? CMessage(IDS_EXCLUSIVE_CONFLICT, {key})
                               : CMessage("Error: This mod requires exclusive use of the file "
                                          "%1!s!, which has already been modified by the "
                                          "previously installed mod %2!s!.",
                                          {key, holder}));
        }
    }
    std::vector<std::string> newKeys;
    for (const auto& key : keys)
        if (std::none_of(newKeys.begin(), newKeys.end(),
                         [&](const std::string& k) { return SameClaim(k, key); }))
            newKeys.push_back(key);
    if (config.GetExclusiveFileCount() -
            std::min<std::size_t>(given.size(), config.GetExclusiveFileCount()) + newKeys.size() >
        CLocalConfig::kMaxExclusiveFiles) {
        return COutcome::Refused(CMessage(
            "Error: The mod %1!s! cannot be installed: it claims %2!lu! files for its sole use, "
            "and no more than %3!lu! such files can be held by installed mods at once.",
            {modName, static_cast<std::uint64_t>(newKeys.size()),
             static_cast<std::uint64_t>(CLocalConfig::kMaxExclusiveFiles)}));
    }
    return COutcome::Done();
}

// The install's checks before anything is planned: the registry, the name and its folder.
COutcome CheckName(CLocalConfig& config, const std::string& name) {
    if (config.IsModInstalled(name))
        return COutcome::Refused(CMessage(IDS_ALREADY_INSTALLED, {name}));
    if (!config.CanChangeRegistry())
        return COutcome::Refused(CMessage::Text(config.RegistryRefusal()));
    if (config.GetInstalledModCount() >= CLocalConfig::kMaxInstalledMods)
        return COutcome::Refused(CMessage(
            "Error: The mod %1!s! cannot be installed: no more than %2!lu! mods can be installed "
            "at once. Uninstall another mod first.",
            {name, static_cast<std::uint64_t>(CLocalConfig::kMaxInstalledMods)}));
    // The mod folder is named after the mod, and the registry must give the name back as it is.
    if (!CMod::IsUsableFolderName(name))
        return COutcome::Refused(
            CMessage(IDS_CREATE_DIR_FAILED, {Joined(config.GetInstalledModsFolder(), name)}));
    if (!CLocalConfig::IsRegistrableName(name))
        return COutcome::Refused(CMessage(
            "Error: The mod's name \"%1!s!\" cannot be recorded in the list of installed mods: a "
            "name must not be empty, begin with '[', begin or end with a blank, or hold control "
            "characters.",
            {name}));
    // A mod folder the registry does not name may hold the record of a mod still in the game
    // folder (its ledger, its kept copies, or an earlier version's mod.ini): it is never taken
    // over. Only an empty one is.
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string mods = config.GetInstalledModsFolder();
    const std::string folder = Joined(mods, NameInFolder(root, mods, name));
    if (!root.Find(folder, "*").empty())
        return COutcome::Refused(CMessage(
            "Error: The mod %1!s! cannot be installed: the folder %2!s! is already there, and the "
            "list of installed mods does not name it. It may hold the record of a mod whose "
            "files are still in the game folder, so Varlock Tessel leaves it alone. Move it out "
            "of %3!s! (or delete it if you know it holds nothing you need), and try again.",
            {name, folder, mods}));
    return COutcome::Done();
}

// The registry's spelling of the mod's name when the package holds a version of an installed
// mod, which it then updates; empty otherwise.
std::string UpdatedName(const CLocalConfig& config, const std::string& name) {
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i)
        if (std::string entry = config.GetInstalledMod(i); plat::EqualNoCase(entry, name))
            return entry;
    return {};
}

// The update's checks before anything is planned: the old version can be taken off.
COutcome CheckUpdate(CLocalConfig& config, const std::string& name) {
    if (COutcome checked = CheckUninstall(config, name); !checked.Succeeded())
        return checked;
    // A registered name that cannot be a folder name has no files of its own to update.
    if (!CMod::IsUsableFolderName(name))
        return COutcome::Refused(
            CMessage("Error: %1!s! cannot be updated: its name cannot be the name of its folder, "
                     "so Varlock Tessel holds no record of its files. Nothing was changed. "
                     "Uninstall it, and install the new version.",
                     {name}));
    return COutcome::Done();
}

// Every check, then the plan. The package's description and banner were read into memory,
// found without regard to case.
CResult<CPlan> PlanChecked(CLocalConfig& config, CMod& mod, const CInstallOptions& options) {
    const std::string updating = UpdatedName(config, mod.m_strName);
    if (COutcome named =
            updating.empty() ? CheckName(config, mod.m_strName) : CheckUpdate(config, updating);
        !named.Succeeded())
        return named;
    if (!mod.OpenPackage())
        return COutcome::Refused(CMessage::Text(mod.PackageRefusal()));
    CZip& archive = *mod.Package();
    std::string description = plat::WithoutByteOrderMark(*mod.PackageDescription());
    if (config.GetGameVersion() < mod.m_dVersionRequired) {
        char version[64];
        std::snprintf(version, sizeof version, "%#4.2f", mod.m_dVersionRequired);
        return COutcome::Refused(CMessage(IDS_VERSION_TOO_OLD, {std::string(version)}));
    }
    // When the system cannot tell the free space, the install goes ahead.
    const FreeSpaceQuery& query = options.freeSpace ? options.freeSpace : plat::FreeSpace;
    const auto freeSpace = query(config.GetInstalledModsFolder());
    if (freeSpace && *freeSpace < archive.GetTotalSize())
        return COutcome::Refused(CMessage(IDS_NO_DISK_SPACE, {archive.GetTotalSize()}));
    if (COutcome claims = CheckClaims(config, mod.m_strName, description, updating);
        !claims.Succeeded())
        return claims;
    if (!updating.empty())
        return PlanUpdate(config, archive, updating, std::move(description));
    return PlanInstall(config, archive, mod.m_strName, std::move(description));
}

} // namespace

COutcome InstallMod(CLocalConfig& config, CMod& mod, IOperationMonitor& monitor,
                    const CInstallOptions& options) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const OpenFoldersClosed closed(root);
    auto plan = PlanChecked(config, mod, options);
    if (!plan)
        return plan.TakeFailure();
    // A folder left by an install that never finished holds nothing the mod needs. It is
    // cleaned only once the plan has passed every check: the plan's mod folder is the mod's
    // own, reached by its own name. An update's holds the installed version.
    if (plan->operation == Operation::Install)
        CleanModFolder(root, plan->modFolder);
    plan->progressTotal += mod.Package()->GetMemberCount();
    return RunPlan(config, *plan, mod.Package(), monitor);
}

CResult<std::vector<std::string>> DryRunInstall(CLocalConfig& config, CMod& mod,
                                                const CInstallOptions& options) {
    const OpenFoldersClosed closed(config.GetGameRoot());
    auto plan = PlanChecked(config, mod, options);
    if (!plan)
        return plan.TakeFailure();
    return plan->LineTexts();
}

CResult<std::vector<CPlannedFile>> PreviewInstall(CLocalConfig& config, CMod& mod,
                                                  const CInstallOptions& options) {
    const OpenFoldersClosed closed(config.GetGameRoot());
    auto plan = PlanChecked(config, mod, options);
    if (!plan)
        return plan.TakeFailure();
    std::vector<CPlannedFile> files;
    files.reserve(plan->lines.size());
    for (const CPlanLine& line : plan->lines)
        files.push_back(
            {line.word, plan->LinePath(line),
             line.below == CPlanLine::kNoMod ? std::string() : plan->modsBelow[line.below]});
    return files;
}
