// Planning an install: the package's lines against the layers already on each file.
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/OwnPaths.h"
#include "engine/Plan.h"
#include "mods/ListLine.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace {

// The last component of a path.
std::string LeafOf(const std::string& path) {
    return path.substr(path.rfind(plat::kSep) + 1);
}

// One file the install puts a layer on.
struct Target {
    CLedgerEntry::Kind kind;
    std::uint32_t folder;                     // the list line's target folder (plan.folders)
    std::uint64_t entry = CAction::kNoSource; // Place: the package entry's index
    std::string path;                         // below the game folder
};

// Targets named more than once (a [Files] line after a [HideFiles] one, or two lines naming one
// file): the last one wins, in the place of the first. Targets are the files' own paths, so two
// spellings of one file are one path.
void KeepLastOfEachPath(std::vector<Target>& targets) {
    std::vector<std::pair<std::size_t, std::size_t>> keys; // (hash of the path, index)
    keys.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        keys.emplace_back(std::hash<std::string>{}(targets[i].path), i);
    std::sort(keys.begin(), keys.end());
    std::vector<bool> dropped(targets.size());
    for (std::size_t a = 0; a < keys.size();) {
        std::size_t b = a + 1;
        while (b < keys.size() && keys[b].first == keys[a].first)
            ++b;
        // Within a run of equal hashes (by index), each first of a path takes its last.
        for (std::size_t i = a; i + 1 < b; ++i) {
            const std::size_t first = keys[i].second;
            if (dropped[first])
                continue;
            const std::string& path = targets[first].path;
            std::size_t last = first;
            for (std::size_t j = i + 1; j < b; ++j)
                if (!dropped[keys[j].second] && targets[keys[j].second].path == path) {
                    dropped[keys[j].second] = true;
                    last = keys[j].second;
                }
            if (last != first)
                targets[first] = std::move(targets[last]);
        }
        a = b;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!dropped[i]) {
            if (kept != i)
                targets[kept] = std::move(targets[i]);
            ++kept;
        }
    targets.resize(kept);
}

// The refusal of a [Files] line whose package entry cannot be extracted: the message of a file
// that cannot be installed, with the reason. The same check guards the extraction itself, so a
// plan that passes it (a dry run's included) is not refused later for the entry.
std::optional<std::string> EntryRefusal(const CZip& archive, std::uint64_t entry,
                                        const std::string& name, const std::string& folder) {
    const char* reason = nullptr;
    switch (archive.Check(entry)) {
    case ZipEntryProblem::None:
        return std::nullopt;
    case ZipEntryProblem::Missing:
        break;
    case ZipEntryProblem::UnsafeName:
        reason = "its name in the package is not a plain file name or leads out of its folder";
        break;
    case ZipEntryProblem::NotAFile:
        reason = "the package holds it as a folder, a link or another special file";
        break;
    case ZipEntryProblem::Encrypted:
        reason = "the package holds it encrypted";
        break;
    case ZipEntryProblem::Unpackable:
        reason = "the package holds it compressed by a method that cannot be unpacked here";
        break;
    case ZipEntryProblem::ForeignName:
        reason = "Windows does not allow that file name";
        break;
    }
    std::string message = BuildMessage(IDS_INSTALL_FILE_FAILED, {name, folder});
    if (reason)
        message += std::string(" (") + reason + ")";
    return message;
}

class CInstallPlanner {
public:
    CInstallPlanner(CLocalConfig& config, CZip& archive, const CUpdateBase* update)
        : m_config(config), m_root(config.GetGameRoot()), m_archive(archive), m_update(update),
          m_names([this](const std::string& folder) { return NamesIn(folder); }) {}

    std::optional<CPlan> Plan(const std::string& name, std::string description);
    // Why Plan gave nothing.
    CMessage TakeRefusal() { return std::move(m_refusal); }

private:
    bool CollectTargets(CTextFile& description);
    // The names of the files in a folder that match a pattern, once an update's old version is
    // gone.
    std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) const;
    // Names listed in a folder as they are once an update's old version is gone: those it moves
    // away go, those it gives back come.
    std::vector<std::string> NamesAfterRemoval(const std::string& folder,
                                               std::vector<std::string> names) const;
    void CollectHidden(const std::vector<CListLine>& hides);
    // Takes the target's path into the ledger.
    bool AddLayer(Target& t, plat::ConfinedFolder::Kind kind);
    // Moves the game's own file at `path` to its backup, under the new layer.
    bool BackUpGameFile(const Target& t, const std::string& path, int index, CLedgerEntry& entry,
                        const char*& word);
    // An update's layer below those of mods installed after the old version, which keep the
    // file: nothing on disk changes, and a placed file is created in its kept place.
    bool LayUnder(const Target& t, int index, const std::vector<CLayerIndex::Ref>& layers,
                  CLedgerEntry& entry, const char*& word);
    // What lies at a full path, once an update's old version is gone.
    plat::ConfinedFolder::Kind KindAt(const std::string& path) const;
    // Moves the file of the mod on top of `path` into that mod's folder, under the new layer.
    bool LayOverMod(const Target& t, const std::string& path, bool onDisk,
                    const std::vector<CLayerIndex::Ref>& layers, CLedgerEntry& entry,
                    const char*& word);
    // Whether no record of a mod with a layer on `path` contradicts itself; refuses if one does.
    bool RecordsSound(const std::vector<CLayerIndex::Ref>& layers, const std::string& path);
    // Reads the installed mods' ledgers and finds the mod's folder; false when refused.
    bool Start(const std::string& name);
    void LeaveOutPrevious();
    // The new ledger's name, install order, exclusive keys and folder.
    void DescribeLedger(CTextFile& description);
    // The mod's description and banner, created in its folder first.
    void AddModFiles(std::string description);
    // A layer for each target, by what lies there now; false when one is refused.
    bool AddLayers();
    // Whether no move crosses mounts, now or at the uninstall; refuses one that does.
    bool MovesStayOnMounts();
    // Whether every folder the plan adds to or takes from can be written; refuses one that
    // cannot (a read-only game folder or mount, a folder the user may not change).
    bool FoldersWritable();
    // The index in the plan's `modsBelow` of the mod of an installed ledger.
    std::uint32_t ModBelow(std::size_t ledger);
    void MakeFolderOnce(const std::string& folder);
    // Each folder on the way to `folder` (a full path) takes its name into the name cache.
    void NameFoldersOnTheWay(const std::string& folder);
    // The folders on the way to the placed file at `path`: those missing are made, and recorded
    // with those another installed mod made; false when one cannot be made.
    bool AddFolders(const Target& t, const std::string& path);
    // Takes the folder `relative` on the way to the target `t` into the plan; false when it
    // cannot be made.
    bool AddFolder(const Target& t, const std::string& relative, const std::string& leaf);
    std::uint32_t FolderIndex(const std::string& folder);
    bool Refuse(const std::string& message);
    // The names a folder holds, and the names the installed mods' layers give files there that
    // are not on disk now (hidden ones): a target is spelled as the file it names was.
    std::vector<std::string> NamesIn(const std::string& folder) const;
    void NoteRecordedNames();

    CLocalConfig& m_config;
    plat::ConfinedFolder& m_root;
    CZip& m_archive;
    const CUpdateBase* m_update;
    plat::NameCache m_names;
    std::vector<CLedger> m_ledgers;
    // An update: the first of m_ledgers installed after the old version (all are before it).
    std::size_t m_firstAbove = SIZE_MAX;
    std::uint64_t m_highestOrder = 0; // of every ledger in InstalledMods
    std::optional<CLayerIndex> m_index;
    std::vector<bool> m_faulty; // by ledger: its record contradicts itself
    std::optional<COwnPaths> m_own;
    std::map<std::string, std::vector<std::string>> m_recorded; // folder -> names in the layers
    std::vector<Target> m_targets;
    // The files the install creates from the package: they follow every other action.
    std::vector<CCreation> m_creates;
    std::set<std::string> m_madeFolders;
    std::set<std::string> m_namedFolders;   // full paths
    std::set<std::string> m_plannedFolders; // below the game folder: their way is planned
    std::set<std::string> m_othersFolders;  // the folders the installed mods made
    bool m_making = false;                  // the way being planned reached a missing folder
    std::map<std::string, std::uint32_t> m_folderIndex;
    std::map<std::size_t, std::uint32_t> m_belowIndex; // ledger -> plan.modsBelow
    CPlan m_plan;
    CMessage m_refusal;
};

bool CInstallPlanner::Refuse(const std::string& message) {
    if (m_refusal.Empty())
        m_refusal = CMessage::Text(message);
    return false;
}

std::vector<std::string> CInstallPlanner::NamesIn(const std::string& folder) const {
    auto names = NamesAfterRemoval(folder, FolderLister(m_root)(folder));
    if (const auto it = m_recorded.find(folder); it != m_recorded.end())
        names.insert(names.end(), it->second.begin(), it->second.end());
    return names;
}

plat::ConfinedFolder::Kind CInstallPlanner::KindAt(const std::string& path) const {
    if (m_update)
        if (const auto it = m_update->after.find(path); it != m_update->after.end())
            return it->second;
    return m_root.KindOf(path);
}

std::vector<std::string> CInstallPlanner::NamesAfterRemoval(const std::string& folder,
                                                            std::vector<std::string> names) const {
    if (!m_update)
        return names;
    std::erase_if(names, [&](const std::string& name) {
        return KindAt(Joined(folder, name)) == plat::ConfinedFolder::Kind::Missing;
    });
    // The files the old version hid or covered come back before the new one is laid.
    for (const auto& [path, kind] : m_update->after) {
        const std::size_t cut = path.rfind(plat::kSep);
        if (kind == plat::ConfinedFolder::Kind::Missing || cut == std::string::npos ||
            path.compare(0, cut, folder) != 0 || cut != folder.size())
            continue;
        std::string name = path.substr(cut + 1);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> CInstallPlanner::FindFiles(const std::string& folder,
                                                    const std::string& pattern) const {
    std::vector<std::string> names;
    for (auto& match : m_root.Find(folder, pattern))
        if (!match.isFolder)
            names.push_back(std::move(match.name));
    names = NamesAfterRemoval(folder, std::move(names));
    std::erase_if(names,
                  [&](const std::string& name) { return !plat::MatchWildcard(pattern, name); });
    return names;
}

void CInstallPlanner::NoteRecordedNames() {
    for (const CLedger& ledger : m_ledgers)
        for (const CLedgerEntry& e : ledger.entries) {
            const std::size_t cut = e.path.rfind(plat::kSep);
            const std::string folder =
                m_root.Absolute(cut == std::string::npos ? std::string() : e.path.substr(0, cut));
            m_recorded[folder].push_back(e.path.substr(cut + 1));
        }
}

std::uint32_t CInstallPlanner::FolderIndex(const std::string& folder) {
    const auto [it, added] =
        m_folderIndex.emplace(folder, static_cast<std::uint32_t>(m_plan.folders.size()));
    if (added)
        m_plan.folders.push_back(folder);
    return it->second;
}

void CInstallPlanner::CollectHidden(const std::vector<CListLine>& hides) {
    for (const auto& item : hides) {
        if (!item.Usable())
            continue;
        const std::uint32_t folder = FolderIndex(item.targetFolder);
        if (!item.IsPattern()) {
            const auto target = m_own->File(item.targetFolder, item.name);
            auto rel = target ? m_root.Relative(*target) : std::nullopt;
            if (rel && !m_root.IsFolder(*target))
                m_targets.push_back(
                    {CLedgerEntry::Kind::Hide, folder, CAction::kNoSource, std::move(*rel)});
            continue;
        }
        const auto own = m_own->Folder(item.targetFolder);
        if (!own)
            continue;
        for (const auto& match : FindFiles(*own, item.fileName)) {
            auto rel = m_root.Relative(Joined(*own, match));
            if (!rel || IsProgramPath(SplitPath(*rel)))
                continue;
            m_targets.push_back(
                {CLedgerEntry::Kind::Hide, folder, CAction::kNoSource, std::move(*rel)});
        }
    }
}

// [Files] lines may be many: each is kept only as its target (the package entry by its index,
// the folder once for all its files).
bool CInstallPlanner::CollectTargets(CTextFile& description) {
    const std::string gameFolder = m_config.GetGameFolder();
    std::vector<CListLine> hides;
    for (const auto& line : ReadListSection(description, kHideFilesHeader))
        hides.push_back(ParseListLine(gameFolder, line, &m_names));
    // A line aimed outside the game folder, at the program's own files, or at an entry the
    // package does not hold or that cannot be extracted cannot be installed; the first such line
    // refuses the install, once no link leads out on the way to any target.
    std::optional<std::string> refusal;
    std::vector<Target> places;
    ForEachListLine(description, kFilesHeader, [&](const std::string& line) {
        CListLine item = ParseListLine(gameFolder, line, &m_names);
        if (!item.valid)
            return;
        const std::uint32_t folder = item.inside ? FolderIndex(item.targetFolder) : 0;
        // The file as itself: a link or an alias on the way that reaches the program's own
        // files is aimed at them.
        const auto target = item.inside ? m_own->File(item.targetFolder, item.name) : std::nullopt;
        const auto entry = target ? m_archive.IndexOf(item.left) : std::nullopt;
        auto rel = entry ? m_root.Relative(*target) : std::nullopt;
        if (!rel) {
            if (!refusal)
                refusal = BuildMessage(IDS_INSTALL_FILE_FAILED, {item.left, item.targetFolder}) +
                          (target && !entry ? " (the package holds no file of that name)" : "");
            return;
        }
        if (!refusal)
            refusal = EntryRefusal(m_archive, *entry, item.left, item.targetFolder);
        // Later lines that name the file, or a folder still to be made on its way, in another
        // letter case name this one.
        NameFoldersOnTheWay(FolderOfPath(*target));
        m_names.Add(target->substr(0, target->rfind(plat::kSep)), LeafOf(*target));
        places.push_back({CLedgerEntry::Kind::Place, folder, *entry, std::move(*rel)});
    });
    std::vector<std::string> reached{m_plan.modFolder};
    reached.insert(reached.end(), m_plan.folders.begin(), m_plan.folders.end());
    for (const auto& item : hides)
        if (item.Usable())
            reached.insert(reached.end(),
                           {item.targetFolder, BackupFolderOf(m_root, item.targetFolder)});
    if (auto escaping = RefuseEscapingLinks(m_root, reached))
        return Refuse(*escaping);
    CollectHidden(hides);
    if (refusal)
        return Refuse(*refusal);
    m_targets.reserve(m_targets.size() + places.size());
    std::move(places.begin(), places.end(), std::back_inserter(m_targets));
    KeepLastOfEachPath(m_targets);
    return true;
}

void CInstallPlanner::NameFoldersOnTheWay(const std::string& folder) {
    if (!m_namedFolders.insert(folder).second)
        return;
    const auto rel = m_root.Relative(folder);
    if (!rel || rel->empty())
        return;
    std::string parent = m_root.Path();
    for (const auto& part : SplitPath(*rel)) {
        m_names.Add(parent, part);
        parent = Joined(parent, part);
    }
}

bool CInstallPlanner::AddFolders(const Target& t, const std::string& path) {
    const auto rel = m_root.Relative(FolderOfPath(path));
    if (!rel || rel->empty() || m_plannedFolders.count(*rel))
        return true;
    std::string prefix;
    m_making = false;
    for (const auto& part : SplitPath(*rel)) {
        prefix = prefix.empty() ? part : prefix + plat::kSep + part;
        if (m_plannedFolders.insert(prefix).second && !AddFolder(t, prefix, part))
            return false;
    }
    return true;
}

bool CInstallPlanner::AddFolder(const Target& t, const std::string& relative,
                                const std::string& leaf) {
    const std::string folder = m_root.Absolute(relative);
    const auto kind = m_making ? plat::ConfinedFolder::Kind::Missing : m_root.KindOf(folder);
    auto refuse = [&](const std::string& reason) {
        return Refuse(BuildMessage(IDS_INSTALL_FILE_FAILED,
                                   {m_archive.NameOf(t.entry), m_plan.folders[t.folder]}) +
                      " (" + reason + ")");
    };
    if (kind == plat::ConfinedFolder::Kind::Folder) {
        // Made by another installed mod: it stays while this one's files need it.
        if (m_othersFolders.count(relative))
            m_plan.ledger.folders.push_back(relative);
        return true;
    }
    if (kind != plat::ConfinedFolder::Kind::Missing)
        return refuse(folder + " is not a folder");
    // The program's own names are never made by a mod, nor names the system cannot give; nor a
    // name that Windows reads as one of the program's (without blanks and dots at its end).
    auto parts = SplitPath(relative);
    for (auto& part : parts)
        part.erase(part.find_last_not_of(". ") + 1);
    if (IsProgramPath(SplitPath(relative)) || IsProgramPath(parts) || parts.back().empty() ||
        !plat::IsUsableFileName(leaf))
        return refuse("the folder " + folder + " cannot be made for a mod");
    m_making = true; // what lies below a missing folder is missing too
    m_plan.actions.push_back(CAction::MakeFolder(folder));
    m_plan.lines.push_back({"mkdir", static_cast<std::uint32_t>(m_plan.ledger.folders.size()),
                            CPlanLine::kNoMod, true});
    m_plan.ledger.folders.push_back(relative);
    return true;
}

std::uint32_t CInstallPlanner::ModBelow(std::size_t ledger) {
    const auto [it, added] =
        m_belowIndex.emplace(ledger, static_cast<std::uint32_t>(m_plan.modsBelow.size()));
    if (added)
        m_plan.modsBelow.push_back(m_ledgers[ledger].name);
    return it->second;
}

void CInstallPlanner::MakeFolderOnce(const std::string& folder) {
    if (!m_madeFolders.insert(folder).second || m_root.IsFolder(folder))
        return;
    m_plan.actions.push_back(CAction::MakeFolder(folder));
}

// Puts the target's layer on top of its file's stack: what is on top now goes to its private
// place (the game's own file to its backup, another mod's file into that mod's folder), then the
// mod's file is created there.
bool CInstallPlanner::AddLayer(Target& t, plat::ConfinedFolder::Kind kind) {
    const bool place = t.kind == CLedgerEntry::Kind::Place;
    const int index = static_cast<int>(m_plan.ledger.entries.size());
    CLedgerEntry entry;
    entry.kind = t.kind;
    entry.path = std::move(t.path);
    const std::string path = m_root.Absolute(entry.path);
    // A named pipe, socket or device is never read (an open could wait for ever) nor moved.
    if (kind == plat::ConfinedFolder::Kind::Other)
        return Refuse(RefuseSpecialFile(m_plan.name, true, path));
    // A folder where the mod's file would go cannot be installed over; folders are not hidden.
    if (kind == plat::ConfinedFolder::Kind::Folder)
        return !place || Refuse(BuildMessage(IDS_INSTALL_FILE_FAILED, {m_archive.NameOf(t.entry),
                                                                       m_plan.folders[t.folder]}));
    const bool onDisk = kind != plat::ConfinedFolder::Kind::Missing;
    if (place && !AddFolders(t, path))
        return false;
    const auto& layers = m_index->Layers(entry.path);
    // An update's layer goes below those of the mods installed after the old version.
    std::size_t above = layers.size();
    while (above > 0 && layers[above - 1].ledger >= m_firstAbove)
        --above;
    // What the plan's line says: nothing for a file hidden that is not there.
    const char* word = place ? "place" : nullptr;
    const bool laid = above < layers.size() ? LayUnder(t, index, layers, entry, word)
                      : layers.empty()      ? !onDisk || BackUpGameFile(t, path, index, entry, word)
                                            : LayOverMod(t, path, onDisk, layers, entry, word);
    if (!laid)
        return false;
    if (place)
        m_creates.push_back({index, t.folder, t.entry});
    if (word)
        m_plan.lines.push_back(
            {word, static_cast<std::uint32_t>(index),
             layers.empty() ? CPlanLine::kNoMod : ModBelow(layers.back().ledger)});
    m_plan.ledger.entries.push_back(std::move(entry));
    return true;
}

bool CInstallPlanner::BackUpGameFile(const Target& t, const std::string& path, int index,
                                     CLedgerEntry& entry, const char*& word) {
    const bool place = t.kind == CLedgerEntry::Kind::Place;
    const std::string folder = FolderOfPath(path);
    const std::string backupFolder =
        place ? std::string() : Joined(folder, m_names.Resolve(folder, kBackupFolderName));
    const std::string name = path.substr(path.rfind(plat::kSep) + 1);
    const std::string location = place ? BakPathOf(path) : Joined(backupFolder, name);
    // A backup that the ledgers do not know is not the program's: it is never taken as the
    // game's own file, and never written over. It may be the game's own version that an
    // uninstall left beside a file changed meanwhile; which of the two to keep is the user's
    // choice.
    if (KindAt(location) != plat::ConfinedFolder::Kind::Missing)
        return Refuse(BuildMessage(
            "Error: The mod %1!s! cannot be installed: %2!s! is in the place where Varlock "
            "Tessel keeps the game's own %3!s!, and no installed mod keeps it there (an "
            "uninstall leaves the backup of a file that was changed after the mod was installed "
            "there, for you to keep). Nothing was changed. Move it back over %3!s! to return to "
            "that version, or away to keep %3!s! as it is, and try again.",
            {m_plan.name, location, path}));
    if (!place)
        MakeFolderOnce(backupFolder);
    CAction& move = m_plan.actions.emplace_back(CAction::Move(path, location));
    move.source = t.entry;
    move.folder = t.folder;
    move.ledgerEntry = index;
    move.hashesBase = true;
    move.hiding = !place;
    entry.baseExists = true;
    entry.baseLocation = m_root.Relative(location).value_or(location);
    word = place ? "replace" : "hide";
    return true;
}

bool CInstallPlanner::LayOverMod(const Target& t, const std::string& path, bool onDisk,
                                 const std::vector<CLayerIndex::Ref>& layers, CLedgerEntry& entry,
                                 const char*& word) {
    const bool place = t.kind == CLedgerEntry::Kind::Place;
    if (!RecordsSound(layers, path))
        return false;
    const CLedger& below = m_ledgers[layers.back().ledger];
    const CLedgerEntry& top = below.entries[layers.back().entry];
    entry.baseExists = top.baseExists;
    entry.baseLocation = top.baseLocation;
    entry.baseHash = top.baseHash;
    if (top.kind != CLedgerEntry::Kind::Place) {
        if (onDisk)
            return Refuse(BuildMessage(
                "Error: The mod %1!s! cannot be installed: %2!s! is there again although the mod "
                "%3!s! hid it. Uninstall %3!s! first.",
                {m_plan.name, path, below.name}));
        return true;
    }
    if (onDisk) {
        const std::string kept = m_root.Absolute(below.KeptPath(layers.back().entry));
        MakeFolderOnce(FolderOfPath(kept));
        CAction& move = m_plan.actions.emplace_back(CAction::Move(path, kept));
        move.source = t.entry;
        move.folder = t.folder;
        move.hiding = !place;
    }
    word = place ? "override" : "hide";
    return true;
}

bool CInstallPlanner::LayUnder(const Target& t, int index,
                               const std::vector<CLayerIndex::Ref>& layers, CLedgerEntry& entry,
                               const char*& word) {
    if (!RecordsSound(layers, m_root.Absolute(entry.path)))
        return false;
    // Every layer records where the game's own file is kept.
    const CLedgerEntry& top = m_ledgers[layers.back().ledger].entries[layers.back().entry];
    entry.baseExists = top.baseExists;
    entry.baseLocation = top.baseLocation;
    entry.baseHash = top.baseHash;
    if (t.kind != CLedgerEntry::Kind::Place) {
        word = nullptr;
        return true;
    }
    const auto at = static_cast<std::size_t>(index);
    if (m_plan.covered.size() <= at)
        m_plan.covered.resize(at + 1);
    m_plan.covered[at] = true;
    MakeFolderOnce(FolderOfPath(m_root.Absolute(m_plan.ledger.KeptPath(at))));
    word = "cover";
    return true;
}

// A mod whose record contradicts itself is not changed until the record is mended.
bool CInstallPlanner::RecordsSound(const std::vector<CLayerIndex::Ref>& layers,
                                   const std::string& path) {
    for (const auto& layer : layers)
        if (m_faulty[layer.ledger])
            return Refuse(BuildMessage(
                "Error: The mod %1!s! cannot be installed: the record %2!s! of the mod %3!s!, "
                "which also changed %4!s!, names a file more than once or keeps a backup out "
                "of its place. Nothing was changed. Mend that record, and try again.",
                {m_plan.name,
                 m_root.Absolute(Joined(m_ledgers[layer.ledger].folder, CLedger::kFileName)),
                 m_ledgers[layer.ledger].name, path}));
    return true;
}

bool CInstallPlanner::Start(const std::string& name) {
    const std::string& modsFolder = m_config.GetInstalledModsFolder();
    m_plan.operation = Operation::Install;
    m_plan.name = name;
    m_plan.modFolder = Joined(modsFolder, m_names.Resolve(modsFolder, name));
    m_root.TakeReadError();
    std::string problem;
    m_ledgers = InstalledLedgers(m_config, problem, nullptr, &m_highestOrder);
    if (!problem.empty())
        return Refuse(problem);
    if (m_update)
        LeaveOutPrevious();
    m_index.emplace(m_ledgers);
    for (const CLedger& ledger : m_ledgers)
        m_faulty.push_back(ledger.FirstFault().has_value());
    NoteRecordedNames();
    for (const CLedger& ledger : m_ledgers)
        m_othersFolders.insert(ledger.folders.begin(), ledger.folders.end());
    m_own.emplace(m_root, m_names, modsFolder);
    // A name that is another name of an existing folder (a short alias of another mod's folder)
    // would make the install work in that folder.
    if (m_own->ReachedAnotherWay(m_plan.modFolder))
        return Refuse(
            BuildMessage("Error: The mod %1!s! cannot be installed: its name is another name "
                         "of the folder %2!s!, which belongs to another mod. Nothing was "
                         "changed.",
                         {name, m_root.Absolute(m_root.OwnPath(m_plan.modFolder).value_or(""))}));
    return true;
}

// An update's old version is not among the installed mods whose layers the new one meets: the
// new one takes its place among them, its folder, and the folders it made.
void CInstallPlanner::LeaveOutPrevious() {
    const CLedger& previous = *m_update->previous;
    const auto it = std::find_if(m_ledgers.begin(), m_ledgers.end(), [&](const CLedger& l) {
        return plat::EqualNoCase(l.name, previous.name);
    });
    m_firstAbove = static_cast<std::size_t>(it - m_ledgers.begin());
    if (it != m_ledgers.end())
        m_ledgers.erase(it);
    m_plan.modFolder = m_root.Absolute(previous.folder);
    m_othersFolders.insert(previous.folders.begin(), previous.folders.end());
}

void CInstallPlanner::DescribeLedger(CTextFile& description) {
    CLedger& ledger = m_plan.ledger;
    ledger.name = m_plan.name;
    // After every ledger in InstalledMods, registered or not.
    const std::uint64_t order =
        std::max<std::uint64_t>(m_config.GetInstalledModCount(), m_highestOrder);
    ledger.order = m_update ? m_update->previous->order : order + 1;
    ledger.keys = ReadListSection(description, kExclusiveHeader);
    ledger.folder = m_root.Relative(m_plan.modFolder).value_or(m_plan.modFolder);
}

void CInstallPlanner::AddModFiles(std::string description) {
    m_plan.contents.push_back(std::move(description));
    m_plan.actions.push_back(
        CAction::CreateFromData(Joined(m_plan.modFolder, CMod::kDescriptionEntry), 0));
    std::string banner;
    if (m_archive.ReadEntry(CMod::kBannerEntry, banner, CMod::kMaxBannerBytes)) {
        m_plan.contents.push_back(std::move(banner));
        m_plan.actions.push_back(
            CAction::CreateFromData(Joined(m_plan.modFolder, CMod::kBannerEntry), 1));
    }
}

bool CInstallPlanner::AddLayers() {
    m_plan.ledger.entries.reserve(m_targets.size());
    m_plan.lines.reserve(m_targets.size());
    m_creates.reserve(m_targets.size());
    // What lies at each target, looked up side by side: nothing changes while the plan is made.
    const auto kinds = m_root.KindEach(
        m_targets.size(), [&](std::size_t i) -> const std::string& { return m_targets[i].path; },
        kDiskThreads);
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        auto kind = kinds[i];
        if (m_update)
            if (const auto it = m_update->after.find(m_root.Absolute(m_targets[i].path));
                it != m_update->after.end())
                kind = it->second;
        if (!AddLayer(m_targets[i], kind))
            return false;
    }
    m_targets = {};
    return true;
}

// Nothing is moved across mounts, now or at the uninstall, which moves every placed file into
// the mod folder until it commits.
bool CInstallPlanner::MovesStayOnMounts() {
    CMountPoints mounts(m_root);
    for (const CAction& action : m_plan.actions)
        if (action.kind == CAction::Kind::Move)
            if (auto refusal = mounts.RefuseMove(m_plan.name, true, action.from, action.to))
                return Refuse(*refusal);
    for (std::size_t i = 0; i < m_plan.ledger.entries.size(); ++i)
        if (m_plan.ledger.entries[i].kind == CLedgerEntry::Kind::Place)
            if (auto refusal = mounts.RefuseMove(m_plan.name, true,
                                                 m_root.Absolute(m_plan.ledger.entries[i].path),
                                                 m_root.Absolute(m_plan.ledger.TrashPath(i))))
                return Refuse(*refusal);
    return true;
}

bool CInstallPlanner::FoldersWritable() {
    // Each folder by its path below the game folder: the game folder itself (the registry is
    // written there), InstalledMods (the mod folder is made there), and the folders that the
    // actions and creations change.
    const auto parentOf = [](const std::string& rel) {
        const std::size_t cut = rel.rfind(plat::kSep);
        return cut == std::string::npos ? std::string() : rel.substr(0, cut);
    };
    std::set<std::string> folders{std::string()};
    const auto add = [&](const std::string& path) {
        if (auto rel = m_root.Relative(path))
            folders.insert(parentOf(*rel));
    };
    add(m_plan.modFolder);
    for (const CAction& action : m_plan.actions)
        for (const std::string* path : {&action.from, &action.to})
            if (!path->empty())
                add(*path);
    for (const CCreation& creation : m_creates)
        folders.insert(
            parentOf(m_plan.ledger.entries[static_cast<std::size_t>(creation.ledgerEntry)].path));
    std::set<std::string> asked;
    for (std::string rel : folders) {
        // A folder the plan makes is judged by the nearest one on its way that exists.
        while (!rel.empty() && !m_root.IsFolder(m_root.Absolute(rel)))
            rel = parentOf(rel);
        if (!asked.insert(rel).second)
            continue;
        const std::string path = m_root.Absolute(rel);
        if (const int error = m_root.WriteRefusal(path))
            return Refuse(BuildMessage("Error: The mod %1!s! cannot be installed: the folder "
                                       "%2!s! cannot be written (%3!s!). Nothing was changed.",
                                       {m_plan.name, path, ReasonText(error)}));
    }
    return true;
}

std::optional<CPlan> CInstallPlanner::Plan(const std::string& name, std::string description) {
    if (!Start(name))
        return std::nullopt;
    CTextFile file;
    file.OpenText(description);
    if (!CollectTargets(file))
        return std::nullopt;
    DescribeLedger(file);
    file.Close();
    // The mod's description and banner in its folder come first.
    AddModFiles(std::move(description));
    if (!AddLayers() || !MovesStayOnMounts() || !FoldersWritable())
        return std::nullopt;
    // Every file moved aside first, then every file created: the journal then takes them in
    // long batches. The targets are distinct, so no creation waits for another target's move.
    m_plan.creations = std::move(m_creates);
    if (const int error = m_root.TakeReadError()) {
        Refuse(UnreadableGameFolder(m_config, error));
        return std::nullopt;
    }
    return std::move(m_plan);
}

} // namespace

CResult<CPlan> PlanInstall(CLocalConfig& config, CZip& archive, const std::string& name,
                           std::string description, const CUpdateBase* update) {
    CInstallPlanner planner(config, archive, update);
    if (auto plan = planner.Plan(name, std::move(description)))
        return std::move(*plan);
    return COutcome::Refused(planner.TakeRefusal());
}
