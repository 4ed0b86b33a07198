/*
 * Supports the fuzz targets with real folders on disk and with plain checks on paths and text. A
 * scratch folder lives as long as its object, and the shared game folder is built inside one that
 * is kept in a static. A target can take a snapshot before and after an operation and compare the
 * two maps. The path check works on the text alone and never asks the file system.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

void FuzzFail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n  %s\n", file, line, condition,
                 detail.c_str());
    std::abort();
}

ScratchFolder::ScratchFolder(const std::string& label) {
    // TMPDIR when set (scripts/fuzz.sh points it into its own scratch folder), else shared
    // memory where there is some: the targets write files for every input.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const fs::path base = tmp && *tmp                    ? fs::path(tmp)
                          : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
    std::string pattern = (base / ("vt-fuzz-" + label + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real path.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the process.
    fs::remove_all(m_path, ec);
}

const std::string& GameFolder() {
    // Made once: the targets only read it, and making it for every input would dominate the run.
    static const ScratchFolder scratch("game");
    static const std::string game = [] {
        const std::string g = scratch.Path() + "/Varlock";
        MakeFolders(g + "/Data/Textures");
        MakeFolders(g + "/InstalledMods/Better Swords");
        WriteWholeFile(g + "/Varlock.exe", "exe");
        WriteWholeFile(g + "/Data/Textures/sky.pak", "sky");
        WriteWholeFile(g + "/instmods.ini", "[InstalledMods]\r\nBetter Swords\r\n");
        return g;
    }();
    return game;
}

void MakeFolders(const std::string& path) {
    fs::create_directories(path);
}

void WriteWholeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

void RemoveContents(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        fs::remove_all(entry.path(), ec);
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> result;
    std::error_code ec;
    // An error ends the walk, and the entries gathered so far are returned. The iterator does not
    // descend into linked folders by default.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), folder).string();
        // Links are tested first because is_directory follows them, so a link to a folder would
        // pass as a folder.
        if (it->is_symlink()) {
            result[rel] = "<link:" + fs::read_symlink(it->path()).string() + ">";
        } else if (it->is_directory()) {
            result[rel] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            result[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return result;
}

// With base "/game", "/game/a/b" gives the parts "a" and "b". "/games/a" fails at the separator,
// and "/game/a/" fails on its empty last part.
bool LiesBelow(const std::string& base, const std::string& path, std::vector<std::string>* parts) {
    if (path.find('\0') != std::string::npos || path.size() <= base.size() + 1 ||
        path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
        return false;
    std::vector<std::string> found;
    std::size_t start = base.size() + 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        // For the last component end is npos, and substr cuts the huge count down to the rest of
        // the text.
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        found.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Written only on success, so a refused path leaves the caller's vector as it was.
    if (parts)
        *parts = std::move(found);
    return true;
}

std::string Shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly pass the test for
        // control characters. The backslash is escaped too, as \x5c, so an escape can't be
        // confused with literal text.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", byte);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}
