// What the installed mods changed and which of them wins each file, from their ledgers and the
// game folder as it is now. Reads, never writes.
#pragma once

#include "common/Outcome.h"
#include "engine/Verify.h"

#include <cstdint>
#include <string>
#include <vector>

class CLocalConfig;

// A file a mod placed or hid, as the game folder holds it now.
enum class CFileState : std::uint8_t {
    OnTop,      // its layer is the top one and the file has the bytes it placed
    Overridden, // a mod installed later has its layer on top
    Changed,    // its layer is on top, but the bytes differ (a hidden file: it is there again)
    Missing,    // its layer is on top, but the file it placed is gone
    Unproven,   // its layer is on top, and nothing recorded the bytes it placed
    Hidden,     // it hides the file, its layer is on top, and the file is absent
};
// "top", "overridden", "changed", "missing", "unproven", "hidden".
const char* StateWord(CFileState state);

struct CDetailsFile {
    bool hidden = false; // a file the mod hides; else one it placed
    CFileState state = CFileState::OnTop;
    std::string path; // below the game folder, '/' between folders
    std::string by;   // Overridden: the mod whose layer is on top
};

// A game file the mod covered first (replaced or hid), and where the game's own version is kept.
struct CDetailsBackup {
    bool hidden = false;
    std::string path;   // the game file
    std::string backup; // its backup, '/' between folders
    CRecordCheck check = CRecordCheck::Ok;
};

struct CModDetails {
    std::string name; // as the registry holds it
    // Why the lists are empty or incomplete: the mod's record is missing, cannot be read or was
    // made by an earlier version; or another mod's record cannot be read.
    std::vector<std::string> notes;
    std::vector<CDetailsFile> files; // in the order of its ledger
    std::vector<CDetailsBackup> backups;
};

// The details of the installed mod named (without regard to case); refused when none is.
CResult<CModDetails> ModDetails(CLocalConfig& config, const std::string& name);

struct CLayerOwner {
    std::string mod;
    bool hides = false; // its layer is the file's absence
};

// A file on which more than one installed mod has a layer.
struct CConflict {
    std::string path;                // '/' between folders
    std::vector<CLayerOwner> layers; // bottom to top: the last one wins
};

// A file an installed mod claims for its sole use ([ExclusiveFiles]).
struct CExclusiveClaim {
    std::string path; // the file claimed, '/' between folders (the line as written when it
                      // names no file below the game folder)
    std::string mod;
};

struct CConflicts {
    std::vector<CConflict> shared;       // by path
    std::vector<CExclusiveClaim> claims; // in install order
    std::vector<std::string> notes;      // installed mods whose files could not be counted
};

// Every file claimed by more than one installed mod, and every exclusive claim.
CResult<CConflicts> InstalledConflicts(CLocalConfig& config);
