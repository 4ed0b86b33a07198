// Fixtures of the GUI tests: a game folder with packages and installed mods, a script that
// answers the modal windows the code under test opens, and ways to reach the main window's
// controls as a user would.
#pragma once

#include "support/TestSupport.h"

#include "config/LocalConfig.h"

#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QWidget;

// Readable values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{' << texts.join(QStringLiteral(", ")).toStdString() << '}';
}
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << 'x' << size.height();
}

namespace vt_gui_test {

// Lists the windows that no step wanted, for a failure message.
std::string Describe(const std::vector<QString>& unexpected);

// A game folder in a fresh temporary folder (or at a path where the game locator looks): an empty
// Varlock.exe, a Data folder, the registry and mod packages as the tests need them.
class GameFolder {
public:
    GameFolder();
    // At this path, below a folder the test owns (a FakeSystem's home), which removes it.
    explicit GameFolder(std::string path);
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const {
        return m_path + "/" + vt_test::Native(rel);
    }
    ConfigOptions Options() const;

    // Writes instmods.ini with these names and no exclusive files.
    void SetRegistry(const std::vector<std::string>& names);
    // The installed copy of a mod (InstalledMods/<name>/mod.ini and, with a size, banner.bmp).
    void AddInstalledCopy(const std::string& name, const std::string& description,
                          std::optional<QSize> banner = std::nullopt);
    // Registers each name and writes its installed copy, with description "About <name>".
    void InstallOnDisk(const std::vector<std::string>& names);

    // A package outside the game folder that places one file into Data/.
    std::string MakePackage(const std::string& name, const std::string& description,
                            std::optional<QSize> banner = std::nullopt);

private:
    std::optional<vt_test::TempDir> m_own;
    std::string m_path;
    vt_test::TempDir m_packages;
    int m_packageCount = 0;
};

// The surroundings the game locator reads, made up while the object lives: a home folder of its
// own (HOME, and XDG_CONFIG_HOME as its .config), an empty current folder, and neither
// VARLOCK_GAME, WINEPREFIX nor XDG_DATA_HOME set. The environment and the current folder are put
// back at the end.
class FakeSystem {
public:
    FakeSystem();
    ~FakeSystem();
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const std::string& Home() const { return m_home.Path(); }
    const std::string& Current() const { return m_current.Path(); }
    // Where the user's choice of game folder is kept.
    std::string ConfigFolder() const { return m_home / ".config"; }
    // The game's folder in a Wine prefix (~/.wine, or the prefix at `prefix` below the home).
    std::string WineGame(const std::string& prefix = ".wine") const;
    // Points WINEPREFIX at a folder below the home.
    void SetWinePrefix(const std::string& prefix) const;

private:
    vt_test::TempDir m_home;
    vt_test::TempDir m_current;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    std::string m_savedDirectory;
};

// The text of a mod.ini with a [General] section.
std::string ModIni(const std::string& name, const std::string& description,
                   const std::string& rest = {});

// What a step saw in a message box.
struct MessageSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr; // compare only while the owner lives
    QString ownerClass;
};

// What a step saw in the install confirmation.
struct ConfirmSeen {
    QString title;
    QString name;
    QString description;
    QSize banner;
    bool hasCloseButton = false;
    QString gameFolder; // the plan's line, "Game folder: ..."
    QString summary;    // the plan's summary line; empty when refused
    QString refusal;    // the refusal shown in place of the question; empty when none
    QString question;   // the question; empty when refused
};

// Answers the modal windows opened while it lives, in order: each step looks at the active
// modal window and either gives back the action to take on it, or nothing when the window is
// not the one it waits for. A window that no step wants is closed after a while and recorded,
// so that a test fails instead of hanging.
class ModalScript {
public:
    using Action = std::function<void()>;
    using Step = std::function<Action(QWidget* modal)>;

    ModalScript();
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& Then(Step step);
    bool Finished() const { return m_steps.empty(); }
    const std::vector<QString>& Unexpected() const { return m_unexpected; }

private:
    void Tick();

    QObject m_context;
    QTimer m_timer;
    std::deque<Step> m_steps;
    std::vector<QString> m_unexpected;
    QWidget* m_waitingOn = nullptr;
    int m_waitedTicks = 0;
    bool m_busy = false;
};

// What a step saw in the game-folder chooser.
struct ChooserSeen {
    QStringList folders;
    QStringList sources;
    int selected = -1; // row, or -1
    bool okEnabled = false;
    QString prompt;
};

// Steps.
ModalScript::Step ClickMessageBox(QMessageBox::StandardButton button, MessageSeen* seen = nullptr);
// Answers a confirmation that asks; one that shows a refusal is left alone.
ModalScript::Step AnswerConfirm(bool ok, ConfirmSeen* seen = nullptr);
// Closes a confirmation that shows a refusal (its only button, Close).
ModalScript::Step CloseRefusedConfirm(ConfirmSeen* seen = nullptr);
// Picks the listed folder that names the same folder as `folder` and clicks OK; without a
// folder, clicks Cancel. A folder not listed leaves the chooser to time out.
ModalScript::Step AnswerChooser(std::optional<std::string> folder, ChooserSeen* seen = nullptr);
// Clicks the chooser's Browse... button.
ModalScript::Step ClickBrowse();
// Picks a folder, or a file, in a file dialog.
ModalScript::Step PickInFileDialog(std::string path);

// The main window's parts, found as a user finds them.
QAction* MenuCommand(QWidget& window, const QString& menu, const QString& command);
QStringList MenuTexts(QWidget& window, const QString& menu);
QListWidget& InstalledList(QWidget& window);
QLabel& DescriptionPane(QWidget& window);
QLabel& BannerPicture(QWidget& window);
QStringList Entries(QWidget& window);
void ClickEntry(QWidget& window, int row);

// Pictures compared by their pixels.
bool SamePicture(const QPixmap& a, const QPixmap& b);
QPixmap DefaultBannerPicture();

// The caption of the application's message boxes.
QString AppName();

} // namespace vt_gui_test
