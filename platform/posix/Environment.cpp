// The process's surroundings, POSIX implementation.
#include "platform/Environment.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace plat {

// Answers questions about the user, the environment, the console and the disk through environment
// variables and POSIX calls. Lookups fall back instead of throwing on a failed system call: the
// current directory becomes ".", a home that cannot be found "/", and unknown free space an empty
// optional. The config and Wine paths are built on HomeFolder. Lookups with no counterpart here
// return empty lists.
std::string CurrentDirectory() {
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    return ec ? std::string(".") : cwd;
}

// Drops argv[0], so argc 3 gives two strings; the test also keeps argc 0 from forming a backwards
// range.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

ConsoleStream::ConsoleStream(Which which)
    : m_stream(which == Which::Output ? &std::cout : &std::cerr) {}

ConsoleStream::~ConsoleStream() = default;

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // Holds the strings that pw points into, so it must live until pw_dir has been copied into the
    // result.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir)
        return result->pw_dir;
    return "/";
}

// An empty variable counts as unset, so a returned string has at least one character;
// UserConfigFolder relies on this when it calls front().
std::optional<std::string> EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::string UserConfigFolder() {
    // Only an absolute XDG_CONFIG_HOME counts, as the XDG base directory rules say.
    if (auto config = EnvironmentValue("XDG_CONFIG_HOME"); config && config->front() == '/')
        return *config;
    return HomeFolder() + "/.config";
}

std::vector<std::string> SteamInstallFolders() {
    return {};
}

std::vector<std::string> UninstallEntryFolders(const std::string&) {
    return {};
}

std::vector<std::string> ProgramFilesFolders() {
    return {};
}

std::string WindowsProgramsFolder() {
    std::string home = HomeFolder();
    if (home.empty() || home.back() != '/')
        home += '/';
    return home + ".wine/drive_c/Program Files";
}

std::optional<std::uint64_t> FreeSpace(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, too many for
    // 32 bits.
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

TempFolder::TempFolder() {
    const char* root = std::getenv("TMPDIR");
    std::string tmpl = std::string(root && *root ? root : "/tmp") + "/varlock-tessel-XXXXXX";
    // mkdtemp writes the chosen name over the X's in tmpl itself. On failure m_path stays empty,
    // and the destructor then removes nothing.
    if (::mkdtemp(tmpl.data()))
        m_path = tmpl;
}

TempFolder::~TempFolder() {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

// Changes the environment, so call it before other threads may be reading it.
void SettleTimeZone() {
    // A TZ that is set is read once; unset, the zone file is checked at every conversion.
    // ":/etc/localtime" names the same zone the unset variable stands for.
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace plat
