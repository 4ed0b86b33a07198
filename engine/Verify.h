// Verify: every file that the installed mods placed, hid or keep as a backup, checked against
// what their ledgers recorded. Changes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CLocalConfig;

struct CVerifyLine {
    std::string word; // ok, changed, missing
    std::string path; // below the game folder, '/' between folders
};

// The lines for every installed mod, or for the one named (matched without regard to case).
// nullopt, with `problem` set, when the mod is not installed or a ledger cannot be read.
std::optional<std::vector<CVerifyLine>>
VerifyInstalled(CLocalConfig& config, const std::string& name, std::string& problem);
