// The main window (template 102, menu 129): the list of installed mods, the description pane, the
// banner and the commands Install, Uninstall, Change game folder, Exit and About, and in the View
// menu the reports on the installed mods: a mod's details, the conflicts and verify. It is the view
// of the program's one presenter, which holds the open game folder (replaced when the user
// changes it) and leads every conversation through it. Its title and the line under the list
// name the game folder. Packages dropped on it are installed one after the other.
#pragma once

#include "config/GameLocator.h"
#include "config/LocalConfig.h"
#include "presenter/Presenter.h"
#include "presenter/UserInterface.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CProgressDlg;
class QAction;
class CSplashWnd;
class QFileSystemWatcher;
class QPixmap;
class QTimer;
namespace Ui {
class CQuillonDlg;
}

class CQuillonDlg : public QDialog, public IUserInterface {
    Q_OBJECT

public:
    // Where the Install command gets its package from. The default shows the file-open dialog;
    // tests put a function here that returns a path.
    using PackageChooser = std::function<std::optional<std::string>(QWidget* owner)>;

    // The file filter of the Install command's file dialog.
    static constexpr const char* kPackageFilter =
        "Varlock Mod Files (*.vlm)|*.vlm|Zip Files (*.zip)|*.zip|All Files (*.*)|*.*||";

    // Constructing the window opens the game folder: the presenter takes it, loads the registry
    // and settles what a crash left unfinished. `source` is where the folder was found (the
    // chooser lists it so when the locator no longer finds it).
    explicit CQuillonDlg(const ConfigOptions& options = {},
                         GameSource source = GameSource::CommandLine);
    ~CQuillonDlg() override;

    // True when the game folder opened.
    bool IsReady() const { return m_presenter->Config() != nullptr; }
    CLocalConfig& GetConfig() { return *m_presenter->Config(); }

    // Works on another game folder from now on: a configuration is made for it, unfinished
    // operations there are recovered and the list shows its mods; the old configuration goes.
    // When the new folder cannot be opened (another program is changing it), the user has been told
    // and the window stays on the old one: false.
    bool SwitchGameFolder(const CGameCandidate& game);

    void SetPackageChooser(PackageChooser chooser) { m_packageChooser = std::move(chooser); }

    // The Install command for a package already chosen (from the file dialog, dropped, or
    // named on the command line).
    void InstallPackage(const std::string& packagePath);

    // Packages to install once the window is on screen, one after the other, each through the
    // Install command's confirmation.
    void SetStartPackages(std::vector<std::string> packagePaths) {
        m_startPackages = std::move(packagePaths);
    }

    // Packages handed over by a second start of the program: the window comes to the front and
    // installs them one after the other, as if dropped on it, once no other window is open.
    void ReceivePackages(const std::vector<std::string>& packagePaths);

    // The view port.
    void ShowError(const std::string& text, const std::string& caption = {}) override;
    bool AskYesNo(const std::string& text, const std::string& caption = {}) override;
    bool ConfirmInstall(CMod& mod, const CInstallPreview& preview) override;
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initialName,
                                          const std::string& defaultExtension) override;
    std::unique_ptr<IProgressWindow> OpenProgress() override;
    std::unique_ptr<IProgressWindow> OpenBusy(const std::string& text) override;
    void PumpMessages() override;
    // True once Cancel was clicked in the progress window that is open.
    bool StopRequested() override;
    std::string StopReason() override { return "Cancelled."; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnInitDialog();
    void OnInstall();
    void OnUninstall();
    void OnSelChange();
    void OnChangeGameFolder();
    void OnExit();
    void OnAbout();
    void InstallStartPackages();
    // The View menu: Details..., Conflicts..., Verify and Verify All, each opening its report.
    void AddReportCommands();
    // Details and Verify are for the selected mod.
    void UpdateReportCommands();
    void OnDetails();
    void OnConflicts();
    // Verifies the selected mod, or with `all` every installed mod.
    void OnVerify(bool all);
    // Installs packages one after the other; a refusal of one (told to the user) does not stop
    // the next.
    void InstallPackages(const std::vector<std::string>& packagePaths);
    // Fills the list from the registry (in its order), with nothing selected.
    void FillList();
    // The description empty, the program's banner and Uninstall grayed: no entry is selected.
    void ShowNothingSelected();
    // The selected mod's description and banner (none when it has none).
    void ShowSelectedMod(const std::string& name);
    // The game folder in the title and, shortened in its middle, in the line under the list.
    void ShowGameFolder();

    // Another program may change the game folder: the window watches the registry's folder and
    // InstalledMods, and looks again when it is activated.
    void WatchGameFolder();
    // Reads the registry again when another program changed it, and fills the list anew with
    // the selected mod still selected; tries again a little later while the folder is busy.
    void RefreshList();
    // Installs the handed-over packages waiting, one after the other.
    void InstallHandedPackages();

    // Row of the selected list entry, or -1.
    int SelectedRow() const;
    // The name of the mod at a row, as the registry holds it (the list shows it escaped).
    std::string EntryText(int row) const;
    // Adds the entry of a mod just installed where the registry put it, at the end (so the list
    // has the order it will have at the next start), and selects it.
    void AddInstalledEntry(const std::string& name);
    void SetBanner(const QPixmap& picture);
    // Owner of a message box: the main window once it is on screen; start-up messages (which
    // come with their own caption) have none.
    QWidget* MessageOwner(const std::string& caption);

    ConfigOptions m_options;
    GameSource m_gameSource;
    std::unique_ptr<CPresenter> m_presenter;
    QIcon m_icon;
    std::unique_ptr<Ui::CQuillonDlg> m_ui; // controls and menu bar, children of this window
    std::unique_ptr<CSplashWnd> m_splash;
    PackageChooser m_packageChooser;
    std::vector<std::string> m_startPackages;
    QSize m_bannerBox;
    QPointer<CProgressDlg> m_progress;  // the progress window open, owned by the operation
    QAction* m_actionDetails = nullptr; // the View menu's, children of this window
    QAction* m_actionVerify = nullptr;
    // The context of the connections that keep the View menu up to date with the list: it goes
    // with this window's members, before the list empties its model on the way out.
    QObject m_listWatch;
    bool m_bInitDone = false;
    QFileSystemWatcher* m_watcher = nullptr; // children of this window
    QTimer* m_refreshTimer = nullptr;
    std::vector<std::string> m_handedPackages;
    bool m_installingHanded = false;
};
