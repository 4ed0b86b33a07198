// The process's surroundings: current folder, terminal, home folder, free space.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace plat {

std::string CurrentDirectory();
// The program's arguments after its name, in UTF-8. On Windows they are read from the UTF-16
// command line, since the narrow `argv` holds them in the ANSI code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Standard output or error for UTF-8 text. On a Windows console the text is written as UTF-16,
// so that every character shows whatever the console's code page; redirected (and on POSIX) the
// UTF-8 bytes go out as they are.
class ConsoleStream {
public:
    enum class Which { Output, Error };
    explicit ConsoleStream(Which which);
    ~ConsoleStream();
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;
    std::ostream& Get() { return *m_stream; }

private:
    std::unique_ptr<std::streambuf> m_buffer; // set when writing to a console
    std::unique_ptr<std::ostream> m_own;      // the stream on m_buffer
    std::ostream* m_stream;
};
// True when the standard error stream is a terminal (not a pipe or a file).
[[nodiscard]] bool StderrIsTerminal();
// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();
// The value of an environment variable; nullopt when it is not set or empty.
[[nodiscard]] std::optional<std::string> EnvironmentValue(const std::string& name);
// The folder where the user's settings of programs are kept: $XDG_CONFIG_HOME, else
// ~/.config (POSIX); the per-user application data folder (Windows).
std::string UserConfigFolder();
// Windows: where the system's records say Steam is installed, and the install folders named by
// the uninstall entries of programs whose icon or location names `exeName`. Empty elsewhere.
std::vector<std::string> SteamInstallFolders();
std::vector<std::string> UninstallEntryFolders(const std::string& exeName);
// Windows: the default install folders of programs (Program Files, both kinds). Empty elsewhere.
std::vector<std::string> ProgramFilesFolders();

// Where programs for Windows are installed by default: "C:\Program Files" on Windows; that folder
// of the user's default Wine prefix (~/.wine/drive_c) elsewhere.
std::string WindowsProgramsFolder();

// Bytes free to the current user on the volume that holds the path.
[[nodiscard]] std::optional<std::uint64_t> FreeSpace(const std::string& path);

// Fixes the process's time zone to the one it has now, for the rest of its life. Without it the
// C library looks at the zone file again at every time conversion, and the archive library
// converts the time of every entry it reads. Called once at start, before any thread starts.
void SettleTimeZone();

// A private, freshly made folder under the system's temporary folder; removed with all its
// content when the object goes. For tests and benchmarks: the program itself never uses the
// system's temporary folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] bool Valid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace plat
