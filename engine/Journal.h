// The write-ahead journal of an install or uninstall, and the recovery of operations that did
// not finish (the program was killed or the machine stopped half-way).
//
// Each record is one line of tab-separated fields, written before the change it describes, so
// that recovery can undo an install or finish an uninstall. Paths in records are relative to the
// game folder. A record cut short by a kill has no line end and is not used. The journal lives
// in the mod folder, which nothing a package holds can reach.
#pragma once

#include "platform/ConfinedFolder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLocalConfig;

class COperationJournal {
public:
    // Called after each record reaches the file and before the change it describes, and at the
    // commit points; the argument names the record or point. Used to test recovery.
    using Observer = std::function<void(const std::string& point)>;

    static constexpr const char* kFileName = "vtjournal.log";
    // Private copies of game files taken during an install, inside the mod folder.
    static constexpr const char* kWorkFolderName = "vtundo";

    explicit COperationJournal(plat::ConfinedFolder& root) : m_root(root) {}
    COperationJournal(const COperationJournal&) = delete;
    COperationJournal& operator=(const COperationJournal&) = delete;

    // Starts a journal in the folder with a first record. False when it cannot be written.
    bool Start(const std::string& folder, const std::vector<std::string>& first);
    bool Active() const { return m_file != nullptr; }
    // Appends a record; false when it could not be written (the change must not happen).
    bool Append(const std::vector<std::string>& record);
    // Flushes the journal to disk.
    void Sync();
    // Tells the observer that a commit point was reached.
    void Point(const std::string& name);
    // Removes the journal: the operation has committed or was rolled back completely.
    void Finish();

    const std::string& Folder() const { return m_folder; }
    // A fresh path in the work folder for a private copy; the folder is made on first use.
    std::string NewPrivatePath();

    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // Reads the whole records of a journal file. `damaged` tells that its last record was cut.
    static std::vector<std::vector<std::string>> Read(const plat::ConfinedFolder& root,
                                                      const std::string& path, bool& damaged);

private:
    plat::ConfinedFolder& m_root;
    std::unique_ptr<plat::AppendFile> m_file;
    std::string m_folder;
    std::string m_path;
    unsigned m_privateCount = 0;
    Observer m_observer;
};

// Finishes or rolls back every unfinished operation found below the InstalledMods folder and
// tells the user in one message what was recovered. Call once the configuration is ready and
// before the registry is shown. True when nothing was left or everything was recovered.
bool RecoverUnfinished(CLocalConfig& config);
