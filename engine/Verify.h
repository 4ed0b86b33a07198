// Verify: every file that the installed mods placed, hid or keep as a backup, checked against
// what their ledgers recorded. Changes nothing.
#pragma once

#include "common/Outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
namespace plat {
class ConfinedFolder;
}

// A file against the hash its ledger recorded.
enum class CRecordCheck : std::uint8_t {
    Ok,
    Changed,
    Missing,
    Unproven, // nothing was recorded of it (a file an earlier version placed)
};
// Reads the file at `path` (below the game folder) once, unless it is missing.
CRecordCheck CheckRecorded(const plat::ConfinedFolder& root, const std::string& path,
                           const std::string& hash);
// CheckRecorded of many files (hashes[i] recorded for paths[i]), looked up and read side by side
// on the disk threads, each file read once (a link or a file that fails to read is tried again
// on its own, as CheckRecorded does).
std::vector<CRecordCheck> CheckEachRecorded(const plat::ConfinedFolder& root,
                                            const std::vector<std::string>& paths,
                                            const std::vector<std::string>& hashes);
// "ok", "changed", "missing", "unproven".
const char* CheckWord(CRecordCheck check);

struct CVerifyLine {
    // ok, changed, missing; unproven for a file of a mod an earlier version installed, which
    // nothing recorded; unrecorded for a registered mod that has no record at all (the path is
    // then its mod folder)
    std::string word;
    std::string path; // below the game folder, '/' between folders
    std::string mod;  // the installed mod whose record it is
};

// The lines for every installed mod, or for the one named (matched without regard to case).
// Refused when the mod is not installed or a ledger cannot be read.
CResult<std::vector<CVerifyLine>> VerifyInstalled(CLocalConfig& config, const std::string& name);

// The folders in InstalledMods that the registry does not name, in byte order: each may hold the
// record of a mod still in the game folder, and needs the user's attention.
std::vector<std::string> UnlistedModFolders(CLocalConfig& config);
