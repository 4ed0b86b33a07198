#include "engine/Verify.h"

#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "engine/Plan.h"
#include "platform/Platform.h"

#include <set>

CRecordCheck CheckRecorded(const plat::ConfinedFolder& root, const std::string& path,
                           const std::string& hash) {
    if (root.KindOf(path) == plat::ConfinedFolder::Kind::Missing)
        return CRecordCheck::Missing;
    if (hash.empty()) // a placed file that an earlier version recorded nothing of
        return CRecordCheck::Unproven;
    return HashOf(root, path) == hash ? CRecordCheck::Ok : CRecordCheck::Changed;
}

std::vector<CRecordCheck> CheckEachRecorded(const plat::ConfinedFolder& root,
                                            const std::vector<std::string>& paths,
                                            const std::vector<std::string>& hashes) {
    std::vector<CRecordCheck> checks(paths.size(), CRecordCheck::Missing);
    const auto kinds = root.KindEach(
        paths.size(), [&](std::size_t i) -> const std::string& { return paths[i]; }, kDiskThreads);
    std::vector<std::string> read;
    std::vector<std::size_t> readAt;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (kinds[i] == plat::ConfinedFolder::Kind::Missing)
            continue;
        else if (hashes[i].empty()) // a placed file that an earlier version recorded nothing of
            checks[i] = CRecordCheck::Unproven;
        else {
            read.push_back(paths[i]);
            readAt.push_back(i);
        }
    const auto found = HashEach(root, read);
    for (std::size_t k = 0; k < read.size(); ++k) {
        // A link is hashed by its target's text, and a read that failed side by side is tried
        // once more on its own, which notes its error.
        const std::string hash = found[k].empty() ? HashOf(root, read[k]) : found[k];
        checks[readAt[k]] = hash == hashes[readAt[k]] ? CRecordCheck::Ok : CRecordCheck::Changed;
    }
    return checks;
}

const char* CheckWord(CRecordCheck check) {
    switch (check) {
    case CRecordCheck::Ok:
        return "ok";
    case CRecordCheck::Changed:
        return "changed";
    case CRecordCheck::Missing:
        return "missing";
    case CRecordCheck::Unproven:
        return "unproven";
    }
    return "changed";
}

namespace {

// A verify line whose word waits until its file has been looked at: a placed or kept file against
// its recorded hash, or a hidden file that must be absent.
struct CPendingCheck {
    std::size_t line;
    std::string path; // absolute
    std::string hash;
    bool hidden = false;
};

// The lines of one ledger in its order, their files' checks left to `pending`.
void LedgerLines(const plat::ConfinedFolder& root, const std::vector<CLedger>& ledgers,
                 std::size_t l, const CLayerIndex& index, std::set<std::string>& basesSeen,
                 std::vector<CVerifyLine>& lines, std::vector<CPendingCheck>& pending) {
    const CLedger& ledger = ledgers[l];
    const auto add = [&](const std::string& path, const std::string& absolute,
                         const std::string& hash, bool hidden) {
        pending.push_back({lines.size(), absolute, hash, hidden});
        lines.push_back({{}, PortablePath(path), ledger.name});
    };
    for (std::size_t k = 0; k < ledger.entries.size(); ++k) {
        const CLedgerEntry& e = ledger.entries[k];
        const auto& layers = index.Layers(e.path);
        const bool top = !layers.empty() && layers.back().ledger == l && layers.back().entry == k;
        if (e.kind == CLedgerEntry::Kind::Hide) {
            if (top)
                add(e.path, root.Absolute(e.path), {}, true);
            else // a layer below another one: what lies there is the other one's
                lines.push_back({"ok", PortablePath(e.path), ledger.name});
        } else if (top) {
            add(e.path, root.Absolute(e.path), e.hash, false);
        } else {
            const std::string kept = ledger.KeptPath(k);
            add(kept, root.Absolute(kept), e.hash, false);
        }
        if (e.baseExists && basesSeen.insert(e.baseLocation).second)
            add(e.baseLocation, root.Absolute(e.baseLocation), e.baseHash, false);
    }
}

// Fills in the words of the pending lines: the files are looked up and read side by side.
void CheckPending(const plat::ConfinedFolder& root, const std::vector<CPendingCheck>& pending,
                  std::vector<CVerifyLine>& lines) {
    std::vector<std::string> paths;
    std::vector<std::string> hashes;
    std::vector<std::size_t> hides;
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (pending[i].hidden) {
            hides.push_back(i);
        } else {
            paths.push_back(pending[i].path);
            hashes.push_back(pending[i].hash);
        }
    const auto kinds = root.KindEach(
        hides.size(), [&](std::size_t i) -> const std::string& { return pending[hides[i]].path; },
        kDiskThreads);
    for (std::size_t i = 0; i < hides.size(); ++i)
        lines[pending[hides[i]].line].word =
            kinds[i] == plat::ConfinedFolder::Kind::Missing ? "ok" : "changed";
    const auto checks = CheckEachRecorded(root, paths, hashes);
    std::size_t next = 0;
    for (const auto& p : pending)
        if (!p.hidden)
            lines[p.line].word = CheckWord(checks[next++]);
}

std::optional<std::vector<CVerifyLine>> VerifyLines(CLocalConfig& config, const std::string& name,
                                                    std::string& problem) {
    const plat::ConfinedFolder& root = config.GetGameRoot();
    const OpenFoldersClosed closed(config.GetGameRoot());
    if (!name.empty() && !config.IsModInstalled(name)) {
        problem = "The mod " + name + " is not installed.";
        return std::nullopt;
    }
    CLedgerGaps gaps;
    const auto ledgers = InstalledLedgers(config, problem, &gaps);
    if (!problem.empty())
        return std::nullopt;
    const CLayerIndex index(ledgers);
    std::vector<CVerifyLine> lines;
    for (const auto& mod : gaps.unrecorded)
        if (name.empty() || plat::EqualNoCase(mod, name))
            lines.push_back(
                {"unrecorded",
                 PortablePath(
                     root.Relative(Joined(config.GetInstalledModsFolder(), mod)).value_or(mod)),
                 mod});
    std::set<std::string> basesSeen;
    std::vector<CPendingCheck> pending;
    for (std::size_t l = 0; l < ledgers.size(); ++l)
        if (name.empty() || plat::EqualNoCase(ledgers[l].name, name))
            LedgerLines(root, ledgers, l, index, basesSeen, lines, pending);
    CheckPending(root, pending, lines);
    return lines;
}

} // namespace

CResult<std::vector<CVerifyLine>> VerifyInstalled(CLocalConfig& config, const std::string& name) {
    std::string problem;
    if (auto lines = VerifyLines(config, name, problem))
        return std::move(*lines);
    return COutcome::Refused(CMessage::Text(std::move(problem)));
}
