// Power cuts. An install and an uninstall are recorded call by call: the game folder as it is
// before each call through the game-folder handle, and every flush with what it put on disk.
// From the recording, the states a power cut may leave are built under a weak model of the file
// system, and each must be recovered to exactly the game folder before the operation or exactly
// the one after it.
//
// The model: nothing reaches the disk in any order unless a flush orders it.
// - A file's bytes are on disk once the file (or the whole file system) was flushed after they
//   were written; otherwise the file keeps the bytes it had on disk, and a new file is empty, as
//   on ext4 in its ordered mode.
// - The entries of a folder (files made, removed and renamed there) reach the disk in the order
//   they were made, up to any point: all of those before a flush of the folder (or of the whole
//   file system), and any number of those after it. Different folders go each their own way; a
//   rename between two folders is in both or in neither.
// - An entry made in a folder whose own entry is not on disk is lost with it, and a folder is
//   removed only when it is empty on disk.
#ifndef _WIN32

#include "TripFixture.h"

#include "engine/Journal.h"

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

using namespace vt_test;
namespace fs = std::filesystem;

namespace {

struct Node {
    bool folder = false;
    ino_t ino = 0;
    std::string bytes;
};
using Snapshot = std::map<std::string, Node>; // by path below the game folder

Snapshot Take(const std::string& root) {
    Snapshot snapshot;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        Node node{S_ISDIR(st.st_mode), st.st_ino, {}};
        if (S_ISREG(st.st_mode))
            node.bytes = ReadFile(it->path().string());
        snapshot[fs::relative(it->path(), root).string()] = std::move(node);
    }
    return snapshot;
}

std::string ParentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// One step of the recording: a change the program made, or a flush.
struct Item {
    enum class Kind { Bytes, Make, Remove, Rename, Flush };
    explicit Item(Kind k, std::string p = {}, std::string t = {}, ino_t i = 0, bool f = false,
                  std::string b = {})
        : kind(k), path(std::move(p)), to(std::move(t)), ino(i), folder(f), bytes(std::move(b)) {}

    Kind kind;
    std::string path; // Make, Remove: the entry; Rename: from
    std::string to;   // Rename
    ino_t ino = 0;    // Bytes: the file; Make, Rename: the file or folder
    bool folder = false;
    std::string bytes;                // Bytes: the file's whole new content
    bool flushedBefore = false;       // Bytes: a flush put them on disk before they got a name
    std::vector<std::string> folders; // a change of entries: the folders whose order it is in
    // Flush: everything, or these files' bytes and these folders' entries.
    bool everything = false;
    std::set<ino_t> files;
    std::set<std::string> entriesOf;
};

// Records an operation through the fault plan's hooks, on the thread that runs it.
class Recorder {
public:
    explicit Recorder(std::string root) : m_root(std::move(root)), m_last(Take(m_root)) {}

    const Snapshot& Start() const { return m_start; }
    std::vector<Item>& Items() { return m_items; }

    void Hook(plat::FaultPlan& plan) {
        m_start = m_last;
        plan.onCall = [this](unsigned) { Step(); };
        plan.onFlush = [this](const std::string& what) { Flushed(what); };
    }
    // The changes made since the last step.
    void Step() {
        if (std::this_thread::get_id() != m_thread)
            return; // reads and deletions side by side: their changes show at the next step
        Snapshot now = Take(m_root);
        Diff(now);
        m_last = std::move(now);
    }

private:
    void Flushed(const std::string& what) {
        Step();
        Item flush(Item::Kind::Flush);
        if (what == "*") {
            flush.everything = true;
        } else if (what.rfind("data:", 0) == 0) {
            m_flushedLeaf = what.substr(5);
            return;
        } else if (what.rfind("entry:", 0) == 0) {
            flush.entriesOf.insert(m_lastFolderOf[what.substr(6)]);
        } else if (const auto it = m_last.find(what); it != m_last.end()) {
            if (it->second.folder)
                flush.entriesOf.insert(what);
            else
                flush.files.insert(it->second.ino);
        }
        m_items.push_back(std::move(flush));
    }

    void Made(const std::string& path, const Node& node) {
        if (!node.folder) {
            Item bytes(Item::Kind::Bytes, path, {}, node.ino, false, node.bytes);
            bytes.flushedBefore = m_flushedLeaf == LeafOf(path);
            if (bytes.flushedBefore)
                m_flushedLeaf.clear();
            m_items.push_back(std::move(bytes));
        }
        Item make(Item::Kind::Make, path, {}, node.ino, node.folder);
        make.folders = {ParentOf(path)};
        m_items.push_back(std::move(make));
        m_lastFolderOf[LeafOf(path)] = ParentOf(path);
    }

    void Diff(const Snapshot& now) {
        std::map<ino_t, std::string> gone; // by inode: entries removed or replaced
        for (const auto& [path, node] : m_last)
            if (const auto it = now.find(path); it == now.end() || it->second.ino != node.ino)
                gone[node.ino] = path;
        std::vector<std::pair<std::string, const Node*>> made;
        for (const auto& [path, node] : now) {
            const auto it = m_last.find(path);
            if (it != m_last.end() && it->second.ino == node.ino) {
                if (node.bytes != it->second.bytes)
                    m_items.emplace_back(Item::Kind::Bytes, path, std::string(), node.ino, false,
                                         node.bytes);
                continue;
            }
            if (const auto from = gone.find(node.ino); from != gone.end()) {
                if (m_flushedLeaf == LeafOf(path)) {
                    // A writer's file, flushed under its temporary name before this rename.
                    Item flush(Item::Kind::Flush);
                    flush.files.insert(node.ino);
                    m_items.push_back(std::move(flush));
                    m_flushedLeaf.clear();
                }
                Item rename(Item::Kind::Rename, from->second, path, node.ino, node.folder);
                rename.folders = {ParentOf(from->second)};
                if (ParentOf(path) != ParentOf(from->second))
                    rename.folders.push_back(ParentOf(path));
                m_items.push_back(std::move(rename));
                m_lastFolderOf[LeafOf(path)] = ParentOf(path);
                gone.erase(from);
                continue;
            }
            made.emplace_back(path, &node);
        }
        for (const auto& [path, node] : made) // parents first: the map is in path order
            Made(path, *node);
        std::vector<std::string> removed;
        for (const auto& [ino, path] : gone)
            if (now.count(path) == 0) // one replaced is gone with the entry that took its place
                removed.push_back(path);
        std::sort(removed.rbegin(), removed.rend()); // what lies in a folder before the folder
        for (const auto& path : removed) {
            Item remove(Item::Kind::Remove, path);
            remove.folders = {ParentOf(path)};
            m_items.push_back(std::move(remove));
        }
    }

    std::string m_root;
    std::thread::id m_thread = std::this_thread::get_id();
    Snapshot m_last;
    Snapshot m_start;
    std::vector<Item> m_items;
    std::string m_flushedLeaf;                         // a writer's bytes flushed, not yet named
    std::map<std::string, std::string> m_lastFolderOf; // by leaf: where it was last named
};

enum class Pick { Least, Most, Random };

// The game folder on disk after a power cut once the first `cut` items were done: only what
// flushes ordered (Least), everything (Most), or what a generator picks within the model.
std::map<std::string, Node> CrashState(const Snapshot& start, const std::vector<Item>& items,
                                       std::size_t cut, Pick pick, std::mt19937& random) {
    // What each flush before the cut puts on disk for sure.
    std::vector<bool> forced(cut, false);
    std::map<std::string, std::vector<std::size_t>> order; // by folder: its entry changes
    for (std::size_t i = 0; i < cut; ++i)
        for (const auto& f : items[i].folders)
            order[f].push_back(i);
    for (std::size_t j = 0; j < cut; ++j) {
        const Item& flush = items[j];
        if (flush.kind != Item::Kind::Flush)
            continue;
        for (std::size_t i = 0; i < j; ++i) {
            const Item& it = items[i];
            if (it.kind == Item::Kind::Bytes)
                forced[i] = forced[i] || flush.everything || flush.files.count(it.ino) != 0;
            else if (it.kind != Item::Kind::Flush)
                for (const auto& f : it.folders)
                    forced[i] = forced[i] || flush.everything || flush.entriesOf.count(f) != 0;
        }
    }
    // Each folder's entry changes reach the disk up to a point at or past its last forced one.
    std::map<std::string, std::size_t> upTo;
    for (const auto& [folder, changes] : order) {
        std::size_t least = 0;
        for (std::size_t p = 0; p < changes.size(); ++p)
            if (forced[changes[p]])
                least = p + 1;
        upTo[folder] = pick == Pick::Least  ? least
                       : pick == Pick::Most ? changes.size()
                                            : least + random() % (changes.size() - least + 1);
    }
    const auto position = [&](std::size_t i, const std::string& folder) {
        const auto& changes = order[folder];
        return static_cast<std::size_t>(std::find(changes.begin(), changes.end(), i) -
                                        changes.begin());
    };
    // A rename between two folders is in both or in neither.
    for (bool settled = false; !settled;) {
        settled = true;
        for (std::size_t i = 0; i < cut; ++i) {
            if (items[i].folders.size() != 2)
                continue;
            const auto& [a, b] = std::pair(items[i].folders[0], items[i].folders[1]);
            const bool inA = position(i, a) < upTo[a], inB = position(i, b) < upTo[b];
            if (inA == inB)
                continue;
            settled = false;
            if (forced[i])
                (inA ? upTo[b] : upTo[a]) = position(i, inA ? b : a) + 1;
            else
                (inA ? upTo[a] : upTo[b]) = position(i, inA ? a : b);
        }
    }
    std::map<ino_t, std::string> bytes;
    std::map<std::string, Node> disk;
    for (const auto& [path, node] : start) {
        disk[path] = node;
        bytes[node.ino] = node.bytes;
    }
    const auto persists = [&](std::size_t i) {
        const Item& it = items[i];
        if (it.kind == Item::Kind::Bytes)
            return forced[i] || it.flushedBefore || pick == Pick::Most ||
                   (pick == Pick::Random && random() % 2 == 0);
        return std::all_of(it.folders.begin(), it.folders.end(),
                           [&](const std::string& f) { return position(i, f) < upTo[f]; });
    };
    const auto folderThere = [&](const std::string& path) {
        return path.empty() || (disk.count(path) && disk[path].folder);
    };
    const auto empty = [&](const std::string& path) {
        const auto next = disk.upper_bound(path);
        return next == disk.end() || next->first.rfind(path + "/", 0) != 0;
    };
    for (std::size_t i = 0; i < cut; ++i) {
        const Item& it = items[i];
        if (it.kind == Item::Kind::Flush || !persists(i))
            continue;
        if (it.kind == Item::Kind::Bytes)
            bytes[it.ino] = it.bytes;
        else if (it.kind == Item::Kind::Make && folderThere(ParentOf(it.path)) &&
                 !disk.count(it.path))
            disk[it.path] = Node{it.folder, it.ino, {}};
        else if (it.kind == Item::Kind::Remove && disk.count(it.path) &&
                 (!disk[it.path].folder || empty(it.path)))
            disk.erase(it.path);
        else if (it.kind == Item::Kind::Rename && disk.count(it.path) &&
                 folderThere(ParentOf(it.to)) && (!disk.count(it.to) || !disk[it.to].folder)) {
            disk[it.to] = disk[it.path];
            disk.erase(it.path);
        }
    }
    for (auto& [path, node] : disk)
        node.bytes = node.folder ? std::string() : bytes[node.ino];
    return disk;
}

void Lay(const std::string& root, const std::map<std::string, Node>& state) {
    for (const auto& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
    for (const auto& [path, node] : state) {
        if (node.folder)
            fs::create_directories(root + "/" + path);
        else
            WriteFile(root + "/" + path, node.bytes);
    }
}

class CrashStates : public TripFixture {
protected:
    // Runs the operation recorded; the recording's items.
    // The operation: an install (true), an uninstall (false) or Trip's update (nullopt).
    std::vector<Item> Record(std::optional<bool> install, Snapshot& start) {
        config.reset();
        ConfigOptions options;
        options.gameFolder = game.Path();
        options.applyWorkers = 1; // every change on the recording thread, in order
        config = std::make_unique<CLocalConfig>(options);
        Recorder recorder(game.Path());
        plat::FaultPlan plan;
        recorder.Hook(plan);
        EXPECT_TRUE(install ? Run(*install, plan) : RunUpdate(plan));
        recorder.Step();
        start = recorder.Start();
        return recorder.Items();
    }

    // Every state a cut may leave, recovered; the number of different states.
    std::size_t Check(const char* what, const std::vector<Item>& items, const Snapshot& start,
                      const Tree& before, const Tree& after) {
        TempDir disk;
        std::mt19937 random(20261216);
        std::set<std::map<std::string, std::string>> seen;
        for (std::size_t cut = 0; cut <= items.size(); ++cut) {
            for (int n = 0; n < 400; ++n) {
                const Pick pick = n == 0 ? Pick::Least : n == 1 ? Pick::Most : Pick::Random;
                const auto state = CrashState(start, items, cut, pick, random);
                std::map<std::string, std::string> key;
                for (const auto& [path, node] : state)
                    key[path] = node.folder ? "/" : node.bytes;
                if (!seen.insert(key).second)
                    continue;
                Lay(disk.Path(), state);
                FakeUi recoveryUi;
                ConfigOptions options;
                options.gameFolder = disk.Path();
                {
                    CLocalConfig recovering(options);
                    (void)Recover(recoveryUi, recovering); // judged by the tree below
                }
                const Tree recovered = TreeOf(disk.Path());
                EXPECT_TRUE(recovered == before || recovered == after)
                    << what << " cut after step " << cut << " of " << items.size()
                    << (pick == Pick::Least  ? " (least on disk)"
                        : pick == Pick::Most ? " (all on disk)"
                                             : " (some on disk)")
                    << "; recovery said: "
                    << (recoveryUi.Errors().empty() ? "" : recoveryUi.Errors()[0]);
            }
        }
        return seen.size();
    }
};

TEST_F(CrashStates, EveryStateAPowerCutMayLeaveIsRecoveredToBeforeOrAfter) {
    const Tree before = TreeOf(game.Path());
    Snapshot installStart;
    const auto install = Record(true, installStart);
    const Tree installed = TreeOf(game.Path());
    Snapshot uninstallStart;
    const auto uninstall = Record(false, uninstallStart);
    ASSERT_EQ(TreeOf(game.Path()), before);
    const std::size_t installStates = Check("install", install, installStart, before, installed);
    const std::size_t uninstallStates =
        Check("uninstall", uninstall, uninstallStart, installed, before);
    RecordProperty("install_crash_states", static_cast<int>(installStates));
    RecordProperty("uninstall_crash_states", static_cast<int>(uninstallStates));
    std::printf("crash states: install %zu (%zu steps), uninstall %zu (%zu steps)\n", installStates,
                install.size(), uninstallStates, uninstall.size());
}

TEST_F(CrashStates, EveryStateAPowerCutMayLeaveInAnUpdateIsTheOldOrTheNewVersion) {
    InstallForUpdate();
    const Tree before = TreeOf(game.Path());
    Snapshot start;
    const auto update = Record(std::nullopt, start);
    const Tree updated = TreeOf(game.Path());
    ASSERT_NE(updated, before);
    const std::size_t states = Check("update", update, start, before, updated);
    RecordProperty("update_crash_states", static_cast<int>(states));
    std::printf("crash states: update %zu (%zu steps)\n", states, update.size());
}

} // namespace

#endif
