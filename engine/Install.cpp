// Installing a mod: checks, the mod folder, hiding game files, placing the mod's files with
// backups, and either recording the mod or putting the game folder back as it was.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Journal.h"
#include "mods/ListLine.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>

void RollBackInstall(const std::vector<std::vector<std::string>>& records) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const auto& r = *it;
        if (r.empty())
            continue;
        const std::string& kind = r[0];
        if (kind == "created" && r.size() >= 2) {
            plat::DeleteFile(r[1]);
        } else if (kind == "bak" && r.size() >= 2) {
            const std::string bak = BakPathOf(r[1]);
            // A .BAK that is still a second name of the target: its move was cut short.
            if (plat::SameFile(bak, r[1]))
                plat::DeleteFile(bak);
            else if (plat::IsFile(bak))
                MoveBack(bak, r[1]);
        } else if (kind == "saved" && r.size() >= 3) {
            if (plat::IsFile(r[2]))
                MoveBack(r[2], r[1]);
        } else if (kind == "hid" && r.size() >= 4) {
            if (plat::IsFile(r[2]))
                MoveBack(r[2], r[1]);
            if (!r[3].empty() && plat::IsFile(r[1]))
                plat::DeleteFile(r[3]);
        } else if (kind == "mkdir" && r.size() >= 2) {
            plat::RemoveFolder(r[1]);
        }
    }
}

bool CMod::Install() {
    if (m_strPackagePath.empty() || !m_pConfig)
        return false;
    CLocalConfig& config = *m_pConfig;
    IUserInterface& ui = config.GetUserInterface();

    if (config.IsModInstalled(m_strName)) {
        ui.ShowError(BuildMessage(IDS_ALREADY_INSTALLED, {m_strName}));
        return false;
    }
    if (config.GetInstalledModCount() >= CLocalConfig::kMaxInstalledMods) {
        ui.ShowError(BuildMessage(
            "Error: The mod %1!s! cannot be installed: no more than %2!lu! mods can be installed "
            "at once. Uninstall another mod first.",
            {m_strName, static_cast<std::uint64_t>(CLocalConfig::kMaxInstalledMods)}));
        return false;
    }

    // The mod folder, named after the mod: the name must be usable as one folder name.
    const std::string modsFolder = config.GetInstalledModsFolder();
    if (!IsUsableFolderName(m_strName)) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {Joined(modsFolder, m_strName)}));
        return false;
    }
    const std::string modFolder = Joined(modsFolder, plat::ResolveName(modsFolder, m_strName));
    const plat::FsResult made = plat::CreateFolder(modFolder);
    if (made != plat::FsResult::Ok &&
        !(made == plat::FsResult::Exists && plat::IsFolder(modFolder))) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {modFolder}));
        return false;
    }

    CZip archive;
    if (!archive.Open(m_strPackagePath) || !archive.Extract("mod.ini", modFolder)) {
        ui.ShowError(BuildMessage(IDS_BAD_ARCHIVE));
        plat::RemoveFolder(modFolder);
        return false;
    }

    if (config.GetGameVersion() < m_dVersionRequired) {
        char version[64];
        std::snprintf(version, sizeof version, "%#4.2f", m_dVersionRequired);
        ui.ShowError(BuildMessage(IDS_VERSION_TOO_OLD, {std::string(version)}));
        return false;
    }

    // When the system cannot tell the free space, the install goes ahead.
    const auto freeSpace = m_freeSpaceQuery ? m_freeSpaceQuery(modFolder) : std::nullopt;
    if (freeSpace && *freeSpace < archive.GetTotalSize()) {
        ui.ShowError(BuildMessage(IDS_NO_DISK_SPACE, {archive.GetTotalSize()}));
        return false;
    }

    archive.Extract("banner.bmp", modFolder);

    CTextFile description;
    if (!description.Open(Joined(modFolder, "mod.ini"))) {
        ui.ShowError(BuildMessage(IDS_READ_FAILED, {std::string("mod.ini"), m_strName}));
        plat::RemoveFolder(modFolder);
        return false;
    }

    const std::vector<std::string> keys = ReadListSection(description, kExclusiveHeader);
    for (const auto& key : keys) {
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

    // From here on every change to the game folder is written ahead into the journal, so that a
    // failure, a kill or a power loss can put the game folder back as it was.
    COperationJournal journal;
    journal.SetObserver(m_changeObserver);
    if (!journal.Start(modFolder, {"install", m_strName})) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {modFolder}));
        return false;
    }
    m_pJournal = &journal;
    const std::string gameFolder = config.GetGameFolder();
    plat::NameCache names;

    for (const auto& line : ReadListSection(description, kHideFilesHeader)) {
        const CListLine item = ParseListLine(gameFolder, line, &names);
        if (!item.Usable())
            continue;
        if (item.IsPattern()) {
            BackupFiles(item.targetFolder, item.fileName);
            continue;
        }
        if (!plat::IsFile(item.targetFile))
            continue;
        std::string backup;
        if (!EnsureBackupFolder(item.targetFolder, backup))
            continue;
        const std::string privatePath =
            PrepareHide(item.targetFile, Joined(backup, plat::ResolveName(backup, item.fileName)));
        if (privatePath.empty())
            continue;
        if (BackupFile(item.targetFolder, item.fileName))
            RemoveHiddenFile(item.targetFile, privatePath);
    }

    bool aborted = false;
    {
        std::unique_ptr<IProgressWindow> progress = ui.OpenProgress();
        if (progress)
            ui.PumpMessages();
        const std::uint64_t members = std::max<std::uint64_t>(archive.GetMemberCount(), 1);
        std::uint64_t installed = 0;
        for (const auto& line : ReadListSection(description, kFilesHeader)) {
            const CListLine item = ParseListLine(gameFolder, line, &names);
            if (!item.valid)
                continue;
            bool placed = false;
            if (item.inside) {
                if (progress)
                    progress->SetCurrentItem(item.left);
                const bool existed = plat::IsFile(item.targetFile);
                const bool hadBak = existed && plat::Exists(BakPathOf(item.targetFile));
                if (!existed) {
                    placed = journal.Append({"created", item.targetFile});
                } else if (!hadBak) {
                    // The game's file becomes its own .BAK (renamed, not copied: same data, same
                    // times), and the extraction below then writes the target anew. A file
                    // system without that move gets a copy.
                    placed = journal.Append({"bak", item.targetFile});
                    if (placed) {
                        const plat::FsResult moved = plat::MoveFileNoReplace(
                            item.targetFile, BakPathOf(item.targetFile), false);
                        placed = moved == plat::FsResult::Ok || BackupToBak(item.targetFile);
                    }
                } else {
                    // Another mod's file lies here and its .BAK holds the game's own: keep the
                    // present file privately so that a roll-back can bring it back.
                    const std::string privatePath = journal.NewPrivatePath();
                    placed = journal.Append({"saved", item.targetFile, privatePath}) &&
                             MoveBack(item.targetFile, privatePath, false);
                }
                // Written under the target's own spelling, so that the journal, a roll-back
                // and a later uninstall name the very file that was written.
                const std::string targetName =
                    item.targetFile.substr(item.targetFile.rfind(plat::kSep) + 1);
                placed = placed && archive.Extract(item.left, item.targetFolder, targetName);
                if (placed && !existed)
                    names.Add(item.targetFolder, targetName);
            }
            if (!placed) {
                ui.ShowError(BuildMessage(IDS_INSTALL_FILE_FAILED, {item.left, item.targetFolder}));
                aborted = true;
                break;
            }
            ++installed;
            if (progress) {
                progress->SetProgress(static_cast<std::uint16_t>(installed * 100 / members));
                ui.PumpMessages();
            }
        }
    }

    m_pJournal = nullptr;
    if (aborted) {
        bool damaged = false;
        RollBackInstall(
            COperationJournal::Read(Joined(modFolder, COperationJournal::kFileName), damaged));
        journal.Finish();
        plat::RemoveFolder(modFolder);
        return false;
    }

    // The journal and then the registry are flushed to disk at the commit. The game's own files
    // are safe before that: a replaced file lives on as its .BAK (the same data under a second
    // name) and a hidden one as its backup copy, both already on disk.
    journal.Point("before-registry");
    journal.Append({"committing"});
    journal.Sync();
    config.AddInstalledMod(m_strName);
    for (const auto& key : keys)
        config.AddExclusiveFile(key);
    config.SaveRegistry();
    journal.Point("after-registry");
    journal.Finish();
    return true;
}
