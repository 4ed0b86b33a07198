// The parts of the confined handle that make no system call of their own, for every system.
#include "platform/ConfinedFolder.h"
#include "platform/Names.h"

#include <cerrno>

namespace plat {

bool ConfinedFolder::Fail(FaultPlan::Call call) const {
    if (!m_faults || !m_faults->Fail(call))
        return false;
    m_error = errno;
    return true;
}

void ConfinedFolder::NoteReadError(int error) const {
    if (m_readError == 0 && error != ENOENT && error != ENOTDIR && error != EXDEV && error != ELOOP)
        m_readError = error;
}

std::string ConfinedFolder::Absolute(const std::string& relative) const {
    if (relative.empty())
        return m_path;
    return m_path.back() == kSep ? m_path + relative : m_path + kSep + relative;
}

void ConfinedFolder::Forget(const std::string& relative) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        const std::string& p = it->first;
        if (relative.empty() || p == relative ||
            (p.size() > relative.size() && p[relative.size()] == kSep &&
             p.compare(0, relative.size(), relative) == 0)) {
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<FindEntry> ConfinedFolder::Find(const std::string& folder,
                                            const std::string& pattern) const {
    return List(folder, pattern).value_or(std::vector<FindEntry>());
}

std::optional<std::string> ConfinedFolder::Read(const std::string& path) const {
    std::string data;
    if (!ReadChunks(
            path, [&](const char* p, std::size_t n) { data.append(p, n); }, false))
        return std::nullopt;
    return data;
}

std::vector<std::string> ConfinedFolder::NamesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (auto& entry : Find(folder, "*"))
        names.push_back(std::move(entry.name));
    return names;
}

std::string ConfinedFolder::ResolveName(const std::string& folder, const std::string& name) const {
    return NameCache([this](const std::string& listed) { return NamesIn(listed); })
        .Resolve(folder, name);
}

bool ConfinedFolder::HoldsEntry(const std::string& path) const {
    const Kind kind = KindOf(path);
    return kind != Kind::Missing && kind != Kind::Folder;
}

} // namespace plat
