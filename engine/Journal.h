// The write-ahead journal of an install or uninstall: one typed record before each change, so
// that a failure, a kill or a power loss can be undone, or an operation that committed be
// finished, by the same code (see Transaction.h). Paths in records are relative to the game
// folder. The journal lives in the mod folder, which nothing a package holds can reach.
#pragma once

#include "platform/ConfinedFolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An update puts an installed mod's new version in the place of its old one.
enum class Operation { Install, Uninstall, Update };
// The journal's word for an operation, which also names it in messages: "install".
const char* OperationWord(Operation operation);

struct CJournalRecord {
    enum class Kind {
        Begin,      // a: "install", "uninstall" or "update", b: the mod's name
        MakeFolder, // a: the folder made
        Move,       // a file or link renamed from a to b (b did not exist)
        Create,     // a new file written at a (nothing was there); b: its proof (see FileProof)
        // a: a folder the mod made, to be removed once the operation has committed, when it is
        // empty (an uninstall); nothing to undo
        RemoveFolder,
        Committing, // every change is made; the registry write follows
        Undone,     // a: the number of the record whose change was undone
    };
    Kind kind = Kind::Begin;
    std::string a;
    std::string b;
};

// What proves that a file at a created path is the one the operation wrote: its size and its
// CRC-32, as the package directory gives them. A file the game or the user saved at that path
// meanwhile differs, and stays. Kept in a create record's second field as "<size>:<crc hex>";
// a create record without one names a file in the operation's own mod folder.
struct FileProof {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    std::string Text() const;
    [[nodiscard]] static std::optional<FileProof> Parse(const std::string& text);
};

class COperationJournal {
public:
    static constexpr const char* kFileName = "vtjournal.log";

    explicit COperationJournal(plat::ConfinedFolder& root) : m_root(root) {}
    COperationJournal(const COperationJournal&) = delete;
    COperationJournal& operator=(const COperationJournal&) = delete;

    // Starts a journal in the mod folder; the first record and the journal's own folder entry
    // are on disk when it returns true.
    [[nodiscard]] bool Start(const std::string& modFolder, Operation operation,
                             const std::string& name);
    bool Active() const { return m_file != nullptr; }
    // Appends a record; false when it could not be written (the change must not happen).
    [[nodiscard]] bool Append(const CJournalRecord& record);
    // Stage keeps records in memory and Flush writes them all at once: the changes they describe
    // may happen once Flush has returned true. A failed Flush drops what was staged.
    [[nodiscard]] bool Stage(const CJournalRecord& record);
    [[nodiscard]] bool Flush();
    [[nodiscard]] bool Sync();
    // Takes the last record written back (the commit record, when the registry could not be
    // written after it), so that the operation is undone rather than finished; needs no space.
    [[nodiscard]] bool RetractLast();
    // Removes the journal: the operation has committed or was undone completely.
    [[nodiscard]] bool Finish();
    // Removes the journal of `modFolder` once every change made before is on disk.
    [[nodiscard]] static bool Remove(plat::ConfinedFolder& root, const std::string& modFolder);
    // Closes the journal and leaves it for the next start.
    void Abandon() { m_file.reset(); }

    // The system's reason for the last failure of the journal (an errno value).
    int LastError() const { return m_error; }

    // The index the next record gets.
    std::size_t Count() const { return m_count; }

    // The whole records of a journal file, their paths made full; `damaged` tells that its last
    // one was cut short. nullopt when the file cannot be read, a whole record is not one of ours
    // (an undone record names no earlier record), or a path does not lie below the game folder
    // (`unconfined` then gets it).
    [[nodiscard]] static std::optional<std::vector<CJournalRecord>>
    Read(const plat::ConfinedFolder& root, const std::string& path, bool& damaged,
         std::string* unconfined = nullptr);
    // The same for the text of a journal already in memory.
    [[nodiscard]] static std::optional<std::vector<CJournalRecord>>
    Parse(const plat::ConfinedFolder& root, const std::string& text, bool& damaged,
          std::string* unconfined = nullptr);

private:
    plat::ConfinedFolder& m_root;
    std::string m_pending;    // staged records, as the file holds them
    std::size_t m_staged = 0; // how many
    std::unique_ptr<plat::AppendFile> m_file;
    std::string m_path;
    std::size_t m_count = 0;
    std::uint64_t m_bytes = 0;     // the length of the records on disk
    std::uint64_t m_lastStart = 0; // where the last flushed text begins
    int m_error = 0;
};
