/*
 * Answers questions about a finished plan: what a step does, which path it changes and what to
 * show for it. Steps number the actions first, then the creations, which At expands into full
 * actions for Target and Item. Paths come from `ledger`, or from `previous` for an update's old
 * version.
 */
#include "engine/Plan.h"

#include "common/Paths.h"
#include "mods/Zip.h"

CAction CPlan::At(std::size_t index) const {
    if (index < actions.size())
        return actions[index];
    // With 3 actions, step 4 is creation 1; `index` must be below Size().
    const CCreation& c = creations[index - actions.size()];
    CAction a = CAction::CreateFromEntry(c.ledgerEntry, c.entry);
    a.folder = c.folder;
    a.step = true;
    return a;
}

std::string CPlan::Target(const plat::ConfinedFolder& root, const CAction& action) const {
    if (action.kind != CAction::Kind::CreateFromEntry || action.ledgerEntry < 0)
        return action.to;
    const auto entry = static_cast<std::size_t>(action.ledgerEntry);
    // `covered` is empty when no file is covered, hence the size test.
    if (entry < covered.size() && covered[entry])
        return root.Absolute(ledger.KeptPath(entry));
    return root.Absolute(ledger.entries[entry].path);
}

std::string CPlan::Item(const CAction& action, const CZip* archive) const {
    if (operation == Operation::Uninstall || action.previous) {
        const CLedger& from = action.previous ? previous : ledger;
        return action.ledgerEntry >= 0
                   ? from.entries[static_cast<std::size_t>(action.ledgerEntry)].path
                   : std::string();
    }
    if (action.kind == CAction::Kind::CreateFromData)
        return {};
    if (action.source != CAction::kNoSource)
        return archive ? archive->NameOf(action.source) : std::string();
    // A hidden file moved aside.
    if (action.kind == CAction::Kind::Move && action.folder != CAction::kNoFolder)
        return action.from.substr(action.from.find_last_of(plat::kSep) + 1);
    // Steps with nothing to name, such as making a folder, give an empty text.
    return {};
}

std::vector<std::string> CPlan::LineTexts() const {
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const auto& line : lines)
        texts.push_back(std::string(line.word) + "\t" + LinePath(line));
    return texts;
}

std::string CPlan::LinePath(const CPlanLine& line) const {
    const CLedger& from = line.previous ? previous : ledger;
    return PortablePath(line.folder ? from.folders[line.entry] : from.entries[line.entry].path);
}
