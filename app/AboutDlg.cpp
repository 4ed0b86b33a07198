#include "app/AboutDlg.h"

#include "app/GuiSupport.h"
#include "ui_AboutDlg.h"

#include <QIcon>

CAboutDlg::CAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::CAboutDlg>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    // The icon drawn for this screen's scale rather than the 48-pixel picture enlarged.
    m_ui->pictureIcon->setPixmap(
        gui::ProgramIcon().pixmap(m_ui->pictureIcon->size(), devicePixelRatio()));
}

CAboutDlg::~CAboutDlg() = default;
