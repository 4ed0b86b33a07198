/*
 * Runs the command-line program as a forked child and collects what it prints and how it ends. The
 * constructor keeps the parent's ends of the streams; Pump alone reads them, into m_result, and is
 * driven by WaitForError and Finish. A descriptor of -1 means closed, which is how Pump knows that
 * an output has ended. Finish reaps the child and sets m_pid to -1, after which Kill, Signal and
 * the destructor leave it alone, so it is called once, as the last step.
 */
#include "CliProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vt_test {

namespace {

// Close-on-exec keeps the parent's ends out of the started program; holding the write end of its
// own input, it would never see that input end.
void Pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::vector<std::string> ChildEnvironment(const CliOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // The "=" is part of the match, so an option for HOME leaves an entry such as HOMEDIR=x
        // alone.
        for (const auto& [name, value] : options.env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers borrow the strings' buffers, so `texts` must stay alive and unchanged until execve,
// which needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> ptrs;
    for (auto& t : texts)
        ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliOptions& options) {
    // A child that ends before reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> argv{VT_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argvPtrs = Pointers(argv);
    std::vector<char*> envPtrs = Pointers(env);

    int in[2], out[2], err[2] = {-1, -1};
    Pipe(in);
    Pipe(out);
    std::string terminalName;
    if (options.stderrOnTerminal) {
        err[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err[0] < 0 || ::grantpt(err[0]) != 0 || ::unlockpt(err[0]) != 0)
            throw std::runtime_error("no pseudo-terminal");
        terminalName = ::ptsname(err[0]);
    } else {
        Pipe(err);
    }

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        int errFd = err[1];
        // Only the child opens the terminal side, so the parent's side reports the end once the
        // child is gone.
        if (options.stderrOnTerminal)
            errFd = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
        if (errFd < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(127);
        // The user id goes last: without root's rights the groups could no longer be changed.
        if (options.runAs >= 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.runAs)) != 0 ||
             ::setuid(static_cast<uid_t>(options.runAs)) != 0))
            ::_exit(127);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(127);
        // The program's own handling of signals starts from the defaults, whatever the test
        // runner ignores.
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        ::execve(argvPtrs[0], argvPtrs.data(), envPtrs.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // It is -1 with a terminal. An open write end here, as with out[1], would keep the output from
    // ever ending.
    if (err[1] >= 0)
        ::close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
}

CliProcess::~CliProcess() {
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_err);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void CliProcess::Write(const std::string& text) {
    std::size_t done = 0;
    while (m_in >= 0 && done < text.size()) {
        ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child stopped reading; what it read is what counts
        done += static_cast<std::size_t>(n);
    }
}

// True means only that an output is still open or was just read, even if nothing came in time, so
// callers keep their own deadline.
bool CliProcess::Pump(int timeoutMs) {
    pollfd fds[2];
    int* owners[2];
    nfds_t count = 0;
    for (int* fd : {&m_out, &m_err}) {
        if (*fd >= 0) {
            fds[count] = {*fd, POLLIN, 0};
            // Slots shift when an output has ended: with m_out closed, slot 0 is m_err.
            owners[count++] = fd;
        }
    }
    if (count == 0)
        return false;
    if (::poll(fds, count, timeoutMs) <= 0)
        return true;
    for (nfds_t i = 0; i < count; ++i) {
        if (!fds[i].revents)
            continue;
        char buffer[4096];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) { // end of output; a pseudo-terminal reports EIO once the child is gone
            CloseFd(*owners[i]);
            continue;
        }
        (owners[i] == &m_out ? m_result.out : m_result.err).append(buffer, n);
    }
    return true;
}

bool CliProcess::WaitForError(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_result.err.find(text) == std::string::npos) {
        // Short waits let the deadline be checked, and text that came with the last read is still
        // found before Pump returns false.
        if (std::chrono::steady_clock::now() >= deadline || !Pump(100))
            return false;
    }
    return true;
}

void CliProcess::Kill() {
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

void CliProcess::Signal(int signal) {
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

CliResult CliProcess::Finish(int timeoutMs) {
    // A child waiting for an answer sees the end of its input and can go on to finish.
    CloseFd(m_in);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && Pump(100)) {
    }
    if (m_out >= 0 || m_err >= 0)
        ::kill(m_pid, SIGKILL); // hung: fail the test instead of the whole run
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    CloseFd(m_out);
    CloseFd(m_err);
    // Exit status 2 gives 2, while an end by SIGKILL (9) gives -9.
    m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return m_result;
}

} // namespace vt_test
