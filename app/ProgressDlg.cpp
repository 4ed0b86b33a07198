#include "app/ProgressDlg.h"

#include "ui_ProgressDlg.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// The bar's place in the client area, in pixels: left 11, top 63, right 269, bottom 89.
const QRect kBarRect(11, 63, 258, 26);

} // namespace

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_ui(std::make_unique<Ui::CProgressDlg>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    // The main window is disabled while it works; this window of its own takes clicks on Cancel.
    setEnabled(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(m_ui->buttonCancel, &QPushButton::clicked, this, &CProgressDlg::reject);
}

CProgressDlg::~CProgressDlg() {
    hide();
}

void CProgressDlg::Create() {
    OnInitDialog();
    show();
}

void CProgressDlg::OnInitDialog() {
    if (m_pProgressBar)
        return;
    m_pProgressBar = new QProgressBar(this); // owned by this window
    m_pProgressBar->setObjectName(QStringLiteral("progress%1").arg(kProgressBarId));
    m_pProgressBar->setGeometry(kBarRect);
    m_pProgressBar->setTextVisible(false);
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setValue(0);
    m_pProgressBar->show();
}

void CProgressDlg::CenterWindow() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible() && !owner->isMinimized())
        area = owner->frameGeometry();
    else if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void CProgressDlg::SetProgress(std::uint16_t position) {
    if (m_pProgressBar)
        m_pProgressBar->setValue(std::min<int>(position, 100));
}

void CProgressDlg::reject() {
    m_cancelRequested = true;
    m_ui->buttonCancel->setEnabled(false);
}
