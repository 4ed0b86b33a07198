/*
 * Decides from the components alone whether a path belongs to the program. The tests look at the
 * first component, a lone name, every component and the last one, and the first hit settles it.
 */
#include "common/ProgramFiles.h"

#include "platform/Files.h"
#include "platform/Names.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && plat::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           plat::EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

bool IsProgramPath(const std::vector<std::string>& components) {
    if (components.empty())
        return false;
    if (plat::EqualNoCase(components.front(), kInstalledModsName))
        return true;
    // Matches "instmods.ini.old" directly in the game folder; "Data/instmods.ini" has two
    // components and is not caught here.
    if (components.size() == 1 && StartsWithNoCase(components.front(), kRegistryName))
        return true;
    for (const auto& part : components)
        if (plat::EqualNoCase(part, kBackupFolderName))
            return true;
    const std::string& last = components.back();
    return EndsWithNoCase(last, kBakSuffix) || plat::IsTempName(last);
}
