// The view port: the only way the presenter talks to the user. The GUI implements it with
// message boxes, dialogs and a progress window; the CLI with the terminal; tests with a recording
// fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A progress window opened for one long operation; closed when the object goes.
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    // Position from 0 to 100.
    virtual void SetProgress(std::uint16_t position) = 0;
    // The file being handled now (shown by front ends that have room for it).
    virtual void SetCurrentItem(const std::string& /*item*/) {}
    // How many of the operation's files are done, of how many.
    virtual void SetCount(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
};

class CMod;
struct CInstallPreview;

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // An error with an OK button and the warning icon. An empty caption means the application's
    // name; a start-up message passes its own caption and has no owner window.
    virtual void ShowError(const std::string& text, const std::string& caption = {}) = 0;

    // A question with Yes and No; true only for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption = {}) = 0;

    // The install's confirmation: the package's name, description and banner (which it may take),
    // what the install would do (the game folder, the files it changes) and the question
    // "Install this modification?". True only when the user said yes. A refused preview is shown
    // with its refusal in place of the question, and nothing to say yes to.
    virtual bool ConfirmInstall(CMod& mod, const CInstallPreview& preview) = 0;

    // A file-open dialog for an existing file. nullopt when the user cancels.
    // filter: Windows-style "Label (*.ext)|*.ext|..." list.
    virtual std::optional<std::string> ChooseFile(const std::string& filter,
                                                  const std::string& initialName,
                                                  const std::string& defaultExtension) = 0;

    // Opens the progress window, centred over the main window; null when none can be made.
    virtual std::unique_ptr<IProgressWindow> OpenProgress() = 0;

    // Opens a window that says, with `text`, that the program is busy with work that cannot be
    // cancelled (recovery at start); it shows until the object goes. Null where the view has
    // none.
    virtual std::unique_ptr<IProgressWindow> OpenBusy(const std::string& /*text*/) {
        return nullptr;
    }

    // Lets pending window events through so that windows repaint during long work.
    virtual void PumpMessages() = 0;

    // Asked by an install or uninstall at the points where it can stop and undo what it did:
    // true once the user asked it to stop (the progress window's Cancel, an interrupting signal).
    virtual bool StopRequested() { return false; }
    // Why the operation stopped, the first sentence of its message ("Cancelled.").
    virtual std::string StopReason() { return "Stopped."; }
};
