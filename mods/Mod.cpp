/*
 * Reads what a mod says about itself, either from its installed copy or from a package archive,
 * and words the refusal when a package cannot be used. Both routes end in ReadDescriptionText,
 * which fills the members from ini text; a non-empty name is what makes the mod valid. ReadPackage
 * and OpenPackage share OpenArchive, which records a fault and an error number, so FaultText and
 * PackageRefusal describe the latest attempt to open. The opened archive and its description text
 * are kept as a pair for OpenPackage to reuse.
 */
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
    // A moved-from optional still holds a value, so without the reset a later call would hand out
    // an emptied banner instead of none.
    m_hBanner.reset();
}

// Parsing starts at the first digit and stops where the number ends: "v4.10 beta" gives 4.1, "-2"
// gives 2 and ".5" gives 5. Text without a digit, or a number out of range, gives 0.
double CMod::VersionFromText(const std::string& text) {
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos)
        return 0.0;
    double value = 0.0;
    std::from_chars(text.data() + first, text.data() + text.size(), value);
    return value;
}

// The name must be a single path step, so separators and the drive colon are refused anywhere in
// it: "a..b" passes, "a/b" and "C:mod" do not.
bool CMod::IsUsableFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

bool CMod::ReadDescription(const std::string& iniPath, bool loadBanner) {
    // An installed copy is the program's own file: read through the game folder's handle, which
    // neither leaves the game folder nor reads through a link at the copy's place.
    const plat::ConfinedFolder* root = m_pConfig ? &m_pConfig->GetGameRoot() : nullptr;
    // The text is read before the banner because the name it sets chooses the banner's folder.
    // Without a configuration the path is read directly and no banner is loaded.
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

// A key that is missing or empty leaves its member as it was, so values set earlier survive.
void CMod::ReadDescriptionText(const std::string& text) {
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Name"); !v.empty())
        m_strName = v;
    // The description is shown whole (the windows scroll it): no cut at a lookup buffer's size.
    if (std::string v =
            plat::GetProfileStringFromText(text, kGeneral, "Description", kMaxDescriptionBytes);
        !v.empty())
        m_strDescription = v;
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Game Version Required");
        !v.empty())
        m_dVersionRequired = VersionFromText(v);
    if (std::string v = plat::GetProfileStringFromText(text, kGeneral, "Version"); !v.empty())
        m_strVersion = v;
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
    // Resolved one step at a time: the description's spelling can only be looked up once the
    // folder's real spelling is known.
    const std::string folder = Joined(mods, root.ResolveName(mods, name));
    return Joined(folder, root.ResolveName(folder, kDescriptionEntry));
}

bool CMod::ReadInstalled(const std::string& registeredName) {
    const bool read = LoadInstalled(registeredName);
    // Set after loading, because the file's own Name would otherwise replace the registered one.
    // It is set even when reading fails, while the result still tells whether the mod is valid.
    m_strName = registeredName;
    return read;
}

// True means only that the archive opened; the description may still be empty, with the reason in
// m_packageFault, so callers must test both.
bool CMod::OpenArchive(CZip& archive, std::optional<std::string>& description) {
    description.reset();
    m_packageError = 0;
    if (!archive.Open(m_strPackagePath)) {
        switch (archive.OpenFault()) {
        case ZipFault::NotOpened:
            m_packageFault = PackageFault::NotOpened;
            m_packageError = archive.OpenError();
            break;
        case ZipFault::Empty:
            m_packageFault = PackageFault::Empty;
            break;
        case ZipFault::Truncated:
            m_packageFault = PackageFault::Truncated;
            break;
        case ZipFault::Ambiguous:
            m_packageFault = PackageFault::Ambiguous;
            break;
        // Grouped with Unreadable so that a failed open never leaves the fault at None.
        case ZipFault::None:
        case ZipFault::Unreadable:
            m_packageFault = PackageFault::NotZip;
            break;
        }
        return false;
    }
    m_packageFault = PackageFault::None;
    std::string text;
    if (archive.ReadEntry(kDescriptionEntry, text, kMaxDescriptionBytes)) {
        description = std::move(text);
        return true;
    }
    const auto entry = archive.IndexOf(kDescriptionEntry);
    const auto sizeAndCrc = entry ? archive.SizeAndCrcOf(*entry) : std::nullopt;
    m_packageFault = !entry                                     ? PackageFault::NoDescription
                     : sizeAndCrc->first > kMaxDescriptionBytes ? PackageFault::DescriptionTooLarge
                                                                : PackageFault::DescriptionDamaged;
    return true;
}

bool CMod::ReadPackage(const std::string& packagePath) {
    // The two small entries are read into memory, found without regard to case.
    m_package.reset();
    m_packageDescription.reset();
    m_strPackagePath = packagePath;
    auto archive = std::make_unique<CZip>();
    if (OpenArchive(*archive, m_packageDescription)) {
        if (m_packageDescription)
            ReadDescriptionText(*m_packageDescription);
        // The description was readable but gave no name, a fault OpenArchive cannot see because it
        // does not parse the text.
        if (m_packageDescription && !m_bValid)
            m_packageFault = PackageFault::NoName;
        std::string banner;
        if (archive->ReadEntry(kBannerEntry, banner, kMaxBannerBytes))
            m_hBanner = CBanner::FromBytes(std::move(banner));
        // Kept even without a usable description; OpenPackage then opens the file afresh.
        m_package = std::move(archive);
    }
    return m_bValid;
}

// Gives the words that follow the package path in a sentence. Ambiguous yields nothing here
// because PackageRefusal has its own message for it.
std::string CMod::FaultText() const {
    switch (m_packageFault) {
    case PackageFault::None:
    case PackageFault::Ambiguous:
        break;
    case PackageFault::NotOpened:
        return "could not be read: " + plat::ErrorText(m_packageError);
    case PackageFault::Empty:
        return "is empty";
    case PackageFault::NotZip:
        return "is not a zip archive";
    case PackageFault::Truncated:
        return "is cut short or damaged: its list of files cannot be read";
    case PackageFault::NoDescription:
        return std::string("has no ") + kDescriptionEntry;
    case PackageFault::DescriptionTooLarge:
        return BuildMessage("has a %1!s! larger than %2!lu! MB, the most a description may hold",
                            {kDescriptionEntry, kMaxDescriptionBytes / (1024 * 1024)});
    case PackageFault::DescriptionDamaged:
        return BuildMessage("has a %1!s! that cannot be unpacked", {kDescriptionEntry});
    case PackageFault::NoName:
        return BuildMessage("has no Name in the [General] section of its %1!s!",
                            {kDescriptionEntry});
    }
    return {};
}

std::string CMod::PackageRefusal() const {
    if (m_packageFault != PackageFault::Ambiguous) {
        std::string text = BuildMessage(IDS_BAD_ARCHIVE);
        // Asked first, so that a path holding something other than a regular file is reported as
        // such, whatever fault opening it recorded.
        const std::string fault = plat::HoldsNonRegular(m_strPackagePath)
                                      ? std::string("is not a regular file")
                                      : FaultText();
        if (!fault.empty())
            text += " (" + m_strPackagePath + " " + fault + ")";
        return text;
    }
    return BuildMessage("An error occurred trying to read the Varlock Mod file %1!s!: its end "
                        "records disagree about where its list of files lies, so the files it "
                        "would install cannot be told for certain. The archive may be corrupt. "
                        "Unable to install this mod file.",
                        {m_strPackagePath});
}

bool CMod::OpenPackage() {
    // Reuse needs the archive, its description and an unchanged path.
    if (m_package && m_packageDescription && m_package->GetPath() == m_strPackagePath)
        return true;
    m_package.reset();
    m_packageDescription.reset();
    auto archive = std::make_unique<CZip>();
    std::optional<std::string> description;
    // Read into a local, so both members stay empty on failure. The text is not parsed again: name
    // and version remain as they were.
    if (!OpenArchive(*archive, description) || !description)
        return false;
    m_package = std::move(archive);
    m_packageDescription = std::move(description);
    return true;
}
