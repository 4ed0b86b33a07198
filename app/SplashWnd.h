// The splash window: picture 155 over the middle of the screen, in front of everything, for two
// seconds after the main window opens. It takes no mouse or keyboard input of its own.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

class CSplashWnd : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShowMilliseconds = 2000;

    // Loads the picture; the owner is the main window.
    explicit CSplashWnd(QWidget* owner);
    ~CSplashWnd() override;

    // Sizes the window to the picture, centres it on the owner's screen, starts the timer and
    // shows it. The window closes itself when the timer fires; the object stays.
    void Create();

    int PictureWidth() const { return m_nWidth; }
    int PictureHeight() const { return m_nHeight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTimer();

    QPixmap m_picture;
    int m_nWidth = 0;
    int m_nHeight = 0;
    QTimer m_timer;
};
