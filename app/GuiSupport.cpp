/*
 * Holds the helpers the windows share: string conversion, pictures for the screen's pixel ratio,
 * and file and message dialogs. Strings take separate routes: ToQt and FromQt for UTF-8 text,
 * PathToQt and PathFromQt for file names, and ToShown for text that must be made printable first.
 * What FolderToShow returns is for display only, as it changes separators and drops trailing ones.
 */
#include "app/GuiSupport.h"

#include "common/Messages.h"
#include "mods/Banner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSizeF>
#include <QStringList>

namespace gui {

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

std::string FromQt(const QString& text) {
    return text.toStdString();
}

QString ToShown(const std::string& text, TextShape shape) {
    return ToQt(Printable(text, shape));
}

// Uses QFile's file-name encoding, as PathFromQt does on the way back; ToQt would read the bytes
// as UTF-8 whatever that encoding is.
QString PathToQt(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQt(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FolderToShow(const std::string& folder) {
    // With "/" as separator, "/games/varlock//" becomes "/games/varlock". The length test keeps
    // "/" whole and the colon test keeps the separator of a drive root.
    QString shown = QDir::toNativeSeparators(PathToQt(folder));
    const QChar separator = QDir::separator();
    // The root ("/", "C:\\") keeps its separator.
    while (shown.size() > 1 && shown.endsWith(separator) &&
           !shown.endsWith(QStringLiteral(":") + separator))
        shown.chop(1);
    return shown;
}

QString ApplicationName() {
    return QString::fromUtf8(kProductName);
}

QString DocumentationFolder() {
    const QString program = QCoreApplication::applicationDirPath();
#ifdef _WIN32
    // On Windows the documentation is looked for beside the program.
    const QString folder = program;
#else
    // A program in /usr/bin gives /usr/share/doc/varlock-tessel, with cleanPath resolving the
    // "..".
    const QString folder =
        QDir::cleanPath(program + QStringLiteral("/../share/doc/varlock-tessel"));
#endif
    return QFileInfo::exists(folder + QStringLiteral("/README.md"))
               ? QDir::toNativeSeparators(folder)
               : QString();
}

QString PlainToolTip(const QString& text) {
    // A tooltip is read as rich text when it looks like markup; escaped inside a paragraph it
    // shows every character, on one line.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

namespace {

// A picture of the resources for a screen with this device pixel ratio: above 1, the "@2x"
// drawing brought to the exact number of device pixels.
QPixmap ScaledPicture(const QString& name, qreal devicePixelRatio) {
    const QPixmap normal(QStringLiteral(":/images/%1.png").arg(name));
    if (devicePixelRatio <= 1.0 || normal.isNull())
        return normal;
    QPixmap large(QStringLiteral(":/images/%1@2x.png").arg(name));
    if (large.isNull())
        return normal;
    // A normal picture of 48 by 48 at a ratio of 1.5 needs 72 by 72 device pixels, so a 96-pixel
    // drawing is scaled down; at a ratio of 2 it already fits and is used as it is.
    const QSize device = (QSizeF(normal.size()) * devicePixelRatio).toSize();
    if (large.size() != device)
        large = large.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Makes the picture take the room of the normal one on screen, only with more pixels in it.
    large.setDevicePixelRatio(devicePixelRatio);
    return large;
}

} // namespace

QIcon ProgramIcon() {
    QIcon icon(QStringLiteral(":/images/icon156.png"));
    for (const int size : {16, 24, 32, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/varlock-tessel-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap DefaultBanner(qreal devicePixelRatio) {
    return ScaledPicture(QStringLiteral("banner149"), devicePixelRatio);
}

QPixmap SplashPicture(qreal devicePixelRatio) {
    return ScaledPicture(QStringLiteral("splash155"), devicePixelRatio);
}

// Bytes that do not decode give a null pixmap, which callers have to test for; CConfirmInstall
// then keeps its default banner.
QPixmap DecodeBanner(const CBanner& banner) {
    const std::string& bytes = banner.Bytes();
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                          static_cast<int>(bytes.size()), "BMP");
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

void SetPicture(QLabel& control, const QPixmap& picture, QSize box) {
    // The frame takes room on both sides. A picture of 200 by 100 with a frame width of 1 wants
    // 202 by 102, and a box of 180 by 120 limits that to 180 by 102.
    const int frame = 2 * control.frameWidth();
    const QSize wanted = picture.deviceIndependentSize().toSize() + QSize(frame, frame);
    control.setPixmap(picture);
    control.resize(wanted.boundedTo(box));
}

// Turns a filter of label and pattern pairs parted by "|" into Qt's form: "Mods
// (*.zip;*.7z)|*.zip;*.7z|All files (*.*)|*.*||" becomes "Mods (*.zip *.7z);;All files (*)". The
// empty pieces left by the closing bars are skipped.
QString ToQtFilter(const std::string& filter) {
    const QStringList parts = ToQt(filter).split(QLatin1Char('|'));
    QStringList entries;
    // Steps by pairs; a last label without patterns is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (label.isEmpty() || patterns.isEmpty())
            continue;
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // As a wildcard "*.*" asks for a dot in the name, which would leave out files without
            // an extension.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // Qt takes the patterns from the parenthesised part of the label, so the label's own
        // list is replaced by the one that really applies.
        const qsizetype open = label.lastIndexOf(QLatin1Char('('));
        // A label that starts with its only parenthesis is kept whole, since cutting there would
        // leave it empty.
        if (open > 0 && label.endsWith(QLatin1Char(')')))
            label = label.left(open).trimmed();
        entries << label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<std::string> ChooseExistingFile(QWidget* owner, const std::string& filter,
                                              const std::string& initialName,
                                              const std::string& defaultExtension) {
    QFileDialog dialog(owner, QString(), QString(), ToQtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!initialName.empty())
        dialog.selectFile(PathToQt(initialName));
    QString suffix = ToQt(defaultExtension);
    // Both ".zip" and "zip" are accepted and end up as "zip".
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return PathFromQt(files.first());
}

bool ShowMessageBox(QWidget* owner, const QString& caption, const QString& text, bool question) {
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, caption, text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    // Names and paths come from mod packages: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    // True only for Yes: No, a closed question and any warning all give false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace gui
