// Benchmark of CZip. Not a test; run it by hand:
//
//     zip_bench [--entries N] [--folders F] [--targets T] [--size BYTES] [--rounds R]
//               [--store] [--no-unzip]
//
// Builds a synthetic package in a private temporary folder (N entries of BYTES bytes, deflated
// unless --store, in F folders of the archive), opens it once with CZip and extracts every entry
// by name (upper-cased, as a Windows-written mod.ini might spell it) and every entry by index,
// into T target folders, each as an install places a file: streamed into a writer of a new file
// that is committed once the entry's size and CRC are checked. Prints entries per second for both,
// the ratio by-name / by-index, which must stay within 1.25 (the name lookup is one hash probe of
// the case-folded name), the open time and the memory: the peak (getrusage ru_maxrss) before the
// open, after it and after all extractions, which must not grow with the extractions since data are
// streamed in chunks.
//
// Target folders: the time per new file grows with the files already in a target folder. T
// defaults to 1,000 (100 files each) to keep the run under two minutes; --targets 100 gives 1,000
// files per folder, as in the archive.
//
// The package is written by a child process, so that the writer's memory does not count in the
// peaks. Exit status 1 when an extraction fails or the ratio is above 1.25.

#include "mods/Zip.h"
#include "platform/Files.h"
#include "platform/Platform.h"

#include <zip.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::size_t entries = 100000;
    std::size_t folders = 100;
    std::size_t targets = 1000;
    std::size_t size = 64;
    std::size_t rounds = 1;
    bool store = false;
    bool unzip = true;
};

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Peak resident set size of this process so far, in KiB (Linux reports ru_maxrss in KiB).
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Current resident set size in KiB, from /proc (0 where there is none).
long CurrentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Numbered(const char* format, std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

std::string FolderName(std::size_t i, const Options& o) {
    return Numbered("Folder%03zu", i % o.folders);
}
std::string BareName(std::size_t i) {
    return Numbered("Entry_%06zu.dat", i);
}
std::string EntryName(std::size_t i, const Options& o) {
    return FolderName(i, o) + "/" + BareName(i);
}
std::size_t TargetOf(std::size_t i, const Options& o) {
    return i % o.targets;
}
std::string TargetName(std::size_t target) {
    return Numbered("Target%04zu", target);
}

// The bytes of entry i: distinct per entry, so that a mix-up shows.
std::string EntryData(std::size_t i, const Options& o) {
    std::string data(o.size, '\0');
    for (std::size_t k = 0; k < o.size; ++k)
        data[k] = static_cast<char>('a' + (i * 31 + k * 7) % 26);
    const std::string tag = std::to_string(i);
    std::memcpy(data.data(), tag.data(), std::min(tag.size(), data.size()));
    return data;
}

// Folder entries first (indices 0 to F-1), then entry i at index F + i.
bool WritePackage(const std::string& path, const Options& o) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (std::size_t f = 0; f < o.folders; ++f)
        if (zip_dir_add(za, (FolderName(f, o) + "/").c_str(), 0) < 0)
            return false;
    for (std::size_t i = 0; i < o.entries; ++i) {
        const std::string data = EntryData(i, o);
        void* copy = std::malloc(data.size());
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        const zip_int64_t idx = src ? zip_file_add(za, EntryName(i, o).c_str(), src, 0) : -1;
        if (idx != static_cast<zip_int64_t>(o.folders + i))
            return false;
        if (o.store &&
            zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0) < 0)
            return false;
    }
    return zip_close(za) == 0;
}

// Writes the package in a child process and waits for it.
bool WritePackageInChild(const std::string& path, const Options& o) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(WritePackage(path, o) ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double TimeZipOpen(const std::string& path, int flags) {
    const auto start = Clock::now();
    int err = 0;
    zip_t* za = zip_open(path.c_str(), flags, &err);
    const double s = Seconds(start);
    if (za)
        zip_discard(za);
    return za ? s : -1;
}

struct Job {
    std::string name;   // the stored name upper-cased, to exercise the folding
    std::size_t index;  // entry index in the archive
    std::size_t target; // target folder
    std::string file;   // the bare name it is written under there
};

// Extracts the entry at `index` into a new file at `path`, committed only when the extraction
// succeeded, as an install places it.
bool Place(CZip& zip, std::optional<std::uint64_t> index, const std::string& path) {
    plat::FileWriter writer(path);
    return index && writer.Begin() && zip.ExtractAt(*index, writer) &&
           writer.Commit(/*replace=*/false, /*sync=*/false) == plat::FsResult::Ok;
}

void MakeTree(const std::string& root, const Options& o) {
    fs::remove_all(root);
    fs::create_directories(root);
    for (std::size_t t = 0; t < o.targets; ++t)
        fs::create_directory(root + "/" + TargetName(t));
}

// Checks that the tree holds every entry once and, for a sample, the entry's bytes.
bool Verify(const std::string& root, const Options& o) {
    std::size_t files = 0;
    for (std::size_t t = 0; t < o.targets; ++t)
        files += plat::FindFiles(root + "/" + TargetName(t), "*").size();
    if (files != o.entries) {
        std::fprintf(stderr, "%s: %zu files, expected %zu\n", root.c_str(), files, o.entries);
        return false;
    }
    for (std::size_t i = 0; i < o.entries; i += std::max<std::size_t>(1, o.entries / 997)) {
        const std::string path = root + "/" + TargetName(TargetOf(i, o)) + "/" + BareName(i);
        const auto data = plat::ReadFile(path);
        if (!data || *data != EntryData(i, o)) {
            std::fprintf(stderr, "wrong content of %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// Times of one round, each mode's extractions summed.
struct Round {
    double name = 0;
    double index = 0;
    std::size_t failures = 0;
};

// One round: two target trees made fresh, then the jobs in blocks; each block is extracted by
// name into one tree and by index into the other. From block to block the order of the two modes
// alternates, and every second block they swap trees, so that both modes meet the same state of
// the file system (folder sizes, placement on disk, journal, caches) and drift over the round
// cancels out. Each tree ends up holding every entry once.
Round RunRound(CZip& zip, const std::vector<Job>& jobs, const std::string (&roots)[2],
               const std::vector<std::string> (&trees)[2], const Options& o) {
    constexpr std::size_t kBlock = 500;
    MakeTree(roots[0], o);
    MakeTree(roots[1], o);
    Round r;
    auto byName = [&](std::size_t from, std::size_t to, const std::vector<std::string>& tree) {
        const auto start = Clock::now();
        for (std::size_t i = from; i < to; ++i)
            if (!Place(zip, zip.IndexOf(jobs[i].name), tree[jobs[i].target] + "/" + jobs[i].file))
                ++r.failures;
        r.name += Seconds(start);
    };
    auto byIndex = [&](std::size_t from, std::size_t to, const std::vector<std::string>& tree) {
        const auto start = Clock::now();
        for (std::size_t i = from; i < to; ++i)
            if (!Place(zip, jobs[i].index, tree[jobs[i].target] + "/" + jobs[i].file))
                ++r.failures;
        r.index += Seconds(start);
    };
    for (std::size_t from = 0, block = 0; from < jobs.size(); from += kBlock, ++block) {
        const std::size_t to = std::min(jobs.size(), from + kBlock);
        const auto& nameTree = trees[(block / 2) % 2];
        const auto& indexTree = trees[1 - (block / 2) % 2];
        if (block % 2 == 0) {
            byName(from, to, nameTree);
            byIndex(from, to, indexTree);
        } else {
            byIndex(from, to, indexTree);
            byName(from, to, nameTree);
        }
    }
    if (r.failures == 0 && !(Verify(roots[0], o) && Verify(roots[1], o)))
        ++r.failures;
    fs::remove_all(roots[0]);
    fs::remove_all(roots[1]);
    return r;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::size_t* number = a == "--entries"   ? &o.entries
                              : a == "--folders" ? &o.folders
                              : a == "--targets" ? &o.targets
                              : a == "--size"    ? &o.size
                              : a == "--rounds"  ? &o.rounds
                                                 : nullptr;
        if (number) {
            if (i + 1 >= argc || (*number = std::strtoull(argv[++i], nullptr, 10)) == 0)
                return false;
        } else if (a == "--store") {
            o.store = true;
        } else if (a == "--no-unzip") {
            o.unzip = false;
        } else {
            return false;
        }
    }
    return o.folders <= 1000 && o.targets <= 10000;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr, "usage: zip_bench [--entries N] [--folders F<=1000] "
                             "[--targets T<=10000] [--size BYTES] [--rounds R] [--store] "
                             "[--no-unzip]\n");
        return 2;
    }
    plat::TempFolder temp;
    if (!temp.Valid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const std::string package = temp.Path() + "/bench.zip";

    std::printf("zip_bench: %zu entries of %zu bytes (%s) in %zu archive folders, extracted into "
                "%zu target folders (%zu files each), %zu round(s)\n",
                o.entries, o.size, o.store ? "stored" : "deflated", o.folders, o.targets,
                (o.entries + o.targets - 1) / o.targets, o.rounds);
    auto start = Clock::now();
    if (!WritePackageInChild(package, o)) {
        std::fprintf(stderr, "cannot write the package\n");
        return 1;
    }
    std::printf("package: %.2f s to write, %.1f MiB\n", Seconds(start),
                static_cast<double>(fs::file_size(package)) / (1024.0 * 1024.0));

    // The jobs and the target paths, made before anything is measured.
    std::vector<Job> jobs;
    jobs.reserve(o.entries);
    for (std::size_t i = 0; i < o.entries; ++i) {
        std::string upper = EntryName(i, o);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        jobs.push_back({upper, o.folders + i, TargetOf(i, o), BareName(i)});
    }
    const std::string roots[2] = {temp.Path() + "/tree-a", temp.Path() + "/tree-b"};
    std::vector<std::string> trees[2];
    for (std::size_t t = 0; t < o.targets; ++t)
        for (int k = 0; k < 2; ++k)
            trees[k].push_back(roots[k] + "/" + TargetName(t));

    const long peakBefore = PeakKiB();
    const long currentBefore = CurrentKiB();
    CZip zip;
    start = Clock::now();
    if (!zip.Open(package)) {
        std::fprintf(stderr, "CZip::Open failed\n");
        return 1;
    }
    const double openSeconds = Seconds(start);
    const long currentOpen = CurrentKiB();
    const long peakOpen = PeakKiB();
    std::printf("CZip::Open: %.3f s, %llu members, %llu bytes unpacked; resident +%ld KiB "
                "(%.0f bytes per member: libzip's directory and the index)\n",
                openSeconds, static_cast<unsigned long long>(zip.GetMemberCount()),
                static_cast<unsigned long long>(zip.GetTotalSize()), currentOpen - currentBefore,
                1024.0 * static_cast<double>(currentOpen - currentBefore) /
                    static_cast<double>(zip.GetMemberCount()));

    // The lookup alone: names that no entry has (a hash probe; nothing is written).
    start = Clock::now();
    std::size_t failures = 0;
    for (const Job& job : jobs)
        failures += zip.IndexOf(job.name + "X") ? 1 : 0;
    std::printf("lookup alone (%zu names not in the package): %.3f us per name\n", jobs.size(),
                1e6 * Seconds(start) / static_cast<double>(jobs.size()));

    double nameTotal = 0, indexTotal = 0;
    for (std::size_t round = 0; round < o.rounds; ++round) {
        const Round r = RunRound(zip, jobs, roots, trees, o);
        std::printf("round %zu: by name %.3f s (%.0f entries/s), by index %.3f s "
                    "(%.0f entries/s), ratio %.3f, failures %zu\n",
                    round + 1, r.name, static_cast<double>(o.entries) / r.name, r.index,
                    static_cast<double>(o.entries) / r.index, r.name / r.index, r.failures);
        std::fflush(stdout);
        nameTotal += r.name;
        indexTotal += r.index;
        failures += r.failures;
    }
    const long peakEnd = PeakKiB();

    const double n = static_cast<double>(o.entries * o.rounds);
    const double ratio = nameTotal / indexTotal;
    std::printf("\nby name:  %9.0f entries/s (%.1f us per entry)\n", n / nameTotal,
                1e6 * nameTotal / n);
    std::printf("by index: %9.0f entries/s (%.1f us per entry)\n", n / indexTotal,
                1e6 * indexTotal / n);
    std::printf("ratio by-name / by-index: %.3f (limit 1.25)\n", ratio);
    std::printf("peak memory (ru_maxrss): %ld KiB before open, %ld KiB after open, %ld KiB after "
                "all extractions (+%ld KiB)\n",
                peakBefore, peakOpen, peakEnd, peakEnd - peakOpen);

    // For reference, after the peaks are taken: libzip's own open with and without the
    // consistency check that CZip::Open asks for, and Info-ZIP's unzip on the same package.
    std::printf("zip_open alone: %.3f s plain, %.3f s with ZIP_CHECKCONS\n",
                TimeZipOpen(package, ZIP_RDONLY), TimeZipOpen(package, ZIP_RDONLY | ZIP_CHECKCONS));
    if (o.unzip && std::system("command -v unzip >/dev/null 2>&1") == 0) {
        const std::string out = temp.Path() + "/unzip";
        const std::string command = "unzip -qq -o '" + package + "' -d '" + out + "'";
        start = Clock::now();
        const int rc = std::system(command.c_str());
        const double s = Seconds(start);
        std::printf("unzip -qq -o of the same package (into %zu folders of %zu files): %.3f s, "
                    "%.0f entries/s (exit %d)\n",
                    o.folders, (o.entries + o.folders - 1) / o.folders, s,
                    static_cast<double>(o.entries) / s, rc);
        fs::remove_all(out);
    }

    const bool ok = failures == 0 && ratio <= 1.25;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
