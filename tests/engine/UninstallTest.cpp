// Uninstalling a mod: the question, the passes in their fixed order, progress, the registry and
// the mod folder, and overlapping mods keeping the game's own files.
#include "EngineFixture.h"

#include "common/Messages.h"

using namespace vt_test;

namespace {

using Uninstalling = EngineFixture;

// This package makes the uninstall undo each kind of change at once: c.dat replaces a game file,
// added.dat is new, old.tmp is hidden by a pattern and hide.me by name, and one exclusive key is
// claimed.
TEST_F(Uninstalling, RoundTripLeavesTheGameFolderAsItWas) {
    WriteFile(game / "Data/c.dat", "game c");
    WriteFile(game / "Data/old.tmp", "old");
    WriteFile(game / "Data/hide.me", "hidden");
    WriteFile(game / "Data/Textures/t.pak", "tex");
    auto before = GameFiles();
    // The snapshot comes from before the install, so its registry entry is set by hand to what a
    // finished uninstall must write: both section headings with nothing under them. Every other
    // entry has to match as it was taken.
    before["instmods.ini"] = "[InstalledMods]\r\n[ExclusiveFiles]\r\n";
    ASSERT_TRUE(Install(Package(
        "m.vlm",
        Ini("Trip", "[Files]\r\na/b/c.dat=Data\r\nadded.dat=data\\textures\r\n[HideFiles]\r\n"
                    "*.tmp=Data\r\nhide.me=Data\r\n[ExclusiveFiles]\r\nData\\c.dat\r\n"),
        {{"a/b/c.dat", "mod c"}, {"added.dat", "added"}, {"banner.bmp", MakeBmp(2, 2)}})));
    // The description spells the target data\textures, yet the file must land in the Data/Textures
    // that already exists. Where file names are case-sensitive, a second folder made in the line's
    // own spelling would fail this read.
    EXPECT_EQ(ReadFile(game / "Data/Textures/added.dat"), "added");
    EXPECT_FALSE(FileExists(game / "Data/old.tmp"));

    ASSERT_TRUE(Uninstall("Trip"));
    EXPECT_EQ(ui.Questions(),
              std::vector<std::string>{"Are you certain you want to uninstall Trip?"});
    // The registry reaches the disk, without the mod, as soon as the uninstall succeeds.
    EXPECT_EQ(GameFiles(), before);
    EXPECT_FALSE(FileExists(game / "InstalledMods/Trip"));
    EXPECT_FALSE(FileExists(game / "Data/VarlockQuillonBackup")) << "emptied backup folders go";
}

// Both refusals return false, but at different points: a declined uninstall has already asked its
// question, while an unknown name is turned away before any question.
TEST_F(Uninstalling, DecliningOrUnknownNamesChangeNothing) {
    WriteFile(game / "Data/c.dat", "game c");
    ASSERT_TRUE(
        Install(Package("m.vlm", Ini("Keep", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "m"}})));
    const auto installed = GameFiles();
    // The events are not cleared again between the two attempts, so the count of 1 after the
    // second one means that it added no question.
    ui.events.clear();
    EXPECT_FALSE(Uninstall("Keep", false));
    EXPECT_EQ(ui.Count("question"), 1);
    EXPECT_TRUE(ui.Errors().empty());
    EXPECT_FALSE(Uninstall("Unknown"));
    EXPECT_EQ(ui.Count("question"), 1) << "a name not installed is refused without a word";
    EXPECT_EQ(GameFiles(), installed);
    EXPECT_TRUE(config->IsModInstalled("Keep"));
}

TEST_F(Uninstalling, MissingDescriptionGives105WithItsPath) {
    // The registry lists Ghost but no folder is made for it, so the uninstall finds the name and
    // then fails to read the description.
    OpenConfig("[InstalledMods]\r\nGhost\r\n[ExclusiveFiles]\r\n");
    EXPECT_FALSE(Uninstall("Ghost"));
    EXPECT_EQ(ui.Errors(),
              std::vector<std::string>{"Could not read " + game / "InstalledMods/Ghost/mod.ini" +
                                       " for Ghost. Operation failed."});
    // A failed uninstall must keep the entry; otherwise the mod would vanish from the list
    // although nothing of it had been undone.
    EXPECT_TRUE(config->IsModInstalled("Ghost"));
}

// An installed mod written by hand, as another tool or an older version might leave it.
void PlaceInstalled(EngineFixture& f, const std::string& name, const std::string& ini) {
    // Only the description is written. The caller must also list the name in the registry text it
    // gives to OpenConfig, because Uninstall refuses a name that is not registered.
    WriteFile(f.game / ("InstalledMods/" + name + "/mod.ini"), ini);
}

TEST_F(Uninstalling, FilesLinesRestoreBackupsAndDeleteAddedFilesWithProgress) {
    WriteFile(game / "Data/c.dat", "game c");
    // The blank line and the line without an equals sign name no file. They must neither stop the
    // uninstall nor count as progress steps, so the two real lines give 1 of 2 and 2 of 2, which
    // is 50 and 100.
    ASSERT_TRUE(
        Install(Package("four.vlm",
                        EngineFixture::Ini("Four", "[Files]\r\na/b/c.dat=Data\r\n\r\nno equals\r\n"
                                                   "added.dat=Data\r\n"),
                        {{"a/b/c.dat", "mod c"}, {"added.dat", "added"}})));
    // Drops the events of the install, so that the progress positions and the close counted below
    // belong to the uninstall alone.
    ui.events.clear();
    ASSERT_TRUE(Uninstall("Four"));
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "game c");
    EXPECT_FALSE(FileExists(game / "Data/c.dat.BAK"));
    EXPECT_FALSE(FileExists(game / "Data/added.dat"));
    // One step a file.
    EXPECT_EQ(ui.ProgressPositions(), (std::vector<int>{50, 100}));
    EXPECT_EQ(ui.Count("progress-close"), 1);
}

// A mod written by hand in an earlier version's form: nothing recorded its placed files, so
// they stay, with the .BAK copies beside them, and one message names them.
TEST_F(Uninstalling, FilesOfAModWithoutARecordStayAndAreNamed) {
    WriteFile(game / "Data/c.dat", "mod c");
    WriteFile(game / "Data/c.dat.BAK", "game c");
    WriteFile(game / "Data/added.dat", "added");
    // The folders of an archive path do not carry over to the target: a/b/c.dat=Data stands for
    // Data/c.dat, which is why the files above lie directly in Data.
    PlaceInstalled(*this, "Four",
                   EngineFixture::Ini("Four", "[Files]\r\na/b/c.dat=Data\r\nadded.dat=Data\r\n"));
    OpenConfig("[InstalledMods]\r\nFour\r\n[ExclusiveFiles]\r\n");
    // Leaving files behind is not a failure here: the uninstall reports success and the mod leaves
    // the registry, with the message as the only trace of what stayed.
    ASSERT_TRUE(Uninstall("Four"));
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "mod c");
    EXPECT_EQ(ReadFile(game / "Data/c.dat.BAK"), "game c");
    EXPECT_EQ(ReadFile(game / "Data/added.dat"), "added");
    EXPECT_FALSE(config->IsModInstalled("Four"));
    ASSERT_EQ(ui.Errors().size(), 1u);
    for (const char* kept : {"Data/c.dat", "Data/c.dat.BAK", "Data/added.dat"})
        EXPECT_NE(ui.Errors()[0].find(game / kept), std::string::npos) << ui.Errors()[0];
}

TEST_F(Uninstalling, HiddenFilesComeBackAndKeysGoInAnyCase) {
    WriteFile(game / "Data/VarlockQuillonBackup/a.tmp", "a");
    WriteFile(game / "Data/VarlockQuillonBackup/b.TMP", "b");
    WriteFile(game / "Data/VarlockQuillonBackup/old.dat", "old");
    WriteFile(game / "Data/VarlockQuillonBackup/other.dat", "other");
    WriteFile(game / "Data/old.dat", "something placed there since");
    PlaceInstalled(*this, "Hide",
                   EngineFixture::Ini("Hide", "[HideFiles]\r\n*.tmp=Data\r\nold.dat=Data\r\n"
                                              "gone.dat=Data\r\n[ExclusiveFiles]\r\nDATA\\X\r\n"));
    WriteFile(game / "Data/gone.dat", "no backup of this one");
    // The key is registered as data\x while the description says DATA\X, so it is released only if
    // the two are compared without regard to case. The key kept belongs to no line of this mod and
    // must survive.
    OpenConfig("[InstalledMods]\r\nHide\r\n[ExclusiveFiles]\r\ndata\\x\r\nkept\r\n");
    ASSERT_TRUE(Uninstall("Hide"));
    EXPECT_EQ(ReadFile(game / "Data/a.tmp"), "a");
    EXPECT_EQ(ReadFile(game / "Data/b.TMP"), "b");
    // A hidden file that is there again stays, and so does its backup: one message names them,
    // another the one that has no backup.
    EXPECT_EQ(ReadFile(game / "Data/old.dat"), "something placed there since");
    EXPECT_EQ(ReadFile(game / "Data/VarlockQuillonBackup/old.dat"), "old");
    EXPECT_TRUE(FileExists(game / "Data/VarlockQuillonBackup/other.dat"));
    EXPECT_EQ(ReadFile(game / "Data/gone.dat"), "no backup of this one");
    ASSERT_EQ(ui.Errors().size(), 2u);
    // The slash operator binds tighter than the plus, so both paths are built first and then
    // joined: the text sought is the file's full path followed by its backup's full path in
    // parentheses.
    EXPECT_NE(
        ui.Errors()[0].find(game / "Data/old.dat (" + game / "Data/VarlockQuillonBackup/old.dat)"),
        std::string::npos)
        << ui.Errors()[0];
    EXPECT_EQ(ui.Errors()[0].find("gone.dat"), std::string::npos) << ui.Errors()[0];
    EXPECT_NE(ui.Errors()[1].find(game / "Data/gone.dat"), std::string::npos) << ui.Errors()[1];
    EXPECT_FALSE(config->IsFileExclusive("data\\x"));
    EXPECT_TRUE(config->IsFileExclusive("kept"));
}

// The install moves the game's x.dat to the backup folder and then places the mod's in its stead.
// The uninstall has to take the mod's file away first: were the hidden copy handled first, as the
// order in this description suggests, its place would still be occupied and it would stay in the
// backup folder, as old.dat does in the test above.
TEST_F(Uninstalling, SectionsAreHandledFilesThenHideThenExclusive) {
    // A file hidden and then placed: the game's own copy, hidden, must come back, whatever the
    // order of the sections in the file.
    WriteFile(game / "Data/x.dat", "game x");
    ASSERT_TRUE(Install(
        Package("order.vlm",
                EngineFixture::Ini("Order", "[ExclusiveFiles]\r\nk\r\n[HideFiles]\r\nx.dat=Data\r\n"
                                            "[Files]\r\nx.dat=Data\r\n"),
                {{"x.dat", "mod x"}})));
    EXPECT_EQ(ReadFile(game / "Data/x.dat"), "mod x");
    ASSERT_TRUE(Uninstall("Order"));
    EXPECT_EQ(ReadFile(game / "Data/x.dat"), "game x");
    EXPECT_EQ(config->GetExclusiveFileCount(), 0u);
}

TEST_F(Uninstalling, LinesAimedOutsideTheGameFolderArePassedOver) {
    TempDir outside;
    // These stand where a line that was followed would look: x.dat and its .BAK for the [Files]
    // lines, y.dat in a backup folder for the [HideFiles] line. Any of them moved, changed or
    // deleted shows in the snapshot comparison.
    WriteFile(outside / "x.dat", "outside");
    WriteFile(outside / "x.dat.BAK", "outside bak");
    WriteFile(outside / "VarlockQuillonBackup/y.dat", "outside hidden");
    // The same folder aimed at in relative form: eight steps up with the outside path joined on,
    // next to the plain absolute path that the description also tries.
    const std::string rel = "..\\..\\..\\..\\..\\..\\..\\.." + outside.Path();
    PlaceInstalled(
        *this, "Out",
        EngineFixture::Ini("Out", "[Files]\r\nx.dat=..\\Other\r\nx.dat=" + outside.Path() +
                                      "\r\nx.dat=" + rel +
                                      "\r\n[HideFiles]\r\ny.dat=" + outside.Path() + "\r\n"));
    OpenConfig("[InstalledMods]\r\nOut\r\n[ExclusiveFiles]\r\n");
    const auto outsideBefore = Snapshot(outside.Path());
    // Lines that are passed over do not make the operation fail, so a mod with such a description
    // can still be taken off the list.
    ASSERT_TRUE(Uninstall("Out"));
    EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
}

TEST_F(Uninstalling, ModFolderEmptiedAndRemovedButASubfolderSurvives) {
    PlaceInstalled(*this, "Sub", EngineFixture::Ini("Sub", ""));
    WriteFile(game / "InstalledMods/Sub/banner.bmp", MakeBmp(1, 1));
    WriteFile(game / "InstalledMods/Sub/extra.txt", "x");
    WriteFile(game / "InstalledMods/Sub/Keep/inner.txt", "inner");
    PlaceInstalled(*this, "Plain", EngineFixture::Ini("Plain", ""));
    OpenConfig("[InstalledMods]\r\nSub\r\nPlain\r\n[ExclusiveFiles]\r\n");
    ASSERT_TRUE(Uninstall("Sub"));
    ASSERT_TRUE(Uninstall("Plain"));
    EXPECT_FALSE(FileExists(game / "InstalledMods/Sub/mod.ini"));
    // Only what the program put there goes: a file the user left in the folder stays.
    EXPECT_EQ(ReadFile(game / "InstalledMods/Sub/extra.txt"), "x");
    EXPECT_EQ(ReadFile(game / "InstalledMods/Sub/Keep/inner.txt"), "inner");
    // Plain held nothing but its description, so its whole folder goes, whereas Sub has to stay
    // for the sake of extra.txt and Keep.
    EXPECT_FALSE(FileExists(game / "InstalledMods/Plain"));
    EXPECT_EQ(config->GetInstalledModCount(), 0u);
}

TEST_F(Uninstalling, RegisteredDotDotNameRemovesNothingOnDisk) {
    // ".." points at the game folder itself, which holds a description file.
    WriteFile(game / "mod.ini", EngineFixture::Ini("..", ""));
    OpenConfig("[InstalledMods]\r\n..\r\n[ExclusiveFiles]\r\n");
    const auto before = GameFiles();
    ASSERT_TRUE(Uninstall(".."));
    auto after = GameFiles();
    // InstalledMods/.. leads back to the game folder, and mod.ini is a file that the uninstall
    // deletes from an ordinary mod folder. It survives here because only the registry entry is
    // removed for such a name.
    EXPECT_EQ(after.count("mod.ini"), 1u);
    EXPECT_EQ(after.count("Varlock.exe"), 1u);
    EXPECT_FALSE(config->IsModInstalled(".."));
}

// Two mods that replace one game file, uninstalled in either order.
class Overlap : public EngineFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Overlap, ReplacedFileEndsAsTheGamesOwn) {
    WriteFile(game / "Data/c.dat", "game c");
    ASSERT_TRUE(Install(Package("a.vlm", Ini("A", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "a"}})));
    ASSERT_TRUE(Install(Package("b.vlm", Ini("B", "[Files]\r\nc.dat=Data\r\n"), {{"c.dat", "b"}})));
    // True uninstalls A and then B, taking the lower layer away while B's file still lies on top;
    // false takes B off first. Both orders must end with the same game file and no .BAK.
    const bool installOrder = GetParam();
    ASSERT_TRUE(Uninstall(installOrder ? "A" : "B"));
    EXPECT_TRUE(FileExists(game / "Data/c.dat.BAK")) << "the other mod still places the file";
    ASSERT_TRUE(Uninstall(installOrder ? "B" : "A"));
    EXPECT_EQ(ReadFile(game / "Data/c.dat"), "game c");
    EXPECT_FALSE(FileExists(game / "Data/c.dat.BAK"));
}

TEST_P(Overlap, HiddenFileComesBack) {
    WriteFile(game / "Data/h.dat", "game h");
    WriteFile(game / "Data/p.tmp", "game p");
    ASSERT_TRUE(Install(Package("a.vlm", Ini("A", "[HideFiles]\r\nh.dat=Data\r\np.tmp=Data\r\n"))));
    ASSERT_TRUE(Install(Package("b.vlm", Ini("B", "[HideFiles]\r\nh.dat=Data\r\n*.tmp=Data\r\n"))));
    // With true, A goes first and p.tmp returns at once, since B never hid it. With false, B goes
    // first and p.tmp stays hidden by A. The file's presence after the first uninstall therefore
    // equals this flag, while h.dat, hidden by both, has to wait for the second.
    const bool installOrder = GetParam();
    ASSERT_TRUE(Uninstall(installOrder ? "A" : "B"));
    EXPECT_FALSE(FileExists(game / "Data/h.dat")) << "the other mod still hides it";
    // B's pattern matched no p.tmp at its install (A had hidden it): only A's layer was on it.
    EXPECT_EQ(FileExists(game / "Data/p.tmp"), installOrder);
    ASSERT_TRUE(Uninstall(installOrder ? "B" : "A"));
    EXPECT_EQ(ReadFile(game / "Data/h.dat"), "game h");
    EXPECT_EQ(ReadFile(game / "Data/p.tmp"), "game p");
}

// Bool() runs each Overlap test with false and with true. The lambda names the two runs by their
// order, where the default would be a bare index; the names must differ from each other and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Orders, Overlap, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "InstallOrder" : "ReverseOrder");
});

} // namespace
