// The presenter driven through the recording view, without a display: the start and its
// recovery, the install and uninstall flows with their questions, cancel and verify.
#include "engine/EngineFixture.h"

#include "common/Messages.h"
#include "engine/Journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace vt_test;

namespace {

struct PresenterTest : ::testing::Test {
    TempDir game;
    TempDir packages;
    FakeUi ui;
    CPresenter presenter{ui};

    void SetUp() override {
        WriteFile(game / "Varlock.exe", "");
        MakeDirs(game / "Data");
        WriteFile(game / "Data/a.dat", "game a");
    }

    ConfigOptions Options() const {
        ConfigOptions options;
        options.gameFolder = game.Path();
        return options;
    }

    std::string Package(const std::string& name) {
        const std::string path = packages / (name + ".vlm");
        WriteZip(path, {{"mod.ini", EngineFixture::Ini(name, "[Files]\r\na.dat=Data\r\n")},
                        {"a.dat", name + " a"}});
        return path;
    }

    // A journal that recovery cannot read: it refuses to act on it.
    void LeaveUnreadableJournal() {
        MakeDirs(game / "InstalledMods/Cut");
        WriteFile(game / (std::string("InstalledMods/Cut/") + COperationJournal::kFileName),
                  "not a record\n");
    }
};

TEST_F(PresenterTest, StartProblemsAreShownWithTheProgramsCaptionAndKeepTheOpenFolder) {
    ConfigOptions missing;
    missing.gameFolder = game / "nowhere";
    EXPECT_EQ(presenter.Open(missing), CLocalConfig::State::NoGameFolder);
    ASSERT_EQ(ui.events.size(), 1u);
    EXPECT_EQ(ui.events[0].text, "The game folder " + game / "nowhere" + " does not exist.");
    EXPECT_EQ(ui.events[0].caption, kProductName);
    EXPECT_EQ(presenter.Config(), nullptr);

    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    EXPECT_TRUE(ui.busyTexts.empty()) << "nothing to recover: no busy window";
    // A second hold on the same folder is refused, and the first stays open.
    FakeUi otherUi;
    CPresenter other(otherUi);
    EXPECT_EQ(other.Open(Options()), CLocalConfig::State::Locked);
    EXPECT_EQ(otherUi.Count("error"), 1);
    ASSERT_NE(presenter.Config(), nullptr);
    EXPECT_TRUE(presenter.Install(Package("Alpha")).has_value());
}

// A recovery that could not settle a journal blocks every change until the next start, in
// every view: the install and uninstall flows (and their dry runs) are refused before anything
// is read or asked, while the list and verify still answer.
TEST_F(PresenterTest, RefusedRecoveryBlocksEveryChange) {
    {
        CPresenter first(ui);
        ASSERT_EQ(first.Open(Options()), CLocalConfig::State::Ready);
        ASSERT_TRUE(first.Install(Package("Alpha")).has_value());
    }
    LeaveUnreadableJournal();
    ui.events.clear();
    auto blocked = std::make_unique<CPresenter>(ui);
    CPresenter& presenter = *blocked;
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    // The view showed it was busy while recovery looked at the journal.
    EXPECT_EQ(ui.busyTexts.size(), 1u);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("An unreadable record of an unfinished operation"),
              std::string::npos)
        << ui.Errors()[0];
    EXPECT_EQ(ui.events[0].caption, kProductName);

    const Tree before = TreeOf(game.Path());
    const std::string refusal = "Error: Nothing was changed. Varlock Tessel found an operation "
                                "that did not finish when it last ran and could not settle it";
    ui.answers = {true, true};
    EXPECT_FALSE(presenter.Install(Package("Beta")));
    EXPECT_FALSE(presenter.Uninstall("Alpha"));
    EXPECT_FALSE(presenter.DryRunInstall(Package("Beta")));
    EXPECT_FALSE(presenter.DryRunUninstall("Alpha"));
    const auto errors = ui.Errors();
    ASSERT_EQ(errors.size(), 5u);
    for (std::size_t i = 1; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].rfind(refusal, 0), 0u) << errors[i];
    EXPECT_EQ(ui.Count("confirm") + ui.Count("question"), 0);
    EXPECT_EQ(TreeOf(game.Path()), before);
    EXPECT_EQ(presenter.InstalledMods(), std::vector<std::string>{"Alpha"});
    EXPECT_TRUE(presenter.Verify("").has_value());

    // Mended (the journal taken away), the next start changes again.
    blocked.reset();
    std::filesystem::remove_all(game / "InstalledMods/Cut");
    CPresenter next(ui);
    ASSERT_EQ(next.Open(Options()), CLocalConfig::State::Ready);
    EXPECT_TRUE(next.Uninstall("alpha").has_value());
}

TEST_F(PresenterTest, InstallAndUninstallAskFirstAndADeclineChangesNothing) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    const Tree before = TreeOf(game.Path());
    ui.confirmInstall = false;
    EXPECT_FALSE(presenter.Install(Package("Alpha")));
    EXPECT_EQ(ui.Count("confirm"), 1);
    EXPECT_EQ(ui.events.back().text, "Alpha");
    EXPECT_EQ(TreeOf(game.Path()), before);

    ui.confirmInstall = true;
    EXPECT_EQ(presenter.Install(Package("Alpha")), "Alpha");
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "Alpha a");
    EXPECT_EQ(ui.Count("progress-open"), 1);

    const Tree installed = TreeOf(game.Path());
    ui.answers = {false};
    EXPECT_FALSE(presenter.Uninstall("ALPHA"));
    EXPECT_EQ(ui.Questions(),
              std::vector<std::string>{"Are you certain you want to uninstall Alpha?"});
    EXPECT_EQ(TreeOf(game.Path()), installed);
    ui.answers = {true};
    EXPECT_EQ(presenter.Uninstall("alpha"), "Alpha");
    Tree expected = before;
    expected["instmods.ini"] = "file: [InstalledMods]\r\n[ExclusiveFiles]\r\n";
    EXPECT_EQ(TreeOf(game.Path()), expected);
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors().front();

    // A name that is not installed is said so, and nothing is asked.
    EXPECT_FALSE(presenter.Uninstall("Alpha"));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{"The mod Alpha is not installed."});
    EXPECT_EQ(ui.Count("question"), 2);
}

TEST_F(PresenterTest, CancelUndoesTheInstallAndSaysSo) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    const Tree before = TreeOf(game.Path());
    ui.stopAtPoll = 1;
    EXPECT_FALSE(presenter.Install(Package("Alpha")));
    EXPECT_EQ(ui.Errors(),
              std::vector<std::string>{
                  "Cancelled. Alpha was not installed; the game folder is as it was."});
    EXPECT_EQ(ui.Count("progress-open"), ui.Count("progress-close"));
    EXPECT_EQ(TreeOf(game.Path()), before);
    EXPECT_TRUE(presenter.InstalledMods().empty());
}

TEST_F(PresenterTest, VerifyAndDryRunsAnswerWithoutChangingAnything) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(presenter.Install(Package("Alpha")));
    const Tree installed = TreeOf(game.Path());
    const auto planned = presenter.DryRunUninstall("Alpha");
    ASSERT_TRUE(planned);
    EXPECT_EQ(*planned, std::vector<std::string>{"restore\tData/a.dat"});
    const auto lines = presenter.Verify("Alpha");
    ASSERT_TRUE(lines);
    EXPECT_FALSE(lines->empty());
    for (const auto& line : *lines)
        EXPECT_EQ(line.word, "ok") << line.path;
    EXPECT_FALSE(presenter.Verify("Nothing"));
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{"The mod Nothing is not installed."});
    EXPECT_EQ(TreeOf(game.Path()), installed);
}

} // namespace
