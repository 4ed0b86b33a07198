// The progress window (template 136): a caption-less window with "Swapping ...", the file being
// handled, a bar from 0 to 100 (with its percentage) that installing and uninstalling move
// forward, the count of files done, and Cancel, which asks the operation to stop and undo what it
// did (it stops at its next safe point, while it lets the window's events in). As a busy window
// (recovery at start, which cannot be cancelled) it shows a line of text and a moving bar only.
#pragma once

#include "presenter/UserInterface.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QProgressBar;
namespace Ui {
class CProgressDlg;
}

class CProgressDlg : public QDialog, public IProgressWindow {
    Q_OBJECT

public:
    // Id of the bar control, kept as its object name ("progress104").
    static constexpr int kProgressBarId = 104;

    explicit CProgressDlg(QWidget* owner = nullptr);
    ~CProgressDlg() override;

    // Puts the window on screen at once (modeless) and adds its bar.
    void Create();
    // Centres the window over its owner when the owner is on screen, else on the screen.
    void CenterWindow();

    // Moves the bar; nothing happens when there is no bar. Positions above 100 show a full bar.
    void SetProgress(std::uint16_t position) override;
    // The file being handled, shortened in its middle to fit (whole in its tooltip).
    void SetCurrentItem(const std::string& item) override;
    // "1,234 of 5,000 files", in the user's number format.
    void SetCount(std::uint64_t done, std::uint64_t total) override;
    // Turns the window into a busy window: `text` in place of "Swapping ...", a bar that moves
    // without end, no Cancel.
    void ShowBusy(const QString& text);

    // True once Cancel was clicked (or Escape pressed); Cancel is then grayed.
    bool CancelRequested() const { return m_cancelRequested; }

    // Escape asks to cancel, like the button, instead of closing the window.
    void reject() override;

private:
    void OnInitDialog();

    std::unique_ptr<Ui::CProgressDlg> m_ui;
    QProgressBar* m_pProgressBar = nullptr; // owned by the window as its child
    bool m_cancelRequested = false;
};
