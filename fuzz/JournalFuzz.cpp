// The journal of an unfinished operation, and recovery's decision on what it asks: only planned
// here, never carried out.
#include "FuzzSupport.h"

#include "engine/Journal.h"
#include "engine/Recovery.h"
#include "engine/Transaction.h"

namespace {

using Kind = CJournalRecord::Kind;

bool IsPathKind(Kind kind) {
    return kind == Kind::MakeFolder || kind == Kind::Move || kind == Kind::Create;
}

// The paths a record names that recovery may change, and the folders its temporary files lie in.
void CheckPaths(const std::string& game, const CJournalRecord& r, const std::string& what) {
    if (!IsPathKind(r.kind))
        return;
    FUZZ_CHECK(LiesBelow(game, r.a), what + " names " + Shown(r.a));
    if (r.kind == Kind::Move)
        FUZZ_CHECK(LiesBelow(game, r.b), what + " names " + Shown(r.b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Opened once per process on the scratch game folder, which it only reads (links on the way
    // to the records' paths); libFuzzer's entry point keeps it between inputs.
    static plat::ConfinedFolder root;
    if (!root.IsOpen() && !root.Open(GameFolder()))
        FuzzFail(__FILE__, __LINE__, "root.Open", GameFolder());
    const std::string& game = GameFolder();
    const std::string modFolder = game + "/InstalledMods/Better Swords";

    bool damaged = false;
    std::string unconfined;
    const auto records =
        COperationJournal::Parse(root, InputText(data, size), damaged, &unconfined);
    FUZZ_CHECK(records || !damaged, "a journal not read is called cut short");
    if (!records)
        return 0;
    FUZZ_CHECK(unconfined.empty(), "a journal read whole names an unconfined path");
    for (const auto& r : *records)
        CheckPaths(game, r, "a record read");

    const CRecoveryDecision decision = DecideRecovery(root, *records, modFolder);
    if (decision.act == CRecoveryDecision::Act::Undo) {
        // Undo reverses only changes the journal records, newest first, each once.
        std::size_t previous = records->size();
        for (const std::size_t i : RecordsToUndo(*records)) {
            FUZZ_CHECK(i < previous, "undo out of order or past the records");
            FUZZ_CHECK(IsPathKind((*records)[i].kind), "undo of a record of no change");
            CheckPaths(game, (*records)[i], "a change undone");
            previous = i;
        }
    }
    FUZZ_CHECK(decision.act != CRecoveryDecision::Act::FinishUninstall ||
                   records->front().a == "uninstall",
               "an install finished as an uninstall");
    FUZZ_CHECK(decision.act != CRecoveryDecision::Act::FinishInstall ||
                   records->front().a == "install",
               "an uninstall finished as an install");
    return 0;
}
