// The demo packages that scripts/make-demo-packages.sh builds, installed and uninstalled through
// the main window: each shows what it promises, and uninstalling all of them gives the game's
// files back unchanged.
#include "GuiTestSupport.h"

#include "app/QuillonDlg.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace vt_gui_test;

namespace {

TEST(DemoPackagesTest, InstallAndUninstallTheWholeDemo) {
    // Both files exist before the snapshot, so the packages find a file to replace (textures.pak)
    // and one to hide (old.tmp), and the comparison at the end is with this state.
    GameFolder game;
    vt_test::WriteFile(game / "Data/textures.pak", "original textures\n");
    vt_test::WriteFile(game / "Data/old.tmp", "leftover\n");
    const auto originalData = vt_test::Snapshot(game / "Data");
    vt_test::TempDir packages;
    // The source path is a literal joined in at compile time. The single quotes keep a path with
    // spaces in one piece for the shell, and a script that exits with anything but 0 ends the test
    // before a package is used.
    const std::string command = "bash '" VT_SOURCE_DIR "/scripts/make-demo-packages.sh' '" +
                                packages.Path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto window = std::make_unique<CQuillonDlg>(game.Options());
    window->show();
    QAction* uninstall = MenuCommand(*window, "&File", "&Uninstall");

    ConfirmSeen hd, refusal;
    ModalScript script;
    // The answers are queued before the installs because a confirmation blocks its caller until it
    // is closed. They follow the order of the files below: OK for the first three, Close for the
    // fourth.
    script.Then(AnswerConfirm(true, &hd))
        .Then(AnswerConfirm(true))
        .Then(AnswerConfirm(true))
        .Then(CloseRefusedConfirm(&refusal));
    for (const char* file :
         {"hd-texture-pack.vlm", "quiet-start.vlm", "night-sky.vlm", "aurora-sky.vlm"})
        window->InstallPackage(packages / file);

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(hd.name, "HD Texture Pack");
    EXPECT_EQ(hd.banner, QSize(468, 60));
    // The exclusive claim of Night Sky keeps Aurora Sky out, as its confirmation says.
    EXPECT_TRUE(refusal.refusal.contains("Data\\sky.dds")) << refusal.refusal.toStdString();
    EXPECT_TRUE(refusal.refusal.contains("Night Sky")) << refusal.refusal.toStdString();
    EXPECT_EQ(hd.summary, "1 file replaced");
    EXPECT_EQ(Entries(*window), (QStringList{"HD Texture Pack", "Quiet Start", "Night Sky"}));

    EXPECT_EQ(vt_test::ReadFile(game / "Data/textures.pak"), "HD TEXTURES (demo payload)\n");
    EXPECT_EQ(vt_test::ReadFile(game / "Data/textures.pak.BAK"), "original textures\n");
    EXPECT_FALSE(vt_test::FileExists(game / "Data/old.tmp"));
    EXPECT_EQ(vt_test::ReadFile(game / "Data/sky.dds"), "NIGHT SKY (demo payload)\n");

    // Version 2.0 updates HD Texture Pack in its place, with a folder of its own.
    ConfirmSeen update;
    // The first script still exists but has no steps left, so the answer for this dialog has to
    // come from a script of its own.
    ModalScript updating;
    updating.Then(AnswerConfirm(true, &update));
    window->InstallPackage(packages / "hd-texture-pack-2.vlm");
    EXPECT_TRUE(updating.Finished());
    EXPECT_EQ(update.question, "HD Texture Pack is installed (version 1.0). Update it to version "
                               "2.0, in its place among the installed mods?");
    EXPECT_EQ(update.summary, "1 file placed, 1 replaced, 1 new folder");
    EXPECT_EQ(Entries(*window), (QStringList{"HD Texture Pack", "Quiet Start", "Night Sky"}));
    EXPECT_EQ(vt_test::ReadFile(game / "Data/textures.pak"), "HD TEXTURES 2.0 (demo payload)\n");
    // The backup still holds the game's own file, not the 1.0 payload, so a later uninstall can
    // bring the original back.
    EXPECT_EQ(vt_test::ReadFile(game / "Data/textures.pak.BAK"), "original textures\n");
    EXPECT_EQ(vt_test::ReadFile(game / "Data/Textures/detail.pak"), "DETAIL MAPS (demo payload)\n");

    // Night Sky has a banner; Quiet Start has none and shows none.
    ClickEntry(*window, 2);
    // Rows count from 0 in the order of the list checked above: 2 is Night Sky, 1 is Quiet Start.
    EXPECT_EQ(BannerPicture(*window).pixmap().size(), QSize(468, 60));
    ClickEntry(*window, 1);
    EXPECT_TRUE(DescriptionPane(*window).text().startsWith("Hides the leftover"));
    EXPECT_TRUE(BannerPicture(*window).pixmap().isNull());

    // Row 0 is clicked in each round because the entries below move up, so the mods go in the
    // order of the list and its size falls to 2, 1 and 0.
    for (int left = 3; left > 0; --left) {
        ClickEntry(*window, 0);
        ModalScript yes;
        yes.Then(ClickMessageBox(QMessageBox::Yes));
        uninstall->trigger();
        EXPECT_TRUE(yes.Finished());
        EXPECT_EQ(Entries(*window).size(), left - 1);
    }
    EXPECT_FALSE(uninstall->isEnabled());
    EXPECT_EQ(vt_test::Snapshot(game / "Data"), originalData);
}

} // namespace
