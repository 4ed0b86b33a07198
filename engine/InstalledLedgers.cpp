// The ledgers of the installed mods: read from their mod folders, or, for a mod installed by an
// earlier version (a registry entry and its mod.ini copy, no ledger), built from its description
// with the backups found beside its targets taken as the program's.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "mods/ListLine.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <algorithm>
#include <map>

namespace {

class CLegacyLedger {
public:
    CLegacyLedger(CLocalConfig& config, const std::string& name)
        : m_root(config.GetGameRoot()), m_gameFolder(config.GetGameFolder()),
          m_names(FolderLister(m_root)) {
        m_ledger.name = name;
        const std::string mods = config.GetInstalledModsFolder();
        m_folder = Joined(mods, m_names.Resolve(mods, name));
    }

    std::optional<CLedger> Build() {
        const auto text =
            m_root.Read(Joined(m_folder, m_names.Resolve(m_folder, CMod::kDescriptionEntry)));
        if (!text)
            return std::nullopt;
        CTextFile file;
        file.OpenText(*text);
        for (const auto& line : ReadListSection(file, kHideFilesHeader))
            Hide(ParseListLine(m_gameFolder, line, &m_names));
        for (const auto& line : ReadListSection(file, kFilesHeader))
            Place(ParseListLine(m_gameFolder, line, &m_names));
        m_ledger.keys = ReadListSection(file, kExclusiveHeader);
        m_ledger.folder = m_root.Relative(m_folder).value_or(m_folder);
        return std::move(m_ledger);
    }

private:
    CLedgerEntry& EntryFor(const std::string& path) {
        const std::string rel = m_root.Relative(path).value_or(path);
        const auto key = plat::Folded(rel);
        if (const auto it = m_byPath.find(key); it != m_byPath.end())
            return m_ledger.entries[it->second];
        m_byPath.emplace(key, m_ledger.entries.size());
        m_ledger.entries.push_back({});
        m_ledger.entries.back().path = rel;
        return m_ledger.entries.back();
    }

    void TakeBase(CLedgerEntry& e, const std::string& location) {
        const std::string hash = HashOf(m_root, location);
        if (hash.empty())
            return;
        e.baseExists = true;
        e.baseLocation = m_root.Relative(location).value_or(location);
        e.baseHash = hash;
    }

    void HideOne(const std::string& folder, const std::string& name) {
        CLedgerEntry& e = EntryFor(Joined(folder, name));
        e.kind = CLedgerEntry::Kind::Hide;
        const std::string backup = BackupFolderOf(m_root, folder);
        TakeBase(e, Joined(backup, m_names.Resolve(backup, name)));
    }

    void Hide(const CListLine& item) {
        if (!item.Usable())
            return;
        if (!item.IsPattern()) {
            HideOne(item.targetFolder,
                    item.targetFile.substr(item.targetFile.rfind(plat::kSep) + 1));
            return;
        }
        for (const auto& match :
             m_root.Find(BackupFolderOf(m_root, item.targetFolder), item.fileName))
            if (!match.isFolder)
                HideOne(item.targetFolder, match.name);
    }

    void Place(const CListLine& item) {
        if (!item.Usable())
            return;
        CLedgerEntry& e = EntryFor(item.targetFile);
        const bool hidden = e.kind == CLedgerEntry::Kind::Hide && e.baseExists;
        e.kind = CLedgerEntry::Kind::Place;
        e.hash = HashOf(m_root, item.targetFile);
        // A file the mod also hid has the game's own copy in the backup folder.
        if (!hidden)
            TakeBase(e, BakPathOf(item.targetFile));
    }

    plat::ConfinedFolder& m_root;
    std::string m_gameFolder;
    plat::NameCache m_names;
    std::string m_folder;
    CLedger m_ledger;
    std::map<std::u32string, std::size_t> m_byPath;
};

} // namespace

std::vector<CLedger> InstalledLedgers(CLocalConfig& config, std::string& problem) {
    // Every plan and check starts from the game folder as it is now.
    config.GetGameRoot().ForgetOpenFolders();
    std::vector<std::string> unreadable;
    auto read = LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder(), &unreadable);
    if (!unreadable.empty())
        problem = BuildMessage("Error: The record of the changes an installed mod made, %1!s!, "
                               "cannot be read. Nothing was changed.",
                               {unreadable.front()});
    // The registry's order is the install order.
    std::vector<CLedger> ledgers;
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i) {
        const std::string name = config.GetInstalledMod(i);
        const auto it = std::find_if(read.begin(), read.end(), [&](const CLedger& l) {
            return plat::EqualNoCase(l.name, name);
        });
        std::optional<CLedger> ledger;
        if (it != read.end())
            ledger = std::move(*it);
        else if (CMod::IsUsableFolderName(name))
            ledger = CLegacyLedger(config, name).Build();
        if (!ledger)
            continue;
        ledger->order = i + 1;
        ledgers.push_back(std::move(*ledger));
    }
    return ledgers;
}

std::string UnreadableGameFolder(const CLocalConfig& config, int error) {
    return BuildMessage("Error: Varlock Tessel could not read the game folder %1!s! (%2!s!). "
                        "Nothing was changed.",
                        {config.GetGameFolder(), ReasonText(error)});
}
