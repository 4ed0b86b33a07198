// The process's surroundings, Windows implementation.
#include "platform/Environment.h"
#include "platform/win32/Win32.h"

#include <filesystem>
#include <vector>

namespace plat {

namespace {

std::optional<std::string> Variable(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    if (got == 0 || got >= n)
        return std::nullopt;
    value.resize(got);
    return win::Narrow(value);
}

} // namespace

std::string CurrentDirectory() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    const DWORD got = n ? ::GetCurrentDirectoryW(n, cwd.data()) : 0;
    if (got == 0 || got >= n)
        return ".";
    cwd.resize(got);
    return win::Narrow(cwd);
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string HomeFolder() {
    if (auto profile = Variable(L"USERPROFILE"); profile && !profile->empty())
        return *profile;
    const auto drive = Variable(L"HOMEDRIVE");
    const auto path = Variable(L"HOMEPATH");
    if (drive && path)
        return *drive + *path;
    return "C:\\";
}

std::optional<std::uint64_t> FreeSpace(const std::string& path) {
    // The call takes a folder: for a file, its folder is asked.
    std::string folder = path;
    const DWORD attributes = ::GetFileAttributesW(win::Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const std::size_t cut = folder.find_last_of("\\/");
        folder = cut == std::string::npos ? std::string(".") : folder.substr(0, cut + 1);
    }
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(win::Wide(folder).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

TempFolder::TempFolder() {
    std::wstring root(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(root.size()), root.data());
    if (n == 0 || n > root.size())
        return;
    root.resize(n);
    const auto stamp = static_cast<unsigned long long>(::GetTickCount64());
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = root + L"varlock-tessel-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(stamp + attempt);
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            m_path = win::Narrow(path);
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::Wide(m_path)), ec);
    }
}

void SettleTimeZone() {
    // The C runtime reads the zone once; nothing to settle.
}

} // namespace plat
