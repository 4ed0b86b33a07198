// The ledger: for each installed mod, in its mod folder, every change the program made for it.
//
// Per file of the game folder the installed mods form a stack: the game's own file (or nothing)
// at the bottom, then each mod's layer in install order: its version of the file, or its
// absence for a hidden file. The file on disk is the top layer. A layer that is covered keeps
// its bytes privately: the game's own file as its backup (a ".BAK" beside it or a copy in the
// backup folder), a mod's version in that mod's folder. Every ledger that has a layer on a file
// also records where the game's own file is kept, so that removing any layer loses nothing.
#pragma once

#include "platform/ConfinedFolder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CLedgerEntry {
    enum class Kind : std::uint8_t { Place, Hide };
    Kind kind = Kind::Place;
    bool baseExists = false;  // the game had its own file there before the first mod's layer
    std::string path;         // below the game folder, native separators
    std::string hash;         // Place: the hash of the mod's file
    std::string baseLocation; // where that file is kept while covered
    std::string baseHash;
};

class CLedger {
public:
    static constexpr const char* kFileName = "ledger.txt";

    std::string name;
    std::uint64_t order = 0; // install order: later installs have higher numbers
    std::vector<std::string> keys;
    // The folders below the game folder that the mod's files needed and the game did not have
    // (native separators, each below the ones before it): those it made itself, and those another
    // installed mod made. The last mod that records a folder takes it away at its uninstall.
    std::vector<std::string> folders;
    std::vector<CLedgerEntry> entries;
    // By entry, where known: the stamp of the file the mod placed, taken as it was placed. Empty
    // when no entry has one. An uninstall takes a file that still has its stamp as unchanged
    // without reading it (see StampVouches).
    std::vector<plat::FileStamp> stamps;
    std::string folder;       // the mod folder, below the game folder (set when read or planned)
    std::int64_t written = 0; // when the ledger file was made: its change time (set when read)

    const plat::FileStamp& StampAt(std::size_t index) const;
    // The file of entry `index` is as the mod placed it: it has the stamp taken then, and that
    // stamp is older than the ledger itself. A file changed in the same tick of the file
    // system's clock as it was placed would keep its stamp; the ledger, written after every
    // placement, is then in that tick too, and the stamp vouches for nothing.
    bool StampVouches(std::size_t index, const plat::FileStamp& now) const;

    // The private places of entry `index`: the mod's own version while another layer covers it,
    // and the file an uninstall moves out of the way before it commits.
    std::string KeptPath(std::size_t index) const;
    std::string TrashPath(std::size_t index) const;

    // The text of the file: one record a line, paths with '/' between folders.
    std::string Text() const;
    // The same text handed to `write` in pieces of about 64 KiB, for ledgers of many files;
    // stops at the first piece it refuses.
    bool WriteText(const std::function<bool(std::string_view)>& write) const;
    // nullopt when a line is not one of ours, or a path does not lie below the game folder (or
    // is the program's own, for the file a layer lies on).
    static std::optional<CLedger> Parse(const std::string& text);

    // A record that cannot be acted on without losing a file: the engine never merges such
    // records, and the mod is not changed until its ledger is mended.
    struct Fault {
        enum class Kind : std::uint8_t {
            SamePath,        // two entries for one file, or two files with one backup place
            NotABackupPlace, // a game version kept elsewhere than in a backup place of its file
        };
        Kind kind;
        std::size_t entry; // the entry in question (the later one of two)
    };
    // The first fault of the ledger's records; nullopt when there is none.
    std::optional<Fault> FirstFault() const;
};

// The places where a game file's own version is kept (paths below the game folder, without
// regard to case): its ".BAK" beside it, or its name in the backup sub-folder of its folder.
bool IsBackupPlaceOf(const std::string& location, const std::string& path);

// The ledgers of the installed mods, in install order. Mod folders without a ledger are
// passed over; `unreadable` gets the ledgers that cannot be read, with the system's reason
// when there is one.
std::vector<CLedger> LoadLedgers(const plat::ConfinedFolder& root, const std::string& modsFolder,
                                 std::vector<std::string>* unreadable = nullptr);

// Which layers lie on each file: the ledgers' entries by file, in install order. Files are keyed
// by their own paths as recorded (see COwnPaths): two spellings that differ in letter case are
// two files, as a file system that tells them apart holds them.
class CLayerIndex {
public:
    struct Ref {
        std::size_t ledger;
        std::size_t entry;
    };
    explicit CLayerIndex(const std::vector<CLedger>& ledgers);
    // The layers on a path, bottom first; empty when no installed mod has one.
    const std::vector<Ref>& Layers(const std::string& path) const;
    // Every file that has a layer, with its layers, in byte order of the paths.
    const std::map<std::string, std::vector<Ref>>& All() const { return m_layers; }

private:
    std::map<std::string, std::vector<Ref>> m_layers;
    std::vector<Ref> m_none;
};
