/*
 * Starts child processes with CreateProcessW and lets the caller kill them or wait for their exit
 * code. Start builds one quoted command line and one sorted environment block from its arguments,
 * passes the standard handles on, and puts the new process handle into a Process. From then on
 * that object owns the handle: a move hands it over, and the destructor ends the child before
 * closing it.
 */
#include "support/WinProcess.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <stdexcept>
#include <vector>

namespace vt_test::win {

namespace {

using plat::win::Wide;

// One argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back as it
// is: backslashes are doubled only before a quote.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes before a quote is doubled, plus one to escape the quote: one
        // backslash and a quote become three backslashes and a quote. Before other characters the
        // run stays as it is.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with the changes, as the sorted block CreateProcessW takes.
std::wstring EnvironmentBlock(const Environment& changes) {
    // Variable names ignore case on Windows: a change to PATH must replace an inherited Path, not
    // stand beside it.
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                          static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
        }
    };
    std::map<std::wstring, std::wstring, NoCase> vars;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
            const std::wstring entry = p;
            const std::size_t eq = entry.find(L'=', 1); // "=C:=C:\..." entries start with '='
            if (eq != std::wstring::npos)
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes)
        vars[Wide(name)] = Wide(value);
    std::wstring out;
    for (const auto& [name, value] : vars)
        out += name + L"=" + value + L'\0';
    return out + L'\0';
}

} // namespace

Process::~Process() {
    if (m_process) {
        // TerminateProcess may return before the child is gone, so the wait must follow it.
        Kill();
        ::WaitForSingleObject(m_process, INFINITE);
        ::CloseHandle(m_process);
    }
}

Process::Process(Process&& other) noexcept : m_process(std::exchange(other.m_process, nullptr)) {}

// The process held so far moves to `other` and is killed when that one is destroyed, not here.
Process& Process::operator=(Process&& other) noexcept {
    std::swap(m_process, other.m_process);
    return *this;
}

void Process::Kill() {
    if (m_process)
        ::TerminateProcess(m_process, 137);
}

int Process::Wait(int timeoutMs) {
    DWORD code = 0;
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // -1 also stands for an empty Process or a failed wait, and a child that exits with 0xFFFFFFFF
    // looks the same.
    if (!m_process || ::WaitForSingleObject(m_process, limit) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(m_process, &code))
        return -1;
    return static_cast<int>(code);
}

Process Start(const std::string& program, const std::vector<std::string>& args,
              const Environment& env, const std::string& cwd, void* in, void* out, void* err) {
    std::wstring commandLine = Quoted(Wide(program));
    for (const auto& arg : args)
        commandLine += L" " + Quoted(Wide(arg));
    std::wstring block = EnvironmentBlock(env);
    const std::wstring folder = Wide(cwd);

    // Only the three standard handles are passed on, never the test's other handles.
    HANDLE handles[3];
    DWORD count = 0;
    for (void* h : {in, out, err}) {
        // One handle given for both out and err is listed once, as the list may not hold
        // duplicates.
        if (h && std::find(handles, handles + count, h) == handles + count)
            handles[count++] = h;
        if (h)
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    // This first call fails as expected and only reports the size needed.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = in;
    info.StartupInfo.hStdOutput = out;
    info.StartupInfo.hStdError = err;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
    if (count > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                    count * sizeof(HANDLE), nullptr, nullptr)) {
        info.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    BOOL started = FALSE;
    DWORD error = 0;
    // Under load, Wine now and then fails a start with an internal error that the next try does
    // not meet; any other error ends it at once.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, count > 0, flags,
                                   block.data(), folder.empty() ? nullptr : folder.c_str(),
                                   &info.StartupInfo, &pi);
        // Read at once, before the clean-up calls below can overwrite it.
        error = ::GetLastError();
        if (!started && error != ERROR_INTERNAL_ERROR)
            break;
    }
    if (info.lpAttributeList)
        ::DeleteProcThreadAttributeList(list);
    // Done before the throw, so that a failed start also leaves the handles closed to later
    // children.
    for (void* h : {in, out, err})
        if (h)
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!started)
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) +
                                 ")");
    ::CloseHandle(pi.hThread);
    Process process;
    process.m_process = pi.hProcess;
    return process;
}

std::string SelfPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result as long as the buffer means the path was cut, so the buffer doubles (260, then
        // 520) and the call is repeated. A failure gives 0 and so an empty path.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return plat::win::Narrow(path);
}

} // namespace vt_test::win
