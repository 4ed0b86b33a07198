// The install confirmation (template 103): a mod's name, description and banner, what the install
// would do, and the question "Install this modification?". Only OK lets an install go ahead; a
// refused install shows its refusal and a Close button in place of the question and OK.
#pragma once

#include "mods/Banner.h"
#include "presenter/InstallPreview.h"

#include <QDialog>

#include <cstddef>
#include <memory>
#include <string>

namespace Ui {
class CConfirmInstall;
}

class CConfirmInstall : public QDialog {
    Q_OBJECT

public:
    explicit CConfirmInstall(QWidget* owner = nullptr);
    ~CConfirmInstall() override;

    // Set by the caller before the dialog runs; shown escaped. Any length is taken: the engine
    // checks the name.
    std::string m_strName;
    std::string m_strDescription;
    HBanner m_hBanner;
    // What the install would do, or why it is refused; none given shows no change.
    CInstallPreview m_preview;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // Shows the texts in the controls, escaped; they cannot be edited.
    void ShowTexts();
    // The game folder, the summary line and the files by group; or the refusal.
    void ShowPlan();

    std::unique_ptr<Ui::CConfirmInstall> m_ui;
    QSize m_bannerBox;
    bool m_bInitDone = false;
};
