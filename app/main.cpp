// Varlock Tessel: installs and uninstalls mods for the game Varlock.
#include "app/GuiSupport.h"
#include "app/QuillonApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("2.1"));
    // The program ends when its main window's modal run ends, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(gui::ProgramIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Installs and uninstalls mods for Varlock."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption gameFolder(
        QStringLiteral("game-folder"),
        QStringLiteral("Use DIR as the game folder instead of looking for the game."),
        QStringLiteral("DIR"));
    parser.addOption(gameFolder);
    parser.process(app);

    ConfigOptions options;
    if (parser.isSet(gameFolder))
        options.gameFolder = gui::PathFromQt(parser.value(gameFolder));

    CQuillonApp theApp(options);
    theApp.InitInstance();
    return 0;
}
