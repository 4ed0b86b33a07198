// Runs the built command-line program as a child process with its own standard input, output
// and error, optionally in another working folder, with changed environment variables, or with
// standard error on a pseudo-terminal, or as another user.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vt_test {

struct CliOptions {
    std::string cwd;                                      // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env; // set (or replaced) in the child
    bool stderrOnTerminal = false;                        // standard error on a pseudo-terminal
    int runAs = -1; // user and group id of the child (needs root); -1: the test's own
};

struct CliResult {
    int status = -1; // exit status; the negated signal number when killed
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
    // Kills the program at once (SIGKILL), as a crash or a power cut would stop it.
    void Kill();
    // Reads standard error until it contains `text`; false at its end or after the timeout.
    bool WaitForError(const std::string& text, int timeoutMs = 20000);
    // Closes standard input, reads both outputs to their ends and waits for the exit. A child
    // still running after the timeout is killed.
    CliResult Finish(int timeoutMs = 60000);

private:
    // Reads what is available within the timeout; false when both outputs have ended.
    bool Pump(int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    CliResult m_result;
};

// Runs the program to its end with `input` on standard input (then end of input).
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {},
                 const CliOptions& options = {});

} // namespace vt_test
