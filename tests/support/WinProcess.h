// Child processes on Windows, for the tests that run a program (the command-line program, or the
// test executable itself as a process to kill): started with CreateProcessW.
#pragma once

#ifdef _WIN32

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vt_test::win {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Owns a process started by Start; kills it and waits for it when it goes.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Valid() const { return m_process != nullptr; }
    // Ends the process at once, as a crash or a power cut would.
    void Kill();
    // Waits for the end (without a limit when the timeout is negative): its exit code, or -1 when
    // it still runs after the timeout.
    int Wait(int timeoutMs = -1);

private:
    friend Process Start(const std::string&, const std::vector<std::string>&, const Environment&,
                         const std::string&, void*, void*, void*);
    void* m_process = nullptr;
};

// Starts `program` with the arguments (each passed as one, whatever it holds), the environment
// of this process changed by `env`, in `cwd` (empty: this one's), with the given standard
// handles (null: none). Throws when the program cannot be started.
Process Start(const std::string& program, const std::vector<std::string>& args,
              const Environment& env, const std::string& cwd, void* in, void* out, void* err);

// The path of the running executable.
std::string SelfPath();

} // namespace vt_test::win

#endif
