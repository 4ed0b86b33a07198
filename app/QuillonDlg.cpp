#include "app/QuillonDlg.h"

#include "app/AboutDlg.h"
#include "app/AnchorLayout.h"
#include "app/ConfirmInstall.h"
#include "app/ConflictsDlg.h"
#include "app/DetailsDlg.h"
#include "app/GameFolderDlg.h"
#include "app/GuiSupport.h"
#include "app/ProgressDlg.h"
#include "app/SplashWnd.h"
#include "app/VerifyDlg.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "mods/Mod.h"
#include "platform/Platform.h"
#include "ui_QuillonDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The local files a drag carries, in its order; folders and remote places are left out.
std::vector<std::string> DraggedFiles(const QMimeData* mime) {
    std::vector<std::string> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.push_back(gui::PathFromQt(url.toLocalFile()));
    return files;
}

// An entry of the list of installed mods keeps the name's own bytes beside the text it shows,
// which is escaped and, for bytes that are not UTF-8, could not give them back.
constexpr int kNameRole = Qt::UserRole;

QListWidgetItem* NewEntry(const std::string& name) {
    const QString shown = gui::ToShown(name);
    auto* item = new QListWidgetItem(shown); // owned by the list it goes into
    item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    // A name too long for the list is shortened there; the tooltip shows it whole.
    item->setToolTip(gui::PlainToolTip(shown));
    return item;
}

} // namespace

CQuillonDlg::CQuillonDlg(const ConfigOptions& options, GameSource source)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_options(options), m_gameSource(source), m_presenter(std::make_unique<CPresenter>(*this)),
      m_icon(gui::ProgramIcon()), m_ui(std::make_unique<Ui::CQuillonDlg>()),
      m_packageChooser(
          [](QWidget* owner) { return gui::ChooseExistingFile(owner, kPackageFilter, {}, {}); }) {
    m_ui->setupUi(this);
    m_ui->labelGameFolder->SetElideMode(Qt::ElideMiddle);
    (void)m_presenter->Open(options); // IsReady tells; the user was told why it is not
    ShowGameFolder();

    // The menu bar above the client area. The template's size is the smallest; as the window
    // grows, the list and the description take the extra room (the list 40% of the width, the
    // description the rest) and the help text moves down and widens. The labels follow their
    // controls; the banner stays, shown at its real size.
    constexpr double kListShare = 0.4;
    auto* anchors = new CAnchorLayout(m_ui->clientArea); // owned by the client area
    anchors->AddAnchored(m_ui->listInstalled, {0, 0, kListShare, 1});
    anchors->AddAnchored(m_ui->labelDescription, {kListShare, 0, kListShare, 0});
    anchors->AddAnchored(m_ui->scrollDescription, {kListShare, 0, 1, 1});
    anchors->AddAnchored(m_ui->labelGameFolder, {0, 1, 1, 1});
    anchors->AddAnchored(m_ui->textHelp, {0, 1, 1, 1});
    auto* layout = new QVBoxLayout(this); // owned by this window
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_ui->menuBar);
    layout->addWidget(m_ui->clientArea);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    m_bannerBox = m_ui->pictureBanner->size();
    gui::SetPicture(*m_ui->pictureBanner, gui::DefaultBanner(devicePixelRatio()), m_bannerBox);
    setAcceptDrops(true);

    connect(m_ui->actionInstall, &QAction::triggered, this, &CQuillonDlg::OnInstall);
    connect(m_ui->actionUninstall, &QAction::triggered, this, &CQuillonDlg::OnUninstall);
    connect(m_ui->actionChangeGameFolder, &QAction::triggered, this,
            &CQuillonDlg::OnChangeGameFolder);
    connect(m_ui->actionExit, &QAction::triggered, this, &CQuillonDlg::OnExit);
    connect(m_ui->actionAbout, &QAction::triggered, this, &CQuillonDlg::OnAbout);
    connect(m_ui->listInstalled, &QListWidget::itemSelectionChanged, this,
            &CQuillonDlg::OnSelChange);
    AddReportCommands();
    WatchGameFolder();
}

void CQuillonDlg::AddReportCommands() {
    // Before Help, as the last menu of the bar.
    auto* menu = new QMenu(tr("&View"), m_ui->menuBar); // owned by the menu bar
    menu->setObjectName(QStringLiteral("menuView"));
    m_ui->menuBar->insertMenu(m_ui->menuHelp->menuAction(), menu);
    m_actionDetails = menu->addAction(tr("&Details..."), this, &CQuillonDlg::OnDetails);
    m_actionDetails->setObjectName(QStringLiteral("actionDetails"));
    QAction* conflicts = menu->addAction(tr("&Conflicts..."), this, &CQuillonDlg::OnConflicts);
    conflicts->setObjectName(QStringLiteral("actionConflicts"));
    menu->addSeparator();
    m_actionVerify = menu->addAction(tr("&Verify"), this, [this] { OnVerify(false); });
    m_actionVerify->setObjectName(QStringLiteral("actionVerify"));
    QAction* verifyAll = menu->addAction(tr("Verify &All"), this, [this] { OnVerify(true); });
    verifyAll->setObjectName(QStringLiteral("actionVerifyAll"));
    // The list's selection model and model speak even while the list's own signals are blocked
    // (filling it, removing an uninstalled mod).
    QListWidget* list = m_ui->listInstalled;
    const auto update = [this] { UpdateReportCommands(); };
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, &m_listWatch, update);
    connect(list->model(), &QAbstractItemModel::modelReset, &m_listWatch, update);
    connect(list->model(), &QAbstractItemModel::rowsRemoved, &m_listWatch, update);
    UpdateReportCommands();
}

void CQuillonDlg::UpdateReportCommands() {
    const bool selected = SelectedRow() >= 0;
    m_actionDetails->setEnabled(selected);
    m_actionVerify->setEnabled(selected);
}

void CQuillonDlg::OnDetails() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    if (const auto details = m_presenter->Details(EntryText(row))) {
        CDetailsDlg dialog(this, *details);
        dialog.exec();
    }
}

void CQuillonDlg::OnConflicts() {
    if (const auto conflicts = m_presenter->Conflicts()) {
        CConflictsDlg dialog(this, *conflicts);
        dialog.exec();
    }
}

void CQuillonDlg::OnVerify(bool all) {
    const int row = SelectedRow();
    if (!all && row < 0)
        return;
    const std::string mod = all ? std::string() : EntryText(row);
    if (const auto lines = m_presenter->Verify(mod)) {
        CVerifyDlg dialog(this, mod, *lines);
        dialog.exec();
    }
}

CQuillonDlg::~CQuillonDlg() {
    m_splash.reset();
}

void CQuillonDlg::showEvent(QShowEvent* event) {
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CQuillonDlg::OnInitDialog() {
    setWindowIcon(m_icon);

    m_splash = std::make_unique<CSplashWnd>(this);
    m_splash->Create();

    FillList();
    m_ui->listInstalled->setFocus();

    // Packages named at start are offered once the splash window has gone, so that it does not
    // cover their confirmation.
    if (!m_startPackages.empty())
        QTimer::singleShot(CSplashWnd::kShowMilliseconds, this, &CQuillonDlg::InstallStartPackages);
}

void CQuillonDlg::FillList() {
    QListWidget* list = m_ui->listInstalled;
    const QSignalBlocker blocker(list);
    list->clear();
    ShowNothingSelected();
    // The registry's order, not sorted order.
    for (const std::string& name : m_presenter->InstalledMods())
        list->addItem(NewEntry(name));
}

void CQuillonDlg::ShowNothingSelected() {
    m_ui->textDescription->clear();
    m_ui->actionUninstall->setEnabled(false);
    SetBanner(gui::DefaultBanner(devicePixelRatio()));
}

void CQuillonDlg::ShowGameFolder() {
    const std::string folder = IsReady() ? GetConfig().GetGameFolder() : std::string();
    const QString shown = gui::FolderToShow(folder);
    // The program's name last, where the desktop expects it.
    setWindowTitle(folder.empty() ? gui::ApplicationName()
                                  : QStringLiteral("%1 - %2").arg(shown, gui::ApplicationName()));
    m_ui->labelGameFolder->SetFullText(folder.empty() ? QString()
                                                      : QStringLiteral("Game folder: ") + shown);
}

void CQuillonDlg::OnChangeGameFolder() {
    const GameSearch search = GameSearch::FromSystem();
    std::vector<CGameCandidate> candidates = LocateGame(search);
    // The open folder is listed and selected even where the locator does not find it (named on
    // the command line, or no longer holding the game).
    const std::string& current = GetConfig().GetGameFolder();
    auto open = std::find_if(candidates.begin(), candidates.end(), [&](const CGameCandidate& c) {
        return plat::SameFile(c.folder, current);
    });
    if (open == candidates.end())
        open = candidates.insert(candidates.begin(), CGameCandidate{current, m_gameSource});
    const auto preselected = static_cast<std::size_t>(open - candidates.begin());

    CGameFolderDlg chooser(this, std::move(candidates), preselected);
    if (chooser.exec() != QDialog::Accepted)
        return;
    if (SwitchGameFolder(chooser.Chosen()))
        RememberChoice(this, search.configFolder, GetConfig().GetGameFolder());
}

bool CQuillonDlg::SwitchGameFolder(const CGameCandidate& game) {
    // The folder already open stays open as it is.
    if (plat::SameFile(game.folder, GetConfig().GetGameFolder()))
        return true;
    ConfigOptions options = m_options;
    options.gameFolder = game.folder;
    // A refusal leaves the window on the old folder as it was.
    const auto opened = m_presenter->Open(options, [&] {
        m_gameSource = game.source;
        ShowGameFolder();
        m_ui->listInstalled->clear(); // the old folder's mods are gone while recovery speaks
    });
    if (opened != CLocalConfig::State::Ready)
        return false;
    FillList();
    WatchGameFolder();
    return true;
}

void CQuillonDlg::WatchGameFolder() {
    if (!m_refreshTimer) {
        // Changes come in bursts (an install renames many files): one look after they settle.
        constexpr int kSettleMilliseconds = 200;
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setSingleShot(true);
        m_refreshTimer->setInterval(kSettleMilliseconds);
        connect(m_refreshTimer, &QTimer::timeout, this, &CQuillonDlg::RefreshList);
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshTimer,
                qOverload<>(&QTimer::start));
    }
    if (const QStringList watched = m_watcher->directories(); !watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!IsReady())
        return;
    // The registry is replaced by a rename, which its folder sees; a file watch would end there.
    m_watcher->addPath(gui::PathToQt(GetConfig().GetGameFolder()));
    if (plat::IsFolder(GetConfig().GetInstalledModsFolder()))
        m_watcher->addPath(gui::PathToQt(GetConfig().GetInstalledModsFolder()));
}

void CQuillonDlg::RefreshList() {
    switch (m_presenter->Refresh()) {
    case CPresenter::Refreshed::Unchanged:
        return;
    case CPresenter::Refreshed::Busy:
        m_refreshTimer->start(); // the change under way ends with a write this window reads
        return;
    case CPresenter::Refreshed::Changed:
        break;
    }
    const int row = SelectedRow();
    const std::string selected = row >= 0 ? EntryText(row) : std::string();
    FillList();
    QListWidget* list = m_ui->listInstalled;
    for (int i = 0; !selected.empty() && i < list->count(); ++i)
        if (EntryText(i) == selected)
            list->setCurrentRow(i); // shows its description again
    // InstalledMods may have been made meanwhile.
    if (m_watcher->directories().size() < 2)
        WatchGameFolder();
}

void CQuillonDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_refreshTimer)
        m_refreshTimer->start();
    QDialog::changeEvent(event);
}

void CQuillonDlg::ReceivePackages(const std::vector<std::string>& packagePaths) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    m_handedPackages.insert(m_handedPackages.end(), packagePaths.begin(), packagePaths.end());
    if (!m_installingHanded)
        QTimer::singleShot(0, this, &CQuillonDlg::InstallHandedPackages);
}

void CQuillonDlg::InstallHandedPackages() {
    if (m_installingHanded || m_handedPackages.empty())
        return;
    // Not over a question or an install already on screen: tried again once it has gone.
    constexpr int kRetryMilliseconds = 300;
    const QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != this) || !isEnabled() || !isVisible()) {
        QTimer::singleShot(kRetryMilliseconds, this, &CQuillonDlg::InstallHandedPackages);
        return;
    }
    m_installingHanded = true;
    while (!m_handedPackages.empty() && isVisible()) {
        const std::string path = m_handedPackages.front();
        m_handedPackages.erase(m_handedPackages.begin());
        InstallPackage(path);
    }
    m_installingHanded = false;
}

void CQuillonDlg::InstallStartPackages() {
    InstallPackages(std::exchange(m_startPackages, {}));
}

void CQuillonDlg::InstallPackages(const std::vector<std::string>& packagePaths) {
    for (const std::string& path : packagePaths) {
        if (!isVisible())
            break; // the window was ended meanwhile
        InstallPackage(path);
    }
}

void CQuillonDlg::keyPressEvent(QKeyEvent* event) {
    // The main window has no default button and asks nothing: Enter and Escape, which would end
    // it as a dialog, do nothing here. Exit and the close button end it.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuillonDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void CQuillonDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> files = DraggedFiles(event->mimeData());
    if (files.empty())
        return;
    event->acceptProposedAction();
    // The command runs modal dialogs; start it once the drop itself has finished.
    QTimer::singleShot(0, this, [this, files = std::move(files)] { InstallPackages(files); });
}

void CQuillonDlg::OnExit() {
    done(0);
}

void CQuillonDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CQuillonDlg::OnInstall() {
    const std::optional<std::string> path =
        m_packageChooser ? m_packageChooser(this) : std::nullopt;
    if (!path)
        return;
    InstallPackage(*path);
}

void CQuillonDlg::InstallPackage(const std::string& packagePath) {
    const auto installed = m_presenter->Install(packagePath);
    setEnabled(true); // the confirmation disabled the window for the install
    if (installed)
        AddInstalledEntry(*installed);
}

bool CQuillonDlg::ConfirmInstall(CMod& mod, const CInstallPreview& preview) {
    CConfirmInstall confirm(this);
    confirm.m_preview = preview;
    confirm.m_strName = mod.m_strName;
    confirm.m_strDescription = mod.m_strDescription;
    HBanner banner;
    mod.TakeBanner(banner);
    if (banner)
        confirm.m_hBanner = std::move(banner);
    if (confirm.exec() != QDialog::Accepted || preview.Refused())
        return false;
    // From the user's yes to the end of the install, the window takes no commands.
    setEnabled(false);
    return true;
}

void CQuillonDlg::OnSelChange() {
    const int row = SelectedRow();
    if (row < 0) {
        ShowNothingSelected();
        return;
    }
    m_ui->actionUninstall->setEnabled(true);
    ShowSelectedMod(EntryText(row));
}

void CQuillonDlg::ShowSelectedMod(const std::string& name) {
    const auto mod = m_presenter->InstalledMod(name, false);
    m_ui->textDescription->setText(mod ? gui::ToShown(mod->m_strDescription, TextShape::Paragraph)
                                       : QString());
    m_ui->scrollDescription->verticalScrollBar()->setValue(0);
    // The mod's own banner, or none: never one shown for another mod.
    HBanner banner;
    if (mod)
        mod->TakeBanner(banner);
    SetBanner(banner ? gui::DecodeBanner(*banner) : QPixmap());
}

void CQuillonDlg::OnUninstall() {
    const int row = SelectedRow();
    if (row < 0)
        return; // no entry selected: nothing to uninstall
    setEnabled(false);
    if (m_presenter->Uninstall(EntryText(row))) {
        QListWidget* list = m_ui->listInstalled;
        const QSignalBlocker blocker(list);
        const int selected = SelectedRow();
        if (selected >= 0)
            delete list->takeItem(selected);
        // No entry is selected afterwards.
        list->selectionModel()->clear();
        ShowNothingSelected();
    }
    setEnabled(true);
}

int CQuillonDlg::SelectedRow() const {
    const QList<QListWidgetItem*> selected = m_ui->listInstalled->selectedItems();
    return selected.isEmpty() ? -1 : m_ui->listInstalled->row(selected.first());
}

std::string CQuillonDlg::EntryText(int row) const {
    const QListWidgetItem* item = m_ui->listInstalled->item(row);
    if (!item)
        return {};
    const QByteArray name = item->data(kNameRole).toByteArray();
    return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

void CQuillonDlg::AddInstalledEntry(const std::string& name) {
    QListWidget* list = m_ui->listInstalled;
    // An updated mod keeps its entry, in its place.
    int row = 0;
    while (row < list->count() && EntryText(row) != name)
        ++row;
    if (row == list->count())
        list->addItem(NewEntry(name));
    // Selecting it shows its description and banner, an updated mod's new ones too.
    const QSignalBlocker blocker(list);
    list->setCurrentRow(row);
    list->scrollToItem(list->currentItem());
    OnSelChange();
}

void CQuillonDlg::SetBanner(const QPixmap& picture) {
    // No picture leaves the banner's box empty at its full size.
    if (picture.isNull()) {
        m_ui->pictureBanner->clear();
        m_ui->pictureBanner->resize(m_bannerBox);
        return;
    }
    gui::SetPicture(*m_ui->pictureBanner, picture, m_bannerBox);
}

QWidget* CQuillonDlg::MessageOwner(const std::string& caption) {
    return caption.empty() && isVisible() ? this : nullptr;
}

void CQuillonDlg::ShowError(const std::string& text, const std::string& caption) {
    const QString title = caption.empty() ? gui::ApplicationName() : gui::ToQt(caption);
    gui::ShowMessageBox(MessageOwner(caption), title, gui::ToShown(text, TextShape::Paragraph),
                        false);
}

bool CQuillonDlg::AskYesNo(const std::string& text, const std::string& caption) {
    const QString title = caption.empty() ? gui::ApplicationName() : gui::ToQt(caption);
    return gui::ShowMessageBox(MessageOwner(caption), title,
                               gui::ToShown(text, TextShape::Paragraph), true);
}

std::optional<std::string> CQuillonDlg::ChooseFile(const std::string& filter,
                                                   const std::string& initialName,
                                                   const std::string& defaultExtension) {
    return gui::ChooseExistingFile(isVisible() ? this : nullptr, filter, initialName,
                                   defaultExtension);
}

std::unique_ptr<IProgressWindow> CQuillonDlg::OpenProgress() {
    auto progress = std::make_unique<CProgressDlg>(this);
    progress->Create();
    progress->CenterWindow();
    m_progress = progress.get();
    return progress;
}

std::unique_ptr<IProgressWindow> CQuillonDlg::OpenBusy(const std::string& text) {
    auto busy = std::make_unique<CProgressDlg>(this);
    busy->ShowBusy(gui::ToShown(text));
    busy->Create();
    busy->CenterWindow();
    return busy;
}

bool CQuillonDlg::StopRequested() {
    return m_progress && m_progress->CancelRequested();
}

void CQuillonDlg::PumpMessages() {
    QCoreApplication::processEvents();
}
