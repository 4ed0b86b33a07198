/*
 * Shows how far an operation has come and records a wish to stop it, without stopping anything
 * itself. CQuillonDlg makes the window in OpenProgress or OpenBusy, and destroying it takes it off
 * screen. Both Create and ShowBusy ask for the bar, which is made once, so a busy window can be
 * set up before it is shown. Cancelling only sets a flag, which CQuillonDlg::StopRequested reads.
 */
#include "app/ProgressDlg.h"

#include "app/GuiSupport.h"
#include "ui_ProgressDlg.h"

#include <QGuiApplication>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// The bar's place in the client area, in pixels: left 11, top 63, right 269, bottom 87.
const QRect kBarRect(11, 63, 258, 24);

} // namespace

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_ui(std::make_unique<Ui::CProgressDlg>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    // The main window is disabled while it works; this window of its own takes clicks on Cancel.
    setEnabled(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibleName(QStringLiteral("Progress"));
    m_ui->labelItem->SetElideMode(Qt::ElideMiddle);
    // This reaches the override below, so a click leaves the window open.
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
    // OpenBusy calls ShowBusy and then Create; a second bar here would cover the moving one with a
    // bar at 0%.
    if (m_pProgressBar)
        return;
    m_pProgressBar = new QProgressBar(this); // owned by this window
    m_pProgressBar->setObjectName(QStringLiteral("progress%1").arg(kProgressBarId));
    m_pProgressBar->setGeometry(kBarRect);
    m_pProgressBar->setTextVisible(true);
    m_pProgressBar->setFormat(QStringLiteral("%p%"));
    m_pProgressBar->setAccessibleName(QStringLiteral("Progress"));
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
    // QProgressBar ignores a value outside its range, so an uncapped 130 would leave the bar where
    // it was instead of full.
    if (m_pProgressBar)
        m_pProgressBar->setValue(std::min<int>(position, 100));
}

void CProgressDlg::SetCurrentItem(const std::string& item) {
    m_ui->labelItem->SetFullText(gui::ToShown(item));
}

void CProgressDlg::SetCount(std::uint64_t done, std::uint64_t total) {
    const QLocale locale;
    m_ui->labelCount->setText(QStringLiteral("%1 of %2 files")
                                  .arg(locale.toString(static_cast<qulonglong>(done)),
                                       locale.toString(static_cast<qulonglong>(total))));
}

void CProgressDlg::ShowBusy(const QString& text) {
    OnInitDialog(); // the bar
    // The text may take two or three lines, in the room of the file's line too.
    m_ui->labelSwapping->setWordWrap(true);
    // The label moves up 12 pixels and its height comes from the file label's bottom edge: with y
    // 20 and a bottom of 50 it gets y 8 and height 38.
    m_ui->labelSwapping->setGeometry(m_ui->labelSwapping->x(), m_ui->labelSwapping->y() - 12,
                                     m_ui->labelSwapping->width(),
                                     m_ui->labelItem->geometry().bottom() - 12);
    m_ui->labelSwapping->setText(text);
    m_ui->labelItem->hide();
    m_ui->labelCount->hide();
    m_ui->buttonCancel->hide();
    if (m_pProgressBar) {
        // An empty range of 0 to 0 makes Qt draw a moving bar, for which a percentage means
        // nothing.
        m_pProgressBar->setRange(0, 0);
        m_pProgressBar->setTextVisible(false);
    }
}

void CProgressDlg::reject() {
    // QDialog::reject is not called, as it would hide the window while the operation is still
    // running.
    m_cancelRequested = true;
    m_ui->buttonCancel->setEnabled(false);
}
