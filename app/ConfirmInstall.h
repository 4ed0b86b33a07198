// The install confirmation (template 103): a mod's name, description and banner, and the
// question "Install this modification?". Only OK lets an install go ahead.
#pragma once

#include "mods/Banner.h"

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // Shows the texts in the controls, escaped; they cannot be edited.
    void ShowTexts();

    std::unique_ptr<Ui::CConfirmInstall> m_ui;
    QSize m_bannerBox;
    bool m_bInitDone = false;
};
