#include "app/SplashWnd.h"

#include "app/GuiSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CSplashWnd::CSplashWnd(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      m_picture(gui::SplashPicture(owner ? owner->devicePixelRatio() : 1.0)) {
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (!m_picture.isNull()) {
        m_nWidth = m_picture.deviceIndependentSize().toSize().width();
        m_nHeight = m_picture.deviceIndependentSize().toSize().height();
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(kShowMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CSplashWnd::OnTimer);
}

CSplashWnd::~CSplashWnd() = default;

void CSplashWnd::Create() {
    // The outer size is the picture's, thin border included.
    setFixedSize(m_nWidth, m_nHeight);
    // The owner is not on screen yet: centre on the work area of the screen that holds it.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(m_nWidth / 2, m_nHeight / 2));
    m_timer.start();
    show();
    raise();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture starts inside the one-pixel border, so its last column and row are covered.
    painter.drawPixmap(1, 1, m_picture);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CSplashWnd::OnTimer() {
    m_timer.stop();
    hide();
}
