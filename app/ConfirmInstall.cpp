#include "app/ConfirmInstall.h"

#include "app/GuiSupport.h"
#include "common/Messages.h"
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
    DoDataExchange(false);
    if (m_hBanner) {
        const QPixmap banner = gui::DecodeBanner(*m_hBanner);
        if (!banner.isNull())
            gui::SetPicture(*m_ui->pictureBanner, banner, m_bannerBox);
    }
    m_ui->buttonOk->setFocus();
}

void CConfirmInstall::accept() {
    if (DoDataExchange(true))
        QDialog::accept();
}

bool CConfirmInstall::DoDataExchange(bool save) {
    if (!save) {
        m_ui->textName->setText(gui::ToShown(m_strName));
        m_ui->textDescription->setText(gui::ToShown(m_strDescription, TextShape::Paragraph));
        return true;
    }
    // The controls show the texts escaped and cannot be edited, so the texts themselves are
    // checked, the name before the description, so that only the first failure shows.
    return CheckMaxBytes(m_strName, kMaxNameBytes) &&
           CheckMaxBytes(m_strDescription, kMaxDescriptionBytes);
}

bool CConfirmInstall::CheckMaxBytes(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return true;
    const std::string message = BuildMessage("Please enter no more than %1!lu! characters.",
                                             {static_cast<std::uint64_t>(limit)});
    gui::ShowMessageBox(this, gui::ApplicationName(), gui::ToQt(message), false);
    return false;
}
