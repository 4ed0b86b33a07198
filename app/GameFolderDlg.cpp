/*
 * Settles which game folder to work on, asking the user only when SettledGame gives no answer. In
 * the dialog both ways of choosing write m_chosen just before QDialog::accept: accept() takes the
 * selected row, OnBrowse a folder that HoldsGame has confirmed. Rows stand in the order of
 * m_candidates, so a row number serves as an index into it. The dialog does not store the choice
 * for the next start; RememberChoice is a separate step.
 */
#include "app/GameFolderDlg.h"

#include "app/GuiSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Column numbers in the order of the header labels; MakeList sets the column count apart from
// this, so a new column has to be added in both places.
enum Column { kFolderColumn, kSourceColumn };

// The folder of a pick: the folder itself, or the one that holds a file picked (Varlock.exe).
std::string PickedFolder(const QString& picked) {
    // Picking /games/varlock/Varlock.exe gives /games/varlock. A path that is not an existing file
    // comes back as picked, and OnBrowse then checks it with HoldsGame.
    const QFileInfo info(picked);
    return gui::PathFromQt(info.isFile() ? info.absolutePath() : picked);
}

} // namespace

CGameFolderDlg::CGameFolderDlg(QWidget* owner, std::vector<CGameCandidate> candidates,
                               std::optional<std::size_t> preselected)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      m_candidates(std::move(candidates)) {
    setWindowTitle(tr("Game Folder"));
    // The main window's face.
    QFont face(QStringLiteral("Tahoma"));
    face.setPointSize(8);
    setFont(face);
    setWindowIcon(gui::ProgramIcon());

    // The prompt and the list must exist before the layout takes them, and MakeButtonRow sets
    // m_ok, which OnSelectionChanged uses. The selection signal is therefore connected only after
    // all three.
    MakePrompt();
    MakeList();
    auto* layout = new QVBoxLayout(this); // owned by this dialog; it takes the button row
    layout->addWidget(m_prompt);
    layout->addWidget(m_list, 1);
    layout->addLayout(MakeButtonRow());
    resize(720, 240);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CGameFolderDlg::OnSelectionChanged);
    connect(m_list, &QTreeWidget::itemActivated, this, &CGameFolderDlg::accept);

    if (preselected && *preselected < m_candidates.size())
        m_list->setCurrentItem(m_list->topLevelItem(static_cast<int>(*preselected)));
    // Called directly because no signal comes when nothing was preselected, and OK would then stay
    // enabled with no row to take.
    OnSelectionChanged();
    m_list->setFocus();
}

void CGameFolderDlg::MakePrompt() {
    m_prompt = new QLabel(this); // children of this dialog
    m_prompt->setObjectName(QStringLiteral("labelPrompt"));
    m_prompt->setWordWrap(true);
    m_prompt->setText(m_candidates.empty()
                          ? tr("Varlock was not found. Choose Browse... to pick the folder that "
                               "holds Varlock.exe.")
                          : tr("Varlock was found in these folders. Choose the one to work on:"));
}

void CGameFolderDlg::MakeList() {
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("listCandidates"));
    m_list->setAccessibleName(tr("Game folders"));
    m_list->setAccessibleDescription(tr("The folders that hold Varlock, each with where it was "
                                        "found. Select the one to work on."));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({tr("Folder"), tr("Found in")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cut in the middle, a long path still shows both its start and its last folder.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(kFolderColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(kSourceColumn, QHeaderView::ResizeToContents);
    // Row n must stand for m_candidates[n], as SelectedCandidate relies on it; sorting the list
    // would break that.
    for (const CGameCandidate& candidate : m_candidates) {
        auto* item = new QTreeWidgetItem(m_list); // owned by the list
        const QString folder = gui::FolderToShow(candidate.folder);
        item->setText(kFolderColumn, folder);
        item->setToolTip(kFolderColumn, gui::PlainToolTip(folder));
        item->setText(kSourceColumn, gui::ToQt(SourceLabel(candidate.source)));
    }
}

QHBoxLayout* CGameFolderDlg::MakeButtonRow() {
    auto* browse = new QPushButton(tr("&Browse..."), this);
    browse->setObjectName(QStringLiteral("buttonBrowse"));
    // Push buttons in a dialog are auto-default, so Enter would press the one that has the focus.
    // Switched off here and for Cancel, Enter stays with OK.
    browse->setAutoDefault(false);
    browse->setAccessibleDescription(tr("Pick a folder that is not listed."));
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("buttonOk"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    cancel->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &CGameFolderDlg::OnBrowse);
    connect(m_ok, &QPushButton::clicked, this, &CGameFolderDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CGameFolderDlg::reject);

    auto* buttons = new QHBoxLayout; // taken by the dialog's layout
    buttons->addWidget(browse);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    return buttons;
}

CGameFolderDlg::~CGameFolderDlg() = default;

// Reads the selection and not the current item, since a row can be current without being selected.
// The range check keeps the result usable as an index into m_candidates.
std::optional<std::size_t> CGameFolderDlg::SelectedCandidate() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
    if (row < 0 || static_cast<std::size_t>(row) >= m_candidates.size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

void CGameFolderDlg::OnSelectionChanged() {
    m_ok->setEnabled(SelectedCandidate().has_value());
}

// Reached from OK and from activating a row, for example by a double click. With nothing selected
// it does nothing and the dialog stays open.
void CGameFolderDlg::accept() {
    const std::optional<std::size_t> selected = SelectedCandidate();
    if (!selected)
        return;
    m_chosen = m_candidates[*selected];
    QDialog::accept();
}

void CGameFolderDlg::OnBrowse() {
    // Files stay in view, so that the user sees Varlock.exe in the folder that holds it; Qt's
    // own dialog takes Varlock.exe picked there as its folder.
    QFileDialog dialog(this, tr("Choose the Varlock Game Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    // Browsing starts in the selected candidate's folder, or in the home folder when no row is
    // selected.
    const std::optional<std::size_t> selected = SelectedCandidate();
    dialog.setDirectory(selected ? gui::PathToQt(m_candidates[*selected].folder)
                                 : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string folder = PickedFolder(dialog.selectedFiles().first());
    // A folder without the game is turned down with a message, and the user returns to the chooser
    // with list and selection unchanged.
    if (!HoldsGame(folder)) {
        gui::ShowMessageBox(this, gui::ApplicationName(),
                            tr("The folder %1 does not hold Varlock.exe. Choose the folder the "
                               "game is installed in.")
                                .arg(gui::FolderToShow(folder)),
                            false);
        return;
    }
    m_chosen = {folder, GameSource::Chosen};
    // The base class is called directly: this class's accept() would overwrite m_chosen with the
    // selected row, or do nothing when no row is selected.
    QDialog::accept();
}

std::optional<StartGame> FindStartGame(const std::vector<CGameCandidate>& candidates) {
    if (std::optional<CGameCandidate> settled = SettledGame(candidates))
        return StartGame{*settled, false};
    // The remembered folder is selected when it is listed (the locator puts it ahead of the
    // others), else the first one.
    const auto remembered =
        std::find_if(candidates.begin(), candidates.end(),
                     [](const CGameCandidate& c) { return c.source == GameSource::Remembered; });
    // Stays empty when there are no candidates, and the chooser then opens with Browse... as the
    // only way to choose. If the third of three candidates is the remembered one the value is 2;
    // if none is, it is 0.
    std::optional<std::size_t> preselected;
    if (!candidates.empty())
        preselected = remembered == candidates.end()
                          ? 0
                          : static_cast<std::size_t>(remembered - candidates.begin());
    CGameFolderDlg chooser(nullptr, candidates, preselected);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return StartGame{chooser.Chosen(), true};
}

void RememberChoice(QWidget* owner, const std::string& configFolder, const std::string& folder) {
    // Receives the cause from RememberGameFolder and is shown only when that call returns false.
    std::string reason;
    if (RememberGameFolder(configFolder, folder, reason))
        return;
    gui::ShowMessageBox(owner, gui::ApplicationName(),
                        QObject::tr("The game folder will be asked for again at the next start: "
                                    "it cannot be remembered (%1).")
                            .arg(gui::ToQt(reason)),
                        false);
}
