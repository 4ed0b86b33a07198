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
    // Longest name and description accepted, in bytes.
    static constexpr std::size_t kMaxNameBytes = 128;
    static constexpr std::size_t kMaxDescriptionBytes = 4096;

    explicit CConfirmInstall(QWidget* owner = nullptr);
    ~CConfirmInstall() override;

    // Set by the caller before the dialog runs; shown escaped, and their lengths checked at OK.
    std::string m_strName;
    std::string m_strDescription;
    HBanner m_hBanner;

    // OK: reads the texts back and checks their lengths; a failed check leaves the dialog open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    // Shows the fields in the controls, or (save) checks their lengths; false when a check failed
    // and the user was told.
    bool DoDataExchange(bool save);
    bool CheckMaxBytes(const std::string& text, std::size_t limit);

    std::unique_ptr<Ui::CConfirmInstall> m_ui;
    QSize m_bannerBox;
    bool m_bInitDone = false;
};
