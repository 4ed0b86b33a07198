// The ledger of an installed mod: its text read, written and read again.
#include "FuzzSupport.h"

#include "common/ProgramFiles.h"
#include "engine/Ledger.h"
#include "platform/Names.h"

namespace {

bool SameEntries(const CLedger& a, const CLedger& b) {
    if (a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const CLedgerEntry& x = a.entries[i];
        const CLedgerEntry& y = b.entries[i];
        if (x.kind != y.kind || x.path != y.path || x.hash != y.hash ||
            x.baseExists != y.baseExists || x.baseLocation != y.baseLocation ||
            x.baseHash != y.baseHash)
            return false;
    }
    return true;
}

// The record checks agree with a plain look at the entries: a ledger without a fault names each
// file once (by its path as recorded) and keeps each game file in a backup place of its own.
void CheckFaults(const CLedger& ledger) {
    const auto fault = ledger.FirstFault();
    std::size_t first = ledger.entries.size();
    for (std::size_t i = 0; i < ledger.entries.size() && first == ledger.entries.size(); ++i) {
        const CLedgerEntry& e = ledger.entries[i];
        for (std::size_t j = 0; j < i; ++j) {
            const CLedgerEntry& earlier = ledger.entries[j];
            if (earlier.path == e.path ||
                (e.baseExists && earlier.baseExists && earlier.baseLocation == e.baseLocation))
                first = i;
        }
        if (e.baseExists && !IsBackupPlaceOf(e.baseLocation, e.path))
            first = i;
    }
    FUZZ_CHECK(fault.has_value() == (first < ledger.entries.size()),
               "the record check misses or invents a fault");
    if (!fault)
        return;
    FUZZ_CHECK(fault->entry == first, "the record check names another entry");
    const CLedgerEntry& e = ledger.entries[fault->entry];
    if (fault->kind == CLedger::Fault::Kind::NotABackupPlace)
        FUZZ_CHECK(e.baseExists && !IsBackupPlaceOf(e.baseLocation, e.path),
                   "a backup place refused: " + Shown(e.baseLocation));
    // A backup place is always one of the program's own files, so no layer can lie on it.
    if (e.baseExists && IsBackupPlaceOf(e.baseLocation, e.path)) {
        std::vector<std::string> parts;
        FUZZ_CHECK(LiesBelow("/game", "/game/" + e.baseLocation, &parts) && IsProgramPath(parts),
                   "a backup place that is not the program's: " + Shown(e.baseLocation));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto ledger = CLedger::Parse(InputText(data, size));
    if (!ledger)
        return 0;

    // The engine acts on every path of a ledger through the game folder: each must lie below
    // it, and the file a layer lies on is never the program's own.
    const std::string game = "/game";
    for (const auto& e : ledger->entries) {
        std::vector<std::string> parts;
        FUZZ_CHECK(LiesBelow(game, game + "/" + e.path, &parts), "path " + Shown(e.path));
        FUZZ_CHECK(!IsProgramPath(parts), "path " + Shown(e.path) + " is the program's own");
        if (e.baseExists)
            FUZZ_CHECK(LiesBelow(game, game + "/" + e.baseLocation),
                       "original kept at " + Shown(e.baseLocation));
    }

    // The folders an uninstall takes away lie below it too, and none is the program's own.
    for (const auto& folder : ledger->folders) {
        std::vector<std::string> parts;
        FUZZ_CHECK(LiesBelow(game, game + "/" + folder, &parts), "folder " + Shown(folder));
        FUZZ_CHECK(!IsProgramPath(parts), "folder " + Shown(folder) + " is the program's own");
    }

    // Written and read again, the ledger is the same, and so is its text.
    const std::string text = ledger->Text();
    const auto again = CLedger::Parse(text);
    FUZZ_CHECK(again.has_value(), "the ledger written cannot be read: " + Shown(text));
    FUZZ_CHECK(again->name == ledger->name && again->order == ledger->order &&
                   again->keys == ledger->keys && again->folders == ledger->folders &&
                   SameEntries(*again, *ledger),
               "the ledger written reads back otherwise: " + Shown(text));
    FUZZ_CHECK(again->Text() == text, "the text of the ledger read back differs");
    CheckFaults(*ledger);
    return 0;
}
