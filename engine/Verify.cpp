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

const char* Check(const plat::ConfinedFolder& root, const std::string& path,
                  const std::string& hash) {
    return CheckWord(CheckRecorded(root, path, hash));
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
    for (std::size_t l = 0; l < ledgers.size(); ++l) {
        const CLedger& ledger = ledgers[l];
        if (!name.empty() && !plat::EqualNoCase(ledger.name, name))
            continue;
        for (std::size_t k = 0; k < ledger.entries.size(); ++k) {
            const CLedgerEntry& e = ledger.entries[k];
            const auto& layers = index.Layers(e.path);
            const bool top =
                !layers.empty() && layers.back().ledger == l && layers.back().entry == k;
            const std::string path = root.Absolute(e.path);
            if (e.kind == CLedgerEntry::Kind::Hide) {
                const bool absent = root.KindOf(path) == plat::ConfinedFolder::Kind::Missing;
                lines.push_back(
                    {!top || absent ? "ok" : "changed", PortablePath(e.path), ledger.name});
            } else if (top) {
                lines.push_back({Check(root, path, e.hash), PortablePath(e.path), ledger.name});
            } else {
                const std::string kept = ledger.KeptPath(k);
                lines.push_back(
                    {Check(root, root.Absolute(kept), e.hash), PortablePath(kept), ledger.name});
            }
            if (e.baseExists && basesSeen.insert(e.baseLocation).second)
                lines.push_back({Check(root, root.Absolute(e.baseLocation), e.baseHash),
                                 PortablePath(e.baseLocation), ledger.name});
        }
    }
    return lines;
}

} // namespace

CResult<std::vector<CVerifyLine>> VerifyInstalled(CLocalConfig& config, const std::string& name) {
    std::string problem;
    if (auto lines = VerifyLines(config, name, problem))
        return std::move(*lines);
    return COutcome::Refused(CMessage::Text(std::move(problem)));
}
