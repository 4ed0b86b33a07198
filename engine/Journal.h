// Recovery of install and uninstall operations that did not finish (the program was killed or
// the machine stopped half-way).
#pragma once

class CLocalConfig;

// Finishes or rolls back every unfinished operation found below the InstalledMods folder and
// tells the user in one message what was recovered. Call once the configuration is ready and
// before the registry is shown. True when nothing was left to recover or all was recovered.
bool RecoverUnfinished(CLocalConfig& config);
