/*
 * Lets tests run the real windows without a user: it builds game folders and packages on disk,
 * points the process at a temporary home and answers modal dialogs. A test queues steps on a
 * ModalScript before it starts a command that blocks in a dialog. The script's timer fires inside
 * that dialog's loop, offers the active modal window to the front step and runs the action the
 * step returns. A step gives an empty action for a window it does not want. Widgets are looked up
 * by object name, so renaming one in a dialog means changing it here too.
 */
#include "GuiTestSupport.h"

#include "app/ConfirmInstall.h"
#include "app/ElidedLabel.h"
#include "app/GameFolderDlg.h"
#include "app/GuiSupport.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace vt_gui_test {

namespace {

// With the patience below, an unwanted window stays for about 300 x 10 ms = 3 seconds before it is
// closed.
constexpr int kTickMilliseconds = 10;
// How long a modal window that no step wants stays before it is closed (in ticks).
constexpr int kPatienceTicks = 300;

std::string BmpOf(QSize size) {
    return vt_test::MakeBmp(size.width(), size.height());
}

} // namespace

// One line for each window that was closed unanswered, for the message of a failed check; no
// windows give an empty text.
std::string Describe(const std::vector<QString>& unexpected) {
    std::string text;
    for (const QString& what : unexpected)
        text += what.toStdString() + "\n";
    return text;
}

// A game in a temporary folder of its own. The path is read from m_own, so m_own has to be
// declared before m_path: members are initialised in the order of their declaration.
GameFolder::GameFolder() : m_own(std::in_place), m_path(m_own->Path()) {
    vt_test::WriteFile(*this / "Varlock.exe", "");
    vt_test::MakeDirs(*this / "Data");
}

// Makes a game at a path the caller chose, such as one inside a FakeSystem home. m_own is not set
// here, so this object does not own the folder.
GameFolder::GameFolder(std::string path) : m_path(std::move(path)) {
    vt_test::WriteFile(*this / "Varlock.exe", "");
    vt_test::MakeDirs(*this / "Data");
}

ConfigOptions GameFolder::Options() const {
    ConfigOptions options;
    options.gameFolder = m_path;
    // A short wait, so that a test in which the folder is held elsewhere gets its answer after a
    // tenth of a second.
    options.lockWait = std::chrono::milliseconds(100);
    return options;
}

// Writes the names in the order given, which is the order the main window lists them in. The
// second section gets its heading but no entries.
void GameFolder::SetRegistry(const std::vector<std::string>& names) {
    std::string text = "[InstalledMods]\r\n";
    for (const std::string& name : names)
        text += name + "\r\n";
    text += "[ExclusiveFiles]\r\n";
    vt_test::WriteFile(*this / "instmods.ini", text);
}

// Makes the mod's folder but no registry entry; InstallOnDisk does both. The name is used as a
// folder name as it stands, so it must be valid as one.
void GameFolder::AddInstalledCopy(const std::string& name, const std::string& description,
                                  std::optional<QSize> banner) {
    const std::string folder = *this / ("InstalledMods/" + name);
    vt_test::WriteFile(folder + "/mod.ini", ModIni(name, description));
    if (banner)
        vt_test::WriteFile(folder + "/banner.bmp", BmpOf(*banner));
}

// Puts mods in place without running an install. For Alpha it writes the registry line and a
// mod.ini with the description "About Alpha"; nothing is added to Data.
void GameFolder::InstallOnDisk(const std::vector<std::string>& names) {
    SetRegistry(names);
    for (const std::string& name : names)
        AddInstalledCopy(name, "About " + name);
}

std::string GameFolder::MakePackage(const std::string& name, const std::string& description,
                                    std::optional<QSize> banner) {
    // The counter goes up before it is used, so the first package is package1.vlm with
    // payload1.txt. Payload names differ between the packages of one GameFolder, so these do not
    // compete for the same file in Data.
    const std::string path = m_packages / ("package" + std::to_string(++m_packageCount) + ".vlm");
    const std::string payload = "payload" + std::to_string(m_packageCount) + ".txt";
    std::vector<vt_test::ZipEntry> entries = {
        {"mod.ini", ModIni(name, description, "[Files]\r\nfiles/" + payload + "=Data\r\n")},
        {"files/" + payload, "data of " + name + "\n"},
    };
    if (banner)
        entries.push_back({"banner.bmp", BmpOf(*banner)});
    vt_test::WriteZip(path, entries);
    return path;
}

namespace {

// The variables the game locator reads, set by FakeSystem.
constexpr const char* kLocatorVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "VARLOCK_GAME", "WINEPREFIX"};

// Tells a variable that is not set from one set to an empty text, so that the destructor can
// restore either. The value is copied, because changing the environment can invalidate the pointer
// from getenv.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

// Saves the old values before it sets the first new one. The last three variables are unset so
// that a game on the developer's own machine cannot be found. The environment and current folder
// belong to the whole process, so tests that use this must not run side by side in one process.
FakeSystem::FakeSystem() : m_savedDirectory(std::filesystem::current_path().string()) {
    for (const char* name : kLocatorVariables)
        m_saved.emplace_back(name, Variable(name));
    vt_test::SetEnvironment("HOME", Home());
    vt_test::SetEnvironment("XDG_CONFIG_HOME", ConfigFolder());
    for (const char* name : {"XDG_DATA_HOME", "VARLOCK_GAME", "WINEPREFIX"})
        vt_test::SetEnvironment(name, std::nullopt);
    std::filesystem::current_path(Current());
}

// Leaves the temporary folder before the members that hold it are destroyed. The error code keeps
// a failure from throwing out of a destructor. A WINEPREFIX set later by SetWinePrefix is undone
// here as well, since it is among the saved names.
FakeSystem::~FakeSystem() {
    std::error_code ignored;
    std::filesystem::current_path(m_savedDirectory, ignored);
    for (const auto& [name, value] : m_saved)
        vt_test::SetEnvironment(name, value);
}

// Builds the path and makes nothing on disk. The prefix is relative to the temporary home:
// Games/varlock gives the home, then Games/varlock/drive_c and the rest.
std::string FakeSystem::WineGame(const std::string& prefix) const {
    return m_home / (prefix + "/drive_c/Program Files/Halvard Games/Varlock");
}

void FakeSystem::SetWinePrefix(const std::string& prefix) const {
    vt_test::SetEnvironment("WINEPREFIX", m_home / prefix);
}

// The rest follows the keys of [General], so it should start with a section heading of its own
// unless it adds keys to that section. The texts are written as they are, so a line break in one
// would start a new ini line.
std::string ModIni(const std::string& name, const std::string& description,
                   const std::string& rest) {
    return "[General]\r\nName=" + name + "\r\nDescription=" + description +
           "\r\nGame Version Required=1.0\r\n" + rest;
}

ModalScript::ModalScript() {
    m_timer.setInterval(kTickMilliseconds);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { Tick(); });
    m_timer.start();
}

// Steps not yet used are dropped. m_context goes with the script, and an action still waiting in
// singleShot is dropped with it, so it cannot run on a destroyed script.
ModalScript::~ModalScript() = default;

ModalScript& ModalScript::Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

// Runs on each timer tick, also inside nested modal loops. Just the front step is asked, so
// windows have to appear in the order of the steps.
void ModalScript::Tick() {
    // An action is chosen but has not run yet. Without this check another tick could offer the
    // next step the window that the action is about to close.
    if (m_busy)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal window up, the script waits without a limit and the patience count starts
    // afresh with the next window.
    if (!modal || !modal->isVisible()) {
        m_waitingOn = nullptr;
        return;
    }
    if (!m_steps.empty()) {
        if (Action action = m_steps.front()(modal)) {
            m_steps.pop_front();
            m_waitingOn = nullptr;
            // Act once this tick is over: the action may open a nested modal loop.
            m_busy = true;
            // The flag is cleared before the action, not after it: a click on Browse does not
            // return until the file dialog closes, and the ticks inside that dialog must be free
            // to serve the next step.
            QTimer::singleShot(0, &m_context, [this, action] {
                m_busy = false;
                action();
            });
            return;
        }
    }
    // Patience is counted for one window at a time; another window on top starts again from 0.
    if (modal != m_waitingOn) {
        m_waitingOn = modal;
        m_waitedTicks = 0;
    }
    // The window is described before it is closed, as closing may destroy it. The step that did
    // not want it stays queued. If the window refuses to close, the count starts over and it is
    // reported again.
    if (++m_waitedTicks > kPatienceTicks) {
        QString what =
            modal->metaObject()->className() + QStringLiteral(": ") + modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            what += QStringLiteral(": ") + box->text();
        m_unexpected.push_back(what);
        m_waitingOn = nullptr;
        modal->close();
    }
}

// Accepts a message box that has the wanted button. A step for Yes declines a box with just OK,
// which then ends among the unexpected windows. The record is written through a plain pointer, so
// it must outlive the script.
ModalScript::Step ClickMessageBox(QMessageBox::StandardButton button, MessageSeen* seen) {
    return [button, seen](QWidget* modal) -> ModalScript::Action {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->button(button))
            return {};
        if (seen)
            *seen = {box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                     box->parentWidget() ? box->parentWidget()->metaObject()->className()
                                         : QString()};
        // The action runs after the tick, when the box may be gone; the QPointer is null then and
        // the click is skipped.
        QPointer<QAbstractButton> target = box->button(button);
        return [target] {
            if (target)
                target->click();
        };
    };
}

namespace {

// What the confirmation shows, for a step's record.
void NoteConfirm(CConfirmInstall& confirm, ConfirmSeen* seen) {
    // Callers that want no record pass null.
    if (!seen)
        return;
    seen->title = confirm.windowTitle();
    // The label may show the name shortened, so the record takes the full text.
    seen->name = confirm.findChild<CElidedLabel*>("textName")->FullText();
    seen->description = confirm.findChild<QLabel*>("textDescription")->text();
    seen->banner = confirm.findChild<QLabel*>("pictureBanner")->pixmap().size();
    seen->hasCloseButton = confirm.windowFlags().testFlag(Qt::WindowCloseButtonHint) ||
                           confirm.windowFlags().testFlag(Qt::WindowSystemMenuHint);
    seen->gameFolder = confirm.findChild<QLabel*>("textGameFolder")->text();
    auto* summary = confirm.findChild<QLabel*>("textSummary");
    // Summary, refusal and question are recorded as empty when their label is hidden, so a test
    // can check what was on screen and not what a hidden label still holds.
    seen->summary = summary->isVisible() ? summary->text() : QString();
    auto* refusal = confirm.findChild<QLabel*>("textRefusal");
    seen->refusal = refusal->isVisible() ? refusal->text() : QString();
    auto* question = confirm.findChild<QLabel*>("labelQuestion");
    seen->question = question->isVisible() ? question->text() : QString();
}

// Clicks the named button of a confirmation when it is shown there.
ModalScript::Step ClickConfirmButton(const char* button, ConfirmSeen* seen) {
    // The button name is captured as a pointer, so it has to be a literal or live as long as the
    // step. A hidden button counts as missing: AnswerConfirm declines a refused install, and
    // CloseRefusedConfirm declines one that can go ahead.
    return [button, seen](QWidget* modal) -> ModalScript::Action {
        auto* confirm = qobject_cast<CConfirmInstall*>(modal);
        QPointer<QPushButton> target = confirm ? confirm->findChild<QPushButton*>(button) : nullptr;
        if (!target || !target->isVisible())
            return {};
        NoteConfirm(*confirm, seen);
        return [target] {
            if (target)
                target->click();
        };
    };
}

} // namespace

ModalScript::Step AnswerConfirm(bool ok, ConfirmSeen* seen) {
    return ClickConfirmButton(ok ? "buttonOk" : "buttonCancel", seen);
}

ModalScript::Step CloseRefusedConfirm(ConfirmSeen* seen) {
    return ClickConfirmButton("buttonClose", seen);
}

// No folder means Cancel. A folder in the list is selected and confirmed with OK. One that is not
// listed makes the step decline, so the chooser is closed as unexpected once the patience runs
// out.
ModalScript::Step AnswerChooser(std::optional<std::string> folder, ChooserSeen* seen) {
    return [folder, seen](QWidget* modal) -> ModalScript::Action {
        auto* chooser = qobject_cast<CGameFolderDlg*>(modal);
        if (!chooser)
            return {};
        auto* list = chooser->findChild<QTreeWidget*>("listCandidates");
        QPointer<QPushButton> ok = chooser->findChild<QPushButton*>("buttonOk");
        int row = -1;
        // Compares the files themselves and not the texts, since the list may write the same
        // folder differently, for example without the separator at its end.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (folder && plat::SameFile(*folder, gui::PathFromQt(list->topLevelItem(i)->text(0))))
                row = i;
        if (folder && row < 0)
            return {};
        // The record is cleared first because the lists are appended to. It is taken before the
        // action runs, so it shows the selection the chooser opened with and not the test's own
        // pick.
        if (seen) {
            *seen = {};
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                seen->folders << list->topLevelItem(i)->text(0);
                seen->sources << list->topLevelItem(i)->text(1);
            }
            const QList<QTreeWidgetItem*> selected = list->selectedItems();
            seen->selected = selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
            seen->okEnabled = ok->isEnabled();
            seen->prompt = chooser->findChild<QLabel*>("labelPrompt")->text();
        }
        if (!folder) {
            QPointer<QPushButton> cancel = chooser->findChild<QPushButton*>("buttonCancel");
            return [cancel] {
                if (cancel)
                    cancel->click();
            };
        }
        QPointer<QTreeWidget> target = list;
        return [target, ok, row] {
            if (!target || !ok)
                return;
            target->setCurrentItem(target->topLevelItem(row));
            ok->click();
        };
    };
}

// The click opens the file dialog in a nested loop, so a PickInFileDialog step has to follow in
// the same script.
ModalScript::Step ClickBrowse() {
    return [](QWidget* modal) -> ModalScript::Action {
        auto* chooser = qobject_cast<CGameFolderDlg*>(modal);
        if (!chooser)
            return {};
        QPointer<QPushButton> browse = chooser->findChild<QPushButton*>("buttonBrowse");
        return [browse] {
            if (browse)
                browse->click();
        };
    };
}

ModalScript::Step PickInFileDialog(std::string path) {
    return [path = std::move(path)](QWidget* modal) -> ModalScript::Action {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return {};
        QPointer<QFileDialog> target = dialog;
        return [target, path] {
            if (!target)
                return;
            // A folder dialog with nothing selected in it gives the folder it shows.
            if (plat::IsFile(path))
                target->selectFile(gui::PathToQt(path));
            else
                target->setDirectory(gui::PathToQt(path));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(target, "accept");
        };
    };
}

// Texts are compared exactly, with the & of the shortcut letter, so "File" does not find "&File".
// Gives null when the menu or the command is missing.
QAction* MenuCommand(QWidget& window, const QString& menu, const QString& command) {
    auto* bar = window.findChild<QMenuBar*>();
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == command)
                return action;
    }
    return nullptr;
}

// Lists the texts in menu order, a separator as an empty text. Without a menu bar or a matching
// menu the list is empty.
QStringList MenuTexts(QWidget& window, const QString& menu) {
    QStringList texts;
    auto* bar = window.findChild<QMenuBar*>();
    for (QAction* top : bar ? bar->actions() : QList<QAction*>()) {
        if (top->text() == menu && top->menu())
            for (QAction* action : top->menu()->actions())
                texts << action->text();
    }
    return texts;
}

// The result of the search is dereferenced unchecked, here and in the two functions below, so the
// window must have a widget of that name and type.
QListWidget& InstalledList(QWidget& window) {
    return *window.findChild<QListWidget*>("listInstalled");
}

QLabel& DescriptionPane(QWidget& window) {
    return *window.findChild<QLabel*>("textDescription");
}

QLabel& BannerPicture(QWidget& window) {
    return *window.findChild<QLabel*>("pictureBanner");
}

QStringList Entries(QWidget& window) {
    QStringList texts;
    QListWidget& list = InstalledList(window);
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

// Sends a real mouse click, so selection and its signals follow the path a user's click takes.
// Item rectangles are in viewport coordinates, hence the click on the viewport. The row must exist
// and be in view.
void ClickEntry(QWidget& window, int row) {
    QListWidget& list = InstalledList(window);
    const QRect rect = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

// Both pictures are brought to one pixel format, since images in different formats may compare
// unequal with the same colours. RGB32 has no alpha, so a difference in transparency alone is not
// compared.
bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.size() == b.size() && a.toImage().convertToFormat(QImage::Format_RGB32) ==
                                       b.toImage().convertToFormat(QImage::Format_RGB32);
}

QPixmap DefaultBannerPicture() {
    return QPixmap(QStringLiteral(":/images/banner149.png"));
}

QString AppName() {
    return QStringLiteral("Varlock Tessel");
}

} // namespace vt_gui_test
