// One mod: its description (name, description text, required game version, banner) and the
// operations on it: reading it from a package or from its installed copy, installing and
// uninstalling it, and the backup store that keeps the game files it replaces or hides.
#pragma once

#include "mods/Banner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class COperationJournal;
class CZip;
namespace plat {
class ConfinedFolder;
} // namespace plat

class CMod {
public:
    // The entries of a package that describe it, and the names of their installed copies.
    static constexpr const char* kDescriptionEntry = "mod.ini";
    static constexpr const char* kBannerEntry = "banner.bmp";
    static constexpr std::uint64_t kMaxDescriptionBytes = 4u * 1024 * 1024;
    static constexpr std::uint64_t kMaxBannerBytes = 16u * 1024 * 1024;

    CMod();
    virtual ~CMod();
    CMod(const CMod&) = delete;
    CMod& operator=(const CMod&) = delete;

    void SetConfig(CLocalConfig* config) { m_pConfig = config; }
    // Hands the banner over; the record holds none afterwards.
    void TakeBanner(HBanner& out);

    // Reads section "General" of a mod.ini; with loadBanner also the installed banner of the
    // mod named there. With a configuration attached, the file is an installed copy and is read
    // through the game folder's confined handle. Returns m_bValid.
    bool ReadDescription(const std::string& iniPath, bool loadBanner);
    // Reads section "General" of a mod.ini text already in memory.
    void ReadDescriptionText(const std::string& text);
    // Reads the installed copy of the named mod, banner included.
    bool LoadInstalled(const std::string& name);
    // <InstalledMods folder>/<name>/mod.ini, each existing part found without regard to case.
    static std::string InstalledDescriptionPath(const CLocalConfig& config,
                                                const std::string& name);
    // Reads an installed mod for an operation on it: its description and banner from its copy in
    // the mod folder when there is one, under the name the registry holds, which stands also
    // when the copy is missing or names another mod. True when the copy could be read.
    bool ReadInstalled(const std::string& registeredName);
    // Reads the description and banner of a package without installing it. The package stays
    // open for Install, which then installs what was read here.
    bool ReadPackage(const std::string& packagePath);
    // The package ReadPackage opened; nullptr when it could not be opened.
    const CZip* Package() const { return m_package.get(); }
    // The message that refuses a package ReadPackage could not read: one naming the package when
    // its end records disagree; otherwise the message of an unreadable package, with the reason
    // when the path names something other than a regular file (a folder, a named pipe), which is
    // never opened as a package.
    std::string PackageRefusal() const;

    // Installs the package read by ReadPackage. Shows its own messages; true when installed.
    bool Install();
    // Uninstalls the mod named by m_strName after asking the user. True when removed.
    bool Uninstall();
    // What Install or Uninstall would do, as "WHAT<TAB>PATH" lines, changing nothing and asking
    // nothing. False (with its message shown) when the operation would be refused.
    bool DryRunInstall(std::vector<std::string>& lines);
    bool DryRunUninstall(std::vector<std::string>& lines);

    // The backup store. These use none of the record's fields.
    bool BackupToBak(std::string path);
    bool RestoreFromBak(std::string path);
    bool BackupFile(std::string folder, std::string name);
    bool RestoreFile(std::string folder, std::string name);
    bool BackupFiles(std::string folder, std::string pattern);
    bool RestoreFiles(std::string folder, std::string pattern);

    // Replaces the free-space query used by Install (tests); the default asks the system.
    using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string&)>;
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpaceQuery = std::move(query); }

    // Called before each change to the game folder and at the commit points of Install and
    // Uninstall (tests use it to stop the process at a chosen change).
    using ChangeObserver = std::function<void(const std::string& point)>;
    void SetChangeObserver(ChangeObserver observer) { m_changeObserver = std::move(observer); }

    // True when a name can serve as a single folder name.
    static bool IsUsableFolderName(const std::string& name);
    // "Game Version Required" text to number: digits from the first one on, C locale.
    static double VersionFromText(const std::string& text);

    CLocalConfig* m_pConfig = nullptr;
    bool m_bValid = false;
    std::string m_strPackagePath;
    std::string m_strName;
    std::string m_strDescription;
    double m_dVersionRequired = 1.0;
    HBanner m_hBanner;

private:
    // Creates the backup sub-folder of a folder; true when it is there afterwards.
    bool EnsureBackupFolder(const std::string& folder, std::string& backupFolder);
    // Hides one entry of a folder: moved into the backup folder, or deleted when a backup of it
    // is already there (the first backup stays).
    bool HideFile(const std::string& folder, const std::string& name,
                  const std::string& backupFolder);
    // The install's checks before anything is planned: the registry, the name, the package,
    // the version, the free space and the exclusive files. Each refusal shows its message.
    bool CheckInstallable(std::string& description);
    // Opens m_strPackagePath and reads its mod.ini, unless ReadPackage did so already. False
    // when either fails.
    bool OpenPackage();
    bool CheckUninstallable();
    // The confined handle on the game folder of the attached configuration.
    plat::ConfinedFolder& Root();

    FreeSpaceQuery m_freeSpaceQuery;
    ChangeObserver m_changeObserver;
    // The package of m_strPackagePath, open, and the text of its mod.ini when it could be read.
    std::unique_ptr<CZip> m_package;
    std::optional<std::string> m_packageDescription;
    bool m_packageAmbiguous = false; // the last package opened was refused for its end records
};
