/*
 * Answers two questions from the installed mods' ledgers: what one mod did to the game folder, and
 * on which files mods meet. Both entry points read the ledgers through ReadInstalled and build a
 * CLayerIndex over them, whose references are positions in that ledger vector, so the vector must
 * stay as it is while they are in use. The last layer of a path is the top one and decides the
 * file's state; the first one tells which mod holds the backup of the game's own file. Gaps in the
 * records become notes in the result and do not stop the answer.
 */
#include "engine/Details.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "platform/Platform.h"

#include <algorithm>

namespace {

// The installed mods' ledgers, and the mods whose ledger is missing, unreadable or rebuilt. A
// ledger that cannot be read refuses every change; here its mod only gets a note.
struct CInstalled {
    std::vector<CLedger> ledgers;
    CLedgerGaps gaps;
};

CInstalled ReadInstalled(CLocalConfig& config) {
    CInstalled installed;
    std::string refusal; // the change refused because of an unreadable ledger: noted per mod
    installed.ledgers = InstalledLedgers(config, refusal, &installed.gaps);
    return installed;
}

bool Named(const std::string& a, const std::string& b) {
    return plat::EqualNoCase(a, b);
}

// Why the record of the mod `name` gives no files, or files without proof; empty when it is a
// ledger read as recorded.
std::string NoteOn(const CLedgerGaps& gaps, const std::string& name, bool listed) {
    // An entry is the mod's name, a tab and the record's path. Without a tab, find gives npos, so
    // the name is the whole entry, and tab + 1 wraps to 0, which makes the path the whole entry
    // too.
    for (const auto& entry : gaps.unreadable) {
        const std::size_t tab = entry.find('\t');
        if (Named(entry.substr(0, tab), name))
            return BuildMessage("The record of the changes it made, %1!s!, cannot be read: its "
                                "files are not counted.",
                                {entry.substr(tab + 1)});
    }
    const auto in = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return Named(n, name); });
    };
    // Tested before `listed`, so a mod of an earlier version gets this more exact reason even when
    // it has no ledger in the list.
    if (in(gaps.earlier))
        return "It was installed by an earlier version, which recorded nothing of the files it "
               "placed: they are taken from its mod.ini, and their bytes are unproven.";
    // A mod can be listed and still get this note, when its ledger is among the unrecorded ones.
    if (!listed || in(gaps.unrecorded))
        return "Nothing records the changes it made: its folder in InstalledMods or its "
               "mod.ini is gone.";
    return {};
}

// The notes on every registered mod whose files cannot be counted, each naming its mod.
std::vector<std::string> NotesOnUncounted(const CLocalConfig& config, const CInstalled& installed,
                                          const std::string& except = {}) {
    std::vector<std::string> notes;
    // The registry is walked, not the ledgers: a mod without a ledger shows up only there.
    for (std::uint32_t i = 0; i < config.GetInstalledModCount(); ++i) {
        const std::string name = config.GetInstalledMod(i);
        const bool listed = std::any_of(installed.ledgers.begin(), installed.ledgers.end(),
                                        [&](const CLedger& l) { return Named(l.name, name); });
        if (listed || Named(name, except))
            continue; // its files are counted, proven or not
        // With `listed` false, NoteOn always ends in one of its reasons, so no note stops after
        // the colon.
        notes.push_back(name + ": " + NoteOn(installed.gaps, name, false));
    }
    return notes;
}

// Both positions must match: entry 3 of ledger 0 is not entry 3 of ledger 1.
bool IsLayer(const CLayerIndex::Ref& ref, std::size_t ledger, std::size_t entry) {
    return ref.ledger == ledger && ref.entry == entry;
}

// Meant for an entry whose layer is on top. For a covered one, the bytes on disk belong to another
// mod and would be reported as changed.
CFileState StateOnTop(const plat::ConfinedFolder& root, const CLedgerEntry& e) {
    const std::string path = root.Absolute(e.path);
    // A hidden file has no bytes to compare, so only its absence counts: whatever lies at the
    // path, even a folder, makes it Changed.
    if (e.kind == CLedgerEntry::Kind::Hide)
        return root.KindOf(path) == plat::ConfinedFolder::Kind::Missing ? CFileState::Hidden
                                                                        : CFileState::Changed;
    switch (CheckRecorded(root, path, e.hash)) {
    case CRecordCheck::Ok:
        return CFileState::OnTop;
    case CRecordCheck::Missing:
        return CFileState::Missing;
    case CRecordCheck::Unproven:
        return CFileState::Unproven;
    case CRecordCheck::Changed:
        break;
    }
    return CFileState::Changed;
}

// The entries of ledger `l`: each file's state, and the game files it covered first.
void Describe(const plat::ConfinedFolder& root, const std::vector<CLedger>& ledgers, std::size_t l,
              CModDetails& details) {
    // The index covers all ledgers, not just `l`, because the layer above or below an entry can be
    // another mod's.
    const CLayerIndex index(ledgers);
    const CLedger& ledger = ledgers[l];
    for (std::size_t k = 0; k < ledger.entries.size(); ++k) {
        const CLedgerEntry& e = ledger.entries[k];
        const auto& layers = index.Layers(e.path);
        const bool hidden = e.kind == CLedgerEntry::Kind::Hide;
        CDetailsFile file;
        file.hidden = hidden;
        file.path = PortablePath(e.path);
        // Say ledger 0 and ledger 1 both replace x.dds, so its layers are 0, 1. Describing ledger
        // 0 gives Overridden by ledger 1, plus the backup if the game had the file. Describing
        // ledger 1 checks the disk and lists no backup, since its layer is not the bottom one.
        if (IsLayer(layers.back(), l, k)) {
            file.state = StateOnTop(root, e);
        } else {
            file.state = CFileState::Overridden;
            file.by = ledgers[layers.back().ledger].name;
        }
        details.files.push_back(std::move(file));
        // The game's own file is the backup of the bottom layer's mod.
        if (e.baseExists && IsLayer(layers.front(), l, k))
            details.backups.push_back(
                {hidden, PortablePath(e.path), PortablePath(e.baseLocation),
                 CheckRecorded(root, root.Absolute(e.baseLocation), e.baseHash)});
    }
}

} // namespace

const char* StateWord(CFileState state) {
    switch (state) {
    case CFileState::OnTop:
        return "top";
    case CFileState::Overridden:
        return "overridden";
    case CFileState::Changed:
        return "changed";
    case CFileState::Missing:
        return "missing";
    case CFileState::Unproven:
        return "unproven";
    case CFileState::Hidden:
        return "hidden";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, a compiler
    // can warn when a new state has no word.
    return "changed";
}

CResult<CModDetails> ModDetails(CLocalConfig& config, const std::string& name) {
    // Declared first, so it is destroyed last: the folders are let go after all reads, and on the
    // refusal's early return too.
    const OpenFoldersClosed closed(config.GetGameRoot());
    std::optional<std::string> registered;
    for (std::uint32_t i = 0; i < config.GetInstalledModCount() && !registered; ++i)
        if (Named(config.GetInstalledMod(i), name))
            registered = config.GetInstalledMod(i);
    if (!registered)
        return COutcome::Refused(CMessage::Text("The mod " + name + " is not installed."));

    const CInstalled installed = ReadInstalled(config);
    CModDetails details;
    // The registry's spelling is shown, which can differ in letter case from the name asked for.
    details.name = *registered;
    const auto ledger = std::find_if(installed.ledgers.begin(), installed.ledgers.end(),
                                     [&](const CLedger& l) { return Named(l.name, name); });
    const bool listed = ledger != installed.ledgers.end();
    if (std::string note = NoteOn(installed.gaps, name, listed); !note.empty())
        details.notes.push_back(std::move(note));
    // Another mod's layers cannot be told when its record cannot be read.
    for (auto& note : NotesOnUncounted(config, installed, name))
        details.notes.push_back("Another mod's files cannot be counted, so a file shown on top "
                                "here may be covered by it. " +
                                note);
    // Without a ledger both lists stay empty, and NoteOn has already said why. The distance from
    // begin() turns the iterator into the position that the index's references use.
    if (listed)
        Describe(config.GetGameRoot(), installed.ledgers,
                 static_cast<std::size_t>(ledger - installed.ledgers.begin()), details);
    return details;
}

CResult<CConflicts> InstalledConflicts(CLocalConfig& config) {
    const OpenFoldersClosed closed(config.GetGameRoot());
    const CInstalled installed = ReadInstalled(config);
    const auto& ledgers = installed.ledgers;
    CConflicts conflicts;
    const CLayerIndex index(ledgers);
    // Each path comes with its layers from bottom to top, and that order is kept in the result, so
    // the last owner is the winner.
    for (const auto& [path, layers] : index.All()) {
        if (layers.size() < 2)
            continue;
        CConflict conflict{PortablePath(path), {}};
        for (const auto& ref : layers)
            conflict.layers.push_back(
                {ledgers[ref.ledger].name,
                 ledgers[ref.ledger].entries[ref.entry].kind == CLedgerEntry::Kind::Hide});
        conflicts.shared.push_back(std::move(conflict));
    }
    // Claims are listed ledger by ledger, whether or not they clash. A key that ClaimedPath cannot
    // turn into a path is shown as written.
    for (const CLedger& ledger : ledgers)
        for (const auto& key : ledger.keys)
            conflicts.claims.push_back({ClaimedPath(key).value_or(key), ledger.name});
    // No mod is excepted here: any uncounted one could share files with the others, so the
    // conflicts listed may be incomplete.
    conflicts.notes = NotesOnUncounted(config, installed);
    return conflicts;
}
