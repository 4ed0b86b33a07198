// The local configuration: where the game is, the InstalledMods folder, the installed game
// version and the installed-mods registry (instmods.ini).
#pragma once

#include "common/UserInterface.h"
#include "platform/Platform.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ConfigOptions {
    // A game folder named by the caller (command line, tests); it need not hold Varlock.exe.
    std::optional<std::string> gameFolder;
    // When the game is found in neither usual place: ask the user (GUI), or give up (CLI).
    bool interactiveSearch = true;
    // The default install folder; empty means the platform's usual one.
    std::string defaultGameFolder;
    // The folder the program was started in; empty means the process's current directory.
    std::string currentDirectory;
};

class CLocalConfig {
public:
    // Most names a registry may hold after an install, and most exclusive files.
    static constexpr std::size_t kMaxInstalledMods = 256;
    static constexpr std::size_t kMaxExclusiveFiles = 8192;

    enum class State {
        Ready,        // game folder settled, lock held, registry loaded
        NoGameFolder, // non-interactive start and no game found
        Locked,       // another instance holds this game folder
    };

    CLocalConfig(IUserInterface& ui, const ConfigOptions& options = {});
    virtual ~CLocalConfig();
    CLocalConfig(const CLocalConfig&) = delete;
    CLocalConfig& operator=(const CLocalConfig&) = delete;

    State GetState() const { return m_state; }
    bool IsReady() const { return m_state == State::Ready; }

    const std::string& GetGameFolder() const { return m_strGameFolder; }
    const std::string& GetInstalledModsFolder() const { return m_strInstalledModsFolder; }
    double GetGameVersion() const { return m_dGameVersion; }
    IUserInterface& GetUserInterface() const { return m_ui; }

    bool IsModInstalled(const std::string& name) const;
    bool AddInstalledMod(std::string name);
    bool RemoveInstalledMod(const std::string& name);
    std::string GetInstalledMod(std::uint32_t index) const;
    std::size_t GetInstalledModCount() const { return m_installedMods.size(); }

    bool IsFileExclusive(const std::string& path) const;
    bool AddExclusiveFile(std::string path);
    bool RemoveExclusiveFile(const std::string& path);
    std::size_t GetExclusiveFileCount() const { return m_exclusiveFiles.size(); }

    // The confined handle through which every change to the game folder is made.
    plat::ConfinedFolder& GetGameRoot() { return m_root; }
    const plat::ConfinedFolder& GetGameRoot() const { return m_root; }

    // Path of instmods.ini.
    std::string GetRegistryPath() const;

    // Reads both lists from instmods.ini (replacing those in memory).
    void LoadRegistry();
    // Writes both lists atomically; false with the system's reason, showing nothing.
    bool WriteRegistry(std::string& reason);
    bool CanChangeRegistry() const { return true; }
    std::string RegistryRefusal() const { return {}; }
    static bool IsRegistrableName(const std::string& name) { return !name.empty(); }

    // Writes both lists to instmods.ini atomically. A failure is shown to the user and gives
    // false; the old file then stays as it was.
    bool SaveRegistry();

    // The default game folder of this platform.
    static std::string DefaultGameFolder();

private:
    bool LocateGameFolder(const ConfigOptions& options);

    IUserInterface& m_ui;
    State m_state = State::Ready;
    std::string m_strGameFolder;
    std::string m_strInstalledModsFolder;
    double m_dGameVersion = 0.0;
    std::vector<std::string> m_installedMods;
    std::vector<std::string> m_exclusiveFiles;
    std::unique_ptr<plat::FolderLock> m_lock;
    plat::ConfinedFolder m_root;
};
