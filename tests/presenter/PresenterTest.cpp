// The presenter driven through the recording view, without a display: the start and its
// recovery, the install and uninstall flows with their questions, cancel and verify.
#include "engine/EngineFixture.h"

#include "common/Messages.h"
#include "engine/Journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#ifndef _WIN32
#include <sys/mount.h>
#endif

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
        options.lockWait = std::chrono::milliseconds(50);
        return options;
    }

    std::string Package(const std::string& name) {
        const std::string path = packages / (name + ".vlm");
        WriteZip(path, {{"mod.ini", EngineFixture::Ini(name, "[Files]\r\na.dat=Data\r\n")},
                        {"a.dat", name + " a"}});
        return path;
    }

    // A package of the given name and mod.ini sections holding `files` (entry, bytes).
    std::string PackageWith(const std::string& name, const std::string& sections,
                            std::vector<ZipEntry> files, const std::string& version = "1.0") {
        const std::string path = packages / (name + ".vlm");
        files.insert(files.begin(), {"mod.ini", EngineFixture::Ini(name, sections, version)});
        WriteZip(path, files);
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
    // While another program changes the folder, opening it is refused, and the first stays open.
    FakeUi otherUi;
    {
        const CLocalConfig changing(Options());
        CPresenter other(otherUi);
        EXPECT_EQ(other.Open(Options()), CLocalConfig::State::Locked);
        ASSERT_EQ(otherUi.Errors().size(), 1u);
        EXPECT_EQ(otherUi.Errors()[0],
                  "Another copy of Varlock Tessel is changing the game folder " + game.Path() +
                      ". Try again when it has finished.");
    }
    ASSERT_NE(presenter.Config(), nullptr);
    EXPECT_TRUE(presenter.Install(Package("Alpha")).has_value());
}

// Two programs open on one folder: neither holds it while idle, each reads what the other
// changed before it plans a change of its own, and a change waits for the other's to end.
TEST_F(PresenterTest, TwoProgramsOnOneFolderSeeEachOthersChanges) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    FakeUi otherUi;
    CPresenter other(otherUi);
    ASSERT_EQ(other.Open(Options()), CLocalConfig::State::Ready);
    EXPECT_EQ(presenter.Refresh(), CPresenter::Refreshed::Unchanged);

    ASSERT_EQ(other.Install(Package("Alpha")), "Alpha");
    EXPECT_EQ(presenter.Refresh(), CPresenter::Refreshed::Changed);
    EXPECT_EQ(presenter.InstalledMods(), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(presenter.Refresh(), CPresenter::Refreshed::Unchanged);

    // Read again before the plan, without a refresh: installed already, so the package is
    // offered as its update; and gone once the other uninstalled it.
    ASSERT_EQ(other.Install(Package("Beta")), "Beta");
    ui.confirmInstall = false;
    EXPECT_FALSE(presenter.Install(Package("Beta")));
    ui.confirmInstall = true;
    ASSERT_FALSE(ui.previews.empty());
    EXPECT_EQ(ui.previews.back().updates, "Beta");
    // What the user says yes to is what happens: a mod installed meanwhile is not updated.
    const std::string gamma = Package("Gamma");
    ui.whileConfirming = [&] { EXPECT_TRUE(other.Install(gamma)); };
    EXPECT_FALSE(presenter.Install(gamma));
    ui.whileConfirming = {};
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(ui.Errors()[0], "Gamma was installed by another program while you read. Nothing "
                              "was changed. Try again.");
    otherUi.answers = {true};
    ASSERT_EQ(other.Uninstall("Gamma"), "Gamma");
    otherUi.answers = {true};
    ASSERT_EQ(other.Uninstall("Beta"), "Beta");
    // Asked while its list still named Beta.
    ui.answers = {true, true};
    EXPECT_FALSE(presenter.Uninstall("Beta"));
    EXPECT_EQ(ui.Count("question"), 1);
    EXPECT_EQ(ui.Errors().back(), "The mod Beta is not installed.");
    EXPECT_EQ(presenter.Uninstall("Alpha"), "Alpha");
    EXPECT_EQ(presenter.InstalledMods(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
    EXPECT_TRUE(otherUi.Errors().empty()) << otherUi.Errors()[0];

    // While another program changes the folder, a change, a dry run and verify say so and
    // wait for nothing else; a refresh tries again later.
    const CLocalConfig changing(Options());
    ui.events.clear();
    const Tree before = TreeOf(game.Path());
    EXPECT_EQ(presenter.Refresh(), CPresenter::Refreshed::Busy);
    EXPECT_FALSE(presenter.Install(Package("Gamma")));
    EXPECT_FALSE(presenter.DryRunInstall(Package("Gamma")));
    EXPECT_FALSE(presenter.Verify(""));
    const std::string busy = "Another copy of Varlock Tessel is changing the game folder " +
                             game.Path() + ". Try again when it has finished.";
    EXPECT_EQ(ui.Errors(), std::vector<std::string>(3, busy));
    EXPECT_EQ(TreeOf(game.Path()), before);
}

// What another program left unfinished after this one opened is settled before the next change:
// here a record recovery cannot trust, which then blocks the change.
TEST_F(PresenterTest, ALaterUnfinishedOperationIsSettledBeforeAChange) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    LeaveUnreadableJournal();
    const Tree before = TreeOf(game.Path());
    EXPECT_FALSE(presenter.Install(Package("Alpha")));
    const auto errors = ui.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("An unreadable record of an unfinished operation"), std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1].rfind("Error: Nothing was changed.", 0), 0u) << errors[1];
    EXPECT_EQ(TreeOf(game.Path()), before);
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

// The confirmation gets the plan before anything changes: the game folder, and each file by
// what happens to it, the same files the dry run lists; a file another mod placed names that mod.
TEST_F(PresenterTest, TheConfirmationShowsThePlanGroupedByWhatHappensToEachFile) {
    WriteFile(game / "Data/b.dat", "game b");
    WriteFile(game / "Data/x.tmp", "x");
    WriteFile(game / "Data/y.tmp", "y");
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(presenter.Install(PackageWith("Sky HD", "[Files]\r\na.dat=Data\r\ns.dat=Data\r\n",
                                              {{"a.dat", "sky a"}, {"s.dat", "sky s"}})));
    const std::string night =
        PackageWith("Night",
                    "[Files]\r\nnew.dat=Data\r\nb.dat=Data\r\na.dat=Data\r\ns.dat=Data\r\n"
                    "[HideFiles]\r\n*.tmp=Data\r\n",
                    {{"new.dat", "n"}, {"b.dat", "b"}, {"a.dat", "a"}, {"s.dat", "s"}});
    const Tree before = TreeOf(game.Path());
    ui.events.clear();
    ui.confirmInstall = false;
    EXPECT_FALSE(presenter.Install(night));
    EXPECT_EQ(TreeOf(game.Path()), before);
    ASSERT_EQ(ui.previews.size(), 2u);
    const CInstallPreview& preview = ui.previews.back();
    EXPECT_FALSE(preview.Refused());
    EXPECT_EQ(preview.gameFolder, presenter.Config()->GetGameFolder());
    using Group = CInstallPreview::Group;
    const auto shape = [](const Group& g) { return g.word + "|" + g.below; };
    std::vector<std::string> shapes;
    for (const Group& g : preview.groups)
        shapes.push_back(shape(g));
    EXPECT_EQ(shapes, (std::vector<std::string>{"place|", "replace|", "override|Sky HD", "hide|"}));
    ASSERT_EQ(preview.groups.size(), 4u);
    EXPECT_EQ(preview.groups[0].paths, std::vector<std::string>{"Data/new.dat"});
    EXPECT_EQ(preview.groups[1].paths, std::vector<std::string>{"Data/b.dat"});
    auto overridden = preview.groups[2].paths;
    std::sort(overridden.begin(), overridden.end());
    EXPECT_EQ(overridden, (std::vector<std::string>{"Data/a.dat", "Data/s.dat"}));
    EXPECT_EQ(preview.groups[3].paths.size(), 2u);
    EXPECT_EQ(preview.Summary(), "1 file placed, 1 replaced, 2 override Sky HD, 2 hidden");
    EXPECT_EQ(preview.FileCount(), 6u);
    // The dry run's lines are the same files with the same words.
    const auto lines = presenter.DryRunInstall(night);
    ASSERT_TRUE(lines);
    std::vector<std::string> fromPreview;
    for (const Group& g : preview.groups)
        for (const auto& path : g.paths)
            fromPreview.push_back(g.word + "\t" + path);
    auto dry = *lines;
    std::sort(dry.begin(), dry.end());
    std::sort(fromPreview.begin(), fromPreview.end());
    EXPECT_EQ(dry, fromPreview);

    ui.confirmInstall = true;
    EXPECT_EQ(presenter.Install(night), "Night");
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "a");
    EXPECT_TRUE(ui.Errors().empty()) << ui.Errors().front();
}

// Groups keep the views' order; a word the views do not know is a group of its own, and the
// summary counts every group.
TEST(InstallPreviewTest, GroupsAndSummary) {
    struct Case {
        const char* what;
        std::vector<CPlannedFile> files;
        std::vector<std::string> titles;
        std::string summary;
    };
    const Case cases[] = {
        {"nothing changes", {}, {}, "No file of the game folder changes."},
        {"one override first",
         {{"override", "a", "Sky"}},
         {"Override Sky (its files kept until it is needed again) (1)"},
         "1 file overrides Sky"},
        {"two mods overridden, new folders last",
         {{"mkdir", "Data", ""},
          {"hide", "h", "Sky"},
          {"override", "a", "Sky"},
          {"override", "b", "Moon"},
          {"override", "c", "Sky"},
          {"place", "p", ""}},
         {"Placed (new files) (1)", "Override Sky (its files kept until it is needed again) (2)",
          "Override Moon (its files kept until it is needed again) (1)",
          "Hidden (kept in VarlockQuillonBackup) (1)",
          "New folders (made for the mod's files, taken away with it) (1)"},
         "1 file placed, 2 override Sky, 1 overrides Moon, 1 hidden, 1 new folder"},
        {"an update's words, and a word the views do not know after them",
         {{"shred", "y", ""}, {"remove", "x", ""}, {"restore", "r", ""}, {"cover", "b", "Sky"}},
         {"Kept under Sky (installed later, its files stay on top) (1)",
          "Restored (the old version's files that the new one does not have) (1)",
          "Removed (the old version's files that the new one does not have) (1)", "shred (1)"},
         "1 file kept under Sky, 1 restored, 1 removed, 1 shred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CInstallPreview preview = CInstallPreview::FromPlan("/game", c.files);
        std::vector<std::string> titles;
        for (const auto& g : preview.groups)
            titles.push_back(g.Title() + " (" + std::to_string(g.paths.size()) + ")");
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(preview.Summary(), c.summary);
        EXPECT_EQ(preview.FileCount(), c.files.size());
    }
}

#ifndef _WIN32
// The game folder bound read-only onto itself for the object's life (as root).
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(const std::string& folder) : m_folder(folder) {
        m_bound = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        m_done = m_bound && ::mount(nullptr, folder.c_str(), nullptr,
                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyBind() {
        if (m_bound)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
    bool Done() const { return m_done; }

private:
    std::string m_folder;
    bool m_bound = false;
    bool m_done = false;
};
#endif

// Every refusal that can be known before OK is shown in the confirmation, which then asks
// nothing: no question, no progress, no message box, and nothing changes.
TEST_F(PresenterTest, RefusalsKnownBeforeOkAreShownInTheConfirmationAndNothingIsAsked) {
    struct Case {
        const char* what;
        std::function<std::string(PresenterTest&)> setup; // gives the package
        std::string refusal;                              // the start of its text
        FreeSpaceQuery freeSpace = {};
        bool readOnly = false;
    };
    const auto installFirst = [](PresenterTest& t, const std::string& package) {
        CPresenter first(t.ui);
        EXPECT_EQ(first.Open(t.Options()), CLocalConfig::State::Ready);
        EXPECT_TRUE(first.Install(package));
    };
    const Case cases[] = {
        {"update over a file changed since",
         [&](PresenterTest& t) {
             installFirst(t, t.Package("Alpha"));
             WriteFile(t.game / "Data/a.dat", "edited");
             return t.Package("Alpha");
         },
         "Error: Alpha cannot be updated: these files are not as it left them"},
        {"game too old", [](PresenterTest& t) { return t.PackageWith("Future", "", {}, "9.0"); },
         "Error: This mod requires Varlock version 9.00."},
        {"exclusive claim names its holder",
         [&](PresenterTest& t) {
             installFirst(t, t.PackageWith("Holder", "[ExclusiveFiles]\r\nData\\a.dat\r\n", {}));
             return t.PackageWith("Claimer", "[ExclusiveFiles]\r\ndata/A.DAT\r\n", {});
         },
         "Error: This mod requires exclusive use of the file data/A.DAT, which has already been "
         "modified by the previously installed mod Holder."},
        {"not enough free space", [](PresenterTest& t) { return t.Package("Alpha"); },
         "Error: This mod requires a minimum of ",
         [](const std::string&) { return std::optional<std::uint64_t>(3); }},
        {"read-only game folder",
         [](PresenterTest& t) { return t.Package("Alpha"); },
         "Error: The mod Alpha cannot be installed: the folder ",
         {},
         true},
    };
    const Tree initial = TreeOf(game.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresenterTest& t = *this;
        RestoreTree(game.Path(), initial);
        const std::string package = c.setup(t);
#ifndef _WIN32
        std::optional<ReadOnlyBind> readOnly;
        if (c.readOnly) {
            readOnly.emplace(game.Path());
            if (!readOnly->Done()) {
                std::printf("skipped: the game folder cannot be bound read-only here\n");
                continue;
            }
        }
#else
        if (c.readOnly)
            continue; // a read-only folder is made with a mount
#endif
        ui.events.clear();
        ui.previews.clear();
        CPresenter presenter(ui, CInstallOptions{c.freeSpace});
        ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
        const Tree before = TreeOf(game.Path());
        EXPECT_FALSE(presenter.Install(package));
        ASSERT_EQ(ui.previews.size(), 1u);
        EXPECT_EQ(ui.previews[0].refusal.rfind(c.refusal, 0), 0u) << ui.previews[0].refusal;
        EXPECT_TRUE(ui.previews[0].groups.empty());
        EXPECT_EQ(ui.previews[0].gameFolder, presenter.Config()->GetGameFolder());
        // Shown once, in the confirmation, and nothing else happened.
        ASSERT_EQ(ui.events.size(), 1u);
        EXPECT_EQ(ui.events[0].kind, "refused");
        EXPECT_EQ(TreeOf(game.Path()), before);
    }
}

// The checks run again after OK: what changed while the user read the confirmation refuses
// the install then, with nothing changed.
TEST_F(PresenterTest, TheInstallChecksAgainAfterOk) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    ui.whileConfirming = [&] { WriteFile(game / "Data/a.dat.BAK", "not ours"); };
    const std::string package = Package("Alpha");
    Tree before = TreeOf(game.Path());
    before["Data/a.dat.BAK"] = "file: not ours";
    EXPECT_FALSE(presenter.Install(package));
    EXPECT_EQ(ui.Count("confirm"), 1);
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_NE(ui.Errors()[0].find("no installed mod keeps it there"), std::string::npos)
        << ui.Errors()[0];
    EXPECT_EQ(TreeOf(game.Path()), before);
}

} // namespace

// A package of an installed mod is offered as its update: the confirmation names both versions
// and the plan, and the mod keeps its place in the list.
TEST_F(PresenterTest, PackageOfAnInstalledModOffersItsUpdate) {
    ASSERT_EQ(presenter.Open(Options()), CLocalConfig::State::Ready);
    ASSERT_TRUE(presenter.Install(
        PackageWith("Alpha", "Version=1.0\r\n[Files]\r\na.dat=Data\r\n", {{"a.dat", "1"}})));
    ASSERT_TRUE(
        presenter.Install(PackageWith("Beta", "[Files]\r\nc.dat=Data\r\n", {{"c.dat", "c"}})));
    ui.previews.clear();
    const std::string next =
        PackageWith("ALPHA", "Version=2.0\r\n[Files]\r\nb.dat=Data\r\n", {{"b.dat", "2"}});
    EXPECT_EQ(presenter.Install(next), "Alpha");
    ASSERT_EQ(ui.previews.size(), 1u);
    const CInstallPreview& preview = ui.previews[0];
    EXPECT_EQ(preview.updates, "Alpha");
    EXPECT_EQ(preview.Question(), "Alpha is installed (version 1.0). Update it to version 2.0, "
                                  "in its place among the installed mods?");
    EXPECT_EQ(preview.Summary(), "1 file placed, 1 restored");
    EXPECT_EQ(presenter.InstalledMods(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(ReadFile(game / "Data/b.dat"), "2");
    EXPECT_EQ(ReadFile(game / "Data/a.dat"), "game a");
}
