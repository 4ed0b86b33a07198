// One mod: its description (name, description text, required game version, banner) and the
// operations on it: reading it from a package or from its installed copy, installing and
// uninstalling it, and the backup store that keeps the game files it replaces or hides.
#pragma once

#include "mods/Banner.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CLocalConfig;
class COperationJournal;

class CMod {
public:
    CMod();
    virtual ~CMod();
    CMod(const CMod&) = delete;
    CMod& operator=(const CMod&) = delete;

    void SetConfig(CLocalConfig* config) { m_pConfig = config; }
    // Hands the banner over; the record holds none afterwards.
    void TakeBanner(HBanner& out);

    // Reads section "General" of a mod.ini; with loadBanner also the installed banner of the
    // mod named there. Returns m_bValid.
    bool ReadDescription(const std::string& iniPath, bool loadBanner);
    // Reads the installed copy of the named mod, banner included.
    bool LoadInstalled(const std::string& name);
    // Reads the description and banner of a package without installing it.
    bool ReadPackage(const std::string& packagePath);

    // Installs the package read by ReadPackage. Shows its own messages; true when installed.
    bool Install();
    // Uninstalls the mod named by m_strName after asking the user. True when removed.
    bool Uninstall();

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
    // While an install runs, notes in its journal that a game file is about to be hidden, and
    // returns the private path that will keep it until the install commits.
    std::string PrepareHide(const std::string& source, const std::string& backupCopy);
    // Removes a game file that now has its copy in the backup store: deleted, or moved to the
    // private path so that a roll-back can bring it back.
    void RemoveHiddenFile(const std::string& source, const std::string& privatePath);

    FreeSpaceQuery m_freeSpaceQuery;
    ChangeObserver m_changeObserver;
    COperationJournal* m_pJournal = nullptr; // the journal of the install that is running
};
