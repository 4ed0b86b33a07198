// Small services shared by the windows: text conversion, the program's pictures, message boxes
// and the file-open dialog.
#pragma once

#include "common/Printable.h"

#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>
#include <string>

class CBanner;
class QIcon;
class QLabel;
class QWidget;

namespace gui {

// Texts of the core are UTF-8; file names use the local 8-bit encoding.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
QString PathToQt(const std::string& path);
std::string PathFromQt(const QString& path);
// A text from a package, the registry or a ledger as a window shows it: escaped (see Printable).
QString ToShown(const std::string& text, TextShape shape = TextShape::Line);

// A folder as the user reads it: the system's separators, no separator at its end.
QString FolderToShow(const std::string& folder);

// The program's name as every message box and the desktop show it ("Varlock Tessel"); the
// application's display name.
QString ApplicationName();

// Where the documentation (README.md, docs/mod-packages.md) is installed: beside the program on
// Windows, <prefix>/share/doc/varlock-tessel for a program in <prefix>/bin elsewhere. Empty when
// that folder is missing (a program run from its build folder).
QString DocumentationFolder();

// A tooltip that shows a text (already escaped with ToShown) as it is, never read as markup.
QString PlainToolTip(const QString& text);

// The program's pictures: icon 156 (with the icon theme's sizes beside it), default banner 149,
// splash picture 155. On a screen scaled by devicePixelRatio the pictures are made from their
// twice-as-large drawings, so that they are sharp rather than enlarged pixels; their size in
// device-independent pixels stays the same.
QIcon ProgramIcon();
QPixmap DefaultBanner(qreal devicePixelRatio = 1.0);
QPixmap SplashPicture(qreal devicePixelRatio = 1.0);

// Decodes a mod's banner (the bytes of a bitmap file); a null pixmap when they cannot be decoded.
QPixmap DecodeBanner(const CBanner& banner);

// Shows a picture in a picture control at its real size (in device-independent pixels), as far
// as the control's box allows. The control's frame is kept around the picture.
void SetPicture(QLabel& control, const QPixmap& picture, QSize box);

// Turns a Windows file filter ("Label (*.a)|*.a|All Files (*.*)|*.*||") into Qt's form
// ("Label (*.a);;All Files (*)").
QString ToQtFilter(const std::string& filter);

// A modal file-open dialog for an existing file; nullopt when the user cancels.
std::optional<std::string> ChooseExistingFile(QWidget* owner, const std::string& filter,
                                              const std::string& initialName,
                                              const std::string& defaultExtension);

// A modal message box with plain text: an error with OK and the warning icon, or a question
// with Yes and No and the question icon. True only when a question is answered Yes.
bool ShowMessageBox(QWidget* owner, const QString& caption, const QString& text, bool question);

} // namespace gui
