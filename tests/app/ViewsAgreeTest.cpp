// One table of cases run through both views of the presenter, the Qt window and the command line:
// each case shows the same messages (with the folders named alike) and leaves the same result.
#include "GuiTestSupport.h"

#include "app/QuillonDlg.h"
#include "cli/CommandLine.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <QAction>

#include <functional>
#include <sstream>

using namespace vt_gui_test;

namespace {

enum class Action { Install, Uninstall };

// A game folder made ready for the case; `operand` gets the package or the mod's name.
using Setup = std::function<void(GameFolder& game, std::string& operand)>;

struct ViewCase {
    const char* what;
    Setup setup;
    Action action;
    bool confirmed;               // the confirmation (or the uninstall question) is reached
    std::size_t messages;         // messages shown, start-up ones and a refusal in the confirmation
                                  // included
    bool changed;                 // the mod was installed or uninstalled
    bool refusedBeforeOk = false; // the confirmation shows the refusal, the first message
};

void PrintTo(const ViewCase& c, std::ostream* out) {
    *out << c.what;
}

// What one view did: its messages, with the game folder and the packages' folder named alike.
struct Seen {
    std::vector<std::string> messages;
    std::string registry;
};

// Each view runs in a GameFolder of its own, so the same message carries different paths; fixed
// marks in their place make the texts comparable.
std::string Neutral(std::string text, const GameFolder& game, const std::string& operand) {
    const auto replace = [&](const std::string& from, const std::string& to) {
        // An empty string is found at every position, so without this return the loop below would
        // insert the mark without end.
        if (from.empty())
            return;
        // The search goes on behind the inserted mark, so a mark that contains the searched text
        // is not replaced over and over.
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    // The operand goes first because it can begin with the game path, as broken.vlm does; once
    // that part was swapped, the full operand would no longer be found.
    replace(operand, "<operand>");
    replace(game.Path(), "<game>");
    return text;
}

// A modal dialog blocks the call that opens it, so all the answers are queued before the window is
// made, in the order the dialogs will come.
Seen ThroughTheWindow(const ViewCase& c) {
    GameFolder game;
    std::string operand;
    c.setup(game, operand);
    // The confirmation (or the uninstall question) comes first; start-up messages come only in
    // the cases where the command is refused before it.
    std::vector<MessageSeen> seen(c.messages);
    ConfirmSeen confirm;
    ModalScript script;
    if (c.refusedBeforeOk)
        script.Then(CloseRefusedConfirm(&confirm));
    else if (c.confirmed)
        script.Then(c.action == Action::Install ? AnswerConfirm(true)
                                                : ClickMessageBox(QMessageBox::Yes));
    // A refusal inside the confirmation is message 0 and is copied in further down, so its step is
    // left out here. The steps keep pointers into seen, which must not be resized while the script
    // runs.
    for (std::size_t i = c.refusedBeforeOk ? 1 : 0; i < seen.size(); ++i)
        script.Then(ClickMessageBox(QMessageBox::Ok, &seen[i]));
    auto window = std::make_unique<CQuillonDlg>(game.Options());
    window->show();
    if (c.action == Action::Install) {
        window->SetPackageChooser([operand](QWidget*) { return operand; });
        MenuCommand(*window, "&File", "&Install...")->trigger();
    } else {
        // The window picks the mod by its place in the list, not by the operand; the uninstall
        // cases install Alpha alone, so entry 0 is the one meant.
        ClickEntry(*window, 0);
        MenuCommand(*window, "&File", "&Uninstall")->trigger();
    }
    EXPECT_TRUE(script.Finished()) << c.what;
    EXPECT_TRUE(script.Unexpected().empty()) << c.what << ": " << Describe(script.Unexpected());
    window.reset();
    if (c.refusedBeforeOk && !seen.empty())
        seen[0].text = confirm.refusal;
    Seen result;
    for (const MessageSeen& m : seen)
        result.messages.push_back(Neutral(m.text.toStdString(), game, operand));
    result.registry = vt_test::ReadFile(game / "instmods.ini");
    return result;
}

Seen ThroughTheCommandLine(const ViewCase& c) {
    GameFolder game;
    std::string operand;
    c.setup(game, operand);
    // One answer is enough for the single question of a command; a command refused earlier leaves
    // it unread.
    std::istringstream in("y\n");
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        RunCommandLine({"--game-folder", game.Path(),
                        c.action == Action::Install ? "install" : "uninstall", operand},
                       {in, out, err, false});
    // Only this view checks `changed` directly; the window is held to the same outcome when the
    // two registries are compared.
    EXPECT_EQ(status == kExitDone, c.changed) << c.what << ": " << err.str();
    Seen result;
    // What belongs to the confirmation is dropped, as the window's list has no entry for it: the
    // questions, the game folder and the summary. Lines that carry a name or path are matched by
    // their fixed part.
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);)
        if (line != "Install this modification?" && line.rfind("Are you certain", 0) != 0 &&
            line.find(", in its place among the installed mods?") == std::string::npos &&
            line.rfind("Game folder:", 0) != 0 && line.rfind("Changes:", 0) != 0)
            result.messages.push_back(Neutral(line, game, operand));
    result.registry = vt_test::ReadFile(game / "instmods.ini");
    return result;
}

class ViewsAgreeTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ViewsAgreeTest, BothViewsShowTheSameOutcome) {
    const ViewCase& c = GetParam();
    const Seen window = ThroughTheWindow(c);
    const Seen terminal = ThroughTheCommandLine(c);
    // The window's list has one entry for each expected message, so this comparison also holds the
    // command line to that count.
    EXPECT_EQ(window.messages, terminal.messages);
    EXPECT_EQ(window.messages.size(), c.messages);
    EXPECT_EQ(window.registry, terminal.registry);
}

// Packages and folders of the cases.
void Plain(GameFolder& game, std::string& operand) {
    operand = game.MakePackage("Alpha", "A mod");
}

void WriteZipPackage(GameFolder& game, std::string& operand, const std::string& ini) {
    operand = game / "../package.vlm";
    vt_test::WriteZip(operand, {{"mod.ini", ini}, {"a.dat", "a"}});
}

// The counts must match the dialogs exactly, since they build the script. For game_too_old, with
// one message and the last flag set, the script is a single step that closes the refused
// confirmation, the loop from 1 adds nothing, and the refusal becomes message 0.
const ViewCase kCases[] = {
    {"installed", Plain, Action::Install, true, 0, true},
    {"long_name_installed",
     [](GameFolder& game, std::string& operand) {
         operand = game.MakePackage(std::string(200, 'L'), "A long name");
     },
     Action::Install, true, 0, true},
    {"updated",
     [](GameFolder& game, std::string& operand) {
         game.InstallOnDisk({"Alpha"});
         operand = game.MakePackage("Alpha", "Again");
     },
     Action::Install, true, 0, true},
    {"unreadable_package",
     [](GameFolder& game, std::string& operand) {
         operand = game / "broken.vlm";
         vt_test::WriteFile(operand, "not a zip");
     },
     Action::Install, false, 1, false},
    {"game_too_old",
     [](GameFolder& game, std::string& operand) {
         WriteZipPackage(game, operand,
                         "[General]\r\nName=Future\r\nDescription=Needs 9\r\nGame Version "
                         "Required=9.0\r\n[Files]\r\na.dat=Data\r\n");
     },
     Action::Install, true, 1, false, true},
    {"registry_unreadable",
     [](GameFolder& game, std::string& operand) {
         vt_test::WriteFile(game / "instmods.ini", "[Other]\r\nline\r\n");
         operand = game.MakePackage("Alpha", "A mod");
     },
     Action::Install, false, 1, false},
    {"recovery_refused_blocks_the_install",
     [](GameFolder& game, std::string& operand) {
         // The journal of another mod's folder holds no valid record, so recovery is refused at
         // start-up and the install after it: two messages, and no confirmation.
         vt_test::MakeDirs(game / "InstalledMods/Cut");
         vt_test::WriteFile(game / "InstalledMods/Cut/vtjournal.log", "not a record\n");
         operand = game.MakePackage("Alpha", "A mod");
     },
     Action::Install, false, 2, false},
    {"recovery_refused_blocks_the_uninstall",
     [](GameFolder& game, std::string& operand) {
         game.InstallOnDisk({"Alpha"});
         vt_test::MakeDirs(game / "InstalledMods/Cut");
         vt_test::WriteFile(game / "InstalledMods/Cut/vtjournal.log", "not a record\n");
         operand = "Alpha";
     },
     Action::Uninstall, false, 2, false},
    {"uninstalled",
     [](GameFolder& game, std::string& operand) {
         game.InstallOnDisk({"Alpha"});
         operand = "Alpha";
     },
     Action::Uninstall, true, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViewsAgreeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                             // GoogleTest builds the test's name from this, so each `what` must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.what);
                         });

} // namespace
