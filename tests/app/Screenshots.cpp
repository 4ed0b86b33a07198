// Takes the documentation's screenshots from the running windows, on whatever Qt platform is
// in use (offscreen or a virtual X server):
//
//   scripts/make-demo-packages.sh /tmp/demo-packages
//   QT_QPA_PLATFORM=offscreen app_screenshots docs /tmp/demo-packages
#include "GuiTestSupport.h"

#include "app/AboutDlg.h"
#include "app/ConfirmInstall.h"
#include "app/QuillonDlg.h"
#include "app/SplashWnd.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace vt_gui_test;

namespace {

bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DOCS_FOLDER DEMO_PACKAGES_FOLDER\n", argv[0]);
        return 2;
    }
    const QString docs = QString::fromLocal8Bit(argv[1]);
    const std::string packages = argv[2];
    QDir().mkpath(docs);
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

    ClickEntry(window, 0);
    QTest::qWait(50);
    ok &= Save(window, docs + "/main-window.png");

    auto progress = window.OpenProgress();
    progress->SetProgress(60);
    QTest::qWait(50);
    if (auto* progressWindow = dynamic_cast<QWidget*>(progress.get()))
        ok &= Save(*progressWindow, docs + "/progress-window.png");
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
    return ok ? 0 : 1;
}
