// Runs the built command-line program as a child process with its own standard input, output
// and error, optionally in another working folder, with changed environment variables, or with
// standard error on a pseudo-terminal, or as another user (the last two on POSIX only).
#pragma once

#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "support/WinProcess.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <sys/types.h>
#endif

namespace vt_test {

struct CliOptions {
    std::string cwd;                                      // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env; // set (or replaced) in the child
    bool stderrOnTerminal = false;                        // standard error on a pseudo-terminal
    int runAs = -1; // user and group id of the child (needs root); -1: the test's own
};

struct CliResult {
    int status = -1; // exit status; when killed, the negated signal number (POSIX)
    std::string out;
    std::string err;
};

class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const CliOptions& options = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void Write(const std::string& text);
    // Kills the program at once (SIGKILL, TerminateProcess), as a crash or a power cut would.
    void Kill();
#ifndef _WIN32
    // Sends the program a signal, as a user's Ctrl-C (SIGINT) or the system (SIGTERM) would.
    void Signal(int signal);
#endif
    // Reads standard error until it contains `text`; false at its end or after the timeout.
    bool WaitForError(const std::string& text, int timeoutMs = 20000);
    // Closes standard input, reads both outputs to their ends and waits for the exit. A child
    // still running after the timeout is killed.
    CliResult Finish(int timeoutMs = 60000);

private:
#ifdef _WIN32
    // Reads one output to its end into `text`.
    void Drain(void* pipe, std::string& text, bool& ended);

    win::Process m_process;
    void* m_in = nullptr;
    std::mutex m_mutex; // guards m_result's texts and the ended flags
    std::condition_variable m_changed;
    bool m_outEnded = false;
    bool m_errEnded = false;
    std::thread m_outReader;
    std::thread m_errReader;
#else
    // Reads what is available within the timeout; false when both outputs have ended.
    bool Pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
#endif
    CliResult m_result;
};

// Runs the program to its end with `input` on standard input (then end of input).
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {},
                        const CliOptions& options = {}) {
    CliProcess process(args, options);
    process.Write(input);
    return process.Finish();
}

} // namespace vt_test
