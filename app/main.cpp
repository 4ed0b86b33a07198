// Varlock Tessel: installs and uninstalls mods for the game Varlock.
//
//   varlock-tessel [--game-folder DIR] [PACKAGE...]
//
// Packages named on the command line (as a file manager passes them) are installed once the
// main window shows, one after the other, each after its confirmation. When a window of the
// program is open already (and no folder is named), they go to that window instead.
#include "app/GuiSupport.h"
#include "app/InstanceLink.h"
#include "app/QuillonApp.h"
#include "platform/Environment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    plat::SettleTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("2.1"));
    // One name in every title bar and message box.
    QGuiApplication::setApplicationDisplayName(gui::ApplicationName());
    // The program ends when its main window's modal run ends, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(gui::ProgramIcon());
    // Ties the windows to the desktop entry (its icon and name on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varlocktessel.VarlockTessel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Installs and uninstalls mods for Varlock."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption gameFolder(
        QStringLiteral("game-folder"),
        QStringLiteral("Use DIR as the game folder instead of looking for the game."),
        QStringLiteral("DIR"));
    parser.addOption(gameFolder);
    parser.addPositionalArgument(
        QStringLiteral("package"),
        QStringLiteral("Mod packages to install once the window shows, one after the other, "
                       "each after its confirmation."),
        QStringLiteral("[PACKAGE...]"));
    parser.process(app);

    ConfigOptions options;
    if (parser.isSet(gameFolder))
        options.gameFolder = gui::PathFromQt(parser.value(gameFolder));
    // Made absolute now: the paths are relative to the directory the program was started in.
    std::vector<std::string> packages;
    for (const QString& package : parser.positionalArguments())
        packages.push_back(gui::PathFromQt(QFileInfo(package).absoluteFilePath()));

    // Started for no folder in particular (as a file manager starts it), the program hands its
    // packages to the window already open for this user, which installs them, and ends.
    const QString instance = gui::InstanceSocketName();
    if (!options.gameFolder && gui::HandOver(instance, packages))
        return 0;

    CQuillonApp theApp(options, std::move(packages));
    theApp.SetInstanceName(instance);
    theApp.InitInstance();
    return 0;
}
