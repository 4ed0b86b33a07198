// Interruptions, Windows implementation: a console control handler that notes the event in a
// flag, as the POSIX layer notes a signal.
#include "platform/Signals.h"

#include "platform/win32/Win32.h"

#include <atomic>
#include <csignal>

namespace plat {

namespace {

// What a console's default handler exits with on Ctrl-C.
constexpr UINT kControlCExit = 0xC000013A;

// The first event caught, as the signal number the C library gives it, 0 for none. Static, the
// one such state here, because the handler runs on a thread of the system's and reaches nothing
// but static storage; a lock-free atomic is safe to set there and to read from any thread.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

BOOL WINAPI OnControlEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                   : SIGTERM;
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // The system ends the process as soon as this returns (or after a few seconds): wait
        // meanwhile, so that the operation undoes its changes and ends the process itself.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

struct StopSignals::Saved {};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>()) {
    g_caught.store(0);
    Catch();
}

StopSignals::~StopSignals() {
    Release();
}

void StopSignals::Catch() {
    ::SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void StopSignals::Release() {
    ::SetConsoleCtrlHandler(OnControlEvent, FALSE);
}

int StopSignals::Caught() const {
    return g_caught.load();
}

void StopSignals::EndIfCaught() {
    if (Caught() == 0)
        return;
    Release();
    ::ExitProcess(kControlCExit);
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "Ctrl-C";
    case SIGBREAK:
        return "Ctrl-Break";
    case SIGTERM:
        return "console closed";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace plat
