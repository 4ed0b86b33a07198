// The parts of the confined handle that make no system call of their own, for every system.
#include "platform/ConfinedFolder.h"
#include "platform/Names.h"
#include "platform/Outcomes.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// The first `count` components of `parts`, joined again.
std::string JoinedPrefix(const std::vector<std::string>& parts, std::size_t count) {
    std::string prefix;
    for (std::size_t i = 0; i < count; ++i)
        prefix = i ? prefix + kSep + parts[i] : parts[i];
    return prefix;
}

} // namespace

// Without a plan nothing is made to fail. A planned failure's errno is copied to m_error at once,
// so callers such as Move report it just as they would a real one.
bool ConfinedFolder::Fail(FaultPlan::Call call) const {
    if (!m_faults || !m_faults->Fail(call))
        return false;
    m_error = errno;
    return true;
}

// The first error stays until TakeReadError clears it; later ones do not overwrite it. A missing
// path, a non-folder on the way, a link that leads out and a link loop are not noted.
void ConfinedFolder::NoteReadError(int error) const {
    if (m_readError == 0 && error != ENOENT && error != ENOTDIR && error != EXDEV && error != ELOOP)
        m_readError = error;
}

std::string ConfinedFolder::Absolute(const std::string& relative) const {
    if (relative.empty())
        return m_path;
    // A folder path that already ends in the separator, such as the root "/", gets no second one:
    // "/" and "a" give "/a".
    return m_path.back() == kSep ? m_path + relative : m_path + kSep + relative;
}

// Drops the folder and those below it: "a/b" takes "a/b/c" along but leaves "a/bc", because a
// separator must follow the prefix. An empty path drops them all.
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
    // An unreadable folder looks the same as an empty one here; call List where the difference
    // matters.
    return List(folder, pattern).value_or(std::vector<FindEntry>());
}

std::optional<std::string> ConfinedFolder::Read(const std::string& path) const {
    std::string data;
    // Chunks gathered before a failure are thrown away, so a caller gets the whole content or
    // nullopt.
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

// An entry without rel lies lexically outside. One with an empty rel is the game folder itself,
// reached only with `self` through m_fd and needing no hold.
ConfinedFolder::Entry ConfinedFolder::Reach(const std::string& path, bool self) const {
    Entry entry{Relative(path), {}, {}};
    if (!entry.rel)
        return entry;
    if (!entry.rel->empty())
        entry.dir = ParentOf(*entry.rel, entry.leaf);
    else if (self)
        entry.dir = {m_fd, nullptr, &m_gaps};
    return entry;
}

FsResult ConfinedFolder::Unreached(const Entry& entry) const {
    // EXDEV from the walk is a link on the way that leads out, not a move between file systems.
    if (!entry.rel || entry.rel->empty() || m_error == EXDEV)
        return FsResult::Outside;
    return ResultOf(m_error);
}

std::optional<std::string> ConfinedFolder::EscapingLink(const std::string& path) const {
    const auto rel = Relative(path);
    if (!rel || rel->empty())
        return std::nullopt;
    const auto parts = SplitPath(*rel);
    // Parts that do not exist end the walk: nothing below them can lead anywhere.
    for (std::size_t have = 1; have <= parts.size(); ++have) {
        const std::string prefix = JoinedPrefix(parts, have);
        const Way way = WayAt(prefix);
        if (way == Way::Ends)
            return std::nullopt;
        if (way == Way::Out)
            return Absolute(prefix);
    }
    return std::nullopt;
}

// For "Mods/new/x" where only a folder stored as "mods" exists, the prefixes of three and two
// parts are absent, the first gives "mods", and the result is "mods/new/x".
std::optional<std::string> ConfinedFolder::OwnPath(const std::string& path) const {
    const auto rel = Relative(path);
    if (!rel || rel->empty())
        return rel;
    const auto parts = SplitPath(*rel);
    // The deepest folder on the way that exists by its own name, then the rest as written.
    std::size_t have = parts.size();
    std::string own;
    for (; have > 0; --have) {
        bool absent = false;
        const auto found = OwnFolderPath(JoinedPrefix(parts, have), absent);
        if (absent)
            continue;
        // Something is there but leads out or cannot be read, so trying a shorter prefix would
        // hide that.
        if (!found)
            return std::nullopt;
        own = *found;
        break;
    }
    for (std::size_t i = have; i < parts.size(); ++i)
        own = own.empty() ? parts[i] : own + kSep + parts[i];
    return own;
}

FsResult ConfinedFolder::Move(const std::string& from, const std::string& to, bool replace,
                              bool flush) {
    const auto relTo = Relative(to);
    if (!relTo || relTo->empty())
        return FsResult::Outside;
    const Entry source = Reach(from);
    if (!source.Reached())
        return Unreached(source);
    // Reaching the target may push the source's folder out of m_folders; source.dir.hold keeps its
    // handle open until the move ends.
    const Entry target = Reach(to);
    if (!target.Reached())
        return Unreached(target);
    if (Fail(FaultPlan::Call::Rename))
        return ResultOf(m_error);
    if (const FsResult r = RenameEntry(source, target, replace); r != FsResult::Ok)
        return r;
    if (flush) {
        // The target goes first, so the new name is flushed before the old name's removal. Within
        // one folder a single flush covers both.
        FlushFolder(target.dir.handle);
        if (source.dir.handle != target.dir.handle)
            FlushFolder(source.dir.handle);
    }
    return FsResult::Ok;
}

// `out` may be null only when `written` is false, since Commit is called on it unchecked.
FsResult ConfinedFolder::Copied(FileWriter* out, bool written, bool replace, bool sync) {
    FsResult r = FsResult::Failed;
    if (written)
        r = out->Commit(replace, sync);
    if (r != FsResult::Ok && out)
        m_error = out->LastError();
    return r;
}

bool ConfinedFolder::WriteAtomically(const std::string& path, const std::string& data,
                                     std::string* error) {
    auto out = NewFile(path);
    if (out && out->Valid() && out->Write(data.data(), data.size()) &&
        out->Commit(true, true) == FsResult::Ok)
        return true;
    // With no writer, m_error keeps the reason left by NewFile.
    if (out)
        m_error = out->LastError();
    if (error)
        *error = ErrorText(m_error ? m_error : EIO);
    return false;
}

} // namespace plat
