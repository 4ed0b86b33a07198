// Shared by the fuzz targets: the check that stops a run when a property fails, scratch folders
// and the oracle for paths that must lie inside the game folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Reports the failed property and aborts: libFuzzer keeps the input as a finding, and the
// regression run fails.
[[noreturn]] void FuzzFail(const char* file, int line, const char* condition,
                           const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzFail(__FILE__, __LINE__, #condition, (detail));                                    \
    } while (false)

// The input as a string.
inline std::string InputText(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A fresh folder below the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& label);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A game folder for the targets that resolve or confine paths: Varlock.exe, Data/Textures with a
// file, an InstalledMods folder with one mod folder, instmods.ini. Made once per process and
// never changed (the entry points keep it in a function-local static).
const std::string& GameFolder();

void MakeFolders(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
void RemoveContents(const std::string& folder);

// Every entry below a folder by relative path: a file's bytes, "<folder>" or "<link:target>".
std::map<std::string, std::string> Snapshot(const std::string& folder);

// True when `path` names an entry strictly below `base`: base, one '/', then components that are
// neither empty, "." nor "..", and no NUL byte anywhere (the system would read a shorter path).
// `parts` gets the components.
bool LiesBelow(const std::string& base, const std::string& path,
               std::vector<std::string>* parts = nullptr);

// A text shown in a failure message: control characters escaped.
std::string Shown(const std::string& text);
