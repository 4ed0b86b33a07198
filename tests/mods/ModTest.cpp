// The mod record: description reading, version text, banners and mod.ini list lines.
#include "mods/Mod.h"
#include "common/Messages.h"
#include "config/LocalConfig.h"
#include "mods/ListLine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace vt_test;

namespace {

// One row of the version table: the text written after "Game Version Required=" and the number it
// must give. The name becomes part of the generated test's name, so it must be unique and hold
// just letters, digits and underscores.
struct VersionCase {
    const char* name;
    const char* text;
    double expected;
};

// GoogleTest finds this by the argument's type and uses it when a row is printed. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" gives " << c.expected;
}

class VersionText : public ::testing::TestWithParam<VersionCase> {};

// The number starts at the first digit and ends where it stops being a plain decimal. Whatever
// stands before that digit is dropped, even a sign or a dot: "-2" gives 2 and ".5" gives 5, while
// "4.0.1" gives 4.0.
TEST_P(VersionText, ConvertsFromTheFirstDigit) {
    TempDir dir;
    const std::string ini = dir / "mod.ini";
    WriteFile(ini, std::string("[General]\r\nName=M\r\nGame Version Required=") + GetParam().text +
                       "\r\n");
    // No configuration is set, since a description is read here from a plain path.
    CMod mod;
    EXPECT_TRUE(mod.ReadDescription(ini, false));
    EXPECT_DOUBLE_EQ(mod.m_dVersionRequired, GetParam().expected) << GetParam().text;
}

// The last two rows differ on purpose: a value without a digit gives 0.0, but an empty value
// counts as no value and leaves the default of 1.0.
INSTANTIATE_TEST_SUITE_P(Values, VersionText,
                         ::testing::Values(VersionCase{"digit", "4", 4.0},
                                           VersionCase{"word_before", "version 4.5", 4.5},
                                           VersionCase{"two_dots", "4.0.1", 4.0},
                                           VersionCase{"minus_sign", "-2", 2.0},
                                           VersionCase{"dot_first", ".5", 5.0},
                                           VersionCase{"no_digit", "abc", 0.0},
                                           VersionCase{"empty", "", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Section and key names match in any case, blanks around the equals sign are dropped, and so are
// the quotes around a value. The record is not valid until a name has been read.
TEST(ModRecord, MissingVersionKeyKeepsDefaultAndNameMakesValid) {
    TempDir dir;
    WriteFile(dir / "mod.ini", "[general]\r\nNAME = \"Quoted Name\"\r\ndescription=About it\r\n");
    CMod mod;
    EXPECT_FALSE(mod.m_bValid);
    EXPECT_TRUE(mod.ReadDescription(dir / "mod.ini", false));
    EXPECT_EQ(mod.m_strName, "Quoted Name");
    EXPECT_EQ(mod.m_strDescription, "About it");
    EXPECT_DOUBLE_EQ(mod.m_dVersionRequired, 1.0);
}

// A game folder with its InstalledMods folder and a configuration over it.
struct GameFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the configuration goes before the folder it was
    // built over. Keep it declared after the folder.
    TempDir game;
    FakeUi ui;
    std::unique_ptr<CLocalConfig> config;

    // The configuration is held by pointer so that it can be built here, once the game folder
    // already holds its program file.
    void SetUp() override {
        WriteFile(game / "Varlock.exe", "");
        ConfigOptions options;
        options.gameFolder = game.Path();
        config = std::make_unique<CLocalConfig>(options);
    }
};

using ReadPackage = GameFixture;

TEST_F(ReadPackage, ReadsNameDescriptionAndBannerAndLeavesNoTemporaryFiles) {
    const std::string package = game / "m.vlm";
    WriteZip(package, {{"mod.ini", "[General]\r\nName=Red Sky\r\nDescription=Sky\r\n"},
                       {"banner.bmp", MakeBmp(8, 4)}});
    // Reading goes through a private folder in the system's temporary folder, gone afterwards.
    TempDir tmp;
#ifdef _WIN32
    // The variable that the system's lookup of the temporary folder asks first differs by
    // platform.
    const std::string variable = "TMP";
#else
    const std::string variable = "TMPDIR";
#endif
    // The value is copied into a string because a later change of the environment may invalidate
    // the pointer from getenv. The null check is needed since a string cannot be made from a null
    // pointer.
    const std::string oldTmp = std::getenv(variable.c_str()) ? std::getenv(variable.c_str()) : "";
    // From here on temporary files go into a folder that starts empty, so anything left behind can
    // be seen. The package lies in the game folder and does not count.
    vt_test::SetEnvironment(variable, tmp.Path());
    CMod mod;
    mod.SetConfig(config.get());
    EXPECT_TRUE(mod.ReadPackage(package));
    EXPECT_EQ(mod.m_strName, "Red Sky");
    EXPECT_EQ(mod.m_strDescription, "Sky");
    EXPECT_EQ(mod.m_strPackagePath, package);
    HBanner banner;
    // Taking the banner moves it out of the record, so a second call has nothing to give.
    mod.TakeBanner(banner);
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->Width(), 8);
    EXPECT_EQ(banner->Height(), 4);
    HBanner again;
    mod.TakeBanner(again);
    EXPECT_FALSE(again.has_value()) << "the record holds no banner after handing it over";
    // The record is still alive here, so the reading itself must have cleaned up, not the record's
    // destructor.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    // If there was no value before, none is passed back, rather than an empty string.
    vt_test::SetEnvironment(variable,
                            oldTmp.empty() ? std::nullopt : std::optional<std::string>(oldTmp));
}

// A failed read still leaves what it found in the record, here the description.
TEST_F(ReadPackage, WithoutNameKeepsDescriptionAndFails) {
    const std::string package = game / "m.vlm";
    WriteZip(package, {{"mod.ini", "[General]\r\nDescription=Only this\r\n"}});
    CMod mod;
    EXPECT_FALSE(mod.ReadPackage(package));
    EXPECT_EQ(mod.m_strDescription, "Only this");
}

TEST_F(ReadPackage, WithoutBannerOrWithABadOneHasNone) {
    // The empty string stands for a package with no banner entry at all, the other for an entry
    // that is no bitmap.
    for (const std::string& banner : {std::string(), std::string("not a bitmap")}) {
        const std::string package = game / "m.vlm";
        std::vector<ZipEntry> entries{{"mod.ini", "[General]\r\nName=A\r\n"}};
        if (!banner.empty())
            entries.push_back({"banner.bmp", banner});
        WriteZip(package, entries);
        CMod mod;
        // A banner that cannot be read does not fail the package; the record just has none.
        EXPECT_TRUE(mod.ReadPackage(package));
        HBanner taken;
        mod.TakeBanner(taken);
        EXPECT_FALSE(taken.has_value());
    }
}

// Each reason a package cannot be read is named after message 107, with the package's path.
TEST_F(ReadPackage, RefusalNamesThePackageAndWhatIsWrongWithIt) {
    // The bytes of a good package, kept after its folder is gone. The truncated and encrypted
    // cases are made from them, so each differs from a readable package in one way.
    std::string zip;
    {
        TempDir dir;
        WriteZip(dir / "z", {{"mod.ini", "[General]\r\nName=Cut\r\n"}, {"data.txt", "x"}});
        zip = ReadFile(dir / "z");
    }
    std::string encrypted = zip;
    // Bit 0 of an entry's flags marks it as encrypted. The archive's directory stays readable, so
    // the fault appears only when mod.ini is unpacked.
    PatchZipEntry(encrypted, "mod.ini", ZipEntryPatch::Flags(1));
    struct Case {
        const char* what;
        // Puts the package at the given path. The "missing" case writes nothing, so that opening
        // the file fails.
        std::function<void(const std::string& path)> make;
        PackageFault fault;
        std::string reason;
    };
    // The truncated case loses 30 bytes. An end record without a comment takes 22, so the cut
    // removes it and the last 8 bytes of the directory before it.
    const std::vector<Case> cases{
        {"not a zip", [](auto& p) { WriteFile(p, "plain text, not an archive"); },
         PackageFault::NotZip, "is not a zip archive"},
        {"empty", [](auto& p) { WriteFile(p, ""); }, PackageFault::Empty, "is empty"},
        {"truncated", [&](auto& p) { WriteFile(p, zip.substr(0, zip.size() - 30)); },
         PackageFault::Truncated, "is cut short or damaged: its list of files cannot be read"},
        {"missing", [](auto&) {}, PackageFault::NotOpened,
         "could not be read: No such file or directory"},
        {"no mod.ini",
         [](auto& p) {
             WriteZip(p, {{"other.txt", "x"}});
         },
         PackageFault::NoDescription, "has no mod.ini"},
        {"no name",
         [](auto& p) {
             // The value is a single blank, which is trimmed away, so the name counts as missing.
             WriteZip(p, {{"mod.ini", "[General]\r\nName= \r\n"}});
         },
         PackageFault::NoName, "has no Name in the [General] section of its mod.ini"},
        {"name elsewhere",
         [](auto& p) {
             // The key is there but in another section, which must not be taken for the mod's
             // name.
             WriteZip(p, {{"mod.ini", "[Files]\r\nName=A\r\n"}});
         },
         PackageFault::NoName, "has no Name in the [General] section of its mod.ini"},
        {"mod.ini too large",
         [](auto& p) {
             // The value alone is as long as the limit. The 33 bytes of section, name and key
             // before it push the file over.
             WriteZip(p, {{"mod.ini", "[General]\r\nName=Big\r\nDescription=" +
                                          std::string(CMod::kMaxDescriptionBytes, 'x')}});
         },
         PackageFault::DescriptionTooLarge,
         "has a mod.ini larger than 4 MB, the most a description may hold"},
        {"mod.ini encrypted", [&](auto& p) { WriteFile(p, encrypted); },
         PackageFault::DescriptionDamaged, "has a mod.ini that cannot be unpacked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own file name, so the "missing" case cannot find a package left by an
        // earlier one.
        const std::string package = game / (std::string(c.what) + ".vlm");
        c.make(package);
        CMod mod;
        EXPECT_FALSE(mod.ReadPackage(package));
        // The path is recorded even when reading fails, because the refusal text needs it.
        EXPECT_EQ(mod.m_strPackagePath, package);
        EXPECT_EQ(mod.GetPackageFault(), c.fault);
        EXPECT_EQ(mod.PackageRefusal(),
                  BuildMessage(IDS_BAD_ARCHIVE) + " (" + package + " " + c.reason + ")");
        // The install's own opening finds the same fault.
        CMod again;
        again.m_strPackagePath = package;
        // Opening does not look for a name, so the two packages that lack only that open, and the
        // others fail.
        EXPECT_EQ(again.OpenPackage(), c.fault == PackageFault::NoName);
        // A package that opened has no refusal to compare.
        if (c.fault != PackageFault::NoName) {
            EXPECT_EQ(again.PackageRefusal(), mod.PackageRefusal());
        }
    }
}

#ifndef _WIN32 // permission bits: POSIX only
TEST_F(ReadPackage, UnreadablePackageGivesTheSystemsReason) {
    const std::string package = game / "private.vlm";
    WriteZip(package, {{"mod.ini", "[General]\r\nName=A\r\n"}});
    // The package is written first and closed to everyone afterwards, while the test still has its
    // full rights.
    std::filesystem::permissions(package, std::filesystem::perms::none);
    // An administrator reads files whatever their permission bits say, so the rights are lowered
    // until the end of the test. If that fails, the test would prove nothing and is skipped.
    UnprivilegedScope unprivileged;
    if (unprivileged.Failed())
        GTEST_SKIP() << "cannot lower the test's rights to those of an ordinary user";
    CMod mod;
    EXPECT_FALSE(mod.ReadPackage(package));
    EXPECT_EQ(mod.PackageRefusal(), BuildMessage(IDS_BAD_ARCHIVE) + " (" + package +
                                        " could not be read: Permission denied)");
}
#endif

// The description is read whole, well past the 4095 characters of a profile lookup.
TEST_F(ReadPackage, LongDescriptionIsReadWhole) {
    const std::string package = game / "long.vlm";
    // The whole text is compared, so a cut at any length would show.
    const std::string description(100000, 'd');
    WriteZip(package, {{"mod.ini", "[General]\r\nName=Long\r\nDescription=" + description}});
    CMod mod;
    EXPECT_TRUE(mod.ReadPackage(package));
    EXPECT_EQ(mod.m_strDescription, description);
}

using LoadInstalled = GameFixture;

// Loading needs the configuration, which knows where the installed mods are kept.
TEST_F(LoadInstalled, GoneFolderGivesFalseAndNoBanner) {
    CMod mod;
    mod.SetConfig(config.get());
    EXPECT_FALSE(mod.LoadInstalled("Gone"));
    HBanner banner;
    mod.TakeBanner(banner);
    EXPECT_FALSE(banner.has_value());
}

TEST_F(LoadInstalled, BannerComesFromTheFolderNamedInTheDescription) {
    const std::string mods = config->GetInstalledModsFolder();
    // The folder and the name inside it differ, and only the folder called after the name holds a
    // banner. Finding one therefore shows that the name was followed.
    WriteFile(mods + "/Folder/mod.ini", "[General]\r\nName=Other\r\nDescription=D\r\n");
    WriteFile(mods + "/Other/banner.bmp", MakeBmp(3, 3));
    CMod mod;
    mod.SetConfig(config.get());
    EXPECT_TRUE(mod.LoadInstalled("Folder"));
    EXPECT_EQ(mod.m_strDescription, "D");
    HBanner banner;
    mod.TakeBanner(banner);
    EXPECT_TRUE(banner.has_value());
}

// With an empty name the folder part of the banner's path vanishes, which leaves the InstalledMods
// folder itself. Loading returns false, yet the banner is still picked up.
TEST_F(LoadInstalled, WithoutNameTheBannerIsLookedForInTheInstalledModsFolder) {
    const std::string mods = config->GetInstalledModsFolder();
    WriteFile(mods + "/Folder/mod.ini", "[General]\r\nDescription=D\r\n");
    WriteFile(mods + "/banner.bmp", MakeBmp(2, 2));
    CMod mod;
    mod.SetConfig(config.get());
    EXPECT_FALSE(mod.LoadInstalled("Folder"));
    HBanner banner;
    mod.TakeBanner(banner);
    EXPECT_TRUE(banner.has_value());
}

#ifndef _WIN32 // links are made with symlink: POSIX only
// The installed copies are the program's own files: a link in the place of one is never read
// through, whether it leads out of the game folder or stays inside.
TEST_F(LoadInstalled, CopiesThatAreLinksAreNotReadThrough) {
    namespace fs = std::filesystem;
    TempDir outside;
    WriteFile(outside / "mod.ini", "[General]\r\nName=A\r\nDescription=Outside\r\n");
    WriteFile(outside / "banner.bmp", MakeBmp(2, 2));
    const std::string mods = config->GetInstalledModsFolder();
    WriteFile(mods + "/B/real.ini", "[General]\r\nName=B\r\nDescription=Inside\r\n");
    WriteFile(mods + "/C/mod.ini", "[General]\r\nName=C\r\nDescription=Own\r\n");
    // This folder gets no regular file, so it must be made before a link can be put in it.
    MakeDirs(mods + "/A");
    fs::create_symlink(outside / "mod.ini", mods + "/A/mod.ini");
    // A relative link is resolved from the folder that holds it, so this one leads to real.ini
    // beside it and stays inside the game folder.
    fs::create_symlink("real.ini", mods + "/B/mod.ini");
    fs::create_symlink(outside / "banner.bmp", mods + "/C/banner.bmp");
    struct Row {
        const char* name;
        bool read;
        const char* description;
    };
    // A and B have a linked description, so loading fails and the text stays empty. C has its own
    // description and loads, but its linked banner is ignored.
    for (const Row& row : {Row{"A", false, ""}, Row{"B", false, ""}, Row{"C", true, "Own"}}) {
        CMod mod;
        mod.SetConfig(config.get());
        EXPECT_EQ(mod.LoadInstalled(row.name), row.read) << row.name;
        EXPECT_EQ(mod.m_strDescription, row.description) << row.name;
        HBanner banner;
        mod.TakeBanner(banner);
        EXPECT_FALSE(banner.has_value()) << row.name;
    }
}
#endif

// One mod.ini list line and what it must split into. A line is valid when it has an equals sign
// with a source before it; it is inside when its target may be used within the game folder.
struct LineCase {
    const char* name;
    const char* line;
    bool valid;
    bool inside;
    // Everything before the first equals sign, folders included; the file name is its last part.
    const char* left;
    const char* fileName;
    const char* targetFile; // relative to the game folder; "" when not checked
    bool pattern;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ListLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListLines, SplitAndResolve) {
    TempDir game;
    // These folders must exist so that a line naming them in another case resolves to their
    // spelling on disk: "data\textures" gives "Data/Textures".
    MakeDirs(game / "Data/Textures");
    const LineCase& c = GetParam();
    const CListLine item = ParseListLine(game.Path(), c.line);
    EXPECT_EQ(item.valid, c.valid) << c.line;
    EXPECT_EQ(item.inside, c.inside) << c.line;
    // A line that is not valid has no parts worth comparing.
    if (!c.valid)
        return;
    EXPECT_EQ(item.left, c.left);
    EXPECT_EQ(item.fileName, c.fileName);
    EXPECT_EQ(item.IsPattern(), c.pattern);
    // Rows leave the target empty where there is no single file to name: patterns and targets
    // outside the game folder.
    if (*c.targetFile) {
        // The target joins the folder and the file name only, so the source's own folders are
        // dropped: "a/b/c.dat = Data" gives "Data/c.dat".
        EXPECT_EQ(item.targetFile, game / c.targetFile) << c.line;
    }
}

// Steps up are judged by where the path ends: "Data\.." comes back to the game folder and is
// allowed, "Data\..\.." ends above it and is not. The backup folder is refused although it lies
// within the game folder. Only the first equals sign splits, so "a=b=c" puts "a" into the folder
// "b=c".
INSTANTIATE_TEST_SUITE_P(
    Table, ListLines,
    ::testing::Values(
        LineCase{"no_source", "=Data", false, false, "", "", "", false},
        LineCase{"no_equals_sign", "no equals sign", false, false, "", "", "", false},
        LineCase{"folders_in_the_source", "a/b/c.dat = Data", true, true, "a/b/c.dat", "c.dat",
                 "Data/c.dat", false},
        LineCase{"no_folder", "x.dat=", true, true, "x.dat", "x.dat", "x.dat", false},
        LineCase{"second_equals_in_folder", "a=b=c", true, true, "a", "a", "b=c/a", false},
        LineCase{"pattern_in_a_folder", "dir/*.tmp=Sub", true, true, "dir/*.tmp", "*.tmp", "",
                 true},
        LineCase{"star_first", "*x.dat=Sub", true, true, "*x.dat", "*x.dat", "", true},
        LineCase{"semicolon_first", ";x.dat=Data", true, true, ";x.dat", ";x.dat", "Data/;x.dat",
                 false},
        LineCase{"parent_of_the_game", "x.dat=..\\Other", true, false, "x.dat", "x.dat", "", false},
        LineCase{"climbs_out_of_the_game", "x.dat=Data\\..\\..", true, false, "x.dat", "x.dat", "",
                 false},
        LineCase{"climbs_back_to_the_game", "x.dat=Data\\..", true, true, "x.dat", "x.dat", "x.dat",
                 false},
        LineCase{"absolute_slash", "x.dat=/abs", true, false, "x.dat", "x.dat", "", false},
        LineCase{"absolute_backslash", "x.dat=\\abs", true, false, "x.dat", "x.dat", "", false},
        LineCase{"drive_letter", "x.dat=C:\\x", true, false, "x.dat", "x.dat", "", false},
        LineCase{"parent_as_file_name", "a/..=Data", true, false, "a/..", "..", "", false},
        // The value loses the blanks around it; those within are part of the names, so
        // " .." is a name and not a step up, and "data " is not "Data".
        LineCase{"blanks_around_the_folder", "x.dat= \t Data\\Textures ", true, true, "x.dat",
                 "x.dat", "Data/Textures/x.dat", false},
        LineCase{"blank_before_dots_in_name", "a/ ..=", true, true, "a/ ..", " ..", " ..", false},
        LineCase{"blank_before_dots_in_folder", "x.dat=a\\ ..\\ ..\\etc", true, true, "x.dat",
                 "x.dat", "a/ ../ ../etc/x.dat", false},
        LineCase{"blank_before_backslash", "x.dat=InstalledMods \\", true, true, "x.dat", "x.dat",
                 "InstalledMods /x.dat", false},
        LineCase{"blanks_around_backslash", "x.dat=data \\ textures", true, true, "x.dat", "x.dat",
                 "data / textures/x.dat", false},
        LineCase{"blank_before_file_name", "sub/ old.tmp =Data", true, true, "sub/ old.tmp",
                 " old.tmp", "Data/ old.tmp", false},
        LineCase{"backup_folder", "x.dat=Data\\VarlockQuillonBackup", true, false, "x.dat", "x.dat",
                 "", false},
        LineCase{"folder_other_case", "t.pak=data\\textures", true, true, "t.pak", "t.pak",
                 "Data/Textures/t.pak", false},
        LineCase{"slashes_in_folder", "t.pak=data/textures/new", true, true, "t.pak", "t.pak",
                 "Data/Textures/new/t.pak", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
