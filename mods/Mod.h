// One mod: its description (name, description text, required game version, banner), read from a
// package or from its installed copy. Installing and uninstalling it is the engine's
// (engine/Installer.h).
#pragma once

#include "mods/Banner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CLocalConfig;
class CZip;

// Why a package could not be read as a mod (CMod::PackageRefusal words it for the user).
enum class PackageFault : std::uint8_t {
    None,
    NotOpened,           // the file could not be opened (the system's error is kept)
    Empty,               // the file holds no byte
    NotZip,              // not a zip archive
    Truncated,           // begins as one, but its list of files cannot be read
    Ambiguous,           // its end records disagree about where its list of files lies
    NoDescription,       // no mod.ini entry
    DescriptionTooLarge, // mod.ini larger than kMaxDescriptionBytes
    DescriptionDamaged,  // mod.ini cannot be unpacked (damaged, encrypted, unknown method)
    NoName,              // mod.ini names no mod
};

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
    // open for the installer, which then installs what was read here.
    bool ReadPackage(const std::string& packagePath);
    // The package ReadPackage opened; nullptr when it could not be opened.
    const CZip* Package() const { return m_package.get(); }
    CZip* Package() { return m_package.get(); }
    // The text of the package's mod.ini; nullopt when it could not be read.
    const std::optional<std::string>& PackageDescription() const { return m_packageDescription; }
    // Opens m_strPackagePath and reads its mod.ini, unless ReadPackage did so already. False
    // when either fails.
    bool OpenPackage();
    // Why the last ReadPackage or OpenPackage failed; None after one that succeeded.
    PackageFault GetPackageFault() const { return m_packageFault; }
    // The message that refuses a package ReadPackage could not read: one naming the package when
    // its end records disagree; otherwise the message of an unreadable package followed by the
    // package's path and what is wrong with it (something other than a regular file, such as a
    // folder or a named pipe, is never opened as a package).
    std::string PackageRefusal() const;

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
    // The mod's own version as its author gives it (key "Version"); empty when not given. Shown
    // when a package updates an installed mod.
    std::string m_strVersion;
    HBanner m_hBanner;

private:
    // Opens m_strPackagePath into `archive` and reads its mod.ini into `description`, recording
    // what failed. Returns whether the archive opened (the description may still be missing).
    bool OpenArchive(CZip& archive, std::optional<std::string>& description);
    // What is wrong with the package, as the end of a sentence that begins with its path.
    std::string FaultText() const;

    // The package of m_strPackagePath, open, and the text of its mod.ini when it could be read.
    std::unique_ptr<CZip> m_package;
    std::optional<std::string> m_packageDescription;
    PackageFault m_packageFault = PackageFault::None;
    int m_packageError = 0; // the system's error when the package could not be opened
};
