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

bool RollBackInstall(plat::ConfinedFolder& root,
                     const std::vector<std::vector<std::string>>& records) {
    bool complete = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const auto& r = *it;
        if (r.empty())
            continue;
        const std::string& kind = r[0];
        if (kind == "created" && r.size() >= 2) {
            if (root.HoldsEntry(r[1]) && !root.Delete(r[1]))
                complete = false;
        } else if (kind == "bak" && r.size() >= 2) {
            const std::string bak = BakPathOf(r[1]);
            if (root.HoldsEntry(bak) && !MoveBack(root, bak, r[1]))
                complete = false;
        } else if (kind == "saved" && r.size() >= 3) {
            if (root.HoldsEntry(r[2]) && !MoveBack(root, r[2], r[1]))
                complete = false;
        } else if (kind == "hid" && r.size() >= 4) {
            if (root.HoldsEntry(r[2]) && !MoveBack(root, r[2], r[1]))
                complete = false;
            // A backup copy made by an earlier version of the install goes with its roll-back.
            if (!r[3].empty() && root.HoldsEntry(r[1]))
                root.Delete(r[3]);
        } else if (kind == "mkdir" && r.size() >= 2) {
            root.RemoveFolder(r[1]);
        }
    }
    return complete;
}

namespace {

// Every folder that an install of these lines reaches, for the check of links that lead out of
// the game folder.
std::vector<std::string> FoldersReached(const plat::ConfinedFolder& root,
                                        const std::string& modFolder,
                                        const std::vector<CListLine>& files,
                                        const std::vector<CListLine>& hides) {
    std::vector<std::string> folders{modFolder};
    for (const auto& item : files)
        if (item.Usable())
            folders.push_back(item.targetFolder);
    for (const auto& item : hides) {
        if (!item.Usable())
            continue;
        folders.push_back(item.targetFolder);
        folders.push_back(BackupFolderOf(root, item.targetFolder));
    }
    return folders;
}

std::vector<CListLine> ParseSection(CTextFile& description, const char* header,
                                    const std::string& gameFolder, plat::NameCache& names) {
    std::vector<CListLine> items;
    for (const auto& line : ReadListSection(description, header))
        items.push_back(ParseListLine(gameFolder, line, &names));
    return items;
}

} // namespace

bool CMod::CheckInstallable(CZip& archive, const std::string& description) {
    CLocalConfig& config = *m_pConfig;
    IUserInterface& ui = config.GetUserInterface();
    if (config.GetGameVersion() < m_dVersionRequired) {
        char version[64];
        std::snprintf(version, sizeof version, "%#4.2f", m_dVersionRequired);
        ui.ShowError(BuildMessage(IDS_VERSION_TOO_OLD, {std::string(version)}));
        return false;
    }
    // When the system cannot tell the free space, the install goes ahead.
    const std::string modsFolder = config.GetInstalledModsFolder();
    const auto freeSpace = m_freeSpaceQuery ? m_freeSpaceQuery(modsFolder) : std::nullopt;
    if (freeSpace && *freeSpace < archive.GetTotalSize()) {
        ui.ShowError(BuildMessage(IDS_NO_DISK_SPACE, {archive.GetTotalSize()}));
        return false;
    }
    CTextFile file;
    file.OpenText(description);
    const std::vector<std::string> keys = ReadListSection(file, kExclusiveHeader);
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
    return true;
}

bool CMod::PlaceFile(CZip& archive, const CListLine& item, plat::NameCache& names) {
    plat::ConfinedFolder& root = Root();
    COperationJournal& journal = *m_pJournal;
    const std::string& target = item.targetFile;
    const bool existed = root.HoldsEntry(target);
    const bool hadBak =
        existed && root.KindOf(BakPathOf(target)) != plat::ConfinedFolder::Kind::Missing;
    bool ready = false;
    if (!existed) {
        ready = journal.Append({"created", JournalPath(root, target)});
    } else if (!hadBak) {
        // The game's file becomes its own .BAK (renamed, not copied: same data, same times; a
        // link stays the link it is), and the extraction below then writes the target anew.
        ready = journal.Append({"bak", JournalPath(root, target)}) &&
                root.Move(target, BakPathOf(target), false, false) == plat::FsResult::Ok;
    } else {
        // Another mod's file lies here and its .BAK holds the game's own: keep the present file
        // privately so that a roll-back can bring it back.
        const std::string privatePath = journal.NewPrivatePath();
        ready =
            journal.Append({"saved", JournalPath(root, target), JournalPath(root, privatePath)}) &&
            MoveBack(root, target, privatePath, false);
    }
    if (!ready)
        return false;
    // Written under the target's own spelling, so that the journal, a roll-back and a later
    // uninstall name the very file that was written.
    const std::string targetName = target.substr(target.rfind(plat::kSep) + 1);
    auto writer = root.NewFile(target);
    if (!writer || !archive.Extract(item.left, *writer) ||
        writer->Commit(/*replace=*/true, /*sync=*/false) != plat::FsResult::Ok)
        return false;
    if (!existed)
        names.Add(item.targetFolder, targetName);
    return true;
}

void CMod::HideListed(const std::vector<CListLine>& hides) {
    for (const auto& item : hides) {
        if (!item.Usable())
            continue;
        if (item.IsPattern())
            BackupFiles(item.targetFolder, item.fileName);
        else
            BackupFile(item.targetFolder,
                       item.targetFile.substr(item.targetFile.rfind(plat::kSep) + 1));
    }
}

bool CMod::Install() {
    if (m_strPackagePath.empty() || !m_pConfig)
        return false;
    CLocalConfig& config = *m_pConfig;
    IUserInterface& ui = config.GetUserInterface();
    plat::ConfinedFolder& root = Root();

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

    // The description and banner are read from the package into memory, found without regard
    // to case; their copies in the mod folder get the usual names.
    CZip archive;
    std::string description;
    if (!archive.Open(m_strPackagePath) ||
        !archive.ReadEntry(kDescriptionEntry, description, kMaxDescriptionBytes)) {
        ui.ShowError(BuildMessage(IDS_BAD_ARCHIVE));
        return false;
    }
    description = plat::WithoutByteOrderMark(std::move(description));
    if (!CheckInstallable(archive, description))
        return false;

    const std::string gameFolder = config.GetGameFolder();
    plat::NameCache names;
    CTextFile file;
    file.OpenText(description);
    const std::vector<CListLine> hides = ParseSection(file, kHideFilesHeader, gameFolder, names);
    const std::vector<CListLine> files = ParseSection(file, kFilesHeader, gameFolder, names);
    const std::vector<std::string> keys = ReadListSection(file, kExclusiveHeader);
    if (auto refusal = RefuseEscapingLinks(root, FoldersReached(root, modFolder, files, hides))) {
        ui.ShowError(*refusal);
        return false;
    }

    const plat::FsResult made = root.CreateFolder(modFolder);
    if (made != plat::FsResult::Ok &&
        !(made == plat::FsResult::Exists && root.IsFolder(modFolder))) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {modFolder}));
        return false;
    }

    // From here on every change to the game folder is written ahead into the journal, so that a
    // failure, a kill or a power loss can put the game folder back as it was.
    COperationJournal journal(root);
    journal.SetObserver(m_changeObserver);
    if (!journal.Start(modFolder, {"install", m_strName})) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {modFolder}));
        root.RemoveFolder(modFolder);
        return false;
    }
    m_pJournal = &journal;
    bool aborted =
        !root.WriteAtomically(Joined(modFolder, kDescriptionEntry), description, nullptr);
    if (aborted) {
        ui.ShowError(BuildMessage(IDS_CREATE_DIR_FAILED, {modFolder}));
    } else {
        std::string banner;
        if (archive.ReadEntry(kBannerEntry, banner, kMaxBannerBytes))
            root.WriteAtomically(Joined(modFolder, kBannerEntry), banner, nullptr);
        HideListed(hides);
        aborted = !PlaceListed(archive, files, names);
    }
    m_pJournal = nullptr;
    if (aborted) {
        bool damaged = false;
        RollBackInstall(root, COperationJournal::Read(
                                  root, Joined(modFolder, COperationJournal::kFileName), damaged));
        journal.Finish();
        CleanModFolder(root, modFolder);
        return false;
    }

    // The journal and then the registry are flushed to disk at the commit. The game's own files
    // are safe before that: a replaced file lives on as its .BAK and a hidden one in its backup
    // folder, both renamed, never copied.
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

bool CMod::PlaceListed(CZip& archive, const std::vector<CListLine>& files, plat::NameCache& names) {
    IUserInterface& ui = m_pConfig->GetUserInterface();
    std::unique_ptr<IProgressWindow> progress = ui.OpenProgress();
    if (progress)
        ui.PumpMessages();
    const std::uint64_t members = std::max<std::uint64_t>(archive.GetMemberCount(), 1);
    std::uint64_t installed = 0;
    for (const auto& item : files) {
        if (!item.valid)
            continue;
        if (progress && item.inside)
            progress->SetCurrentItem(item.left);
        if (!item.inside || !PlaceFile(archive, item, names)) {
            ui.ShowError(BuildMessage(IDS_INSTALL_FILE_FAILED, {item.left, item.targetFolder}));
            return false;
        }
        ++installed;
        if (progress) {
            progress->SetProgress(static_cast<std::uint16_t>(installed * 100 / members));
            ui.PumpMessages();
        }
    }
    return true;
}
