// The process's surroundings, Windows implementation.
#include "platform/Environment.h"
#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace plat {

namespace {

// The first call asks only for the size, which counts the terminating null, and the second returns
// the length without it: for the value abc, n is 4 and got is 3. A variable that is set but empty
// gives got = 0 and comes back as nullopt, like a missing one.
std::optional<std::string> Variable(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    // Another thread can change the variable between the two calls. If it grew, the second call
    // returns the size it needs instead of a length, which is at least n.
    if (got == 0 || got >= n)
        return std::nullopt;
    value.resize(got);
    return win::Narrow(value);
}

} // namespace

// Asks for the size, then the text, as Variable does. The fallback "." still names the current
// folder wherever a relative path is accepted.
std::string CurrentDirectory() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(n, L'\0');
    const DWORD got = n ? ::GetCurrentDirectoryW(n, cwd.data()) : 0;
    if (got == 0 || got >= n)
        return ".";
    cwd.resize(got);
    return win::Narrow(cwd);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // argv arrives in the process's narrow code page, which may not hold every character, so the
    // UTF-16 command line is split again. argv serves only when that split fails.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                        : std::vector<std::string>();
    std::vector<std::string> args;
    // Index 0 is the program's name and is skipped, as argv + 1 does in the fallback. The strings
    // share one block with the pointer array, so they are converted before LocalFree.
    for (int i = 1; i < count; ++i)
        args.push_back(win::Narrow(wide[i], ::wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

namespace {

// How many of the first `size` bytes form whole UTF-8 characters: a sequence cut off at the end
// waits for its remaining bytes.
std::size_t WholeCharacters(const char* text, std::size_t size) {
    // Four bytes is the longest UTF-8 sequence, so the search goes back no further. For 61 E2 82,
    // back = 1 meets a continuation byte and back = 2 meets the lead E2; its length 3 exceeds 2,
    // so the result is 1. With AC added, length and back are both 3 and all 4 bytes count.
    for (std::size_t back = 1; back <= std::min<std::size_t>(size, 4); ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    // Reached for empty input, or when no lead byte turns up among the last bytes. Such malformed
    // text is passed on whole, since waiting would never complete it.
    return size;
}

// Writes UTF-8 text to a console as UTF-16.
class ConsoleBuffer : public std::streambuf {
public:
    // The handle is borrowed and stays open when the buffer goes. The whole array is the put area,
    // so overflow runs only once all of it is filled.
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {
        setp(m_bytes, m_bytes + sizeof m_bytes);
    }
    ~ConsoleBuffer() override { Flush(); }

protected:
    // A successful Flush keeps at most three bytes of a cut character, so there is room for c
    // afterwards. Called with eof, it flushes and stores nothing.
    int_type overflow(int_type c) override {
        if (!Flush())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Success can leave the first bytes of a cut character in the buffer; they are shown once the
    // rest arrives.
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush() {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t whole = WholeCharacters(pbase(), size);
        const std::wstring text = win::Wide(std::string(pbase(), whole));
        // The console may accept fewer UTF-16 units than offered, so writing resumes at done. Zero
        // accepted units count as a failure, or the loop would never end.
        for (std::size_t done = 0; done < text.size();) {
            DWORD n = 0;
            if (!::WriteConsoleW(m_console, text.data() + done,
                                 static_cast<DWORD>(text.size() - done), &n, nullptr) ||
                n == 0)
                return false;
            done += n;
        }
        // The bytes of a cut character move to the front for the next write.
        std::copy(pbase() + whole, pptr(), m_bytes);
        // setp moves the write position back to the start, so pbump has to follow it to step over
        // the kept bytes. With size = 4096 and whole = 4094, the next byte lands at m_bytes + 2.
        setp(m_bytes, m_bytes + sizeof m_bytes);
        pbump(static_cast<int>(size - whole));
        return true;
    }

    HANDLE m_console;
    char m_bytes[4096];
};

} // namespace

ConsoleStream::ConsoleStream(Which which)
    : m_stream(which == Which::Output ? &std::cout : &std::cerr) {
    const HANDLE h = ::GetStdHandle(which == Which::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !h || !::GetConsoleMode(h, &mode))
        return; // redirected: the bytes as they are
    // The progress line's escape sequences, understood by consoles since Windows 10.
    ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    m_buffer = std::make_unique<ConsoleBuffer>(h);
    m_own = std::make_unique<std::ostream>(m_buffer.get());
    // Flushes after each output operation, as std::cerr does, so messages don't wait for the
    // buffer to fill.
    if (which == Which::Error)
        m_own->setf(std::ios::unitbuf);
    m_stream = m_own.get();
}

// m_own exists only for a console. It is flushed here, while the buffer it writes through is still
// alive.
ConsoleStream::~ConsoleStream() {
    if (m_own)
        m_own->flush();
}

// The mode query succeeds only on a console handle, so a file or pipe gives false.
bool StderrIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string HomeFolder() {
    if (auto profile = Variable(L"USERPROFILE"); profile && !profile->empty())
        return *profile;
    // The two parts join without a separator: "C:" and "\Users\me" make "C:\Users\me". Both must
    // be present, or the root of C: is used.
    const auto drive = Variable(L"HOMEDRIVE");
    const auto path = Variable(L"HOMEPATH");
    if (drive && path)
        return *drive + *path;
    return "C:\\";
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
    auto value = Variable(win::Wide(name).c_str());
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

std::string UserConfigFolder() {
    if (auto appData = Variable(L"APPDATA"); appData && !appData->empty())
        return *appData;
    return HomeFolder() + "\\AppData\\Roaming";
}

namespace {

// A text value of the registry; nullopt when there is none.
std::optional<std::string> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ;
    if (::RegGetValueW(root, key.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, key.c_str(), name, flags, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The size counts the terminator, and stored text may carry more than one; the string ends at
    // the first. "C:\" stored in 8 bytes gives 4 units, cut to 3.
    value.resize(::wcsnlen(value.c_str(), value.size()));
    if (value.empty())
        return std::nullopt;
    return win::Narrow(value);
}

// The names of a key's subkeys.
std::vector<std::wstring> Subkeys(HKEY root, const std::wstring& key) {
    std::vector<std::wstring> names;
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The call overwrites length with the name's length, so it is set back to the full
        // capacity each time round. A key name has at most 255 characters, plus the terminator.
        DWORD length = 256;
        if (::RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    ::RegCloseKey(opened);
    return names;
}

// The file a DisplayIcon value names: without its ",index" and quotes.
std::string IconFile(std::string icon) {
    // The last comma counts as an index separator only if nothing but digits, minus signs and
    // spaces follow. "C:\App\x.exe",0 loses ,0 and then its quotes, while the comma in C:\A,
    // B\x.exe stays because letters follow it.
    if (const auto comma = icon.rfind(',');
        comma != std::string::npos &&
        icon.find_first_not_of("-0123456789 ", comma + 1) == std::string::npos)
        icon.resize(comma);
    if (icon.size() >= 2 && icon.front() == '"' && icon.back() == '"')
        icon = icon.substr(1, icon.size() - 2);
    return icon;
}

} // namespace

std::vector<std::string> SteamInstallFolders() {
    std::vector<std::string> folders;
    if (auto path = RegistryText(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath"))
        folders.push_back(*path);
    for (const wchar_t* key : {L"SOFTWARE\\WOW6432Node\\Valve\\Steam", L"SOFTWARE\\Valve\\Steam"})
        if (auto path = RegistryText(HKEY_LOCAL_MACHINE, key, L"InstallPath"))
            folders.push_back(*path);
    return folders;
}

// An entry is matched by the file name in its DisplayIcon, so one without an icon is skipped even
// if it has an InstallLocation. A match adds the icon's folder first, then the InstallLocation;
// the two may be equal, and duplicates are kept.
std::vector<std::string> UninstallEntryFolders(const std::string& exeName) {
    std::vector<std::string> folders;
    const std::pair<HKEY, const wchar_t*> places[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_LOCAL_MACHINE,
         L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    };
    for (const auto& [root, key] : places) {
        for (const auto& name : Subkeys(root, key)) {
            const std::wstring entry = std::wstring(key) + L"\\" + name;
            const auto icon = RegistryText(root, entry, L"DisplayIcon");
            if (!icon)
                continue;
            const std::string file = IconFile(*icon);
            const auto cut = file.find_last_of("\\/");
            const std::string leaf = cut == std::string::npos ? file : file.substr(cut + 1);
            // Compares ordinally and without regard to case, so Game.EXE matches game.exe whatever
            // the user's locale.
            if (::CompareStringOrdinal(win::Wide(leaf).c_str(), -1, win::Wide(exeName).c_str(), -1,
                                       TRUE) != CSTR_EQUAL)
                continue;
            if (cut != std::string::npos)
                folders.push_back(file.substr(0, cut));
            if (auto location = RegistryText(root, entry, L"InstallLocation"))
                folders.push_back(*location);
        }
    }
    return folders;
}

std::vector<std::string> ProgramFilesFolders() {
    std::vector<std::string> folders;
    // In a 64-bit process the first two variables usually name the same folder, so the list can
    // hold it twice.
    for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)"})
        if (auto folder = Variable(name); folder && !folder->empty())
            folders.push_back(*folder);
    if (folders.empty())
        folders.push_back("C:\\Program Files");
    return folders;
}

std::string WindowsProgramsFolder() {
    return "C:\\Program Files";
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

// m_path is set only once a folder has been created, so an empty path means failure and the
// destructor then removes nothing. A name already taken moves on to the next number; another error
// ends the attempts.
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
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the destructor; what could not be removed stays.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::Wide(m_path)), ec);
    }
}

void SettleTimeZone() {
    // The C runtime reads the zone once; nothing to settle.
}

} // namespace plat
