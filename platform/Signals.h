// Interruptions: the signals that ask the program to end (SIGINT, SIGTERM and SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and the console closing). While an operation changes the game folder they
// are caught instead of ending the process, so that the operation stops at its next safe point
// and undoes what it did; the process then ends as the signal would have ended it.
#pragma once

#include <memory>
#include <string>

namespace plat {

// Catches the interrupting signals for its lifetime and puts back the handlers it replaced when
// it goes. One at a time in a process, made and dropped on the main thread.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal caught since the object was made; 0 when none. Safe from any thread.
    int Caught() const;

    // When a signal was caught, ends the process as that signal ends it by default: on POSIX the
    // handlers go back to the system's default and the signal is raised again, so that the parent
    // sees a death by that signal; on Windows the process exits with STATUS_CONTROL_C_EXIT.
    // Returns only when none was caught. Buffered output must be flushed before.
    void EndIfCaught();

    // While it lives, the signals end the process at once again: for a wait on the user (a
    // question on the terminal), which a signal must end rather than be noted and waited out.
    class Paused {
    public:
        explicit Paused(StopSignals& owner) : m_signals(owner) { m_signals.Release(); }
        ~Paused() { m_signals.Catch(); }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;

    private:
        StopSignals& m_signals;
    };

private:
    void Catch();
    void Release();

    struct Saved; // the handlers replaced
    std::unique_ptr<Saved> m_saved;
};

// The name a user knows a caught signal by: "SIGINT"; on Windows "Ctrl-C", "Ctrl-Break" or
// "console closed".
std::string SignalName(int signal);

} // namespace plat
