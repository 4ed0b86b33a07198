#include "config/LocalConfig.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "common/TextReader.h"
#include "config/GameLocator.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kInstalledModsHeader = "[InstalledMods]";
constexpr const char* kExclusiveFilesHeader = "[ExclusiveFiles]";

// Control characters never belong in a registry line: they mark a file that is not text (UTF-16,
// binary), and a name holding one would not be read back as it was written.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A registry line as a message shows it: long lines are cut at a character boundary.
std::string ShownLine(std::string line) {
    constexpr std::size_t kMaxShown = 80;
    if (line.size() <= kMaxShown)
        return line;
    std::size_t cut = kMaxShown;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut; // a UTF-8 continuation byte
    line.resize(cut);
    return line + "...";
}

std::string SystemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

template <class List> auto FindNoCase(List& list, const std::string& text) {
    return std::find_if(list.begin(), list.end(),
                        [&](const std::string& e) { return plat::EqualNoCase(e, text); });
}

} // namespace

std::string CLocalConfig::DefaultGameFolder() {
    return Joined(plat::WindowsProgramsFolder(), NativePath("Halvard Games/Varlock"));
}

CLocalConfig::CLocalConfig(const ConfigOptions& options) {
    m_applyWorkers = options.applyWorkers ? options.applyWorkers
                                          : std::max(1u, std::thread::hardware_concurrency());
    if (!LocateGameFolder(options)) {
        m_state = State::NoGameFolder;
        return;
    }
    m_lockWait = options.lockWait;
    if (!HoldForOpening() || !m_root.Open(m_strGameFolder)) {
        if (m_startProblem.Empty())
            m_startProblem =
                CMessage::Text("Varlock Tessel cannot open the game folder " + m_strGameFolder +
                                   ". Check that it can be read and try again.",
                               kProductName);
        m_lock.reset();
        m_state = State::Locked;
        return;
    }
    m_strInstalledModsFolder =
        Joined(m_strGameFolder, m_root.ResolveName(m_strGameFolder, "InstalledMods"));
    // A game folder the user cannot write keeps working for the commands that change nothing,
    // so a failure here is silent; an install shows its own when it needs the folder.
    // Made only by the program that may change the folder, so never beside a change under way.
    if (HoldsExclusive() &&
        m_root.KindOf(m_strInstalledModsFolder) == plat::ConfinedFolder::Kind::Missing)
        (void)m_root.CreateFolder(m_strInstalledModsFolder);
    m_dGameVersion = 4.0;
    LoadRegistry();
}

// Nothing is written here: the registry is written only when an install or uninstall commits.
CLocalConfig::~CLocalConfig() = default;

bool CLocalConfig::HoldForOpening() {
    // Only a free folder is taken exclusively: a program that reads it is no reason to wait.
    m_lock = std::make_unique<plat::FolderLock>(m_strGameFolder, plat::LockMode::Exclusive);
    if (!m_lock->Held() && m_lock->HeldElsewhere())
        m_lock =
            std::make_unique<plat::FolderLock>(m_strGameFolder, plat::LockMode::Shared, m_lockWait);
    if (m_lock->Held())
        return true;
    if (m_lock->HeldElsewhere())
        m_startProblem = BusyMessage();
    return false;
}

bool CLocalConfig::Hold(plat::LockMode mode, bool wait) {
    if (m_lock && (HoldsExclusive() || mode == plat::LockMode::Shared))
        return true;
    // A shared hold of this program's own would keep its exclusive lock out.
    m_lock.reset();
    auto lock = std::make_unique<plat::FolderLock>(m_strGameFolder, mode,
                                                   wait ? m_lockWait : decltype(m_lockWait){});
    if (!lock->Held())
        return false;
    m_lock = std::move(lock);
    return true;
}

CMessage CLocalConfig::BusyMessage() const {
    return CMessage::Text("Another copy of Varlock Tessel is changing the game folder " +
                              m_strGameFolder + ". Try again when it has finished.",
                          kProductName);
}

bool CLocalConfig::LocateGameFolder(const ConfigOptions& options) {
    if (options.gameFolder) {
        if (!plat::IsFolder(*options.gameFolder)) {
            m_startProblem = CMessage::Text(
                "The game folder " + *options.gameFolder + " does not exist.", kProductName);
            return false;
        }
        m_strGameFolder = *options.gameFolder;
        return true;
    }
    // The current folder, then the default one, whichever holds the game. Nothing else is ever
    // taken: the front ends offer the other places the game may be (see GameLocator.h).
    GameSearch search;
    search.currentDirectory =
        options.currentDirectory.empty() ? plat::CurrentDirectory() : options.currentDirectory;
    search.defaultFolders = {options.defaultGameFolder.empty() ? DefaultGameFolder()
                                                               : options.defaultGameFolder};
    const auto found = LocateGame(search);
    if (found.empty()) {
        m_startProblem = CMessage::Text(
            "Could not locate the Varlock install location. Start the program in the game "
            "folder or name it with --game-folder.",
            kProductName);
        return false;
    }
    m_strGameFolder = found.front().folder;
    return true;
}

std::string CLocalConfig::GetRegistryPath() const {
    return Joined(m_strGameFolder, m_root.ResolveName(m_strGameFolder, "instmods.ini"));
}

std::pair<plat::ConfinedFolder::Kind, std::optional<std::string>>
CLocalConfig::RegistryFile() const {
    const std::string path = GetRegistryPath();
    const auto kind = m_root.KindOf(path);
    if (kind != plat::ConfinedFolder::Kind::File)
        return {kind, std::nullopt};
    return {kind, m_root.Read(path)};
}

bool CLocalConfig::ReloadRegistryIfChanged() {
    if (!IsReady() || RegistryFile() == m_registrySeen)
        return false;
    LoadRegistry();
    return true;
}

void CLocalConfig::LoadRegistry() {
    using Kind = plat::ConfinedFolder::Kind;
    SetRegistryLists({});
    m_registryProblem.clear();
    m_registryState = RegistryState::Unreadable;
    m_rebuiltOverUnreadable = false;
    const std::string path = GetRegistryPath();
    m_registrySeen = RegistryFile();
    const Kind kind = m_registrySeen.first;
    if (kind == Kind::Missing) {
        m_registryState = RegistryState::Missing;
        return;
    }
    if (kind == Kind::Folder || kind == Kind::Other) {
        m_registryProblem = kind == Kind::Folder ? "it is a folder" : "it is not a regular file";
        return;
    }
    // The registry is the program's own file: a link in its place is never read through.
    if (kind == Kind::Link) {
        m_registryProblem = m_root.EscapingLink(path)
                                ? "it is a link that leads out of the game folder"
                                : "it is a link, which Varlock Tessel does not follow";
        return;
    }
    const auto& text = m_registrySeen.second;
    if (!text) {
        m_registryProblem = SystemReason(m_root.LastError());
        return;
    }

    SetRegistryLists(ParseRegistry(*text, m_registryProblem));
    m_registryState = m_registryProblem.empty() ? RegistryState::Ok : RegistryState::Unreadable;
}

CLocalConfig::RegistryLists CLocalConfig::ParseRegistry(const std::string& text,
                                                        std::string& problem) {
    // Every line must be blank, one of the two headers (blanks around it allowed) or an entry
    // under one of them. The entries of the known sections are kept even when another line is
    // wrong, so that the commands that change nothing can still list them.
    RegistryLists lists;
    problem.clear();
    CTextFile file;
    file.OpenText(text);
    std::vector<std::string>* section = nullptr;
    std::string line;
    for (std::size_t number = 1; ReadTrimmedLine(file, line); ++number) {
        if (line.empty())
            continue;
        const std::string at = "line " + std::to_string(number);
        std::string found;
        if (HasControlCharacter(line)) {
            found = at + " holds control characters";
        } else if (line == kInstalledModsHeader) {
            section = &lists.mods;
        } else if (line == kExclusiveFilesHeader) {
            section = &lists.exclusiveFiles;
        } else if (IsSectionHeader(line)) {
            section = nullptr; // what follows an unknown header belongs to neither list
            found = at + ": " + ShownLine(line);
        } else if (!section) {
            found = at + ": " + ShownLine(line);
        } else {
            section->push_back(line);
        }
        if (!found.empty() && problem.empty())
            problem = std::move(found);
    }
    return lists;
}

std::string CLocalConfig::RegistryText(const RegistryLists& lists) {
    std::string text = std::string(kInstalledModsHeader) + "\r\n";
    for (const auto& name : lists.mods)
        text += name + "\r\n";
    text += std::string(kExclusiveFilesHeader) + "\r\n";
    for (const auto& path : lists.exclusiveFiles)
        text += path + "\r\n";
    return text;
}

std::string CLocalConfig::RegistryRefusal() const {
    if (CanChangeRegistry())
        return {};
    return "The list of installed mods " + GetRegistryPath() + " cannot be read (" +
           m_registryProblem +
           "). Varlock Tessel will not install or uninstall mods until it is mended.";
}

void CLocalConfig::SetRegistryLists(RegistryLists lists) {
    m_installedMods = std::move(lists.mods);
    m_exclusiveFiles = std::move(lists.exclusiveFiles);
    m_claims.clear();
    for (const auto& path : m_exclusiveFiles)
        CountClaim(path, 1);
}

void CLocalConfig::CountClaim(const std::string& path, int change) {
    const auto claim = ClaimedPath(path);
    if (!claim)
        return;
    const auto key = plat::Folded(*claim);
    if (change > 0) {
        ++m_claims[key];
        return;
    }
    const auto it = m_claims.find(key);
    if (it != m_claims.end() && --it->second == 0)
        m_claims.erase(it);
}

void CLocalConfig::AdoptRebuiltRegistry(RegistryLists lists) {
    if (m_registryState != RegistryState::Missing && m_registryState != RegistryState::Unreadable)
        return;
    m_rebuiltOverUnreadable = m_registryState == RegistryState::Unreadable;
    m_registryState = RegistryState::Rebuilt;
    SetRegistryLists(std::move(lists));
}

bool CLocalConfig::WriteRegistry(std::string& reason) {
    if (!IsReady()) {
        reason = "no game folder is open";
        return false;
    }
    if (!CanChangeRegistry()) {
        reason = "the file could not be read and is not written over: " + m_registryProblem;
        return false;
    }
    const std::string text = RegistryText({m_installedMods, m_exclusiveFiles});
    // The unreadable file a rebuilt registry replaces is kept for the user to look at.
    if (m_rebuiltOverUnreadable &&
        m_root.Move(GetRegistryPath(), GetRegistryPath() + ".damaged", true, true) !=
            plat::FsResult::Ok &&
        m_root.KindOf(GetRegistryPath()) != plat::ConfinedFolder::Kind::Missing) {
        reason = plat::ErrorText(m_root.LastError());
        return false;
    }
    m_rebuiltOverUnreadable = false;
    if (!m_root.WriteAtomically(GetRegistryPath(), text, &reason))
        return false;
    m_registrySeen = {plat::ConfinedFolder::Kind::File, text};
    m_registryState = RegistryState::Ok;
    return true;
}

bool CLocalConfig::IsRegistrableName(const std::string& name) {
    return !name.empty() && Trim(name) == name && !IsSectionHeader(name) &&
           !HasControlCharacter(name);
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
    const auto claim = ClaimedPath(path);
    return claim && m_claims.count(plat::Folded(*claim)) != 0;
}

bool CLocalConfig::AddExclusiveFile(std::string path) {
    // Texts equal without regard to case claim the same file, so only a line that claims
    // nothing needs looking for among the texts.
    if (path.empty() || IsFileExclusive(path) ||
        (!ClaimedPath(path) && FindNoCase(m_exclusiveFiles, path) != m_exclusiveFiles.end()))
        return false;
    CountClaim(path, 1);
    m_exclusiveFiles.push_back(std::move(path));
    return true;
}

bool CLocalConfig::RemoveExclusiveFile(const std::string& path) {
    auto it = FindNoCase(m_exclusiveFiles, path);
    if (it == m_exclusiveFiles.end())
        return false;
    CountClaim(*it, -1);
    m_exclusiveFiles.erase(it);
    return true;
}
