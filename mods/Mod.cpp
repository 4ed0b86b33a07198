#include "mods/Mod.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "mods/Zip.h"
#include "platform/Platform.h"

#include <charconv>

namespace {
constexpr const char* kGeneral = "General";
} // namespace

CMod::CMod() = default;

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
    // An installed copy is the program's own file: read through the game folder's handle, which
    // neither leaves the game folder nor reads through a link at the copy's place.
    const plat::ConfinedFolder* root = m_pConfig ? &m_pConfig->GetGameRoot() : nullptr;
    if (const auto text = root ? root->Read(iniPath) : plat::ReadFile(iniPath))
        ReadDescriptionText(*text);
    if (loadBanner && root) {
        // The banner of the mod named in the file, which need not be the folder it came from.
        std::string path = m_pConfig->GetInstalledModsFolder();
        if (!m_strName.empty())
            path = Joined(path, root->ResolveName(path, m_strName));
        auto bytes = root->Read(Joined(path, root->ResolveName(path, kBannerEntry)));
        m_hBanner = bytes ? CBanner::FromBytes(std::move(*bytes)) : std::nullopt;
    }
    if (!m_strName.empty())
        m_bValid = true;
    return m_bValid;
}

void CMod::ReadDescriptionText(const std::string& text) {
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Name"); !v.empty())
        m_strName = v;
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Description"); !v.empty())
        m_strDescription = v;
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Game Version Required");
        !v.empty())
        m_dVersionRequired = VersionFromText(v);
    if (!m_strName.empty())
        m_bValid = true;
}

bool CMod::LoadInstalled(const std::string& name) {
    if (!m_pConfig)
        return false;
    return ReadDescription(InstalledDescriptionPath(*m_pConfig, name), true);
}

std::string CMod::InstalledDescriptionPath(const CLocalConfig& config, const std::string& name) {
    const plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string& mods = config.GetInstalledModsFolder();
    const std::string folder = Joined(mods, root.ResolveName(mods, name));
    return Joined(folder, root.ResolveName(folder, kDescriptionEntry));
}

bool CMod::ReadInstalled(const std::string& registeredName) {
    const bool read = LoadInstalled(registeredName);
    m_strName = registeredName;
    return read;
}

bool CMod::ReadPackage(const std::string& packagePath) {
    // The two small entries are read into memory, found without regard to case.
    m_package.reset();
    m_packageDescription.reset();
    m_strPackagePath = packagePath;
    auto archive = std::make_unique<CZip>();
    const bool opened = archive->Open(packagePath);
    m_packageAmbiguous = archive->OpenFault() == ZipFault::Ambiguous;
    if (opened) {
        std::string description;
        if (archive->ReadEntry(kDescriptionEntry, description, kMaxDescriptionBytes)) {
            ReadDescriptionText(description);
            m_packageDescription = std::move(description);
        }
        std::string banner;
        if (archive->ReadEntry(kBannerEntry, banner, kMaxBannerBytes))
            m_hBanner = CBanner::FromBytes(std::move(banner));
        m_package = std::move(archive);
    }
    return m_bValid;
}

std::string CMod::PackageRefusal() const {
    if (!m_packageAmbiguous) {
        std::string text = BuildMessage(IDS_BAD_ARCHIVE);
        if (plat::HoldsNonRegular(m_strPackagePath))
            text += " (" + m_strPackagePath + " is not a regular file)";
        return text;
    }
    return BuildMessage("An error occurred trying to read the Varlock Mod file %1!s!: its end "
                        "records disagree about where its list of files lies, so the files it "
                        "would install cannot be told for certain. The archive may be corrupt. "
                        "Unable to install this mod file.",
                        {m_strPackagePath});
}

bool CMod::OpenPackage() {
    if (m_package && m_packageDescription && m_package->GetPath() == m_strPackagePath)
        return true;
    m_package.reset();
    m_packageDescription.reset();
    auto archive = std::make_unique<CZip>();
    std::string description;
    const bool opened = archive->Open(m_strPackagePath);
    m_packageAmbiguous = archive->OpenFault() == ZipFault::Ambiguous;
    if (!opened || !archive->ReadEntry(kDescriptionEntry, description, kMaxDescriptionBytes))
        return false;
    m_package = std::move(archive);
    m_packageDescription = std::move(description);
    return true;
}
