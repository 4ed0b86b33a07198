// What a test pretends the game folder's file system lacks, through the fault plan: the gaps of
// ntfs-3g, exFAT and other FUSE file systems.
#pragma once

#include "platform/Files.h"

namespace vt_test {

struct FileSystemGaps {
    const char* name;
    bool unnamed;   // no unnamed temporary files
    bool noReplace; // no renames that refuse to replace
    bool links;     // no hard links
};

// exFAT through exfat-fuse: none of the three.
inline constexpr FileSystemGaps kExfatGaps{"unnamed files, no-replace renames and links (exFAT)",
                                           true, true, true};

// Makes the plan pretend the file system lacks what `gaps` names.
inline void Pretend(plat::FaultPlan& plan, const FileSystemGaps& gaps) {
    plan.lacksUnnamed = gaps.unnamed;
    plan.lacksNoReplace = gaps.noReplace;
    plan.lacksLinks = gaps.links;
}

} // namespace vt_test
