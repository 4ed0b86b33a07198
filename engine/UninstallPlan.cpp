// Planning an uninstall: each of the mod's layers comes off its file's stack.
#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/OwnPaths.h"
#include "engine/Plan.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <algorithm>
#include <set>

namespace {

class CUninstallPlanner {
public:
    CUninstallPlanner(CLocalConfig& config, std::string trashFolder)
        : m_config(config), m_root(config.GetGameRoot()), m_trashFolder(std::move(trashFolder)) {}

    std::optional<CPlan> Plan(const std::string& name);
    // Why Plan gave nothing.
    CMessage TakeRefusal() { return std::move(m_message); }

private:
    // Keeps the first refusal's message.
    void Refuse(const std::string& message) {
        if (m_message.Empty())
            m_message = CMessage::Text(message);
    }
    // Reads the installed mods' ledgers and finds the mod's; false when refused.
    bool FindMine(const std::string& name);
    // The mod folder and the folders of the mod's files and backups, each once.
    std::vector<std::string> ReachedFolders() const;
    // Refuses when those folders are not reached as they were at the install.
    bool FoldersAsInstalled();
    bool OnTop(std::size_t index) const;
    std::optional<std::string> RefuseAnotherWay(const std::vector<std::string>& folders);
    void HashTopFiles();
    void RemoveLayer(std::size_t index);
    std::string Below(const std::vector<CLayerIndex::Ref>& layers, std::size_t position,
                      const CLedgerEntry& entry, const std::string& path, bool& missing);
    void KeepUnproven(const std::string& path);
    void KeepUnprovenBak(const std::string& path);
    void MarkMoves(std::size_t first, std::size_t before, std::size_t index,
                   const std::string& path);
    // Whether a special file (a named pipe, a socket, a device) lies at `path`, which then
    // refuses the uninstall: it is never read nor moved.
    bool RefuseSpecial(plat::ConfinedFolder::Kind kind, const std::string& path);
    bool RefuseFault(const CLedger& ledger);
    void MakeFolderOnce(const std::string& folder);
    // The folders the mod made that no other installed mod records, deepest first.
    void PlanFolderRemovals();

    CLocalConfig& m_config;
    plat::ConfinedFolder& m_root;
    std::string m_trashFolder; // below the mod folder; empty for its own trash folder
    std::vector<CLedger> m_ledgers;
    std::size_t m_mine = 0;
    std::optional<CLayerIndex> m_index;
    std::set<std::string> m_madeFolders;
    std::optional<CMountPoints> m_mounts;
    std::optional<std::string> m_refusal; // the first move that would cross mounts
    CMessage m_message;                   // the refusal Plan gives
    // The hashes of the mod's files on top of their stacks, as read ahead (empty where not).
    std::vector<std::string> m_hashes;
    CPlan m_plan;
};

// The folders of the mod's files, and its mod folder, must be reached as they were when it was
// installed: a folder now reached through a link, or a name that now reaches another folder,
// would make the uninstall restore or remove files elsewhere.
std::optional<std::string>
CUninstallPlanner::RefuseAnotherWay(const std::vector<std::string>& folders) {
    plat::NameCache names(FolderLister(m_root));
    COwnPaths own(m_root, names, m_config.GetInstalledModsFolder());
    auto refuse = [&](const std::string& folder) {
        return BuildMessage("Error: %1!s! cannot be uninstalled: the folder %2!s! is no longer "
                            "the one it was when the mod was installed (a link or another name "
                            "leads there now). Nothing was changed. Put the folder back as it "
                            "was, and try again.",
                            {m_plan.name, folder});
    };
    if (own.ReachedAnotherWay(m_plan.modFolder))
        return refuse(m_plan.modFolder);
    for (std::size_t i = 1; i < folders.size(); ++i) {
        std::string folder = folders[i];
        // A backup folder is the program's own: the folder that holds it is judged.
        if (const std::size_t cut = folder.rfind(plat::kSep);
            cut != std::string::npos &&
            plat::EqualNoCase(folder.substr(cut + 1), kBackupFolderName))
            folder.resize(cut);
        const auto now = own.Folder(folder);
        if (!now || *now != folder)
            return refuse(folder);
    }
    return std::nullopt;
}

// The mod's layer on the file of its entry `index` is the top one.
bool CUninstallPlanner::OnTop(std::size_t index) const {
    const auto& layers = m_index->Layers(m_ledgers[m_mine].entries[index].path);
    return !layers.empty() && layers.back().ledger == m_mine && layers.back().entry == index;
}

// Finds out, side by side, whether the mod's files on top are as the mod left them: a file that
// still has the stamp it was placed with is, and its hash is the ledger's; the others are read
// ahead and hashed. A file not found out so is hashed on its own when its layer comes off.
void CUninstallPlanner::HashTopFiles() {
    const CLedger& mine = m_ledgers[m_mine];
    std::vector<std::size_t> which;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < mine.entries.size(); ++i)
        if (mine.entries[i].kind == CLedgerEntry::Kind::Place && !mine.entries[i].hash.empty() &&
            OnTop(i)) {
            which.push_back(i);
            paths.push_back(m_root.Absolute(mine.entries[i].path));
        }
    m_hashes.assign(mine.entries.size(), {});
    if (!mine.stamps.empty()) {
        const auto stamps = m_root.StampEach(
            paths.size(), [&](std::size_t k) -> const std::string& { return paths[k]; },
            kDiskThreads);
        std::size_t kept = 0;
        for (std::size_t k = 0; k < which.size(); ++k) {
            if (mine.StampVouches(which[k], stamps[k])) {
                m_hashes[which[k]] = mine.entries[which[k]].hash;
                continue;
            }
            which[kept] = which[k];
            paths[kept++] = std::move(paths[k]);
        }
        which.resize(kept);
        paths.resize(kept);
    }
    auto hashes = HashEach(m_root, paths);
    for (std::size_t k = 0; k < which.size(); ++k)
        m_hashes[which[k]] = std::move(hashes[k]);
}

void CUninstallPlanner::MakeFolderOnce(const std::string& folder) {
    if (!m_madeFolders.insert(folder).second || m_root.IsFolder(folder))
        return;
    m_plan.actions.push_back(CAction::MakeFolder(folder));
}

bool CUninstallPlanner::RefuseSpecial(plat::ConfinedFolder::Kind kind, const std::string& path) {
    if (kind != plat::ConfinedFolder::Kind::Other)
        return false;
    if (!m_refusal)
        m_refusal = RefuseSpecialFile(m_plan.name, false, path);
    return true;
}

// What comes back when the mod's layer comes off: the next mod's version that is still kept, or
// the game's own file where it was kept, when it is the one recorded. Empty when nothing comes
// back: a mod's absence lies below, the game had no file there, or (`missing` set) its backup is
// gone. A copy that is there but is not the one kept refuses the uninstall.
std::string CUninstallPlanner::Below(const std::vector<CLayerIndex::Ref>& layers,
                                     std::size_t position, const CLedgerEntry& entry,
                                     const std::string& path, bool& missing) {
    // A link is kept as a link (its hash is its target's text), never followed.
    const auto fileOrLink = [](plat::ConfinedFolder::Kind kind) {
        return kind == plat::ConfinedFolder::Kind::File || kind == plat::ConfinedFolder::Kind::Link;
    };
    std::string copy;
    for (std::size_t i = position; i-- > 0 && copy.empty();) {
        const CLedger& ledger = m_ledgers[layers[i].ledger];
        if (ledger.entries[layers[i].entry].kind == CLedgerEntry::Kind::Hide)
            return {};
        const std::string kept = m_root.Absolute(ledger.KeptPath(layers[i].entry));
        const auto kind = m_root.KindOf(kept);
        if (RefuseSpecial(kind, kept))
            return {};
        if (fileOrLink(kind))
            return kept;
        if (kind != plat::ConfinedFolder::Kind::Missing)
            copy = kept;
    }
    if (copy.empty() && !entry.baseExists)
        return {};
    if (copy.empty()) {
        const std::string base = m_root.Absolute(entry.baseLocation);
        const auto kind = m_root.KindOf(base);
        if (RefuseSpecial(kind, base))
            return {};
        missing = kind == plat::ConfinedFolder::Kind::Missing;
        if (missing)
            return {};
        if (fileOrLink(kind) && HashOf(m_root, base) == entry.baseHash)
            return base;
        copy = base;
    }
    if (!m_refusal)
        m_refusal = BuildMessage(
            "Error: %1!s! cannot be uninstalled: %2!s! is not the copy of %3!s! that Varlock "
            "Tessel kept there. Nothing was changed. Put the kept copy back, or move %2!s! away "
            "to leave %3!s! as it is, and try again.",
            {m_plan.name, copy, path});
    return {};
}

// A file of a mod an earlier version installed, which nothing proves to be the mod's: it stays,
// and so does the .BAK copy beside it.
void CUninstallPlanner::KeepUnproven(const std::string& path) {
    m_plan.unproven.push_back(path);
    KeepUnprovenBak(path);
}

void CUninstallPlanner::KeepUnprovenBak(const std::string& path) {
    if (const std::string bak = BakPathOf(path);
        m_root.KindOf(bak) != plat::ConfinedFolder::Kind::Missing)
        m_plan.unproven.push_back(bak);
}

// Takes the mod's layer off one file. A layer that another mod covers goes with the mod's
// folder; the top one is moved out of the way (into the mod's folder until the uninstall
// commits) and the layer below comes back. A file that is not as the mod left it stays, and so
// does one whose backup is missing.
void CUninstallPlanner::RemoveLayer(std::size_t index) {
    const CLedger& mine = m_ledgers[m_mine];
    const CLedgerEntry& entry = mine.entries[index];
    const auto& layers = m_index->Layers(entry.path);
    std::size_t position = 0;
    while (position < layers.size() &&
           !(layers[position].ledger == m_mine && layers[position].entry == index))
        ++position;
    const bool place = entry.kind == CLedgerEntry::Kind::Place;
    if (position + 1 != layers.size()) {
        // Covered: its kept copy goes with the mod folder, and a .BAK beside it stays.
        if (place && entry.hash.empty())
            KeepUnprovenBak(m_root.Absolute(entry.path));
        return;
    }
    const std::size_t first = m_plan.actions.size();
    const std::string path = m_root.Absolute(entry.path);
    // A file read ahead is there; any other path is looked at now.
    const std::string& ahead = m_hashes[index];
    const auto kind = ahead.empty() ? m_root.KindOf(path) : plat::ConfinedFolder::Kind::File;
    if (RefuseSpecial(kind, path))
        return;
    const bool present = kind != plat::ConfinedFolder::Kind::Missing;
    if (place && present && entry.hash.empty()) {
        KeepUnproven(path);
        return;
    }
    if (present && (!place || (ahead.empty() ? HashOf(m_root, path) : ahead) != entry.hash)) {
        if (entry.baseExists)
            m_plan.changed.push_back(path + " (" + m_root.Absolute(entry.baseLocation) + ")");
        else
            m_plan.changedNew.push_back(path);
        return;
    }
    bool missing = false;
    const std::string from = Below(layers, position, entry, path, missing);
    if (missing)
        m_plan.backupsMissing.push_back(path + " (" + m_root.Absolute(entry.baseLocation) + ")");
    if (missing || m_refusal)
        return;
    if (place && present) {
        const std::string trash =
            m_trashFolder.empty()
                ? m_root.Absolute(mine.TrashPath(index))
                : Joined(Joined(m_plan.modFolder, m_trashFolder), std::to_string(index));
        MakeFolderOnce(FolderOfPath(trash));
        m_plan.actions.emplace_back(CAction::Move(path, trash)).step = true;
    }
    const std::size_t before = m_plan.actions.size();
    if (!from.empty()) {
        m_plan.actions.emplace_back(CAction::Move(from, path)).step = true;
        m_plan.lines.push_back({"restore", static_cast<std::uint32_t>(index)});
    } else if (present) {
        m_plan.lines.push_back({"remove", static_cast<std::uint32_t>(index)});
    }
    MarkMoves(first, before, index, path);
}

// The moves planned for one file name its entry, are checked against the mounts, and move the
// progress bar once.
void CUninstallPlanner::MarkMoves(std::size_t first, std::size_t before, std::size_t index,
                                  const std::string& path) {
    for (std::size_t i = first; i < m_plan.actions.size(); ++i)
        if (CAction& action = m_plan.actions[i]; action.kind == CAction::Kind::Move) {
            action.ledgerEntry = static_cast<int>(index);
            // A mod installed before such moves were refused is refused here instead, before
            // any change, rather than undone at the move that fails.
            if (!m_refusal)
                m_refusal = m_mounts->RefuseMove(m_plan.name, false, action.from, action.to);
        }
    if (m_plan.actions.size() > before && before > 0 && m_plan.actions[before - 1].step &&
        m_plan.actions[before - 1].from == path)
        m_plan.actions[before - 1].step = false;
}

void CUninstallPlanner::PlanFolderRemovals() {
    std::set<std::string> others;
    for (std::size_t l = 0; l < m_ledgers.size(); ++l)
        if (l != m_mine)
            others.insert(m_ledgers[l].folders.begin(), m_ledgers[l].folders.end());
    for (const auto& folder : m_ledgers[m_mine].folders)
        if (!others.count(folder))
            m_plan.removeFolders.push_back(m_root.Absolute(folder));
    const auto depth = [](const std::string& path) {
        return std::count(path.begin(), path.end(), plat::kSep);
    };
    std::stable_sort(
        m_plan.removeFolders.begin(), m_plan.removeFolders.end(),
        [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
}

// A ledger with contradictory records is not acted on: the user is told which record, and the
// mod stays as it is until the ledger is mended.
bool CUninstallPlanner::RefuseFault(const CLedger& ledger) {
    const auto fault = ledger.FirstFault();
    if (!fault)
        return false;
    const std::string record = m_root.Absolute(Joined(ledger.folder, CLedger::kFileName));
    const CLedgerEntry& entry = ledger.entries[fault->entry];
    const std::string path = m_root.Absolute(entry.path);
    std::string message;
    switch (fault->kind) {
    case CLedger::Fault::Kind::SamePath:
        message = BuildMessage(
            "Error: %1!s! cannot be uninstalled: its record %2!s! names %3!s! more than once. "
            "Nothing was changed. Mend the record so that it names each file once, or put back a "
            "copy of it, and try again.",
            {ledger.name, record, path});
        break;
    case CLedger::Fault::Kind::NotABackupPlace:
        message = BuildMessage(
            "Error: %1!s! cannot be uninstalled: its record %2!s! keeps the game's own %3!s! in "
            "%4!s!, which is not a place where Varlock Tessel keeps backups. Nothing was changed. "
            "Mend the record, or put back a copy of it, and try again.",
            {ledger.name, record, path, m_root.Absolute(entry.baseLocation)});
        break;
    }
    Refuse(message);
    return true;
}

bool CUninstallPlanner::FindMine(const std::string& name) {
    const std::string& modsFolder = m_config.GetInstalledModsFolder();
    m_root.TakeReadError();
    std::string problem;
    m_ledgers = InstalledLedgers(m_config, problem);
    if (!problem.empty()) {
        Refuse(problem);
        return false;
    }
    const auto it = std::find_if(m_ledgers.begin(), m_ledgers.end(),
                                 [&](const CLedger& l) { return plat::EqualNoCase(l.name, name); });
    if (it == m_ledgers.end()) {
        const std::string folder = Joined(modsFolder, plat::ResolveName(modsFolder, name));
        Refuse(BuildMessage(IDS_READ_FAILED, {Joined(folder, CMod::kDescriptionEntry), name}));
        return false;
    }
    m_mine = static_cast<std::size_t>(it - m_ledgers.begin());
    if (RefuseFault(*it))
        return false;
    m_index.emplace(m_ledgers);
    m_plan.operation = Operation::Uninstall;
    m_plan.name = it->name;
    m_plan.modFolder = m_root.Absolute(it->folder);
    m_plan.ledger = *it;
    return true;
}

// Many files lie in few folders: each is named once.
std::vector<std::string> CUninstallPlanner::ReachedFolders() const {
    std::vector<std::string> reached{m_plan.modFolder};
    std::set<std::string> seen;
    auto reach = [&](const std::string& path) {
        if (const std::string folder = FolderOfPath(path); seen.insert(folder).second)
            reached.push_back(FolderOfPath(m_root.Absolute(path)));
    };
    for (const auto& e : m_ledgers[m_mine].entries) {
        reach(e.path);
        if (e.baseExists)
            reach(e.baseLocation);
    }
    return reached;
}

bool CUninstallPlanner::FoldersAsInstalled() {
    std::vector<std::string> reached = ReachedFolders();
    if (auto refusal = RefuseEscapingLinks(m_root, reached)) {
        Refuse(*refusal);
        return false;
    }
    for (auto& folder : reached)
        while (folder.size() > 1 && folder.back() == plat::kSep)
            folder.pop_back();
    if (auto refusal = RefuseAnotherWay(reached)) {
        Refuse(*refusal);
        return false;
    }
    return true;
}

std::optional<CPlan> CUninstallPlanner::Plan(const std::string& name) {
    if (!FindMine(name) || !FoldersAsInstalled())
        return std::nullopt;
    HashTopFiles();
    m_mounts.emplace(m_root);
    for (std::size_t i = 0; i < m_ledgers[m_mine].entries.size() && !m_refusal; ++i)
        RemoveLayer(i);
    PlanFolderRemovals();
    // A copy that could not be read is not known to be wrong: the reading is what failed.
    if (const int error = m_root.TakeReadError()) {
        Refuse(UnreadableGameFolder(m_config, error));
        return std::nullopt;
    }
    if (m_refusal) {
        Refuse(*m_refusal);
        return std::nullopt;
    }
    return std::move(m_plan);
}

} // namespace

CResult<CPlan> PlanUninstall(CLocalConfig& config, const std::string& name,
                             const std::string& trashFolder) {
    CUninstallPlanner planner(config, trashFolder);
    if (auto plan = planner.Plan(name))
        return std::move(*plan);
    return COutcome::Refused(planner.TakeRefusal());
}
