/*
 * Turns an install plan into the groups and sentences that a confirmation shows. FromPlan gathers
 * the planned files by their word, and for "override" and "cover" also by the mod in `below`, then
 * sorts the groups by the rank of their word. Title and Happened each map a word to its text, one
 * as a heading above a list and one as a phrase after a count, and Summary joins those phrases
 * into one line. Refusal fills no groups, only the reason. The wording of Question rests on
 * `updates`, which neither factory sets, so the caller fills it in afterwards.
 */
#include "presenter/InstallPreview.h"

#include "common/Messages.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace {

// The plan's words the views name, in the order their groups are shown.
constexpr std::array<std::string_view, 8> kKnownWords{"place", "replace", "override", "cover",
                                                      "hide",  "restore", "remove",   "mkdir"};

// A word not in the list gives the list's size, 8, so every unknown word ranks equal and after
// "mkdir", which has 7.
std::size_t Rank(const std::string& word) {
    return static_cast<std::size_t>(std::distance(
        kKnownWords.begin(), std::find(kKnownWords.begin(), kKnownWords.end(), word)));
}

// What happened to a group's files, after their count: "placed", "override Sky HD".
std::string Happened(const CInstallPreview::Group& group) {
    if (group.word == "place")
        return "placed";
    if (group.word == "replace")
        return "replaced";
    if (group.word == "hide")
        return "hidden";
    // The verb agrees with the count before it: "1 overrides Sky HD", but "2 override Sky HD".
    if (group.word == "override")
        return (group.paths.size() == 1 ? "overrides " : "override ") + group.below;
    if (group.word == "cover")
        return "kept under " + group.below;
    if (group.word == "restore")
        return "restored";
    if (group.word == "remove")
        return "removed";
    if (group.word == "mkdir")
        return group.paths.size() == 1 ? "new folder" : "new folders";
    // An unknown word is shown as it stands, as Title does, so a new word in the plan still
    // reaches the user.
    return group.word;
}

std::string VersionText(const std::string& version) {
    return version.empty() ? std::string("a version without a number") : "version " + version;
}

} // namespace

std::string CInstallPreview::Group::Title() const {
    if (word == "place")
        return "Placed (new files)";
    if (word == "replace")
        return "Replaced (the game's files kept as .BAK)";
    if (word == "override")
        return "Override " + below + " (its files kept until it is needed again)";
    if (word == "hide")
        return "Hidden (kept in VarlockQuillonBackup)";
    if (word == "cover")
        return "Kept under " + below + " (installed later, its files stay on top)";
    if (word == "restore")
        return "Restored (the old version's files that the new one does not have)";
    if (word == "remove")
        return "Removed (the old version's files that the new one does not have)";
    if (word == "mkdir")
        return "New folders (made for the mod's files, taken away with it)";
    return word;
}

CInstallPreview CInstallPreview::FromPlan(std::string gameFolder,
                                          const std::vector<CPlannedFile>& files) {
    CInstallPreview preview;
    preview.gameFolder = std::move(gameFolder);
    for (const CPlannedFile& file : files) {
        // Only these two words name another mod in their texts. For the rest `below` is left
        // empty, so that their files share one group per word whatever the plan put there.
        const std::string below =
            file.word == "override" || file.word == "cover" ? file.below : std::string();
        auto group =
            std::find_if(preview.groups.begin(), preview.groups.end(),
                         [&](const Group& g) { return g.word == file.word && g.below == below; });
        // insert gives back the new group's position; the old iterator may not be used once the
        // vector has grown.
        if (group == preview.groups.end())
            group = preview.groups.insert(preview.groups.end(), Group{file.word, below, {}});
        group->paths.push_back(file.path);
    }
    // Known words in their order; the others after them, as they came.
    std::stable_sort(preview.groups.begin(), preview.groups.end(),
                     [](const Group& a, const Group& b) { return Rank(a.word) < Rank(b.word); });
    return preview;
}

CInstallPreview CInstallPreview::Refusal(std::string gameFolder, std::string refusal) {
    CInstallPreview preview;
    preview.gameFolder = std::move(gameFolder);
    preview.refusal = std::move(refusal);
    return preview;
}

std::size_t CInstallPreview::FileCount() const {
    std::size_t count = 0;
    for (const Group& group : groups)
        count += group.paths.size();
    return count;
}

// A refusal has no groups either and gives the same sentence as an empty plan, so Refused() must
// tell the two apart.
std::string CInstallPreview::Summary() const {
    if (groups.empty())
        return "No file of the game folder changes.";
    std::string line;
    for (const Group& group : groups) {
        const std::size_t count = group.paths.size();
        if (!line.empty())
            line += ", ";
        line += std::to_string(count);
        // Only the first group names the noun, so 3 placed and 1 replaced read "3 files placed, 1
        // replaced". "mkdir" brings its own noun, "new folders".
        if (&group == &groups.front() && group.word != "mkdir")
            line += count == 1 ? " file" : " files";
        line += ' ' + Happened(group);
    }
    return line;
}

std::string CInstallPreview::Question() const {
    if (updates.empty())
        return "Install this modification?";
    // The list fills the numbered places in order: name, installed version, new version.
    return BuildMessage("%1!s! is installed (%2!s!). Update it to %3!s!, in its place among the "
                        "installed mods?",
                        {updates, VersionText(installedVersion), VersionText(newVersion)});
}
