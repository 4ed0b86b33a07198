// The ledgers of the installed mods: read from their mod folders, or, for a mod installed by an
// earlier version (a registry entry and its mod.ini copy, no ledger), built from its description
// with the backups found beside its targets taken as the program's.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/OwnPaths.h"
#include "engine/Plan.h"
#include "engine/Verify.h"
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
          m_names(FolderLister(m_root)), m_own(m_root, m_names, config.GetInstalledModsFolder()) {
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
    // `path`: the file's own path (see COwnPaths).
    CLedgerEntry& EntryFor(const std::string& path) {
        const std::string rel = m_root.Relative(path).value_or(path);
        if (const auto it = m_byPath.find(rel); it != m_byPath.end())
            return m_ledger.entries[it->second];
        m_byPath.emplace(rel, m_ledger.entries.size());
        m_ledger.entries.push_back({});
        m_ledger.entries.back().path = rel;
        return m_ledger.entries.back();
    }

    // A backup the earlier version made is a regular file in a backup place of the file.
    void TakeBase(CLedgerEntry& e, const std::string& location) {
        if (m_root.KindOf(location) != plat::ConfinedFolder::Kind::File)
            return;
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
            const auto target = m_own.File(item.targetFolder, item.name);
            if (target) {
                const std::size_t cut = target->rfind(plat::kSep);
                HideOne(target->substr(0, cut), target->substr(cut + 1));
            }
            return;
        }
        const auto folder = m_own.Folder(item.targetFolder);
        if (!folder)
            return;
        for (const auto& match : m_root.Find(BackupFolderOf(m_root, *folder), item.fileName))
            if (!match.isFolder)
                HideOne(*folder, match.name);
    }

    // The earlier version recorded nothing of the files it placed: the file there now may be
    // the mod's or the user's, so the entry has no hash, which nothing on disk matches, and the
    // .BAK beside it is not taken as the game's own file. A file the mod also hid keeps the game's
    // own copy in the backup folder, which comes back only where nothing is in the way.
    void Place(const CListLine& item) {
        if (!item.Usable())
            return;
        const auto target = m_own.File(item.targetFolder, item.name);
        if (!target)
            return;
        CLedgerEntry& e = EntryFor(*target);
        e.kind = CLedgerEntry::Kind::Place;
        e.hash.clear();
    }

    plat::ConfinedFolder& m_root;
    std::string m_gameFolder;
    plat::NameCache m_names;
    COwnPaths m_own;
    std::string m_folder;
    CLedger m_ledger;
    std::map<std::string, std::size_t> m_byPath;
};

} // namespace

namespace {

// The entry of LoadLedgers' unreadable list ("path" or "path (reason)") for the ledger of the
// registered mod `name`; empty when its ledger was not among them.
std::string UnreadableLedgerOf(const CLocalConfig& config, const std::string& name,
                               const std::vector<std::string>& unreadable) {
    const std::string& mods = config.GetInstalledModsFolder();
    const std::string path =
        Joined(Joined(mods, NameInFolder(config.GetGameRoot(), mods, name)), CLedger::kFileName);
    for (const auto& entry : unreadable)
        if (entry == path || entry.rfind(path + " (", 0) == 0)
            return entry;
    return {};
}

} // namespace

std::vector<CLedger> InstalledLedgers(CLocalConfig& config, std::string& problem, CLedgerGaps* gaps,
                                      std::uint64_t* highestOrder) {
    // Every plan and check starts from the game folder as it is now.
    config.GetGameRoot().ForgetOpenFolders();
    std::vector<std::string> unreadable;
    auto read = LoadLedgers(config.GetGameRoot(), config.GetInstalledModsFolder(), &unreadable);
    if (highestOrder)
        for (const CLedger& ledger : read)
            *highestOrder = std::max(*highestOrder, ledger.order);
    if (!unreadable.empty())
        problem = BuildMessage("Error: The record of the changes an installed mod made, %1!s!, "
                               "cannot be read. Nothing was changed.",
                               {unreadable.front()});
    // The registry's order is the install order.
    std::vector<CLedger> ledgers;
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i) {
        const std::string name = config.GetInstalledMod(i);
        // A name the registry holds twice is one mod, taken at its first place.
        const auto seen = [&](const CLedger& l) { return plat::EqualNoCase(l.name, name); };
        if (std::any_of(ledgers.begin(), ledgers.end(), seen))
            continue;
        const auto it = std::find_if(read.begin(), read.end(), seen);
        std::optional<CLedger> ledger;
        if (it != read.end()) {
            ledger = std::move(*it);
        } else if (CMod::IsUsableFolderName(name)) {
            // A ledger that cannot be read is never stood in for by the mod's mod.ini.
            if (const std::string bad = UnreadableLedgerOf(config, name, unreadable);
                !bad.empty()) {
                if (gaps)
                    gaps->unreadable.push_back(name + '\t' + bad);
                continue;
            }
            ledger = CLegacyLedger(config, name).Build();
            if (ledger && gaps)
                gaps->earlier.push_back(name);
        }
        if (!ledger) {
            if (gaps && CMod::IsUsableFolderName(name))
                gaps->unrecorded.push_back(name);
            continue;
        }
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

std::vector<CLedger> EarlierVersionLedgers(CLocalConfig& config,
                                           const std::vector<CLedger>& recorded) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string mods = config.GetInstalledModsFolder();
    std::vector<std::pair<std::int64_t, std::string>> found; // (folder time, name)
    for (const auto& entry : root.Find(mods, "*")) {
        const std::string folder = Joined(mods, entry.name);
        const auto named = [&](const CLedger& l) {
            return plat::EqualNoCase(l.name, entry.name) ||
                   plat::EqualNoCase(root.Absolute(l.folder), folder);
        };
        if (!entry.isFolder || !CMod::IsUsableFolderName(entry.name) ||
            std::any_of(recorded.begin(), recorded.end(), named) ||
            root.KindOf(Joined(folder, CLedger::kFileName)) !=
                plat::ConfinedFolder::Kind::Missing ||
            root.KindOf(Joined(folder, NameInFolder(root, folder, CMod::kDescriptionEntry))) !=
                plat::ConfinedFolder::Kind::File)
            continue;
        found.emplace_back(root.StampOf(folder).changed, entry.name);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CLedger> ledgers;
    for (const auto& [time, name] : found)
        if (auto ledger = CLegacyLedger(config, name).Build())
            ledgers.push_back(std::move(*ledger));
    return ledgers;
}

std::vector<std::string> UnlistedModFolders(CLocalConfig& config) {
    const plat::ConfinedFolder& root = config.GetGameRoot();
    std::vector<std::string> names;
    for (const auto& entry : root.Find(config.GetInstalledModsFolder(), "*"))
        if (entry.isFolder && !config.IsModInstalled(entry.name))
            names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}
