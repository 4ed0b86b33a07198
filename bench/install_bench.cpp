// Times installing and uninstalling a large package beside unzip extracting the same archive.
//
// The package holds 20,000 entries of 8 KiB in 50 folders, and its [Files] section places every
// entry; half of the targets exist already, so they get .BAK copies. Each operation runs in a
// child process, so that its peak memory is its own.
#include "common/UserInterface.h"
#include "config/LocalConfig.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 20000;
constexpr int kFolders = 50;
constexpr std::size_t kEntrySize = 8 * 1024;

class SilentUi : public IUserInterface {
public:
    void ShowError(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> ChooseFile(const std::string&, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::unique_ptr<IProgressWindow> OpenProgress() override { return nullptr; }
    void PumpMessages() override {}
};

std::string FolderName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", i % kFolders);
    return name;
}

std::string EntryName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s/e%05d.dat", FolderName(i).c_str(), i);
    return name;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void MakePackage(const std::string& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    std::string ini = "[General]\r\nName=Bench\r\nDescription=Large package\r\n[Files]\r\n";
    for (int i = 0; i < kEntries; ++i)
        ini += EntryName(i) + "=Data\\" + FolderName(i) + "\r\n";
    auto add = [&](const std::string& name, const std::string& data) {
        void* copy = std::malloc(data.size());
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            std::fprintf(stderr, "cannot add %s\n", name.c_str());
            std::exit(1);
        }
    };
    add("mod.ini", ini);
    std::mt19937 random(42);
    std::string data(kEntrySize, '\0');
    for (int i = 0; i < kEntries; ++i) {
        // Half random bytes, half text: compresses about as well as typical game data.
        for (std::size_t k = 0; k < kEntrySize; ++k)
            data[k] = k % 2 ? static_cast<char>(random()) : static_cast<char>('a' + k % 26);
        add(EntryName(i), data);
    }
    if (zip_close(za) < 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

Measure RunChild(const std::function<bool()>& work) {
    // Each measurement starts with nothing left to write back from the one before.
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

std::string Shell(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main() {
    plat::TempFolder work;
    if (!work.Valid())
        return 1;
    const std::string root = work.Path();
    const std::string package = root + "/bench.vlm";
    const std::string game = root + "/game";
    std::printf("Building a package of %d entries of %zu bytes in %d folders...\n", kEntries,
                kEntrySize, kFolders);
    // Built in a child process, so that the writer's memory is not counted below.
    if (!RunChild([&] {
             MakePackage(package);
             return true;
         }).ok)
        return 1;

    plat::CreateFolder(game);
    plat::CreateFolder(game + "/Data");
    WriteFile(game + "/Varlock.exe", "");
    for (int f = 0; f < kFolders; ++f)
        plat::CreateFolder(game + "/Data/" + FolderName(f));
    for (int i = 0; i < kEntries; i += 2)
        WriteFile(game + "/Data/" + EntryName(i), "the game's own file");

    const std::string unzipTarget = root + "/unzip";
    plat::CreateFolder(unzipTarget);
    const Measure unzip = RunChild([&] {
        return std::system(
                   ("unzip -o -q " + Shell(package) + " -d " + Shell(unzipTarget)).c_str()) == 0;
    });

    auto withMod = [&](const std::function<bool(CMod&)>& action) {
        return [&, action] {
            SilentUi ui;
            ConfigOptions options;
            options.gameFolder = game;
            CLocalConfig config(ui, options);
            CMod mod;
            mod.SetConfig(&config);
            return action(mod);
        };
    };
    const Measure install =
        RunChild(withMod([&](CMod& mod) { return mod.ReadPackage(package) && mod.Install(); }));
    const Measure uninstall = RunChild(withMod([&](CMod& mod) {
        mod.ReadDescription(game + "/InstalledMods/Bench/mod.ini", false);
        return mod.Uninstall();
    }));

    auto print = [&](const char* what, const Measure& m) {
        std::printf("%-10s %6.2f s (cpu %5.2f s)  peak %6ld KiB  ratio to unzip %.2f%s\n", what,
                    m.seconds, m.cpuSeconds, m.peakKiB, m.seconds / unzip.seconds,
                    m.ok ? "" : "  FAILED");
    };
    print("unzip -o", unzip);
    print("install", install);
    print("uninstall", uninstall);
    return unzip.ok && install.ok && uninstall.ok ? 0 : 1;
}
