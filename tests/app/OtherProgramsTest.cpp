// The main window beside other programs: a change the command line makes shows in its list,
// and a second start of the program hands its packages to it.
#include "GuiTestSupport.h"

#include "app/InstanceLink.h"
#include "app/QuillonDlg.h"
#include "cli/CommandLine.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace vt_gui_test;

namespace {

class OtherProgramsTest : public ::testing::Test {
protected:
    void Open() {
        window = std::make_unique<CQuillonDlg>(game.Options());
        window->show();
    }
    void TearDown() override { window.reset(); }

    // The command-line program, run on the window's folder.
    int Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--game-folder", game.Path()});
        std::istringstream in;
        std::ostringstream out, err;
        const int status = RunCommandLine(args, {in, out, err, false});
        EXPECT_EQ(err.str(), "");
        return status;
    }

    GameFolder game;
    std::unique_ptr<CQuillonDlg> window;
};

// The window holds nothing while idle: the command line installs and uninstalls beside it,
// and its list follows, keeping the selected mod selected while it is there.
TEST_F(OtherProgramsTest, ChangesTheCommandLineMakesShowInTheList) {
    game.InstallOnDisk({"Alpha"});
    const std::string beta = game.MakePackage("Beta", "About Beta");
    Open();
    ClickEntry(*window, 0);
    ASSERT_EQ(DescriptionPane(*window).text(), "About Alpha");

    ASSERT_EQ(Cli({"install", beta, "--yes"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(*window).size() == 2; }, 5000));
    EXPECT_EQ(Entries(*window), (QStringList{"Alpha", "Beta"}));
    ASSERT_EQ(InstalledList(*window).selectedItems().size(), 1);
    EXPECT_EQ(InstalledList(*window).selectedItems()[0]->text(), "Alpha");
    EXPECT_EQ(DescriptionPane(*window).text(), "About Alpha");
    EXPECT_TRUE(MenuCommand(*window, "&File", "&Uninstall")->isEnabled());

    ASSERT_EQ(Cli({"uninstall", "alpha", "--yes"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(*window).size() == 1; }, 5000));
    EXPECT_EQ(Entries(*window), QStringList{"Beta"});
    EXPECT_TRUE(InstalledList(*window).selectedItems().isEmpty());
    EXPECT_TRUE(DescriptionPane(*window).text().isEmpty());
    EXPECT_FALSE(MenuCommand(*window, "&File", "&Uninstall")->isEnabled());
}

// A second start hands its packages over and the window installs them one after the other,
// each through its confirmation; a start without packages only brings the window forward.
TEST_F(OtherProgramsTest, ASecondStartHandsItsPackagesToTheOpenWindow) {
    const std::string alpha = game.MakePackage("Alpha", "About Alpha");
    const std::string beta = game.MakePackage("Beta", "About Beta");
    Open();
    vt_test::TempDir sockets;
    const QString name = QString::fromStdString(sockets / "instance.socket");
    gui::CInstanceServer server;
    ASSERT_TRUE(server.Listen(name));
    QObject::connect(&server, &gui::CInstanceServer::packagesArrived, window.get(),
                     &CQuillonDlg::ReceivePackages);
    // Only one window listens.
    gui::CInstanceServer second;
    EXPECT_FALSE(second.Listen(name));

    ConfirmSeen first, next;
    ModalScript script;
    script.Then(AnswerConfirm(true, &first)).Then(AnswerConfirm(true, &next));
    // The second start blocks until the window answers, so it runs beside the event loop.
    auto handed = std::async(std::launch::async, [&] {
        return gui::HandOver(name, {alpha, beta});
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Entries(*window).size() == 2; }, 10000));
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(handed.get());
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(first.name, "Alpha");
    EXPECT_EQ(next.name, "Beta");

    auto raised = std::async(std::launch::async, [&] { return gui::HandOver(name, {}); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return raised.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        5000));
    EXPECT_TRUE(raised.get());
    QTest::qWait(100);
    EXPECT_EQ(Entries(*window).size(), 2);
}

// No window answering: the second start becomes the first, over a socket an ended program left.
TEST_F(OtherProgramsTest, ASocketLeftByAnEndedProgramIsTakenOver) {
    vt_test::TempDir sockets;
    const QString name = QString::fromStdString(sockets / "instance.socket");
    EXPECT_FALSE(gui::HandOver(name, {}));
#ifndef _WIN32
    // Bound and closed without being removed, as a killed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = name.toStdString();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(vt_test::FileExists(path));
#endif
    EXPECT_FALSE(gui::HandOver(name, {}));
    gui::CInstanceServer server;
    EXPECT_TRUE(server.Listen(name));
}

} // namespace
