// What the main window shows, kept apart from its controls: the list of installed mods (in the
// registry's order), the selected entry, its description and banner, which commands are enabled,
// and the game folder. Every command goes to the program's one presenter; the window only draws
// this state after each of them. Tests drive it without a display.
#pragma once

#include "config/LocalConfig.h"
#include "mods/Banner.h"
#include "presenter/Presenter.h"
#include "presenter/UserInterface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMainState {
public:
    // What the banner shows.
    enum class BannerShown {
        Program, // the program's banner: nothing is selected
        Mod,     // the selected mod's own
        None,    // the selected mod has none: an empty box, never another mod's banner
    };

    explicit CMainState(IUserInterface& view);
    ~CMainState();
    CMainState(const CMainState&) = delete;
    CMainState& operator=(const CMainState&) = delete;

    // Opens the game folder through the presenter (which settles what a crash left unfinished)
    // and fills the list.
    CLocalConfig::State Open(const ConfigOptions& options);
    bool IsReady() const { return m_presenter.Config() != nullptr; }
    // The open game folder; empty when none opened.
    std::string GameFolder() const;
    // "<folder> - Varlock Tessel", or the program's name alone.
    std::string Title() const;

    // The installed mods as the registry holds their names, in the list's order.
    const std::vector<std::string>& Entries() const { return m_entries; }
    // Row of the selected entry, or -1.
    int Selected() const { return m_selected; }
    const std::string& Description() const { return m_description; }
    BannerShown Banner() const { return m_bannerShown; }
    // The selected mod's banner when Banner() is Mod.
    const HBanner& ModBanner() const { return m_banner; }
    // Uninstall, Details and Verify act on the selected entry.
    bool CanUninstall() const { return m_selected >= 0; }
    // Grows each time the list's entries change, so that a window refills its list only then.
    std::uint64_t ListRevision() const { return m_listRevision; }

    // The list from the registry, nothing selected.
    void Fill();
    // Selects a row (-1: none) and shows its mod's description and banner.
    void Select(int row);
    // The install flow for a package; the installed mod's entry is added at the end (the
    // registry's order), or keeps its place when it was there, and is selected. True when it was
    // installed.
    bool Install(const std::string& packagePath);
    // The uninstall flow for the selected mod; its entry goes and nothing is selected after.
    bool UninstallSelected();
    // Reads the registry again when another program changed it, and fills the list anew with
    // the same mod selected. True when the list changed.
    bool Refresh();

    // The reports: the selected mod's details, the conflicts, verify of the selected mod (or,
    // `all`, of every installed mod). nullopt, the user told why, when they cannot be shown.
    std::optional<CModDetails> Details();
    std::optional<CConflicts> Conflicts();
    std::optional<std::vector<CVerifyLine>> Verify(bool all);

private:
    void ShowNothingSelected();
    void ListChanged() { ++m_listRevision; }

    CPresenter m_presenter;
    std::vector<std::string> m_entries;
    int m_selected = -1;
    std::string m_description;
    BannerShown m_bannerShown = BannerShown::Program;
    HBanner m_banner;
    std::uint64_t m_listRevision = 0;
};
