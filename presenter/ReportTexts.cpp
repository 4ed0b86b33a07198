/*
 * Builds the report sentences from results that the engine has already worked out. Each function
 * reads only its argument and returns a new string, so they can be called in any order. The
 * smaller texts feed the larger ones, as OwnerText does LayersText.
 */
#include "presenter/ReportTexts.h"

#include <map>

namespace report {

std::string DetailsTitle(const CModDetails& details) {
    return "Details of " + details.name;
}

std::string DetailsSummary(const CModDetails& details) {
    return details.name + ": files placed or hidden: " + std::to_string(details.files.size()) +
           "; backups of game files: " + std::to_string(details.backups.size()) + ".";
}

std::string StateText(const CDetailsFile& file) {
    switch (file.state) {
    case CFileState::OnTop:
        return "on top";
    case CFileState::Overridden:
        return "overridden";
    case CFileState::Changed:
        // For a file the mod hid, a change means that a file is at its path again.
        return file.hidden ? "there again" : "changed since install";
    case CFileState::Missing:
        return "missing";
    case CFileState::Unproven:
        return "unproven";
    case CFileState::Hidden:
        return "hidden";
    }
    // Reached only when the state is none of the values listed above.
    return {};
}

std::string ChangeText(const CDetailsFile& file) {
    return file.hidden ? "hidden" : "placed";
}

std::string ChangeText(const CDetailsBackup& backup) {
    return backup.hidden ? "hidden" : "replaced";
}

std::string ConflictsSummary(const CConflicts& conflicts) {
    if (conflicts.shared.empty())
        return "No file is claimed by more than one installed mod.";
    return "Files claimed by more than one installed mod: " +
           std::to_string(conflicts.shared.size()) + ". The mod installed last wins each.";
}

std::string OwnerText(const CLayerOwner& owner) {
    return owner.hides ? owner.mod + " (hides it)" : owner.mod;
}

// Keeps the order of `layers`; the comma goes before every layer but the first, and no layers give
// an empty text.
std::string LayersText(const CConflict& conflict) {
    std::string text;
    for (const CLayerOwner& layer : conflict.layers)
        text += (text.empty() ? "" : ", ") + OwnerText(layer);
    return text;
}

std::string VerifySummary(const std::vector<CVerifyLine>& lines) {
    if (lines.empty())
        return "No installed mod has a file to check.";
    // The map's sorted keys keep the order of the words the same, however the lines are ordered.
    std::map<std::string, std::size_t> counts; // by word, in byte order
    for (const CVerifyLine& line : lines)
        ++counts[line.word];
    const std::string total = std::to_string(lines.size());
    // Both tests are needed: one distinct word could also be "missing" for every file.
    if (counts.size() == 1 && counts.count("ok"))
        return "All " + total + " files are as recorded.";
    // "ok" first, then the others in byte order.
    std::string parts;
    // Taken out of the map's order, where "changed" would come before it: 3 ok, 1 changed and 1
    // missing read "3 ok, 1 changed, 1 missing". Without any "ok" the list starts with the first
    // other word.
    if (const auto ok = counts.find("ok"); ok != counts.end())
        parts = std::to_string(ok->second) + " ok";
    for (const auto& [word, count] : counts)
        if (word != "ok")
            parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + word;
    return total + " files checked: " + parts + ".";
}

std::string VerifyTitle(const std::string& mod) {
    return mod.empty() ? "Verify All Mods" : "Verify " + mod;
}

} // namespace report
