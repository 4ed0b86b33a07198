// Takes the documentation's screenshots from the running windows, on whatever Qt platform is
// in use (offscreen or a virtual X server):
//
//   scripts/make-demo-packages.sh /tmp/demo-packages
//   QT_QPA_PLATFORM=offscreen app_screenshots docs /tmp/demo-packages
//
// The main window is taken at its smallest size (main-window.png), enlarged
// (main-window-large.png) and, by a second run of this program with Qt's scale factor at 2, at
// 200% (main-window-200.png). The game-folder chooser (game-folder-chooser.png) lists the game
// as found in a made-up home folder: a Steam library, a Bottles bottle and ~/.wine. The View
// menu's reports (details.png, conflicts.png, verify.png, and at 200% the same names with @2x)
// are taken once a fourth mod has placed its textures over the first one's. The install
// confirmation is taken for the first demo mod (confirm-install.png), for a mod whose plan has
// every kind of change (confirm-plan.png, and confirm-plan@2x.png in the scaled run), for
// a mod refused before OK (confirm-refused.png), and for the update of the first demo mod to its
// version 2.0 (confirm-update.png).
#include "GuiTestSupport.h"

#include "app/AboutDlg.h"
#include "app/ConfirmInstall.h"
#include "app/ConflictsDlg.h"
#include "app/DetailsDlg.h"
#include "app/GameFolderDlg.h"
#include "app/QuillonDlg.h"
#include "app/SplashWnd.h"
#include "app/VerifyDlg.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace vt_gui_test;

namespace {

bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    std::fflush(stdout);
    return ok;
}

// A mod that places its own textures over those of HD Texture Pack.
std::string SharperTextures(const vt_test::TempDir& folder) {
    const std::string path = folder / "sharper-textures.vlm";
    vt_test::WriteZip(path, {{"mod.ini", ModIni("Sharper Textures", "Even sharper stone.",
                                                "[Files]\r\ntextures.pak=Data\r\n"
                                                "[ExclusiveFiles]\r\nData\\textures.pak\r\n")},
                             {"textures.pak", "SHARPER TEXTURES (demo payload)\n"}});
    return path;
}

// Saves the report dialog `Dialog` that `command` of the View menu opens, then closes it.
template <typename Dialog>
bool SaveReport(CQuillonDlg& window, const char* command, const QString& path) {
    bool ok = false;
    ModalScript script;
    script.Then([&](QWidget* modal) -> ModalScript::Action {
        auto* dialog = qobject_cast<Dialog*>(modal);
        if (!dialog)
            return {};
        QTest::qWait(50);
        ok = Save(*dialog, path);
        return [dialog] { dialog->reject(); };
    });
    MenuCommand(window, "&View", command)->trigger();
    return ok && script.Finished();
}

// The View menu's reports, with HD Texture Pack (the first entry) selected and covered by a
// fourth mod.
bool TakeReports(CQuillonDlg& window, const QString& docs, const QString& suffix) {
    const vt_test::TempDir folder;
    ModalScript script;
    script.Then(AnswerConfirm(true));
    window.InstallPackage(SharperTextures(folder));
    ClickEntry(window, 0);
    bool ok = SaveReport<CDetailsDlg>(window, "&Details...", docs + "/details" + suffix + ".png");
    ok &= SaveReport<CConflictsDlg>(window, "&Conflicts...", docs + "/conflicts" + suffix + ".png");
    ok &= SaveReport<CVerifyDlg>(window, "Verify &All", docs + "/verify" + suffix + ".png");
    return ok;
}

// A package whose plan has every kind of change once the demo mods are in: it places new files,
// replaces a game file, overrides the HD Texture Pack and Night Sky files and hides the logs.
std::string PlanPackage(const GameFolder& game) {
    vt_test::WriteFile(game / "Data/palette.dat", "game palette\n");
    vt_test::WriteFile(game / "Data/crash.log", "log\n");
    vt_test::WriteFile(game / "Data/render.log", "log\n");
    const std::string path = game / "../dusk-palette.vlm";
    vt_test::WriteZip(path, {{"mod.ini", "[General]\r\nName=Dusk Palette\r\nDescription=Warm "
                                         "evening light over every level, with its own sky and "
                                         "textures.\r\nGame Version Required=4.0\r\n"
                                         "[Files]\r\ndusk.pal=Data\r\ndusk-lut.dds=Data\r\n"
                                         "palette.dat=Data\r\ntextures.pak=Data\r\n"
                                         "sky.dds=Data\r\n[HideFiles]\r\n*.log=Data\r\n"},
                             {"dusk.pal", "p"},
                             {"dusk-lut.dds", "l"},
                             {"palette.dat", "p"},
                             {"textures.pak", "t"},
                             {"sky.dds", "s"}});
    return path;
}

// Offers the package for installation, saves its confirmation and closes it unanswered.
bool TakeConfirm(CQuillonDlg& window, const std::string& package, const QString& path) {
    bool ok = false;
    ModalScript script;
    script.Then([&](QWidget* modal) -> ModalScript::Action {
        auto* confirm = qobject_cast<CConfirmInstall*>(modal);
        if (!confirm)
            return {};
        ok = Save(*confirm, path);
        return [confirm] { confirm->reject(); };
    });
    window.InstallPackage(package);
    return ok && script.Finished();
}

// The main window at 200%, in the run with the doubled scale factor.
bool TakeScaled(const QString& docs, const std::string& packages) {
    GameFolder game;
    vt_test::WriteFile(game / "Data/textures.pak", "original textures\n");
    vt_test::WriteFile(game / "Data/old.tmp", "leftover\n");
    CQuillonDlg window(game.Options());
    window.show();
    for (const char* file : {"hd-texture-pack.vlm", "night-sky.vlm", "quiet-start.vlm"}) {
        ModalScript script;
        script.Then(AnswerConfirm(true));
        window.InstallPackage(packages + "/" + file);
    }
    // Quiet Start has no banner, so the program's own banner stays in view.
    ClickEntry(window, 2);
    QTest::qWait(50);
    bool ok = Save(window, docs + "/main-window-200.png");
    // The plan before the reports, whose fourth mod claims the textures the plan overrides.
    ok &= TakeConfirm(window, PlanPackage(game), docs + "/confirm-plan@2x.png");
    return TakeReports(window, docs, QStringLiteral("@2x")) && ok;
}

// Runs this program again with Qt's scale factor at 2 for the 200% picture.
bool RunScaled(const QString& docs, const QString& packages) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QApplication::applicationFilePath(), {docs, packages, QStringLiteral("--scaled")});
    return run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit &&
           run.exitCode() == 0;
}

// The chooser as a start shows it when the game is in three places.
bool TakeChooser(const QString& docs) {
    const FakeSystem system;
    const GameFolder steam(system.Home() + "/.local/share/Steam/steamapps/common/Varlock");
    const GameFolder bottle(system.WineGame(".local/share/bottles/bottles/Varlock"));
    const GameFolder wine(system.WineGame());
    CGameFolderDlg chooser(nullptr, LocateGame(GameSearch::FromSystem()), 0);
    chooser.show();
    QTest::qWait(50);
    return Save(chooser, docs + "/game-folder-chooser.png");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool scaled = argc == 4 && std::string(argv[3]) == "--scaled";
    if (argc != 3 && !scaled) {
        std::fprintf(stderr, "usage: %s DOCS_FOLDER DEMO_PACKAGES_FOLDER\n", argv[0]);
        return 2;
    }
    const QString docs = QString::fromLocal8Bit(argv[1]);
    const std::string packages = argv[2];
    QDir().mkpath(docs);
    if (scaled)
        return TakeScaled(docs, packages) ? 0 : 1;
    bool ok = true;

    GameFolder game;
    vt_test::WriteFile(game / "Data/textures.pak", "original textures\n");
    vt_test::WriteFile(game / "Data/old.tmp", "leftover\n");
    CQuillonDlg window(game.Options());
    window.show();
    if (auto* splash = window.findChild<CSplashWnd*>())
        ok &= Save(*splash, docs + "/splash.png");

    // Install three demo mods; the first confirmation is photographed before it is answered.
    bool confirmTaken = false;
    for (const char* file : {"hd-texture-pack.vlm", "night-sky.vlm", "quiet-start.vlm"}) {
        ModalScript script;
        script.Then([&](QWidget* modal) -> ModalScript::Action {
            auto* confirm = qobject_cast<CConfirmInstall*>(modal);
            if (!confirm)
                return {};
            if (!confirmTaken)
                ok &= Save(*confirm, docs + "/confirm-install.png");
            confirmTaken = true;
            QPushButton* button = confirm->findChild<QPushButton*>("buttonOk");
            return [button] { button->click(); };
        });
        window.InstallPackage(packages + "/" + file);
    }

    ok &= TakeConfirm(window, PlanPackage(game), docs + "/confirm-plan.png");
    ok &= TakeConfirm(window, packages + "/aurora-sky.vlm", docs + "/confirm-refused.png");
    ok &= TakeConfirm(window, packages + "/hd-texture-pack-2.vlm", docs + "/confirm-update.png");

    ClickEntry(window, 0);
    QTest::qWait(50);
    ok &= Save(window, docs + "/main-window.png");
    window.resize(window.size() + QSize(280, 160));
    QTest::qWait(50);
    ok &= Save(window, docs + "/main-window-large.png");
    window.resize(window.minimumSize());
    QTest::qWait(50);

    auto progress = window.OpenProgress();
    progress->SetCurrentItem("Data/Textures/stone_wall_diffuse.dds");
    progress->SetCount(1234, 2057);
    progress->SetProgress(60);
    QTest::qWait(50);
    if (auto* progressWindow = dynamic_cast<QWidget*>(progress.get()))
        ok &= Save(*progressWindow, docs + "/progress-cancel.png");
    progress.reset();

    ModalScript script;
    script.Then([&](QWidget* modal) -> ModalScript::Action {
        auto* about = qobject_cast<CAboutDlg*>(modal);
        if (!about)
            return {};
        ok &= Save(*about, docs + "/about-box.png");
        QPushButton* button = about->findChild<QPushButton*>("buttonOk");
        return [button] { button->click(); };
    });
    MenuCommand(window, "&Help", "&About...")->trigger();
    ok &= TakeReports(window, docs, {});
    ok &= TakeChooser(docs);
    ok &= RunScaled(docs, QString::fromStdString(packages));
    return ok ? 0 : 1;
}
