// The presenter: leads every conversation with the user over one view (the Qt window, the
// terminal, a test's recording view). It holds the open game folder's configuration, settles it
// at start (recovery), and runs the install, uninstall, dry-run, verify and description flows:
// it asks the questions, shows the engine's outcomes and answers the view with what changed. It
// also answers what the installed mods changed: each one's details, and their conflicts.
#pragma once

#include "common/Outcome.h"
#include "config/LocalConfig.h"
#include "engine/Details.h"
#include "engine/Installer.h"
#include "engine/Verify.h"
#include "presenter/UserInterface.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMod;
struct CInstallPreview;

class CPresenter {
public:
    explicit CPresenter(IUserInterface& view, CInstallOptions installOptions = {});
    // A presenter over a game folder opened elsewhere (and settled there), which stays its
    // owner's.
    CPresenter(IUserInterface& view, CLocalConfig& config, CInstallOptions installOptions = {});
    ~CPresenter();
    CPresenter(const CPresenter&) = delete;
    CPresenter& operator=(const CPresenter&) = delete;

    // Opens a game folder and settles it: unfinished operations are finished or undone (when no
    // other program has the folder open to read), and the user is told. Nothing stays held. When it
    // cannot be opened (none named or found, another program is changing it), the user is told and
    // the folder open before stays open: the state says why. A recovery that could not settle
    // everything blocks every change there until the next start. `opened` runs once the new folder
    // has replaced the old one, before its recovery speaks.
    CLocalConfig::State Open(const ConfigOptions& options,
                             const std::function<void()>& opened = {});
    // What Refresh found.
    enum class Refreshed { Unchanged, Changed, Busy };
    // Reads the registry again when another program changed it. Busy (nothing read) while an
    // operation of this presenter runs or another program is changing the folder. Asks nothing
    // and waits for nothing.
    Refreshed Refresh();

    // The open game folder's configuration; null before one has opened.
    CLocalConfig* Config() { return m_config; }
    const CLocalConfig* Config() const { return m_config; }

    // The installed mods, in the registry's order.
    std::vector<std::string> InstalledMods() const;
    // The folders in InstalledMods that the registry does not name.
    std::vector<std::string> UnlistedFolders();
    // The registry's spelling of an installed mod's name, matched without regard to case; the
    // user is told when it is not installed.
    std::optional<std::string> Registered(const std::string& name);
    // The same, told to no one: empty when it is not installed.
    std::string InstalledName(const std::string& name) const;

    // An installed mod's description and banner, read from its copy under the shared lock; null
    // when it cannot be read (with `report`, the user is told; a folder another program is
    // changing is told of in any case).
    std::unique_ptr<CMod> InstalledMod(const std::string& registeredName, bool report);
    // A package's description and banner, without installing it; null (the user told) when it
    // cannot be read.
    std::unique_ptr<CMod> ReadPackage(const std::string& packagePath);

    // The install flow: the package is read, checked and planned; the confirmation shows the plan
    // (or the refusal, with nothing to confirm); once confirmed, every check and the plan run
    // again and the plan is carried out with progress and cancel; every refusal and failure is
    // shown. A package of an installed mod (its name matched without regard to case) updates it
    // in its place. The installed mod's name when it was installed or updated.
    std::optional<std::string> Install(const std::string& packagePath);
    // What installing the package `mod` has read would do now, or why it would be refused;
    // nothing changes and nothing is shown.
    CInstallPreview PreviewInstall(CMod& mod);
    // The uninstall flow for an installed mod (named without regard to case): asked, checked,
    // planned and carried out. The registry's spelling of its name when it was removed.
    std::optional<std::string> Uninstall(const std::string& name);
    // What an install or uninstall would do, "WHAT<TAB>PATH" a line; nothing changes and nothing
    // is asked. nullopt, the refusal shown, when it would not go ahead.
    std::optional<std::vector<std::string>> DryRunInstall(const std::string& packagePath);
    std::optional<std::vector<std::string>> DryRunUninstall(const std::string& name);
    // Every file the installed mods (or the one named) placed, hid or keep, against the records.
    std::optional<std::vector<CVerifyLine>> Verify(const std::string& name);
    // What an installed mod (named without regard to case) placed, hid and backed up, and the
    // state of each file now; nullopt, the user told why, when it cannot be shown.
    std::optional<CModDetails> Details(const std::string& name);
    // The files claimed by more than one installed mod, and the exclusive claims.
    std::optional<CConflicts> Conflicts();

    // Shows every message of an outcome.
    static void Show(IUserInterface& view, const COutcome& outcome);

private:
    // False, after telling the user why, while nothing may change: recovery left something
    // unsettled, or the registry cannot be read.
    bool CanChange();
    // Takes the folder for a change: the exclusive lock, what another program left unfinished
    // settled, the registry read again if it changed. False, the user told, when it cannot.
    bool HoldForChange();
    // Takes the folder for reading (the shared lock) and reads the registry again if it
    // changed. False, the user told, when another program is changing it.
    bool HoldForReading();
    // Reads the registry again when another program rewrote it (the lists from the ledgers where
    // it cannot give them); true when it had changed.
    bool ReadRegistryAgain();
    // Settles the folder just opened: recovery when it is held exclusively, else the lists
    // rebuilt from the ledgers where the registry cannot give them.
    void Settle();
    // Runs `read` (giving a CResult) with the folder held for reading; its failure is shown.
    template <typename T, typename Read> std::optional<T> ReadShown(Read read);

    // The folder's lock while an operation runs; let go with it.
    class CHolding {
    public:
        explicit CHolding(CPresenter& presenter);
        ~CHolding();
        CHolding(const CHolding&) = delete;
        CHolding& operator=(const CHolding&) = delete;

    private:
        CPresenter& m_presenter;
    };

    IUserInterface& m_view;
    CInstallOptions m_installOptions;
    std::unique_ptr<CLocalConfig> m_owned; // the folder this presenter opened
    CLocalConfig* m_config = nullptr;
    bool m_blocked = false; // recovery left something unsettled
    bool m_working = false; // an operation runs (Refresh waits for its end)
};
