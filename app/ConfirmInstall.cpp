/*
 * Shows what an install would do and lets the user agree or not. The caller fills the public
 * members between construction and showing, so the constructor sets up only the form and the
 * default banner, and the first showEvent brings the members into the controls. ShowPlan then
 * either lists the plan or swaps the question for the refusal.
 */
#include "app/ConfirmInstall.h"

#include "app/ElidedLabel.h"
#include "app/GuiSupport.h"
#include "ui_ConfirmInstall.h"

#include <QFontMetrics>

namespace {

// Groups this large start folded, so that the other groups stay in view.
constexpr std::size_t kFoldedGroupSize = 50;

} // namespace

CConfirmInstall::CConfirmInstall(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::CConfirmInstall>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    // Kept before SetPicture resizes the label, so that a mod's own banner is bounded by the
    // form's box and not by the size of the default picture.
    m_bannerBox = m_ui->pictureBanner->size();
    gui::SetPicture(*m_ui->pictureBanner, gui::DefaultBanner(devicePixelRatio()), m_bannerBox);
}

CConfirmInstall::~CConfirmInstall() = default;

void CConfirmInstall::showEvent(QShowEvent* event) {
    // A dialog can be shown more than once; without the flag ShowPlan would add the groups to the
    // tree again.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CConfirmInstall::OnInitDialog() {
    ShowTexts();
    ShowPlan();
    if (m_hBanner) {
        // A banner that does not decode leaves the default picture in place.
        const QPixmap banner = gui::DecodeBanner(*m_hBanner);
        if (!banner.isNull())
            gui::SetPicture(*m_ui->pictureBanner, banner, m_bannerBox);
    }
    // Chosen after ShowPlan, which decides whether Close or OK is in view.
    if (m_preview.Refused())
        m_ui->buttonClose->setFocus();
    else
        m_ui->buttonOk->setFocus();
}

void CConfirmInstall::ShowTexts() {
    // A name too long for its line is shortened there, whole in its tooltip.
    m_ui->textName->SetFullText(gui::ToShown(m_strName));
    m_ui->textDescription->setText(gui::ToShown(m_strDescription, TextShape::Paragraph));
}

void CConfirmInstall::ShowPlan() {
    const QString folder = gui::FolderToShow(m_preview.gameFolder);
    QLabel& folderLabel = *m_ui->textGameFolder;
    folderLabel.setText(folderLabel.fontMetrics().elidedText("Game folder: " + folder,
                                                             Qt::ElideMiddle, folderLabel.width()));
    folderLabel.setToolTip(folder);
    if (m_preview.Refused()) {
        m_ui->textSummary->hide();
        m_ui->treePlan->hide();
        m_ui->labelQuestion->hide();
        m_ui->buttonOk->hide();
        m_ui->buttonCancel->hide();
        m_ui->textRefusal->setText(gui::ToShown(m_preview.refusal, TextShape::Paragraph));
        m_ui->textRefusal->show();
        m_ui->buttonClose->show();
        m_ui->buttonClose->setDefault(true);
        return;
    }
    m_ui->textSummary->setText(gui::ToShown(m_preview.Summary()));
    m_ui->textSummary->setToolTip(m_ui->textSummary->text());
    m_ui->labelQuestion->setText(gui::ToShown(m_preview.Question()));
    if (!m_preview.updates.empty())
        m_ui->buttonOk->setAccessibleDescription(QStringLiteral("Updates the installed mod."));
    QTreeWidget& tree = *m_ui->treePlan;
    for (const CInstallPreview::Group& group : m_preview.groups) {
        auto* top = new QTreeWidgetItem(
            &tree, {gui::ToShown(group.Title()) + QString(" (%1)").arg(group.paths.size())});
        // The rows are made without a parent and handed over in one call, so the tree takes them
        // in as one insertion; from then on top owns them.
        QList<QTreeWidgetItem*> files;
        files.reserve(static_cast<qsizetype>(group.paths.size()));
        for (const std::string& path : group.paths)
            files.push_back(new QTreeWidgetItem(QStringList{gui::ToShown(path)}));
        top->addChildren(files);
        // Expanding works only on an item that is already in a tree, which is why top was created
        // with the tree as its parent. A group of 49 files starts open, one of 50 folded.
        top->setExpanded(group.paths.size() < kFoldedGroupSize);
    }
    tree.setEnabled(!m_preview.groups.empty());
}
