// The About box (template 100): icon, version, the maker's notice, the notices of the libraries
// used for archives and windows, and where the documentation is.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CAboutDlg;
}

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* owner = nullptr);
    ~CAboutDlg() override;

private:
    // Where the README and the guide to mod packages are installed.
    void ShowDocumentationPlace();

    std::unique_ptr<Ui::CAboutDlg> m_ui;
};
