// Interruptions, POSIX implementation: sigaction handlers that note the signal in a flag.
#include "platform/Signals.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kCount = std::size(kSignals);

// The first signal caught, 0 for none. Static, the one such state here, because a signal handler
// reaches nothing but static storage, and a lock-free atomic is safe to set there and to read
// from any thread.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
}

void SetHandler(int signal, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals)
        sigaddset(&action.sa_mask, other);
    // File calls interrupted by the signal go on: the operation checks the flag at its own
    // safe points, and a call that failed with EINTR would be taken for a real failure.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, old);
}

} // namespace

struct StopSignals::Saved {
    struct sigaction old[kCount] = {};
    bool caught[kCount] = {}; // false where the signal was ignored, and stays so
};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>()) {
    g_caught.store(0);
    for (std::size_t i = 0; i < kCount; ++i) {
        sigaction(kSignals[i], nullptr, &m_saved->old[i]);
        // A signal ignored when the program started (nohup, a background job) stays ignored.
        m_saved->caught[i] = m_saved->old[i].sa_handler != SIG_IGN;
    }
    Catch();
}

StopSignals::~StopSignals() {
    Release();
}

void StopSignals::Catch() {
    for (std::size_t i = 0; i < kCount; ++i)
        if (m_saved->caught[i])
            SetHandler(kSignals[i], OnStopSignal, nullptr);
}

void StopSignals::Release() {
    for (std::size_t i = 0; i < kCount; ++i)
        if (m_saved->caught[i])
            sigaction(kSignals[i], &m_saved->old[i], nullptr);
}

int StopSignals::Caught() const {
    return g_caught.load();
}

void StopSignals::EndIfCaught() {
    const int signal = Caught();
    if (signal == 0)
        return;
    Release();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    _exit(128 + signal); // the shell's status for that signal, should the process still run
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace plat
