#include "config/LocalConfig.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"

#include <algorithm>

namespace {

constexpr const char* kGameExe = "Varlock.exe";
constexpr const char* kInstalledModsHeader = "[InstalledMods]";
constexpr const char* kExclusiveFilesHeader = "[ExclusiveFiles]";

bool HoldsGame(const std::string& folder) {
    return plat::IsFile(Joined(folder, plat::ResolveName(folder, kGameExe)));
}

template <class List> auto FindNoCase(List& list, const std::string& text) {
    return std::find_if(list.begin(), list.end(),
                        [&](const std::string& e) { return plat::EqualNoCase(e, text); });
}

} // namespace

std::string CLocalConfig::DefaultGameFolder() {
#ifdef _WIN32
    return "C:\\Program Files\\Halvard Games\\Varlock";
#else
    return Joined(plat::HomeFolder(), ".wine/drive_c/Program Files/Halvard Games/Varlock");
#endif
}

CLocalConfig::CLocalConfig(IUserInterface& ui, const ConfigOptions& options) : m_ui(ui) {
    if (!LocateGameFolder(options)) {
        m_state = State::NoGameFolder;
        return;
    }
    m_lock = std::make_unique<plat::FolderLock>(m_strGameFolder);
    if (!m_lock->Held() || !m_root.Open(m_strGameFolder)) {
        m_ui.ShowError(m_lock->HeldElsewhere()
                           ? "Another copy of Varlock Tessel is already using the game folder " +
                                 m_strGameFolder + ". Close it and try again."
                           : "Varlock Tessel cannot open the game folder " + m_strGameFolder +
                                 ". Check that it can be read and try again.",
                       kProductName);
        m_state = State::Locked;
        return;
    }
    m_strInstalledModsFolder =
        Joined(m_strGameFolder, plat::ResolveName(m_strGameFolder, "InstalledMods"));
    if (m_root.KindOf(m_strInstalledModsFolder) == plat::ConfinedFolder::Kind::Missing)
        m_root.CreateFolder(m_strInstalledModsFolder); // a failure shows when something is written
    m_dGameVersion = 4.0;
    LoadRegistry();
}

CLocalConfig::~CLocalConfig() {
    if (IsReady())
        SaveRegistry();
}

bool CLocalConfig::LocateGameFolder(const ConfigOptions& options) {
    if (options.gameFolder) {
        if (!plat::IsFolder(*options.gameFolder)) {
            m_ui.ShowError("The game folder " + *options.gameFolder + " does not exist.",
                           kProductName);
            return false;
        }
        m_strGameFolder = *options.gameFolder;
        return true;
    }
    const std::string current =
        options.currentDirectory.empty() ? plat::CurrentDirectory() : options.currentDirectory;
    if (HoldsGame(current)) {
        m_strGameFolder = current;
        return true;
    }
    const std::string defaultFolder =
        options.defaultGameFolder.empty() ? DefaultGameFolder() : options.defaultGameFolder;
    if (HoldsGame(defaultFolder)) {
        m_strGameFolder = defaultFolder;
        return true;
    }
    if (!options.interactiveSearch) {
        m_ui.ShowError("Could not locate the Varlock install location. Start the program in the "
                       "game folder or name it with --game-folder.",
                       kProductName);
        return false;
    }
    if (m_ui.AskYesNo(
            "Could not locate the Varlock install location. Do you want to search for it?",
            kProductName)) {
        auto chosen = m_ui.ChooseFile("Executable Files (*.exe)|*.exe", kGameExe, ".exe");
        m_strGameFolder =
            chosen && plat::Exists(*chosen) ? FolderOfPath(*chosen) : std::string(current);
        if (m_strGameFolder.empty())
            m_strGameFolder = current;
        return true;
    }
    m_ui.ShowError("Can not locate the Varlock install location. Varlock Tessel will default to "
                   "using the current directory.",
                   kProductName);
    m_strGameFolder = current;
    return true;
}

std::string CLocalConfig::GetRegistryPath() const {
    return Joined(m_strGameFolder, plat::ResolveName(m_strGameFolder, "instmods.ini"));
}

void CLocalConfig::LoadRegistry() {
    m_installedMods.clear();
    m_exclusiveFiles.clear();
    const std::string path = GetRegistryPath();
    if (m_root.KindOf(path) == plat::ConfinedFolder::Kind::Missing) {
        // Made empty through the confined handle, so that a link there is never followed.
        if (auto made = m_root.NewFile(path); made && made->Valid())
            made->Commit(false, false);
    }
    const auto text = m_root.Read(path);
    if (!text)
        return;
    CTextFile file;
    file.OpenText(*text);
    m_installedMods = ReadListSection(file, kInstalledModsHeader);
    m_exclusiveFiles = ReadListSection(file, kExclusiveFilesHeader);
}

bool CLocalConfig::WriteRegistry(std::string& reason) {
    std::string text = std::string(kInstalledModsHeader) + "\r\n";
    for (const auto& name : m_installedMods)
        text += name + "\r\n";
    text += std::string(kExclusiveFilesHeader) + "\r\n";
    for (const auto& path : m_exclusiveFiles)
        text += path + "\r\n";
    return m_root.WriteAtomically(GetRegistryPath(), text, &reason);
}

bool CLocalConfig::SaveRegistry() {
    std::string text = std::string(kInstalledModsHeader) + "\r\n";
    for (const auto& name : m_installedMods)
        text += name + "\r\n";
    text += std::string(kExclusiveFilesHeader) + "\r\n";
    for (const auto& path : m_exclusiveFiles)
        text += path + "\r\n";
    std::string error;
    if (m_root.WriteAtomically(GetRegistryPath(), text, &error))
        return true;
    m_ui.ShowError("Could not save the list of installed mods to " + GetRegistryPath() + " (" +
                   error + "). The previous list was kept.");
    return false;
}

bool CLocalConfig::IsModInstalled(const std::string& name) const {
    return std::any_of(m_installedMods.begin(), m_installedMods.end(),
                       [&](const std::string& e) { return plat::EqualNoCase(e, name); });
}

bool CLocalConfig::AddInstalledMod(std::string name) {
    if (name.empty() || IsModInstalled(name))
        return false;
    m_installedMods.push_back(std::move(name));
    return true;
}

bool CLocalConfig::RemoveInstalledMod(const std::string& name) {
    auto it = FindNoCase(m_installedMods, name);
    if (it == m_installedMods.end())
        return false;
    m_installedMods.erase(it);
    return true;
}

std::string CLocalConfig::GetInstalledMod(std::uint32_t index) const {
    return index < m_installedMods.size() ? m_installedMods[index] : std::string();
}

bool CLocalConfig::IsFileExclusive(const std::string& path) const {
    return std::any_of(m_exclusiveFiles.begin(), m_exclusiveFiles.end(),
                       [&](const std::string& e) { return plat::EqualNoCase(e, path); });
}

bool CLocalConfig::AddExclusiveFile(std::string path) {
    if (path.empty() || IsFileExclusive(path))
        return false;
    m_exclusiveFiles.push_back(std::move(path));
    return true;
}

bool CLocalConfig::RemoveExclusiveFile(const std::string& path) {
    auto it = FindNoCase(m_exclusiveFiles, path);
    if (it == m_exclusiveFiles.end())
        return false;
    m_exclusiveFiles.erase(it);
    return true;
}
