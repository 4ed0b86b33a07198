// Uninstalling a mod: the files it placed go, the game files it replaced or hid come back, and
// the mod leaves the registry and the InstalledMods folder.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "mods/ListLine.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

// What the other installed mods place and hide, so that a file they still need is left alone.
struct OtherClaims {
    std::vector<std::string> files;
    std::vector<CListLine> hides;

    bool Places(const std::string& file) const {
        return std::any_of(files.begin(), files.end(),
                           [&](const std::string& f) { return plat::EqualNoCase(f, file); });
    }
    bool Hides(const std::string& folder, const std::string& name) const {
        return std::any_of(hides.begin(), hides.end(), [&](const CListLine& h) {
            if (!plat::EqualNoCase(h.targetFolder, folder))
                return false;
            return h.IsPattern() ? plat::MatchWildcard(h.fileName, name)
                                 : plat::EqualNoCase(h.fileName, name);
        });
    }
};

OtherClaims ClaimsOfOthers(const CLocalConfig& config, const std::string& name) {
    OtherClaims claims;
    const plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string modsFolder = config.GetInstalledModsFolder();
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i) {
        const std::string other = config.GetInstalledMod(i);
        if (plat::EqualNoCase(other, name) || !CMod::IsUsableFolderName(other))
            continue;
        const std::string folder = Joined(modsFolder, plat::ResolveName(modsFolder, other));
        const auto text =
            root.Read(Joined(folder, plat::ResolveName(folder, CMod::kDescriptionEntry)));
        if (!text)
            continue;
        CTextFile file;
        file.OpenText(*text);
        for (const auto& line : ReadListSection(file, kFilesHeader)) {
            CListLine item = ParseListLine(config.GetGameFolder(), line);
            if (item.Usable())
                claims.files.push_back(item.targetFile);
        }
        for (const auto& line : ReadListSection(file, kHideFilesHeader)) {
            CListLine item = ParseListLine(config.GetGameFolder(), line);
            if (item.Usable())
                claims.hides.push_back(std::move(item));
        }
    }
    return claims;
}

// One change of an uninstall. Every kind can be repeated safely, so that recovery can carry an
// interrupted uninstall to its end by doing the whole plan again.
struct Action {
    std::string kind; // "restore-bak", "delete", "unhide", "key", or "" (progress only)
    std::string path;
    std::string name;
    bool step = false; // one [Files] line done: moves the progress bar
};

} // namespace

void ApplyUninstallAction(CMod& mod, const std::string& kind, const std::string& path,
                          const std::string& name) {
    if (kind == "restore-bak") {
        // The .BAK copy moves over the mod's file; without one the file stays as it is.
        mod.RestoreFromBak(path);
    } else if (kind == "delete") {
        mod.m_pConfig->GetGameRoot().Delete(path);
    } else if (kind == "unhide") {
        mod.RestoreFile(path, name);
    }
}

void CleanModFolder(plat::ConfinedFolder& root, const std::string& modFolder) {
    // Earlier versions wrote the description and banner under the package's own spelling.
    for (const auto& entry : root.Find(modFolder, "*"))
        if (!entry.isFolder && (plat::EqualNoCase(entry.name, CMod::kDescriptionEntry) ||
                                plat::EqualNoCase(entry.name, CMod::kBannerEntry) ||
                                entry.name.rfind(plat::kTempPrefix, 0) == 0))
            root.Delete(Joined(modFolder, entry.name));
    const std::string work = Joined(modFolder, COperationJournal::kWorkFolderName);
    for (const auto& entry : root.Find(work, "*"))
        if (!entry.isFolder && entry.name.find_first_not_of("0123456789") == std::string::npos)
            root.Delete(Joined(work, entry.name));
    root.RemoveFolder(work);
    root.Delete(Joined(modFolder, COperationJournal::kFileName));
    root.RemoveFolder(modFolder);
}

bool CMod::Uninstall() {
    if (!m_pConfig)
        return false;
    CLocalConfig& config = *m_pConfig;
    IUserInterface& ui = config.GetUserInterface();
    if (!config.IsModInstalled(m_strName))
        return false;
    if (!ui.AskYesNo(BuildMessage("Are you certain you want to uninstall %1!s!?", {m_strName})))
        return false;

    // A registered name that cannot be a folder name (written into the registry by other means)
    // has no mod folder: what such a path reaches is not the program's, so it is only dropped
    // from the registry.
    if (!IsUsableFolderName(m_strName)) {
        config.RemoveInstalledMod(m_strName);
        config.SaveRegistry();
        return true;
    }
    const std::string modsFolder = config.GetInstalledModsFolder();
    const std::string modFolder = Joined(modsFolder, plat::ResolveName(modsFolder, m_strName));
    const std::string iniPath = Joined(modFolder, plat::ResolveName(modFolder, kDescriptionEntry));
    plat::ConfinedFolder& root = Root();
    const auto text = root.Read(iniPath);
    if (!text) {
        ui.ShowError(BuildMessage(IDS_READ_FAILED, {iniPath, m_strName}));
        return false;
    }
    CTextFile description;
    description.OpenText(*text);

    // Plan every change first, from the description and what is on disk now.
    const std::string gameFolder = config.GetGameFolder();
    const OtherClaims others = ClaimsOfOthers(config, m_strName);
    plat::NameCache names;
    std::vector<Action> plan;
    std::vector<std::string> reached{modFolder};
    std::uint64_t lineCount = 0;
    if (FindSection(description, kFilesHeader)) {
        std::string line;
        while (ReadTrimmedLine(description, line) && !IsSectionHeader(line))
            ++lineCount;
    }
    for (const auto& line : ReadListSection(description, kFilesHeader)) {
        const CListLine item = ParseListLine(gameFolder, line, &names);
        if (!item.Usable())
            continue;
        Action action{{}, item.targetFile, {}, true};
        if (!others.Places(item.targetFile))
            action.kind = root.HoldsEntry(BakPathOf(item.targetFile)) ? "restore-bak" : "delete";
        reached.push_back(item.targetFolder);
        plan.push_back(action);
    }
    for (const auto& line : ReadListSection(description, kHideFilesHeader)) {
        const CListLine item = ParseListLine(gameFolder, line, &names);
        if (!item.Usable())
            continue;
        const std::string backup = BackupFolderOf(root, item.targetFolder);
        reached.push_back(item.targetFolder);
        reached.push_back(backup);
        std::vector<std::string> names;
        if (item.IsPattern()) {
            for (const auto& match : root.Find(backup, item.fileName))
                if (!match.isFolder)
                    names.push_back(match.name);
        } else if (root.HoldsEntry(Joined(backup, plat::ResolveName(backup, item.fileName)))) {
            names.push_back(item.fileName);
        }
        for (const auto& name : names)
            if (!others.Hides(item.targetFolder, name))
                plan.push_back({"unhide", item.targetFolder, name, false});
    }
    const std::vector<std::string> keys = ReadListSection(description, kExclusiveHeader);
    description.Close();

    if (auto refusal = RefuseEscapingLinks(root, reached)) {
        ui.ShowError(*refusal);
        return false;
    }

    // The whole plan reaches the journal before the first change.
    COperationJournal journal(root);
    journal.SetObserver(m_changeObserver);
    if (journal.Start(modFolder, {"uninstall", m_strName})) {
        for (const auto& a : plan)
            if (!a.kind.empty())
                journal.Append({a.kind, JournalPath(root, a.path), a.name});
        for (const auto& key : keys)
            journal.Append({"key", key});
        journal.Append({"planned"});
        journal.Sync();
    }

    // With a journal the moves are flushed once, before the registry changes, not one by one.
    if (journal.Active())
        m_pJournal = &journal;
    {
        std::unique_ptr<IProgressWindow> progress = ui.OpenProgress();
        if (progress)
            ui.PumpMessages();
        std::uint64_t sum = 0;
        for (const auto& a : plan) {
            if (!a.kind.empty()) {
                if (progress)
                    progress->SetCurrentItem(a.name.empty() ? a.path : Joined(a.path, a.name));
                journal.Point("change");
                ApplyUninstallAction(*this, a.kind, a.path, a.name);
            }
            if (a.step && progress && lineCount > 0) {
                sum += 100;
                progress->SetProgress(static_cast<std::uint16_t>(sum / lineCount));
                ui.PumpMessages();
            }
        }
    }

    m_pJournal = nullptr;
    // The moves above are changes of names only; the file system's own journal keeps them in
    // order, so they are on disk once the registry written below is.

    for (const auto& key : keys)
        config.RemoveExclusiveFile(key);
    config.RemoveInstalledMod(m_strName);
    journal.Point("before-registry");
    config.SaveRegistry();
    journal.Point("after-registry");

    journal.Finish();
    CleanModFolder(root, modFolder);
    return true;
}
