/*
 * Resolves a target to the path under which it is really stored, and refuses what belongs to the
 * program. File builds on Folder, which follows links, restores stored names, then checks the way
 * by name and by identity. Folder answers and identity checks are cached for the object's life, so
 * later changes on disk do not alter them.
 */
#include "engine/OwnPaths.h"

#include "common/Paths.h"
#include "common/ProgramFiles.h"
#include "engine/EngineSupport.h"
#include "platform/Platform.h"

// `root` and `names` are held by reference and must outlive this object. `m_modsFolder` must stay
// declared before the ids: the parameter is already moved from when `m_modsId` is taken.
COwnPaths::COwnPaths(const plat::ConfinedFolder& root, plat::NameCache& names,
                     std::string modsFolder)
    : m_root(root), m_names(names), m_modsFolder(std::move(modsFolder)),
      m_rootId(root.IdentityOf(root.Path())), m_modsId(root.IdentityOf(m_modsFolder)) {}

bool COwnPaths::IsProgramFolder(const std::string& relative) {
    const auto [it, added] = m_programFolders.emplace(relative, false);
    if (added) {
        const auto id = m_root.IdentityOf(relative);
        it->second = id && ((m_rootId && *id == *m_rootId) || (m_modsId && *id == *m_modsId));
    }
    return it->second;
}

std::optional<std::string> COwnPaths::Folder(const std::string& folder) {
    // The refusal is stored before the work starts, so each early return below leaves it as the
    // cached answer.
    const auto [it, added] = m_folders.emplace(folder, std::nullopt);
    if (!added)
        return it->second;
    const auto own = m_root.OwnPath(folder);
    if (!own)
        return std::nullopt;
    // The names as the listing gives them (a file system that ignores letter case may give a
    // path in the spelling it was reached by).
    const std::string resolved = m_names.ResolvePath(m_root.Path(), *own);
    const auto rel = m_root.Relative(resolved);
    if (!rel)
        return std::nullopt;
    if (rel->empty())
        return it->second = m_root.Path();
    const auto parts = SplitPath(*rel);
    if (IsProgramPath(parts))
        return std::nullopt;
    std::string prefix;
    // For a folder "a/b" this checks "a", then "a/b".
    for (const auto& part : parts) {
        prefix = prefix.empty() ? part : prefix + plat::kSep + part;
        if (IsProgramFolder(prefix))
            return std::nullopt;
    }
    it->second = m_root.Absolute(*rel);
    return it->second;
}

std::optional<std::string> COwnPaths::File(const std::string& folder, const std::string& name) {
    const auto own = Folder(folder);
    if (!own)
        return std::nullopt;
    const std::string path = Joined(*own, m_names.Resolve(*own, name));
    const auto rel = m_root.Relative(path);
    if (!rel || IsProgramPath(SplitPath(*rel)))
        return std::nullopt;
    return path;
}

bool COwnPaths::ReachedAnotherWay(const std::string& path) {
    const auto rel = m_root.Relative(path);
    if (!rel || m_root.KindOf(path) == plat::ConfinedFolder::Kind::Missing)
        return false;
    // A way that leads out is refused as such, before this is asked.
    const auto own = m_root.OwnPath(path);
    return own && !plat::EqualNoCase(*own, *rel);
}
