// Install and uninstall as a user feels them: whole-process times of varlock-tessel-cli beside
// unzip (install) and beside a cold `rm -rf` of the same placed tree (uninstall). Run by hand, as
// root, since the page cache is dropped before every timed run:
//
//     install_bench [--shapes LIST] [--reps N] [--cli PATH] [--work DIR] [--no-keep]
//
// Shapes (LIST is comma-separated, default all):
//   A       20,000 entries of 8 KiB in 50 folders
//   A-half  A with half of the targets already in the game folder (they get backed up)
//   B       8 entries of 128 MiB
//   C       100,000 entries of 1 KiB in 100 folders
//   A10k    A at 10,000 entries, A40k A at 40,000: with A, the scaling line
//   S200    a mod of one 8 KiB file installed and uninstalled in a game folder holding 200
//           installed mods of 100 × 1 KiB each, beside the same in a game folder holding none;
//           then C installed and uninstalled on top of the 200 mods, for its peak memory
//   V       `verify` of A installed, beside `xxh128sum -H2` over the same files
//
// For each repetition of a shape, in one session and in alternating order:
//   - `unzip -o -q PACKAGE -d FRESH` and `varlock-tessel-cli --game-folder GAME install PACKAGE
//     --yes` into a fresh game folder holding Varlock.exe and the empty target folders;
//   - `varlock-tessel-cli --game-folder GAME uninstall Bench --yes` and `rm -rf` of a `cp -a`
//     copy of the files the install placed (Data without the .BAK backups).
// Each timed run starts with the page cache dropped and is a child process timed from before
// fork to after wait4, so start-up, loading and exit count. Its peak memory is wait4's ru_maxrss.
// With more than one repetition the medians are printed (ratios: the median of each
// repetition's ratio; memory: the largest peak).
//
// S200's game folder with 200 mods is made once per session, by installing the 200 packages one
// after the other, and copied (`cp -a`) for each repetition; its twin without mods is made fresh.
// Both one-file installs are timed in turn, then both uninstalls. V installs A (not timed), then
// times `verify` and `xxh128sum -H2` over the placed files in turn, both run in the game folder.
//
// Packages are expensive to make, so they are kept in WORK/packages, named by entry count, size
// and folders (A and A-half share one; --no-keep removes the ones used when done). The content of
// entry i is fixed by a seed: half random bytes, half text, so that it deflates about as game
// data do. B's large entries are deflated by the bench itself, the quick way (see
// kQuickDeflateFrom).
//
// WORK defaults to /var/tmp/varlock-tessel-bench; it must be on a disk, not in memory (tmpfs).
// The CLI defaults to the one of the same build folder (../cli/varlock-tessel-cli beside this
// program). Stdout gets the tables in Markdown; progress goes to stderr; the children's stderr
// goes to WORK/last-run.log. Exit status 1 when a run fails or leaves the game folder wrong.
#include "common/Paths.h"
#include "common/ProgramFiles.h"
#include "platform/Platform.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr std::uint64_t kSeed = 0x7e55e1;
// Bump when the content or layout of the packages changes, so that cached ones are not reused.
constexpr int kGeneratorVersion = 1;
constexpr const char* kModName = "Bench";
// The time stamp of every entry, fixed so that a package is the same byte for byte on every run.
constexpr std::time_t kMtime = 1767225600;

// What a shape times: install and uninstall beside unzip and rm -rf; the same in a game folder
// crowded with installed mods beside an empty one; or verify beside a hashing tool.
enum class Timing { Pair, Crowd, Verify };

struct Shape {
    const char* name;
    const char* label;
    std::size_t entries;
    std::size_t entrySize;
    std::size_t folders;
    bool halfPresent; // half of the targets are game files already
    Timing timing;
};

constexpr std::array<Shape, 8> kShapes{{
    {"A", "A: 20,000 × 8 KiB in 50 folders", 20000, 8 * kKiB, 50, false, Timing::Pair},
    {"A-half", "A-half: A with half the targets already in the game", 20000, 8 * kKiB, 50, true,
     Timing::Pair},
    {"B", "B: 8 × 128 MiB", 8, 128 * kMiB, 1, false, Timing::Pair},
    {"C", "C: 100,000 × 1 KiB in 100 folders", 100000, 1 * kKiB, 100, false, Timing::Pair},
    {"A10k", "A at 10,000 entries", 10000, 8 * kKiB, 50, false, Timing::Pair},
    {"A40k", "A at 40,000 entries", 40000, 8 * kKiB, 50, false, Timing::Pair},
    {"S200", "S200: 1 × 8 KiB with 200 mods of 100 files installed", 1, 8 * kKiB, 1, false,
     Timing::Crowd},
    {"V", "V: verify of A", 20000, 8 * kKiB, 50, false, Timing::Verify},
}};

// Each of S200's installed mods; mod m places its files into Data\P<m>\F00.
constexpr Shape kCrowdMod{"S200-mod", "", 100, 1 * kKiB, 1, false, Timing::Pair};
constexpr std::size_t kCrowdMods = 200;
// The shape installed on top of S200's mods for its peak memory.
constexpr const Shape& kOnTop = kShapes[3];

struct Options {
    std::vector<const Shape*> shapes;
    int reps = 1;
    std::string cli;
    std::string work = "/var/tmp/varlock-tessel-bench";
    bool keep = true;
};

// ---- Package content ---------------------------------------------------------------------

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

std::string FolderName(std::size_t i, const Shape& s) {
    char name[32];
    std::snprintf(name, sizeof name, "F%02zu", i % s.folders);
    return name;
}

std::string EntryName(std::size_t i, const Shape& s) {
    char name[32];
    std::snprintf(name, sizeof name, "/e%05zu.dat", i);
    return FolderName(i, s) + name;
}

// The bytes of one entry, made on demand from the seed and the entry's number: the first half
// random, the second half words of a small vocabulary. Nothing is held in memory.
class EntryContent {
public:
    EntryContent(std::size_t index, std::size_t size) : m_index(index), m_size(size) {}
    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_pos; }

    void Rewind() {
        m_state = kSeed ^ (0x9e3779b97f4a7c15 * (m_index + 1));
        m_pos = 0;
        m_word = {};
        m_wordsOnLine = 0;
    }

    std::size_t Read(char* out, std::size_t n) {
        n = std::min(n, m_size - m_pos);
        const std::size_t half = m_size / 2;
        for (std::size_t k = 0; k < n;) {
            std::size_t piece = 0;
            if (m_pos < half) {
                // Eight random bytes per draw; a draw is never split across two reads.
                if ((m_pos & 7) == 0)
                    m_bits = SplitMix(m_state);
                piece = std::min({8 - (m_pos & 7), half - m_pos, n - k});
                std::memcpy(out + k, reinterpret_cast<const char*>(&m_bits) + (m_pos & 7), piece);
            } else {
                if (m_word.empty())
                    NextWord();
                piece = std::min(m_word.size(), n - k);
                std::memcpy(out + k, m_word.data(), piece);
                m_word.remove_prefix(piece);
            }
            k += piece;
            m_pos += piece;
        }
        return n;
    }

private:
    void NextWord() {
        static constexpr std::array<std::string_view, 32> kWords{
            "sword ",  "shield ", "texture ", "mesh ",    "0.250 ",  "1.000 ", "true ",
            "false ",  "name = ", "value = ", "armor ",   "helmet ", "iron ",  "steel ",
            "light ",  "shadow ", "normal ",  "diffuse ", "gloss ",  "lod ",   "blend ",
            "alpha ",  "weight ", "price ",   "level ",   "quest ",  "npc ",   "village ",
            "forest ", "river ",  "castle ",  "dragon "};
        if (++m_wordsOnLine == 12) {
            m_wordsOnLine = 0;
            m_word = "\n";
            return;
        }
        m_word = kWords[SplitMix(m_state) % kWords.size()];
    }

    std::size_t m_index;
    std::size_t m_size;
    std::uint64_t m_state = 0;
    std::uint64_t m_bits = 0;
    std::size_t m_pos = 0;
    std::string_view m_word;
    int m_wordsOnLine = 0;
};

// Entries of this size and more are deflated by the bench itself, in the quick way: the random
// half as stored blocks (which is what deflate makes of random bytes at any level), the text
// half at level 1. libzip's level-6 pass takes minutes over B's gigabyte.
constexpr std::size_t kQuickDeflateFrom = 16 * kMiB;

// One entry as a libzip source: the content as it is made (libzip deflates it), or, for large
// entries, a deflate stream made beforehand, which libzip copies as it is.
class EntrySource {
public:
    EntrySource(std::size_t index, std::size_t size) : m_content(index, size) {}

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        return static_cast<EntrySource*>(self)->Handle(data, length, cmd);
    }

private:
    bool Quick() const { return m_content.Size() >= kQuickDeflateFrom; }

    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            m_content.Rewind();
            m_readPos = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return static_cast<zip_int64_t>(Quick()
                                                ? ReadDeflated(static_cast<char*>(data), length)
                                                : m_content.Read(static_cast<char*>(data), length));
        case ZIP_SOURCE_CLOSE:
            // libzip is done with this entry: the stream is not needed again.
            m_deflated = std::string();
            return 0;
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT:
            return Stat(*static_cast<zip_stat_t*>(data)) ? sizeof(zip_stat_t) : -1;
        case ZIP_SOURCE_ERROR:
            std::memset(data, 0, 2 * sizeof(int));
            return 2 * sizeof(int);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            return -1;
        }
    }

    bool Stat(zip_stat_t& st) {
        zip_stat_init(&st);
        st.size = m_content.Size();
        st.mtime = kMtime;
        st.valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        if (!Quick())
            return true;
        if (m_deflated.empty() && !Deflate())
            return false;
        st.comp_size = m_deflated.size();
        st.comp_method = ZIP_CM_DEFLATE;
        st.crc = m_crc;
        st.valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        return true;
    }

    std::size_t ReadDeflated(char* out, std::size_t n) {
        n = std::min(n, m_deflated.size() - m_readPos);
        std::memcpy(out, m_deflated.data() + m_readPos, n);
        m_readPos += n;
        return n;
    }

    // Raw deflate (as a zip entry holds it) of the whole content, and its CRC-32.
    bool Deflate() {
        z_stream z{};
        if (deflateInit2(&z, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        m_deflated.resize(deflateBound(&z, m_content.Size()));
        z.next_out = reinterpret_cast<Bytef*>(m_deflated.data());
        z.avail_out = static_cast<uInt>(m_deflated.size());
        m_crc = crc32(0, nullptr, 0);
        m_content.Rewind();
        std::string chunk(1 * kMiB, '\0');
        const std::size_t half = m_content.Size() / 2;
        int rc = Z_OK;
        while (rc == Z_OK) {
            const std::size_t pos = m_content.Position();
            if (pos == half && deflateParams(&z, 1, Z_DEFAULT_STRATEGY) != Z_OK)
                break;
            // Chunks end at the half, so that the level changes exactly there.
            const std::size_t limit = pos < half ? half - pos : chunk.size();
            const std::size_t n = m_content.Read(chunk.data(), std::min(chunk.size(), limit));
            m_crc =
                crc32(m_crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(n));
            z.next_in = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_in = static_cast<uInt>(n);
            const bool last = m_content.Position() == m_content.Size();
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        }
        m_deflated.resize(z.total_out);
        deflateEnd(&z);
        return rc == Z_STREAM_END;
    }

    EntryContent m_content;
    std::string m_deflated;
    std::size_t m_readPos = 0;
    uLong m_crc = 0;
};

// The name of S200's installed mod m, and the folder below Data that holds its folders.
std::string CrowdModName(std::size_t m) {
    char name[32];
    std::snprintf(name, sizeof name, "P%03zu", m);
    return name;
}

// Writes the package of a shape: mod.ini naming the mod `name` and placing every entry into
// Data\<prefix><its folder>, then the entries, deflated.
bool WritePackage(const std::string& path, const Shape& s, const std::string& name,
                  const std::string& prefix) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    std::string ini =
        "[General]\r\nName=" + name + "\r\nDescription=Benchmark package\r\n[Files]\r\n";
    for (std::size_t i = 0; i < s.entries; ++i)
        ini += EntryName(i, s) + "=Data\\" + prefix + FolderName(i, s) + "\r\n";
    // libzip reads the sources when the archive is closed; they live until then.
    std::vector<EntrySource> sources;
    sources.reserve(s.entries);
    bool ok =
        zip_file_add(za, "mod.ini", zip_source_buffer(za, ini.data(), ini.size(), 0), 0) == 0 &&
        zip_file_set_mtime(za, 0, kMtime, 0) == 0;
    for (std::size_t i = 0; ok && i < s.entries; ++i) {
        zip_source_t* src =
            zip_source_function(za, EntrySource::Callback, &sources.emplace_back(i, s.entrySize));
        ok = src && zip_file_add(za, EntryName(i, s).c_str(), src, 0) >= 0;
    }
    if (!ok || zip_close(za) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), zip_strerror(za));
        zip_discard(za);
        return false;
    }
    return true;
}

std::string PackageFileName(const Shape& s, const std::string& name = kModName) {
    // A-half and V use A's package: the shapes differ only in the game folder or what is timed.
    return "pkg-" + (name == kModName ? std::string() : name + "-") + std::to_string(s.entries) +
           "x" + std::to_string(s.entrySize) + "-f" + std::to_string(s.folders) + "-g" +
           std::to_string(kGeneratorVersion) + ".vlm";
}

// ---- Child processes ---------------------------------------------------------------------

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

struct RunResult {
    double seconds = 0;
    double cpuSeconds = 0; // user + system
    long peakKiB = 0;
    int exitCode = -1; // -1: killed by a signal or never started
    bool Ok() const { return exitCode == 0; }
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs a program to its end, timed from before fork to after wait4, in the folder `cwd` when one
// is given. Standard input and output are /dev/null; standard error is appended to the log.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& log,
                     const std::string& cwd = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const Descriptor err(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    RunResult r;
    if (null.Get() < 0 || err.Get() < 0)
        return r;
    std::fflush(nullptr);
    // The child starts as a copy of this process, and the copied memory counts in its ru_maxrss:
    // give back what is free first (this process holds well under 1 MiB otherwise).
    ::malloc_trim(0);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        if ((cwd.empty() || ::chdir(cwd.c_str()) == 0) && ::dup2(null.Get(), 0) >= 0 &&
            ::dup2(null.Get(), 1) >= 0 && ::dup2(err.Get(), 2) >= 0)
            ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    r.peakKiB = usage.ru_maxrss;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs work in a forked child, so that its memory is never part of this process (a child's
// ru_maxrss includes what its parent held when it forked).
bool RunInChild(const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes dirty data back, then empties the page cache, so that the next run reads from disk.
bool DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// ---- Folders -----------------------------------------------------------------------------

// A folder of the run, made empty and removed with its content when it goes.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string path) : m_path(std::move(path)) {
        Remove();
        fs::create_directories(m_path);
    }
    ~ScratchFolder() { Remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }
    void Remove() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }

private:
    std::string m_path;
};

bool EndsWithBak(const fs::path& p) {
    return p.filename().string().ends_with(kBakSuffix);
}

// Regular files below a folder: all, and those that are not .BAK backups.
struct FileCount {
    std::size_t all = 0;
    std::size_t withoutBak = 0;
};

FileCount CountFiles(const std::string& folder) {
    FileCount c;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) {
            ++c.all;
            c.withoutBak += EndsWithBak(it->path()) ? 0 : 1;
        }
    return c;
}

void DeleteBackups(const std::string& folder) {
    std::vector<fs::path> backups;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        if (it->is_regular_file() && EndsWithBak(it->path()))
            backups.push_back(it->path());
    for (const fs::path& p : backups)
        fs::remove(p);
}

// A game folder as a player has it: Varlock.exe and the target folders below Data (a mod places
// files into folders of the game; it does not make them); for A-half, every second target as a
// game file of the entry's size.
// The target folders of a shape below the game folder's Data (made when missing).
bool MakeTargetFolders(const std::string& game, const Shape& s) {
    std::error_code ec;
    for (std::size_t f = 0; f < s.folders; ++f)
        if (fs::create_directories(Joined(Joined(game, "Data"), FolderName(f, s)), ec); ec)
            return false;
    return true;
}

bool SetUpGame(const std::string& game, const Shape& s) {
    if (!std::ofstream(Joined(game, "Varlock.exe")) || !MakeTargetFolders(game, s))
        return false;
    const std::string data = Joined(game, "Data");
    if (!s.halfPresent)
        return true;
    std::string own;
    while (own.size() < s.entrySize)
        own += "the game's own data; ";
    own.resize(s.entrySize);
    for (std::size_t i = 0; i < s.entries; i += 2) {
        std::ofstream out(Joined(data, EntryName(i, s)), std::ios::binary);
        if (!out.write(own.data(), static_cast<std::streamsize>(own.size())))
            return false;
    }
    return true;
}

// ---- Measuring ---------------------------------------------------------------------------

struct Sample {
    // Pair: the tool beside unzip and rm -rf. Crowd: install and uninstall in the crowded game
    // folder, beside the same in the empty one (emptyInstall, emptyUninstall), then the shape
    // installed and uninstalled on top (onTopInstall, onTopUninstall). Verify: verify beside
    // the hashing tool.
    RunResult unzip, install, uninstall, removal;
    RunResult emptyInstall, emptyUninstall, onTopInstall, onTopUninstall;
    RunResult verify, hashTool;
    bool ok = false;
};

struct ShapeResult {
    const Shape* shape = nullptr;
    std::vector<Sample> samples;
    double packageMiB = 0;
    bool packageBuilt = false;
    double benchSeconds = 0;
    bool ok = false;
};

void PrintLogTail(const std::string& log) {
    const std::string text = plat::ReadFile(log).value_or("");
    const std::size_t from = text.size() > 2000 ? text.size() - 2000 : 0;
    std::fprintf(stderr, "---- end of %s ----\n%s\n----\n", log.c_str(), text.c_str() + from);
}

bool Check(bool ok, const char* what, const std::string& log) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        PrintLogTail(log);
    }
    return ok;
}

class Bench {
public:
    explicit Bench(const Options& o)
        : m_o(o), m_packages(Joined(o.work, "packages")), m_runRoot(Joined(o.work, "run")),
          m_log(Joined(o.work, "last-run.log")) {}

    bool Prepare() {
        std::error_code ec;
        fs::create_directories(m_packages, ec);
        return fs::is_directory(m_packages, ec) && std::ofstream(m_log, std::ios::trunc);
    }

    ShapeResult Run(const Shape& s) {
        const auto start = Clock::now();
        ShapeResult result;
        result.shape = &s;
        const std::string package = Joined(m_packages, PackageFileName(s));
        if (!EnsurePackage(s, package, result) ||
            (s.timing == Timing::Crowd && !EnsureCrowd(result)))
            return result;
        m_used.push_back(package);
        result.ok = true;
        for (int rep = 0; rep < m_o.reps && result.ok; ++rep) {
            Sample sample = s.timing == Timing::Crowd    ? MeasureCrowded(s, package, rep)
                            : s.timing == Timing::Verify ? MeasureVerify(s, package, rep)
                                                         : Measure(s, package, rep);
            result.ok = sample.ok;
            if (sample.ok)
                result.samples.push_back(sample);
        }
        result.benchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    }

    // With --no-keep, the packages go when the bench is done.
    ~Bench() {
        if (!m_crowd.empty()) {
            std::error_code ec;
            fs::remove_all(m_crowd, ec); // made anew in each session
        }
        if (!m_o.keep)
            for (const std::string& p : m_used)
                (void)plat::DeleteFile(p); // a package left behind is only a leftover
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

private:
    bool EnsurePackage(const Shape& s, const std::string& package, ShapeResult& result,
                       const std::string& name = kModName, const std::string& prefix = {}) {
        if (!plat::IsFile(package)) {
            std::fprintf(stderr, "[%s] making the package %s...\n", s.name, package.c_str());
            const std::string part = package + ".part";
            const auto start = Clock::now();
            const auto write = [&] {
                // libzip sets up a deflate stream per entry; without this, each one's buffers
                // are fresh mappings, and unmapping them costs more than the compression.
                ::mallopt(M_MMAP_THRESHOLD, 64 * kMiB);
                ::mallopt(M_TRIM_THRESHOLD, 256 * kMiB);
                return WritePackage(part, s, name, prefix);
            };
            if (!RunInChild(write) || plat::MoveFileReplace(part, package) != plat::FsResult::Ok) {
                (void)plat::DeleteFile(part); // the failure is reported below
                std::fprintf(stderr, "FAILED: cannot make %s\n", package.c_str());
                return false;
            }
            std::fprintf(stderr, "[%s] package made in %.1f s\n", s.name,
                         std::chrono::duration<double>(Clock::now() - start).count());
            result.packageBuilt = true;
        }
        std::error_code ec;
        result.packageMiB = static_cast<double>(fs::file_size(package, ec)) / kMiB;
        // The unzip output, the game folder and the copy of the placed tree, with room to spare.
        const std::uint64_t need = 3 * s.entries * s.entrySize + 256 * kMiB;
        if (plat::FreeSpace(m_o.work).value_or(0) < need) {
            std::fprintf(stderr, "FAILED: %s needs %llu MiB free in %s\n", s.name,
                         static_cast<unsigned long long>(need / kMiB), m_o.work.c_str());
            return false;
        }
        return true;
    }

    // S200's game folder with its 200 mods installed, made once per session (in WORK/crowd),
    // and the package of the shape installed on top of them.
    bool EnsureCrowd(ShapeResult& result) {
        if (!m_crowd.empty())
            return true;
        ShapeResult scratch;
        const std::string onTop = Joined(m_packages, PackageFileName(kOnTop));
        if (!EnsurePackage(kOnTop, onTop, scratch))
            return false;
        m_used.push_back(onTop);
        const auto start = Clock::now();
        const std::string game = Joined(m_o.work, "crowd");
        std::error_code ec;
        fs::remove_all(game, ec);
        if (!Check(fs::create_directories(game, ec) && SetUpGame(game, kShapes[6]),
                   "cannot set up the crowded game folder", m_log))
            return false;
        for (std::size_t m = 0; m < kCrowdMods; ++m) {
            const std::string name = CrowdModName(m);
            const std::string package = Joined(m_packages, PackageFileName(kCrowdMod, name));
            if (!EnsurePackage(kCrowdMod, package, scratch, name, name + "\\"))
                return false;
            m_used.push_back(package);
            const std::string folder = Joined(Joined(game, "Data"), name);
            const bool made = fs::create_directories(Joined(folder, FolderName(0, kCrowdMod)), ec);
            if (!Check(made &&
                           RunProgram({m_o.cli, "--game-folder", game, "install", package, "--yes"},
                                      m_log)
                               .Ok(),
                       "cannot install the mods of the crowded game folder", m_log))
                return false;
        }
        m_crowd = game;
        std::fprintf(stderr, "[S200] %zu mods installed in %.1f s\n", kCrowdMods,
                     std::chrono::duration<double>(Clock::now() - start).count());
        result.packageBuilt = result.packageBuilt || scratch.packageBuilt;
        return true;
    }

    RunResult Timed(const std::vector<std::string>& args, const std::string& cwd = {}) {
        if (!DropCaches())
            return {};
        return RunProgram(args, m_log, cwd);
    }
    // Times both commands, in turn: the first one first in even repetitions, the second one
    // first in odd ones.
    void TimedInTurn(int rep, const std::vector<std::string>& first, RunResult& firstResult,
                     const std::vector<std::string>& second, RunResult& secondResult) {
        if (rep % 2 == 0) {
            firstResult = Timed(first);
            secondResult = Timed(second);
        } else {
            secondResult = Timed(second);
            firstResult = Timed(first);
        }
    }

    // One repetition. The order within each pair alternates from one repetition to the next, so
    // that neither side always runs second on a disk still busy with the other's writes.
    Sample Measure(const Shape& s, const std::string& package, int rep) {
        Sample r;
        ScratchFolder run(m_runRoot);
        ScratchFolder game(Joined(run.Path(), "game"));
        ScratchFolder unzipped(Joined(run.Path(), "unzip"));
        if (!Check(SetUpGame(game.Path(), s), "cannot set up the game folder", m_log))
            return r;
        const std::string data = Joined(game.Path(), "Data");
        const std::size_t ownFiles = CountFiles(data).all;
        const std::string cli = m_o.cli;
        const std::vector<std::string> unzip{"unzip", "-o", "-q", package, "-d", unzipped.Path()};
        const std::vector<std::string> install{cli,       "--game-folder", game.Path(),
                                               "install", package,         "--yes"};
        TimedInTurn(rep, unzip, r.unzip, install, r.install);
        if (!Check(r.unzip.Ok(), "unzip", m_log) || !Check(r.install.Ok(), "install", m_log))
            return r;
        const FileCount placed = CountFiles(data);
        if (!Check(placed.withoutBak == s.entries && placed.all - placed.withoutBak == ownFiles,
                   "the install did not place every entry and back up every game file", m_log))
            return r;
        unzipped.Remove();

        // The twin: the files the install placed, without the backups of the game's own.
        ScratchFolder twin(Joined(run.Path(), "twin"));
        const RunResult copy = RunProgram({"cp", "-a", data, twin.Path()}, m_log);
        if (!Check(copy.Ok(), "cp -a", m_log))
            return r;
        DeleteBackups(twin.Path());
        const std::vector<std::string> uninstall{cli,         "--game-folder", game.Path(),
                                                 "uninstall", kModName,        "--yes"};
        const std::vector<std::string> removal{"rm", "-rf", twin.Path()};
        TimedInTurn(rep, uninstall, r.uninstall, removal, r.removal);
        if (!Check(r.uninstall.Ok(), "uninstall", m_log) || !Check(r.removal.Ok(), "rm -rf", m_log))
            return r;
        const FileCount left = CountFiles(data);
        if (!Check(left.all == ownFiles && left.withoutBak == ownFiles,
                   "the uninstall did not bring the game folder back", m_log))
            return r;
        r.ok = true;
        std::fprintf(stderr,
                     "[%s] %d/%d: unzip %.2f s, install %.2f s (%.2f×, %.1f MiB); "
                     "rm -rf %.2f s, uninstall %.2f s (%.2f×)\n",
                     s.name, rep + 1, m_o.reps, r.unzip.seconds, r.install.seconds,
                     r.install.seconds / r.unzip.seconds, r.install.peakKiB / 1024.0,
                     r.removal.seconds, r.uninstall.seconds,
                     r.uninstall.seconds / r.removal.seconds);
        return r;
    }

    // One repetition of S200: the one-file mod installed into the crowded game folder and into an
    // empty one in turn, then uninstalled from both in turn; then the shape on top installed into
    // the crowded one and uninstalled, for their peak memory.
    Sample MeasureCrowded(const Shape& s, const std::string& package, int rep) {
        Sample r;
        ScratchFolder run(m_runRoot);
        ScratchFolder empty(Joined(run.Path(), "empty"));
        const std::string crowded = Joined(run.Path(), "crowded");
        if (!Check(SetUpGame(empty.Path(), s) &&
                       RunProgram({"cp", "-a", m_crowd, crowded}, m_log).Ok() &&
                       MakeTargetFolders(crowded, kOnTop),
                   "cannot set up the game folders", m_log))
            return r;
        const auto command = [&](const std::string& game, const char* verb,
                                 const std::string& what) {
            return std::vector<std::string>{m_o.cli, "--game-folder", game, verb, what, "--yes"};
        };
        TimedInTurn(rep, command(crowded, "install", package), r.install,
                    command(empty.Path(), "install", package), r.emptyInstall);
        if (!Check(r.install.Ok() && r.emptyInstall.Ok(), "install", m_log))
            return r;
        TimedInTurn(rep, command(crowded, "uninstall", kModName), r.uninstall,
                    command(empty.Path(), "uninstall", kModName), r.emptyUninstall);
        if (!Check(r.uninstall.Ok() && r.emptyUninstall.Ok(), "uninstall", m_log))
            return r;
        const std::string onTop = Joined(m_packages, PackageFileName(kOnTop));
        r.onTopInstall = Timed(command(crowded, "install", onTop));
        if (!Check(r.onTopInstall.Ok(), "install on top", m_log))
            return r;
        r.onTopUninstall = Timed(command(crowded, "uninstall", kModName));
        if (!Check(r.onTopUninstall.Ok(), "uninstall on top", m_log))
            return r;
        r.ok = true;
        std::fprintf(stderr,
                     "[%s] %d/%d: install %.2f s (empty %.2f s, %.2f×); uninstall %.2f s (empty "
                     "%.2f s, %.2f×); %s on top: install %.1f MiB, uninstall %.1f MiB\n",
                     s.name, rep + 1, m_o.reps, r.install.seconds, r.emptyInstall.seconds,
                     r.install.seconds / r.emptyInstall.seconds, r.uninstall.seconds,
                     r.emptyUninstall.seconds, r.uninstall.seconds / r.emptyUninstall.seconds,
                     kOnTop.name, r.onTopInstall.peakKiB / 1024.0,
                     r.onTopUninstall.peakKiB / 1024.0);
        return r;
    }

    // One repetition of V: A installed (not timed), then verify and the hashing tool over the
    // placed files in turn, both run in the game folder.
    Sample MeasureVerify(const Shape& s, const std::string& package, int rep) {
        Sample r;
        ScratchFolder game(Joined(m_runRoot, "game"));
        if (!Check(SetUpGame(game.Path(), s) && RunProgram({m_o.cli, "--game-folder", game.Path(),
                                                            "install", package, "--yes"},
                                                           m_log)
                                                    .Ok(),
                   "cannot install the package to verify", m_log))
            return r;
        std::vector<std::string> hash{"xxh128sum", "-H2"};
        for (std::size_t i = 0; i < s.entries; ++i)
            hash.push_back(Joined("Data", EntryName(i, s)));
        const std::vector<std::string> verify{m_o.cli, "--game-folder", game.Path(), "verify"};
        for (int turn = 0; turn < 2; ++turn)
            if ((turn == 0) == (rep % 2 == 0))
                r.verify = Timed(verify, game.Path());
            else
                r.hashTool = Timed(hash, game.Path());
        if (!Check(r.verify.Ok(), "verify", m_log) ||
            !Check(r.hashTool.Ok(), hash[0].c_str(), m_log))
            return r;
        r.ok = true;
        std::fprintf(stderr, "[%s] %d/%d: verify %.2f s, %s %.2f s (%.2f×, %.1f MiB)\n", s.name,
                     rep + 1, m_o.reps, r.verify.seconds, hash[0].c_str(), r.hashTool.seconds,
                     r.verify.seconds / r.hashTool.seconds, r.verify.peakKiB / 1024.0);
        return r;
    }

    const Options& m_o;
    std::string m_packages;
    std::string m_runRoot;
    std::string m_log;
    std::vector<std::string> m_used;
    std::string m_crowd; // S200's game folder with its mods, once made
};

// ---- Report ------------------------------------------------------------------------------

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double MedianOf(const ShapeResult& r, const std::function<double(const Sample&)>& f) {
    std::vector<double> v;
    for (const Sample& s : r.samples)
        v.push_back(f(s));
    return Median(v);
}

template <typename... Args> std::string Format(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

using Member = RunResult Sample::*;

double MedianSeconds(const ShapeResult& r, Member m) {
    return MedianOf(r, [&](const Sample& s) { return (s.*m).seconds; });
}

// "0.51 s → 1.02 s → 2.10 s (×2.00, ×2.06)": the times along the line and each doubling's
// factor; "-" for a shape not run.
std::string Scaling(const std::array<const ShapeResult*, 3>& line, Member m) {
    std::string times;
    std::string factors;
    double previous = 0; // 0: no time before this one
    for (const ShapeResult* r : line) {
        if (!times.empty())
            times += " → ";
        if (!r) {
            times += "-";
            previous = 0;
            continue;
        }
        const double t = MedianSeconds(*r, m);
        times += Format("%.2f s", t);
        if (previous > 0)
            factors += Format("%s×%.2f", factors.empty() ? "" : ", ", t / previous);
        previous = t;
    }
    return factors.empty() ? times : times + " (" + factors + ")";
}

double Ratio(const ShapeResult& r, Member tool, Member base) {
    return MedianOf(r, [&](const Sample& s) { return (s.*tool).seconds / (s.*base).seconds; });
}

long Peak(const ShapeResult& r, Member m) {
    long peak = 0;
    for (const Sample& s : r.samples)
        peak = std::max(peak, (s.*m).peakKiB);
    return peak;
}

// "0.95× (0.10 / 0.11)": the median ratio, and the median times it compares.
std::string Compared(const ShapeResult& r, Member tool, Member base) {
    return Format("%.2f× (%.2f / %.2f)", Ratio(r, tool, base), MedianSeconds(r, tool),
                  MedianSeconds(r, base));
}

// The tables of S200 and V, for those of them that ran.
void PrintCrowdAndVerify(const std::vector<ShapeResult>& results) {
    for (const ShapeResult& r : results) {
        if (r.shape->timing == Timing::Crowd) {
            std::printf("\n| shape | install (200 mods s / none s) | uninstall (200 mods s / none "
                        "s) | peak memory (install / uninstall) | %s on top: peak memory "
                        "(install / uninstall), time |\n|---|---|---|---|---|\n",
                        kOnTop.name);
            if (r.samples.empty()) {
                std::printf("| %s | FAILED | FAILED | | |\n", r.shape->label);
                continue;
            }
            std::printf(
                "| %s | %s | %s | %.1f / %.1f MiB | %.1f / %.1f MiB, %.2f s / %.2f s "
                "|\n",
                r.shape->label, Compared(r, &Sample::install, &Sample::emptyInstall).c_str(),
                Compared(r, &Sample::uninstall, &Sample::emptyUninstall).c_str(),
                Peak(r, &Sample::install) / 1024.0, Peak(r, &Sample::uninstall) / 1024.0,
                Peak(r, &Sample::onTopInstall) / 1024.0, Peak(r, &Sample::onTopUninstall) / 1024.0,
                MedianSeconds(r, &Sample::onTopInstall), MedianSeconds(r, &Sample::onTopUninstall));
        } else if (r.shape->timing == Timing::Verify) {
            std::printf("\n| shape | verify (tool s / xxh128sum -H2 s) | verify peak memory | "
                        "verify cpu s |\n|---|---|---|---|\n");
            if (r.samples.empty()) {
                std::printf("| %s | FAILED | | |\n", r.shape->label);
                continue;
            }
            std::printf("| %s | %s | %.1f MiB | %.2f |\n", r.shape->label,
                        Compared(r, &Sample::verify, &Sample::hashTool).c_str(),
                        Peak(r, &Sample::verify) / 1024.0,
                        MedianOf(r, [](const Sample& s) { return s.verify.cpuSeconds; }));
        }
    }
}

// The tables of the shapes timed beside unzip and rm -rf.
void PrintPairs(const std::vector<ShapeResult>& results) {
    std::printf("| shape | install (tool s / unzip s) | uninstall (tool s / rm -rf s) "
                "| install peak memory |\n|---|---|---|---|\n");
    for (const ShapeResult& r : results) {
        if (r.shape->timing != Timing::Pair)
            continue;
        if (r.samples.empty()) {
            std::printf("| %s | FAILED | FAILED | |\n", r.shape->label);
            continue;
        }
        std::printf("| %s | %s | %s | %.1f MiB |\n", r.shape->label,
                    Compared(r, &Sample::install, &Sample::unzip).c_str(),
                    Compared(r, &Sample::uninstall, &Sample::removal).c_str(),
                    Peak(r, &Sample::install) / 1024.0);
    }

    std::printf("\n| shape | package | install cpu s (user+sys) | uninstall cpu s "
                "| unzip peak memory | bench time |\n|---|---|---|---|---|---|\n");
    for (const ShapeResult& r : results) {
        if (r.samples.empty() || r.shape->timing != Timing::Pair)
            continue;
        std::printf("| %s | %.1f MiB%s | %.2f | %.2f | %.1f MiB | %.0f s |\n", r.shape->name,
                    r.packageMiB, r.packageBuilt ? " (made now)" : "",
                    MedianOf(r, [](const Sample& s) { return s.install.cpuSeconds; }),
                    MedianOf(r, [](const Sample& s) { return s.uninstall.cpuSeconds; }),
                    Peak(r, &Sample::unzip) / 1024.0, r.benchSeconds);
    }
}

void PrintTables(const std::vector<ShapeResult>& results, const Options& o) {
    double load[3] = {};
    ::getloadavg(load, 3);
    const std::string runs =
        o.reps > 1 ? "medians of " + std::to_string(o.reps) + " runs" : std::string("one run");
    std::printf("\nWhole-process wall times, page cache dropped before each run; %s; "
                "%ld cores, load %.2f\n\n",
                runs.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    if (std::any_of(results.begin(), results.end(),
                    [](const ShapeResult& r) { return r.shape->timing == Timing::Pair; }))
        PrintPairs(results);
    PrintCrowdAndVerify(results);

    // The scaling line: A at 10,000, 20,000 and 40,000 entries.
    const auto find = [&](std::string_view name) -> const ShapeResult* {
        for (const ShapeResult& r : results)
            if (r.shape->name == name && !r.samples.empty())
                return &r;
        return nullptr;
    };
    const std::array<const ShapeResult*, 3> line{find("A10k"), find("A"), find("A40k")};
    if (std::count(line.begin(), line.end(), nullptr) > 1)
        return;
    std::printf("\nA 10k → 20k → 40k: time ratios: install %s; uninstall %s; unzip %s\n",
                Scaling(line, &Sample::install).c_str(), Scaling(line, &Sample::uninstall).c_str(),
                Scaling(line, &Sample::unzip).c_str());
}

// ---- Options -----------------------------------------------------------------------------

void Usage() {
    std::fprintf(
        stderr,
        "Usage: install_bench [--shapes LIST] [--reps N] [--cli PATH] [--work DIR] "
        "[--keep | --no-keep]\n"
        "  --shapes LIST  comma-separated, of A, A-half, B, C, A10k, A40k, S200, V (default "
        "all)\n"
        "  --reps N       repetitions of each shape; medians when more than 1 (default "
        "1)\n"
        "  --cli PATH     varlock-tessel-cli to measure (default: "
        "../cli/varlock-tessel-cli beside this program)\n"
        "  --work DIR     work folder on a disk (default "
        "/var/tmp/varlock-tessel-bench)\n"
        "  --no-keep      remove the packages when done (default: keep them for the "
        "next run)\n"
        "Run as root: the page cache is dropped before each timed run.\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    std::string shapes = "all";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        } else if (i + 1 < argc &&
                   (arg == "--shapes" || arg == "--reps" || arg == "--cli" || arg == "--work")) {
            value = argv[++i];
        }
        if (arg == "--shapes")
            shapes = value;
        else if (arg == "--reps")
            o.reps = std::atoi(value.c_str());
        else if (arg == "--cli")
            o.cli = value;
        else if (arg == "--work")
            o.work = value;
        else if (arg == "--keep")
            o.keep = true;
        else if (arg == "--no-keep")
            o.keep = false;
        else
            return std::nullopt; // --help too: the usage is printed
    }
    if (o.reps < 1)
        return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= shapes.size();) {
        const std::size_t comma = std::min(shapes.find(',', from), shapes.size());
        names.push_back(shapes.substr(from, comma - from));
        from = comma + 1;
    }
    for (const Shape& s : kShapes) {
        const bool all = names.size() == 1 && names[0] == "all";
        if (all || std::find(names.begin(), names.end(), s.name) != names.end())
            o.shapes.push_back(&s);
    }
    for (const std::string& n : names)
        if (n != "all" && std::none_of(kShapes.begin(), kShapes.end(),
                                       [&](const Shape& s) { return n == s.name; }))
            return std::nullopt;
    if (o.cli.empty()) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        o.cli = ((ec ? fs::path(argv[0]) : self).parent_path().parent_path() / "cli" /
                 "varlock-tessel-cli")
                    .string();
    }
    o.cli = fs::absolute(o.cli).lexically_normal().string();
    o.work = fs::absolute(o.work).lexically_normal().string();
    return o;
}

// True when the folder (or, before it is made, the nearest folder above it) is in memory.
bool InMemory(const std::string& folder) {
    fs::path p = folder;
    std::error_code ec;
    while (!fs::exists(p, ec) && p.has_relative_path())
        p = p.parent_path();
    struct statfs info {};
    return ::statfs(p.c_str(), &info) == 0 &&
           (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        Usage();
        return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
    }
    const Options& o = *options;
    if (::access(o.cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is not an executable; give the CLI with --cli\n", o.cli.c_str());
        return 2;
    }
    if (InMemory(o.work)) {
        std::fprintf(stderr, "%s is in memory (tmpfs); give a folder on a disk with --work\n",
                     o.work.c_str());
        return 2;
    }
    if (!DropCaches()) {
        std::fprintf(stderr, "cannot drop the page cache (/proc/sys/vm/drop_caches): run as "
                             "root\n");
        return 2;
    }
    std::fprintf(stderr, "CLI %s, work folder %s\n", o.cli.c_str(), o.work.c_str());

    std::vector<ShapeResult> results;
    bool ok = true;
    {
        Bench bench(o);
        if (!bench.Prepare()) {
            std::fprintf(stderr, "cannot write in %s\n", o.work.c_str());
            return 2;
        }
        for (const Shape* s : o.shapes) {
            results.push_back(bench.Run(*s));
            ok = ok && results.back().ok;
        }
    }
    PrintTables(results, o);
    return ok ? 0 : 1;
}
