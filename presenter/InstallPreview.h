// What an install would do, shown in its confirmation before the user says yes: the game folder
// and the files the install changes, grouped by what happens to them; or why it is refused.
#pragma once

#include "engine/Installer.h"

#include <cstddef>
#include <string>
#include <vector>

struct CInstallPreview {
    // The files that one thing happens to: one word of the plan (the dry run's), and for
    // "override" one group for each mod whose files are laid over. A word the views do not know
    // makes a group of its own, named by the word.
    struct Group {
        std::string word;
        std::string below; // override: the installed mod whose files these are
        std::vector<std::string> paths;
        // What a list shows above the group's files: "Placed (new files)", "Override Sky HD".
        std::string Title() const;
    };

    std::string gameFolder;
    std::vector<Group> groups; // place, replace, override, cover, hide, restore, remove, others
    std::string refusal;       // why the install would not go ahead; empty when it would
    // An update of an installed mod: its name as the registry holds it, the version installed and
    // the package's (empty when not given). Empty `updates` for an install.
    std::string updates;
    std::string installedVersion;
    std::string newVersion;

    // Groups the planned files of the game folder `gameFolder`.
    static CInstallPreview FromPlan(std::string gameFolder, const std::vector<CPlannedFile>& files);
    // The install would not go ahead: `refusal` says why.
    static CInstallPreview Refusal(std::string gameFolder, std::string refusal);

    bool Refused() const { return !refusal.empty(); }
    std::size_t FileCount() const;
    // One line: "3 files placed, 1 replaced, 2 override Sky HD, 4 hidden".
    std::string Summary() const;
    // What the confirmation asks: "Install this modification?", or for an update, which
    // versions it replaces.
    std::string Question() const;
};
