#include "app/ConfirmInstall.h"

#include "app/ElidedLabel.h"
#include "app/GuiSupport.h"
#include "ui_ConfirmInstall.h"

CConfirmInstall::CConfirmInstall(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::CConfirmInstall>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    m_bannerBox = m_ui->pictureBanner->size();
    gui::SetPicture(*m_ui->pictureBanner, gui::DefaultBanner(devicePixelRatio()), m_bannerBox);
}

CConfirmInstall::~CConfirmInstall() = default;

void CConfirmInstall::showEvent(QShowEvent* event) {
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CConfirmInstall::OnInitDialog() {
    ShowTexts();
    if (m_hBanner) {
        const QPixmap banner = gui::DecodeBanner(*m_hBanner);
        if (!banner.isNull())
            gui::SetPicture(*m_ui->pictureBanner, banner, m_bannerBox);
    }
    m_ui->buttonOk->setFocus();
}

void CConfirmInstall::ShowTexts() {
    // A name too long for its line is shortened there, whole in its tooltip.
    m_ui->textName->SetFullText(gui::ToShown(m_strName));
    m_ui->textDescription->setText(gui::ToShown(m_strDescription, TextShape::Paragraph));
}
