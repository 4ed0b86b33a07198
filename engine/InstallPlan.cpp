// Planning an install: the package's lines against the layers already on each file.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "mods/ListLine.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// One file the install puts a layer on.
struct Target {
    CLedgerEntry::Kind kind;
    std::string path;   // full path
    std::string entry;  // Place: the package entry
    std::string item;   // the list line's entry or file, for messages
    std::string folder; // the list line's target folder
};

class CInstallPlanner {
public:
    CInstallPlanner(CLocalConfig& config, CZip& archive)
        : m_config(config), m_root(config.GetGameRoot()), m_archive(archive),
          m_names(FolderLister(m_root)) {}

    std::optional<CPlan> Plan(const std::string& name, const std::string& description);

private:
    bool CollectTargets(CTextFile& description);
    bool AddLayer(const Target& t);
    void MakeFolderOnce(const std::string& folder);
    bool Refuse(const std::string& message);

    CLocalConfig& m_config;
    plat::ConfinedFolder& m_root;
    CZip& m_archive;
    plat::NameCache m_names;
    std::vector<CLedger> m_ledgers;
    std::optional<CLayerIndex> m_index;
    std::vector<Target> m_targets;
    std::set<std::string> m_madeFolders;
    CPlan m_plan;
};

bool CInstallPlanner::Refuse(const std::string& message) {
    m_config.GetUserInterface().ShowError(message);
    return false;
}

bool CInstallPlanner::CollectTargets(CTextFile& description) {
    const std::string gameFolder = m_config.GetGameFolder();
    std::map<std::u32string, std::size_t> byPath;
    auto add = [&](Target t) {
        const auto key = plat::Folded(t.path);
        if (const auto it = byPath.find(key); it != byPath.end()) {
            m_targets[it->second] = std::move(t); // [Files] comes after [HideFiles]; last wins
        } else {
            byPath.emplace(key, m_targets.size());
            m_targets.push_back(std::move(t));
        }
    };
    std::vector<CListLine> hides;
    for (const auto& line : ReadListSection(description, kHideFilesHeader))
        hides.push_back(ParseListLine(gameFolder, line, &m_names));
    std::vector<CListLine> files;
    for (const auto& line : ReadListSection(description, kFilesHeader))
        files.push_back(ParseListLine(gameFolder, line, &m_names));

    std::vector<std::string> reached{m_plan.modFolder};
    for (const auto& item : files)
        if (item.Usable())
            reached.push_back(item.targetFolder);
    for (const auto& item : hides)
        if (item.Usable())
            reached.insert(reached.end(),
                           {item.targetFolder, BackupFolderOf(m_root, item.targetFolder)});
    if (auto refusal = RefuseEscapingLinks(m_root, reached))
        return Refuse(*refusal);

    for (const auto& item : hides) {
        if (!item.Usable())
            continue;
        if (!item.IsPattern()) {
            if (!m_root.IsFolder(item.targetFile))
                add({CLedgerEntry::Kind::Hide, item.targetFile, {}, item.left, item.targetFolder});
            continue;
        }
        for (const auto& match : m_root.Find(item.targetFolder, item.fileName)) {
            const std::string path = Joined(item.targetFolder, match.name);
            const auto rel = m_root.Relative(path);
            if (match.isFolder || !rel || IsProgramPath(SplitPath(*rel)))
                continue;
            add({CLedgerEntry::Kind::Hide, path, {}, match.name, item.targetFolder});
        }
    }
    for (const auto& item : files) {
        if (!item.valid)
            continue;
        // A line aimed outside the game folder, at the program's own files, at a folder, or at
        // an entry the package does not hold cannot be installed.
        if (!item.inside || !m_archive.Has(item.left))
            return Refuse(BuildMessage(IDS_INSTALL_FILE_FAILED, {item.left, item.targetFolder}));
        add({CLedgerEntry::Kind::Place, item.targetFile, item.left, item.left, item.targetFolder});
    }
    return true;
}

void CInstallPlanner::MakeFolderOnce(const std::string& folder) {
    if (m_root.IsFolder(folder) || !m_madeFolders.insert(folder).second)
        return;
    m_plan.actions.push_back(CAction::MakeFolder(folder));
}

// Puts the target's layer on top of its file's stack: what is on top now goes to its private
// place (the game's own file to its backup, another mod's file into that mod's folder), then the
// mod's file is created there.
bool CInstallPlanner::AddLayer(const Target& t) {
    const bool place = t.kind == CLedgerEntry::Kind::Place;
    const int index = static_cast<int>(m_plan.ledger.entries.size());
    CLedgerEntry entry;
    entry.kind = t.kind;
    entry.path = m_root.Relative(t.path).value_or(t.path);
    const auto kind = m_root.KindOf(t.path);
    // A folder where the mod's file would go cannot be installed over; folders are not hidden.
    if (kind == plat::ConfinedFolder::Kind::Folder)
        return !place || Refuse(BuildMessage(IDS_INSTALL_FILE_FAILED, {t.item, t.folder}));
    const bool onDisk = kind != plat::ConfinedFolder::Kind::Missing;
    const auto& layers = m_index->Layers(entry.path);
    std::string word;
    if (layers.empty()) {
        if (onDisk) {
            const std::string folder = FolderOfPath(t.path);
            const std::string backupFolder =
                place ? std::string() : Joined(folder, m_names.Resolve(folder, kBackupFolderName));
            const std::string name = t.path.substr(t.path.rfind(plat::kSep) + 1);
            const std::string location = place ? BakPathOf(t.path) : Joined(backupFolder, name);
            // A backup that the ledgers do not know is not the program's: it is never taken as
            // the game's own file, and never written over.
            if (m_root.KindOf(location) != plat::ConfinedFolder::Kind::Missing)
                return Refuse(BuildMessage(
                    "Error: The mod %1!s! cannot be installed: %2!s! is in the place where "
                    "Varlock Tessel keeps the game's own %3!s!, and it was not put there by "
                    "Varlock Tessel. Move it away and try again.",
                    {m_plan.name, location, t.path}));
            if (!place)
                MakeFolderOnce(backupFolder);
            CAction& move =
                m_plan.actions.emplace_back(CAction::Move(t.path, location).For(t.item, t.folder));
            move.ledgerEntry = index;
            move.hashesBase = true;
            move.hiding = !place;
            entry.baseExists = true;
            entry.baseLocation = m_root.Relative(location).value_or(location);
            word = place ? "replace" : "hide";
        } else {
            word = place ? "place" : "";
        }
    } else {
        const CLedger& below = m_ledgers[layers.back().ledger];
        const CLedgerEntry& top = below.entries[layers.back().entry];
        entry.baseExists = top.baseExists;
        entry.baseLocation = top.baseLocation;
        entry.baseHash = top.baseHash;
        if (top.kind == CLedgerEntry::Kind::Place) {
            if (onDisk) {
                const std::string kept = m_root.Absolute(below.KeptPath(layers.back().entry));
                MakeFolderOnce(FolderOfPath(kept));
                m_plan.actions.emplace_back(CAction::Move(t.path, kept).For(t.item, t.folder))
                    .hiding = !place;
            }
            word = place ? "override" : "hide";
        } else if (onDisk) {
            return Refuse(BuildMessage(
                "Error: The mod %1!s! cannot be installed: %2!s! is there again although the mod "
                "%3!s! hid it. Uninstall %3!s! first.",
                {m_plan.name, t.path, below.name}));
        } else {
            word = place ? "place" : "";
        }
    }
    if (place) {
        CAction& create = m_plan.actions.emplace_back(
            CAction::CreateFromEntry(t.path, t.entry).For(t.item, t.folder));
        create.ledgerEntry = index;
        create.step = true;
    }
    if (!word.empty())
        m_plan.lines.push_back({word, PortablePath(entry.path)});
    m_plan.ledger.entries.push_back(std::move(entry));
    return true;
}

std::optional<CPlan> CInstallPlanner::Plan(const std::string& name,
                                           const std::string& description) {
    const std::string modsFolder = m_config.GetInstalledModsFolder();
    m_plan.operation = Operation::Install;
    m_plan.name = name;
    m_plan.modFolder = Joined(modsFolder, m_names.Resolve(modsFolder, name));
    m_root.TakeReadError();
    std::string problem;
    m_ledgers = InstalledLedgers(m_config, problem);
    if (!problem.empty()) {
        Refuse(problem);
        return std::nullopt;
    }
    m_index.emplace(m_ledgers);

    CTextFile file;
    file.OpenText(description);
    if (!CollectTargets(file))
        return std::nullopt;

    CLedger& ledger = m_plan.ledger;
    ledger.name = name;
    std::uint64_t order = m_config.GetInstalledModCount();
    for (const auto& l : LoadLedgers(m_root, modsFolder, nullptr))
        order = std::max(order, l.order);
    ledger.order = order + 1;
    ledger.keys = ReadListSection(file, kExclusiveHeader);
    ledger.folder = m_root.Relative(m_plan.modFolder).value_or(m_plan.modFolder);

    // The mod's description and banner in its folder come first.
    m_plan.actions.push_back(
        CAction::CreateFromData(Joined(m_plan.modFolder, CMod::kDescriptionEntry), description));
    std::string banner;
    if (m_archive.ReadEntry(CMod::kBannerEntry, banner, CMod::kMaxBannerBytes))
        m_plan.actions.push_back(
            CAction::CreateFromData(Joined(m_plan.modFolder, CMod::kBannerEntry), banner));
    for (const auto& t : m_targets)
        if (!AddLayer(t))
            return std::nullopt;
    // Every file moved aside first, then every file created: the journal then takes them in
    // long batches. The targets are distinct, so no creation waits for another target's move.
    std::stable_partition(m_plan.actions.begin(), m_plan.actions.end(), [](const CAction& a) {
        return a.kind != CAction::Kind::CreateFromEntry;
    });
    if (const int error = m_root.TakeReadError()) {
        Refuse(UnreadableGameFolder(m_config, error));
        return std::nullopt;
    }
    return std::move(m_plan);
}

} // namespace

std::optional<CPlan> PlanInstall(CLocalConfig& config, CZip& archive, const std::string& name,
                                 const std::string& description) {
    return CInstallPlanner(config, archive).Plan(name, description);
}
