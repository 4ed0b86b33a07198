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
    std::vector<Group> groups; // place, replace, override, hide, then other words as they come
    std::string refusal;       // why the install would not go ahead; empty when it would

    // Groups the planned files of the game folder `gameFolder`.
    static CInstallPreview FromPlan(std::string gameFolder, const std::vector<CPlannedFile>& files);
    // The install would not go ahead: `refusal` says why.
    static CInstallPreview Refusal(std::string gameFolder, std::string refusal);

    bool Refused() const { return !refusal.empty(); }
    std::size_t FileCount() const;
    // One line: "3 files placed, 1 replaced, 2 override Sky HD, 4 hidden".
    std::string Summary() const;
};
