/*
 * Builds a fixed-size box from its form, then fills in what depends on the machine it runs on: the
 * icon at this screen's pixel ratio and the place of the documentation.
 */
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
    ShowDocumentationPlace();
}

void CAboutDlg::ShowDocumentationPlace() {
    // An empty folder means that README.md was not found where DocumentationFolder looks, so the
    // text names the source folder instead.
    const QString folder = gui::DocumentationFolder();
    m_ui->labelDocs->setText(
        folder.isEmpty()
            ? QStringLiteral("Documentation: README.md and docs/mod-packages.md in the source "
                             "folder of Varlock Tessel.")
            : QStringLiteral("Documentation: README.md and docs/mod-packages.md in %1")
                  .arg(folder));
}

CAboutDlg::~CAboutDlg() = default;
