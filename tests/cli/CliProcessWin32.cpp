// The command-line program as a child process on Windows: anonymous pipes for its standard
// streams, read as text to their ends by one thread each.
#include "CliProcess.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vt_test {

namespace {

// The program: VT_CLI_PATH is relative to the test executable's folder in a cross build.
std::string CliPath() {
    std::string path = VT_CLI_PATH;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() >= 2 && path[1] == ':')
        return path;
    const std::string self = win::SelfPath();
    return self.substr(0, self.find_last_of('\\') + 1) + path;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Pipe() {
        if (!::CreatePipe(&read, &write, nullptr, 0))
            throw std::runtime_error("pipe failed");
    }
};

void Close(void*& h) {
    if (h)
        ::CloseHandle(h);
    h = nullptr;
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliOptions& options) {
    if (options.stderrOnTerminal || options.runAs >= 0)
        throw std::runtime_error("no terminal and no other user for a child on Windows");
    Pipe in;
    Pipe out;
    Pipe err;
    try {
        m_process =
            win::Start(CliPath(), args, options.env, options.cwd, in.read, out.write, err.write);
    } catch (...) {
        for (HANDLE h : {in.read, in.write, out.read, out.write, err.read, err.write})
            ::CloseHandle(h);
        throw;
    }
    // The child's ends are its own now: an output ends when the child closes it.
    ::CloseHandle(in.read);
    ::CloseHandle(out.write);
    ::CloseHandle(err.write);
    m_in = in.write;
    m_outReader = std::thread([this, h = out.read] { Drain(h, m_result.out, m_outEnded); });
    m_errReader = std::thread([this, h = err.read] { Drain(h, m_result.err, m_errEnded); });
}

CliProcess::~CliProcess() {
    Close(m_in);
    m_process.Kill();
    m_process.Wait();
    if (m_outReader.joinable())
        m_outReader.join();
    if (m_errReader.joinable())
        m_errReader.join();
}

void CliProcess::Drain(void* pipe, std::string& text, bool& ended) {
    // Read as text, as the C runtime reads in text mode: CR LF is one line end. A CR at the end
    // of one read waits for the next.
    char buffer[4096];
    DWORD n = 0;
    bool heldCr = false;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        std::string chunk = heldCr ? std::string("\r") : std::string();
        chunk.append(buffer, n);
        heldCr = chunk.back() == '\r';
        if (heldCr)
            chunk.pop_back();
        for (std::size_t at = 0; (at = chunk.find("\r\n", at)) != std::string::npos;)
            chunk.erase(at, 1);
        const std::lock_guard lock(m_mutex);
        text += chunk;
        m_changed.notify_all();
    }
    ::CloseHandle(pipe);
    const std::lock_guard lock(m_mutex);
    if (heldCr)
        text += '\r';
    ended = true;
    m_changed.notify_all();
}

void CliProcess::Write(const std::string& text) {
    std::size_t done = 0;
    while (m_in && done < text.size()) {
        DWORD n = 0;
        if (!::WriteFile(m_in, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                         nullptr) ||
            n == 0)
            break; // the child stopped reading; what it read is what counts
        done += n;
    }
}

bool CliProcess::WaitForError(const std::string& text, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return m_result.err.find(text) != std::string::npos || m_errEnded;
    }) && m_result.err.find(text) != std::string::npos;
}

void CliProcess::Kill() {
    m_process.Kill();
}

CliResult CliProcess::Finish(int timeoutMs) {
    Close(m_in);
    int status = m_process.Wait(timeoutMs);
    if (status == -1) {
        m_process.Kill(); // hung: fail the test instead of the whole run
        m_process.Wait();
    }
    m_outReader.join();
    m_errReader.join();
    m_result.status = status;
    return m_result;
}

} // namespace vt_test
