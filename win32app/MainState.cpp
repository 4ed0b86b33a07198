/*
 * Keeps what the main window shows as plain data and passes each command on to the presenter,
 * touching no control itself. Commands bring the entries, the selected row, the description and
 * the banner in line with the outcome, and raise the list revision when the entries are refilled,
 * added to, removed or cleared. Between commands m_selected is either -1 or a valid index into
 * m_entries, which the lookups by row rely on.
 */
#include "win32app/MainState.h"

#include "mods/Mod.h"
#include "win32app/WinText.h"

#include <algorithm>

CMainState::CMainState(IUserInterface& view) : m_presenter(view) {}

CMainState::~CMainState() = default;

CLocalConfig::State CMainState::Open(const ConfigOptions& options) {
    // The callback empties the entries and the selection together, so that no selected row
    // outlasts the list it points into. Unless the result is Ready, Fill is skipped, and the list
    // stays as it was or as the callback left it.
    const CLocalConfig::State state = m_presenter.Open(options, [this] {
        // The old folder's mods are gone while recovery speaks.
        m_entries.clear();
        ShowNothingSelected();
        ListChanged();
    });
    if (state == CLocalConfig::State::Ready)
        Fill();
    return state;
}

std::string CMainState::GameFolder() const {
    return IsReady() ? m_presenter.Config()->GetGameFolder() : std::string();
}

std::string CMainState::Title() const {
    const std::string folder = GameFolder();
    // The program's name last, where the taskbar expects it.
    return folder.empty() ? win::kApplicationName : folder + " - " + win::kApplicationName;
}

void CMainState::Fill() {
    m_entries = m_presenter.InstalledMods(); // the registry's order, not sorted
    ShowNothingSelected();
    ListChanged();
}

void CMainState::ShowNothingSelected() {
    m_selected = -1;
    m_description.clear();
    m_bannerShown = BannerShown::Program;
    m_banner.reset();
}

// A row outside the list clears the selection instead of failing: with three entries, rows 0 to 2
// select a mod, while -1 and 3 select nothing.
void CMainState::Select(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_entries.size()) {
        ShowNothingSelected();
        return;
    }
    m_selected = row;
    const auto mod = m_presenter.InstalledMod(m_entries[static_cast<std::size_t>(row)], false);
    m_description = mod ? mod->m_strDescription : std::string();
    // The mod's own banner, or none: never one shown for another mod.
    m_banner.reset();
    if (mod)
        mod->TakeBanner(m_banner);
    m_bannerShown = m_banner ? BannerShown::Mod : BannerShown::None;
}

bool CMainState::Install(const std::string& packagePath) {
    const std::optional<std::string> installed = m_presenter.Install(packagePath);
    if (!installed)
        return false;
    // A mod that was there already (updated) keeps its entry, in its place.
    auto entry = std::find(m_entries.begin(), m_entries.end(), *installed);
    // Only a new name raises the revision; an update leaves the entries alone, so the window need
    // not refill its list.
    if (entry == m_entries.end()) {
        entry = m_entries.insert(m_entries.end(), *installed);
        ListChanged();
    }
    // Selecting it shows its description and banner, an updated mod's new ones too.
    Select(static_cast<int>(entry - m_entries.begin()));
    return true;
}

bool CMainState::UninstallSelected() {
    if (m_selected < 0)
        return false; // no entry selected: nothing to uninstall
    const std::string name = m_entries[static_cast<std::size_t>(m_selected)];
    if (!m_presenter.Uninstall(name))
        return false;
    m_entries.erase(m_entries.begin() + m_selected);
    ListChanged();
    ShowNothingSelected();
    return true;
}

bool CMainState::Refresh() {
    if (m_presenter.Refresh() != CPresenter::Refreshed::Changed)
        return false;
    // Fill resets m_selected and replaces the entries, so the name is saved first and looked up
    // afterwards, as its row may have moved. If the mod has gone, nothing stays selected.
    const std::string selected =
        m_selected >= 0 ? m_entries[static_cast<std::size_t>(m_selected)] : std::string();
    Fill();
    const auto again = std::find(m_entries.begin(), m_entries.end(), selected);
    if (!selected.empty() && again != m_entries.end())
        Select(static_cast<int>(again - m_entries.begin()));
    return true;
}

std::optional<CModDetails> CMainState::Details() {
    if (m_selected < 0)
        return std::nullopt;
    return m_presenter.Details(m_entries[static_cast<std::size_t>(m_selected)]);
}

std::optional<CConflicts> CMainState::Conflicts() {
    return m_presenter.Conflicts();
}

std::optional<std::vector<CVerifyLine>> CMainState::Verify(bool all) {
    if (!all && m_selected < 0)
        return std::nullopt;
    return m_presenter.Verify(all ? std::string()
                                  : m_entries[static_cast<std::size_t>(m_selected)]);
}
