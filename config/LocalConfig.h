// The local configuration: where the game is, the InstalledMods folder, the installed game
// version and the installed-mods registry (instmods.ini).
#pragma once

#include "common/Outcome.h"
#include "platform/Platform.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ConfigOptions {
    // A game folder named by the caller (the front ends, from the game locator; tests); it need
    // not hold Varlock.exe. Without it, the current folder or the default one when they hold the
    // game; else no game folder, and nothing is asked or written.
    std::optional<std::string> gameFolder;
    // The default install folder; empty means the platform's usual one.
    std::string defaultGameFolder;
    // The folder the program was started in; empty means the process's current directory.
    std::string currentDirectory;
    // Threads that extract and write an install's files; 0 means one per processor core.
    unsigned applyWorkers = 0;
    // How long to wait for the game folder's lock while another program is changing the folder.
    std::chrono::milliseconds lockWait{3000};
};

class CLocalConfig {
public:
    // Most names a registry may hold after an install, and most exclusive files.
    static constexpr std::size_t kMaxInstalledMods = 256;
    static constexpr std::size_t kMaxExclusiveFiles = 8192;

    enum class State {
        Ready,        // game folder settled, registry loaded
        NoGameFolder, // no game folder named, and none found
        Locked,       // another program is changing this game folder, or it cannot be held
    };

    // What loading instmods.ini found.
    enum class RegistryState {
        Ok,         // read whole
        Missing,    // no file: no mod is installed
        Unreadable, // cannot be opened or decoded, or holds a line of no known kind
        Rebuilt,    // missing or unreadable, and the lists rebuilt from the installed mods' records
    };

    // Both lists, as a whole (kept to put them back when a registry write fails).
    struct RegistryLists {
        std::vector<std::string> mods;
        std::vector<std::string> exclusiveFiles;
    };

    explicit CLocalConfig(const ConfigOptions& options = {});
    virtual ~CLocalConfig();
    CLocalConfig(const CLocalConfig&) = delete;
    CLocalConfig& operator=(const CLocalConfig&) = delete;

    State GetState() const { return m_state; }
    bool IsReady() const { return m_state == State::Ready; }
    // Why the configuration is not ready (no game folder, or it cannot be held), with the
    // program's name as its caption; empty when it is, or when no game folder was named and
    // none was looked for.
    const CMessage& GetStartProblem() const { return m_startProblem; }

    const std::string& GetGameFolder() const { return m_strGameFolder; }
    const std::string& GetInstalledModsFolder() const { return m_strInstalledModsFolder; }
    double GetGameVersion() const { return m_dGameVersion; }
    // Threads that extract and write an install's files (at least 1).
    unsigned GetApplyWorkers() const { return m_applyWorkers; }

    bool IsModInstalled(const std::string& name) const;
    bool AddInstalledMod(std::string name);
    bool RemoveInstalledMod(const std::string& name);
    std::string GetInstalledMod(std::uint32_t index) const;
    std::size_t GetInstalledModCount() const { return m_installedMods.size(); }

    // Exclusive files are claims on game files: two lines that name the same file below the game
    // folder (see SameClaim) are one claim. A line that leads outside the game folder claims
    // nothing and is held by no one.
    bool IsFileExclusive(const std::string& path) const;
    // Adds a line unless its file is claimed already (or the same text is there).
    bool AddExclusiveFile(std::string path);
    // Removes the entry with this text (without regard to case).
    bool RemoveExclusiveFile(const std::string& path);
    std::size_t GetExclusiveFileCount() const { return m_exclusiveFiles.size(); }

    // The game folder's lock. Opening takes it, exclusive when it is free (so that what a killed
    // program left can be settled) and shared otherwise, and keeps it until LetGo. Hold takes it
    // in a mode (with `wait`, waiting a while for another program), keeping a hold that is
    // already enough; false when it cannot be had, and BusyMessage says why.
    [[nodiscard]] bool Hold(plat::LockMode mode, bool wait = true);
    void LetGo() { m_lock.reset(); }
    bool HoldsExclusive() const { return m_lock && m_lock->Mode() == plat::LockMode::Exclusive; }
    CMessage BusyMessage() const;

    // The confined handle through which every change to the game folder is made.
    plat::ConfinedFolder& GetGameRoot() { return m_root; }
    const plat::ConfinedFolder& GetGameRoot() const { return m_root; }

    // Path of instmods.ini.
    std::string GetRegistryPath() const;

    // Reads both lists from instmods.ini (replacing those in memory) and settles the registry
    // state. Writes nothing. An unreadable file leaves in memory the entries it did read.
    void LoadRegistry();
    // Loads the registry again when its file is not what was last read or written; true when it
    // was loaded. Writes nothing.
    bool ReloadRegistryIfChanged();
    RegistryState GetRegistryState() const { return m_registryState; }
    // Why the registry is unreadable, e.g. "line 3: [Other]"; empty otherwise.
    const std::string& GetRegistryProblem() const { return m_registryProblem; }
    // False while the registry is unreadable: installs and uninstalls are then refused, so that
    // the file is never written over.
    bool CanChangeRegistry() const { return m_registryState != RegistryState::Unreadable; }
    // The one-line message that refuses an install or uninstall while the registry is unreadable.
    std::string RegistryRefusal() const;

    RegistryLists GetRegistryLists() const { return {m_installedMods, m_exclusiveFiles}; }
    void SetRegistryLists(RegistryLists lists);
    // Takes the lists rebuilt from the installed mods' own records when the registry is missing
    // or unreadable. The next write keeps an unreadable file as instmods.ini.damaged.
    void AdoptRebuiltRegistry(RegistryLists lists);

    // Writes both lists to instmods.ini atomically, only when an install or uninstall commits.
    // Shows nothing: false gives the reason (the system's, or that the file is unreadable and so
    // is not written over), and the old file then stays as it was.
    [[nodiscard]] bool WriteRegistry(std::string& reason);

    // Reads the lists from the text of instmods.ini. `problem` gets the first line that is
    // neither blank, a header of the two sections nor an entry under one of them (empty when
    // there is none); the entries of the known sections are read all the same.
    static RegistryLists ParseRegistry(const std::string& text, std::string& problem);
    // The text of instmods.ini for the lists, as WriteRegistry writes it.
    static std::string RegistryText(const RegistryLists& lists);

    // True when the name can be written into instmods.ini and read back as the same name: not
    // empty, no blank at either end, no leading '[', no control character.
    static bool IsRegistrableName(const std::string& name);

    // The default game folder of this platform.
    static std::string DefaultGameFolder();

private:
    bool LocateGameFolder(const ConfigOptions& options);
    // Takes the lock as opening does; false with the start problem set.
    bool HoldForOpening();
    // The registry file as it is now: its kind, and its text when it is a file that reads.
    std::pair<plat::ConfinedFolder::Kind, std::optional<std::string>> RegistryFile() const;
    // Counts an entry's claim in, or out of, the claims held.
    void CountClaim(const std::string& path, int change);

    CMessage m_startProblem;
    State m_state = State::Ready;
    std::string m_strGameFolder;
    std::string m_strInstalledModsFolder;
    double m_dGameVersion = 0.0;
    unsigned m_applyWorkers = 1;
    std::vector<std::string> m_installedMods;
    std::vector<std::string> m_exclusiveFiles;
    // The claimed files of m_exclusiveFiles, folded, with the number of entries claiming each.
    std::map<std::u32string, std::size_t> m_claims;
    RegistryState m_registryState = RegistryState::Missing;
    bool m_rebuiltOverUnreadable = false;
    std::string m_registryProblem;
    // The registry file as last read or written.
    std::pair<plat::ConfinedFolder::Kind, std::optional<std::string>> m_registrySeen;
    std::chrono::milliseconds m_lockWait{};
    std::unique_ptr<plat::FolderLock> m_lock;
    plat::ConfinedFolder m_root;
};
