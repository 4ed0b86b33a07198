// The view for a terminal: messages and questions on standard error, answers from standard input,
// results on standard output, and a one-line progress bar drawn only when standard error is a
// terminal.
#pragma once

#include "common/Printable.h"
#include "presenter/UserInterface.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace plat {
class StopSignals;
}

// True when the process's standard error is a terminal.
bool StderrIsTerminal();

// One labelled field on standard output; the value comes from a package or the game folder and
// is shown escaped.
void PrintField(std::ostream& out, const std::string& label, const std::string& value,
                TextShape shape = TextShape::Line);

// True for an answer that means Yes: "y" or "yes" in any letter case, blanks around it ignored.
bool IsYesAnswer(const std::string& line);

class CTerminalUi : public IUserInterface {
public:
    // assumeYes answers every question with Yes without reading `in`; drawProgress enables the
    // progress line (only sensible when `err` is a terminal).
    CTerminalUi(std::istream& in, std::ostream& out, std::ostream& err, bool assumeYes,
                bool drawProgress);

    void ShowError(const std::string& text, const std::string& caption = {}) override;
    bool AskYesNo(const std::string& text, const std::string& caption = {}) override;
    // Prints the package's name and description; then, on standard error, the refusal (without
    // asking), or the game folder and the plan's summary line before "Install this
    // modification?". With assumeYes nothing is asked and only a refusal is printed; the dry
    // run gives the whole list.
    bool ConfirmInstall(CMod& mod, const CInstallPreview& preview) override;
    // Whether the last confirmation offered the update of an installed mod.
    bool ConfirmedUpdate() const { return m_update; }
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initialName,
                                          const std::string& defaultExtension) override;
    std::unique_ptr<IProgressWindow> OpenProgress() override;
    void PumpMessages() override {}
    // True once one of the signals caught by the object set with CatchSignals arrived.
    bool StopRequested() override;
    std::string StopReason() override;

    // The signals caught for the running operation (null: none are). A question pauses them, so
    // that a signal ends the program at once while it waits for an answer.
    void CatchSignals(plat::StopSignals* signals) { m_signals = signals; }

    // The line of standard error that a progress bar may occupy. A message printed while a bar
    // is drawn first clears the bar, so that every message stands alone on its line.
    struct StatusLine {
        std::ostream& err;
        bool drawn = false;
        void Clear();
    };

private:
    std::istream& m_in;
    std::ostream& m_out;
    bool m_assumeYes;
    bool m_drawProgress;
    StatusLine m_status;
    plat::StopSignals* m_signals = nullptr;
    bool m_update = false;
};
