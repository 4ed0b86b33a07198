#include "mods/Mod.h"

#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <charconv>

namespace {
constexpr const char* kGeneral = "General";
} // namespace

CMod::CMod() : m_freeSpaceQuery(plat::FreeSpace) {}

CMod::~CMod() = default;

void CMod::TakeBanner(HBanner& out) {
    out = std::move(m_hBanner);
    m_hBanner.reset();
}

double CMod::VersionFromText(const std::string& text) {
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos)
        return 0.0;
    double value = 0.0;
    std::from_chars(text.data() + first, text.data() + text.size(), value);
    return value;
}

bool CMod::IsUsableFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

bool CMod::ReadDescription(const std::string& iniPath, bool loadBanner) {
    if (std::string v = plat::GetProfileString(iniPath, kGeneral, "Name"); !v.empty())
        m_strName = v;
    if (std::string v = plat::GetProfileString(iniPath, kGeneral, "Description"); !v.empty())
        m_strDescription = v;
    if (std::string v = plat::GetProfileString(iniPath, kGeneral, "Game Version Required");
        !v.empty())
        m_dVersionRequired = VersionFromText(v);
    if (loadBanner && m_pConfig) {
        // The banner of the mod named in the file, which need not be the folder it came from.
        std::string path = m_pConfig->GetInstalledModsFolder();
        if (!m_strName.empty())
            path = Joined(path, plat::ResolveName(path, m_strName));
        m_hBanner = CBanner::FromFile(Joined(path, plat::ResolveName(path, "banner.bmp")));
    }
    if (!m_strName.empty())
        m_bValid = true;
    return m_bValid;
}

bool CMod::LoadInstalled(const std::string& name) {
    if (!m_pConfig)
        return false;
    std::string folder = m_pConfig->GetInstalledModsFolder();
    folder = Joined(folder, plat::ResolveName(folder, name));
    return ReadDescription(Joined(folder, plat::ResolveName(folder, "mod.ini")), true);
}

bool CMod::ReadPackage(const std::string& packagePath) {
    // The two small entries are read into a private temporary folder of our own, never under a
    // fixed name in the shared temporary folder, and the folder goes with its content.
    CZip archive;
    if (archive.Open(packagePath)) {
        plat::TempFolder temp;
        if (temp.Valid() && archive.Extract("mod.ini", temp.Path()))
            ReadDescription(Joined(temp.Path(), "mod.ini"), false);
        std::string banner;
        if (archive.ReadEntry("banner.bmp", banner, 16u * 1024 * 1024))
            m_hBanner = CBanner::FromBytes(std::move(banner));
    }
    m_strPackagePath = packagePath;
    return m_bValid;
}
