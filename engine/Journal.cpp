/*
 * Turns each step of an operation into one line of text appended to a log, and reads such a log
 * back into records. Stage encodes a record into memory and Flush appends what is staged in one
 * write; Append does both for a single record, and Sync forces the file to disk. Start must
 * succeed first, since these fail without an open file. Reading goes from Read through Parse to
 * Decode, which shares one table of words with Stage, so both directions keep the same format.
 */
#include "engine/Journal.h"

#include "common/Paths.h"
#include "common/Records.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

struct KindName {
    CJournalRecord::Kind kind;
    const char* word;
    std::size_t fields;   // after the word
    std::size_t optional; // of them, the last ones a record may leave out
};

// The words are the format on disk: with one renamed, Decode no longer knows it and Parse refuses
// the whole of a journal that holds it.
constexpr KindName kKinds[] = {
    {CJournalRecord::Kind::Begin, "begin", 2, 0},
    {CJournalRecord::Kind::MakeFolder, "mkdir", 1, 0},
    {CJournalRecord::Kind::Move, "move", 2, 0},
    {CJournalRecord::Kind::Create, "create", 2, 1},
    {CJournalRecord::Kind::RemoveFolder, "rmdir", 1, 0},
    {CJournalRecord::Kind::Committing, "commit", 0, 0},
    {CJournalRecord::Kind::Undone, "undone", 1, 0},
};

// Each kind has its row, so the fallback is not reached. A new kind needs a row too, or its
// records would be written as "begin".
const KindName& NameOf(CJournalRecord::Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds[0];
}

bool IsPathKind(CJournalRecord::Kind kind) {
    return kind == CJournalRecord::Kind::MakeFolder || kind == CJournalRecord::Kind::Move ||
           kind == CJournalRecord::Kind::Create || kind == CJournalRecord::Kind::RemoveFolder;
}

// A record's path as the file keeps it: relative to the game folder, with '/' between folders.
std::string Stored(const plat::ConfinedFolder& root, const std::string& path) {
    return PortablePath(root.Relative(path).value_or(path));
}

// Gives nullopt for an unknown word, a wrong number of fields or a malformed proof. Whether paths
// and undone numbers make sense is left to Parse, which knows the root and the earlier records.
std::optional<CJournalRecord> Decode(const std::string& line) {
    const auto f = SplitFields(line);
    for (const auto& k : kKinds) {
        if (f[0] != k.word)
            continue;
        // The word itself counts as one field: a create line may have 2 or 3, a move line exactly
        // 3, a commit line exactly 1.
        if (f.size() > k.fields + 1 || f.size() + k.optional < k.fields + 1)
            return std::nullopt;
        CJournalRecord r{k.kind, f.size() > 1 ? f[1] : std::string(),
                         f.size() > 2 ? f[2] : std::string()};
        // The second field of a create record is a proof, not a path, so it must not go through
        // NativePath.
        if (k.kind == CJournalRecord::Kind::Create) {
            if (!r.b.empty() && !FileProof::Parse(r.b))
                return std::nullopt;
            r.a = NativePath(r.a);
        } else if (IsPathKind(k.kind)) {
            r.a = NativePath(r.a);
            r.b = NativePath(r.b);
        }
        return r;
    }
    return std::nullopt;
}

} // namespace

const char* OperationWord(Operation operation) {
    switch (operation) {
    case Operation::Install:
        return "install";
    case Operation::Uninstall:
        return "uninstall";
    case Operation::Update:
        return "update";
    }
    return "install";
}

// The CRC is padded to eight digits, which Parse insists on: size 26 with CRC 0x1a2b gives
// "26:00001a2b".
std::string FileProof::Text() const {
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(crc));
    return std::to_string(size) + ":" + crcText;
}

// Both numbers must fill their part completely, so "26:1a2b" (too few digits), ":00001a2b" (no
// size) and "26x:00001a2b" are refused.
std::optional<FileProof> FileProof::Parse(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || text.size() - colon - 1 != 8)
        return std::nullopt;
    FileProof proof;
    const char* end = text.data() + colon;
    if (auto [stop, ec] = std::from_chars(text.data(), end, proof.size);
        colon == 0 || ec != std::errc() || stop != end)
        return std::nullopt;
    end = text.data() + text.size();
    if (auto [stop, ec] = std::from_chars(text.data() + colon + 1, end, proof.crc, 16);
        ec != std::errc() || stop != end)
        return std::nullopt;
    return proof;
}

bool COperationJournal::Start(const std::string& modFolder, Operation operation,
                              const std::string& name) {
    m_path = Joined(modFolder, kFileName);
    m_count = 0;
    // Offsets count from zero, and RetractLast truncates by them, so the journal must begin as an
    // empty file.
    m_bytes = m_lastStart = 0;
    m_pending.clear();
    m_staged = 0;
    m_file = m_root.OpenAppend(m_path);
    if (!m_file) {
        m_error = m_root.LastError();
        return false;
    }
    // A folder sync that fails without an error code is let through; one with a code ends the
    // start, and the code is kept in m_error.
    const char* word = OperationWord(operation);
    // The journal's entry and the mod folder's own entry (an install makes the folder) are on
    // disk too: a power cut never loses the journal while changes it describes stay.
    if (!Append({CJournalRecord::Kind::Begin, word, name}) || !Sync() ||
        ((!m_root.Sync(modFolder) || !m_root.Sync(FolderOfPath(modFolder))) &&
         (m_error = m_root.LastError()) != 0)) {
        m_file.reset();
        (void)m_root.Delete(m_path); // without a whole record it means nothing
        return false;
    }
    return true;
}

bool COperationJournal::Append(const CJournalRecord& record) {
    return Stage(record) && Flush();
}

// Nothing reaches the file here. A path outside the root is stored as it stands, and Parse would
// refuse it later.
bool COperationJournal::Stage(const CJournalRecord& record) {
    if (!m_file)
        return false;
    const KindName& k = NameOf(record.kind);
    std::vector<std::string> fields{k.word};
    if (k.fields >= 1)
        fields.push_back(IsPathKind(record.kind) ? Stored(m_root, record.a) : record.a);
    const bool proof = record.kind == CJournalRecord::Kind::Create;
    // An empty proof is left out altogether, giving the two-field form of create that Decode
    // accepts.
    if (k.fields >= 2 && !(proof && record.b.empty()))
        fields.push_back(IsPathKind(record.kind) && !proof ? Stored(m_root, record.b) : record.b);
    m_pending += JoinFields(fields);
    m_pending += '\n';
    ++m_staged;
    return true;
}

bool COperationJournal::Flush() {
    if (!m_file)
        return false;
    if (m_pending.empty())
        return true;
    // One write for the staged records: once it returns, they survive a kill of the process.
    const bool written = m_file->Append(m_pending);
    if (written) {
        // Moves only after a successful write, so both offsets keep describing text that was
        // written whole.
        m_lastStart = m_bytes;
        m_bytes += m_pending.size();
    }
    // Dropped on failure too, so that a later Flush cannot write records whose changes were given
    // up.
    m_pending.clear();
    const std::size_t staged = std::exchange(m_staged, 0);
    if (!written) {
        m_error = m_file->LastError();
        return false;
    }
    // Counts written records only, which keeps Count equal to the index Parse will give the next
    // record, the number an undone record refers to.
    m_count += staged;
    return true;
}

bool COperationJournal::Sync() {
    if (m_file && m_file->Sync())
        return true;
    m_error = m_file ? m_file->LastError() : EBADF;
    return false;
}

// Cuts back to where the last flush began, so a record to be taken back alone must have been
// flushed alone, as Append does when nothing else is staged. Only one step back is kept: a second
// call truncates to the same length.
bool COperationJournal::RetractLast() {
    if (m_file && m_file->Truncate(m_lastStart) && m_file->Sync()) {
        m_bytes = m_lastStart;
        return true;
    }
    m_error = m_file ? m_file->LastError() : EBADF;
    return false;
}

// The path outlives the file handle, so this also works after Abandon; it fails if Start was never
// called.
bool COperationJournal::Finish() {
    m_file.reset();
    return !m_path.empty() && Remove(m_root, FolderOfPath(m_path));
}

bool COperationJournal::Remove(plat::ConfinedFolder& root, const std::string& modFolder) {
    // Every change made before is on disk first: after a power cut, a change the journal
    // described is never left without it.
    if (!root.SyncFileSystem() || !root.Delete(Joined(modFolder, kFileName)))
        return false;
    (void)root.Sync(
        modFolder); // the removal reaches the disk now, or at the latest with the next one
    return true;
}

std::optional<std::vector<CJournalRecord>> COperationJournal::Read(const plat::ConfinedFolder& root,
                                                                   const std::string& path,
                                                                   bool& damaged,
                                                                   std::string* unconfined) {
    damaged = false;
    const auto data = root.Read(path);
    if (!data)
        return std::nullopt;
    return Parse(root, *data, damaged, unconfined);
}

// A last line without its newline is dropped and sets `damaged`, while the records before it are
// still returned. A complete line that is wrong makes the whole result nullopt.
std::optional<std::vector<CJournalRecord>>
COperationJournal::Parse(const plat::ConfinedFolder& root, const std::string& text, bool& damaged,
                         std::string* unconfined) {
    damaged = false;
    std::vector<CJournalRecord> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            damaged = true; // the last record was cut short
            break;
        }
        auto record = Decode(text.substr(start, end - start));
        if (!record)
            return std::nullopt;
        // An undone record names an earlier record by its number.
        if (record->kind == CJournalRecord::Kind::Undone) {
            // Numbers start at 0 and must point backwards: after three records, 0 to 2 are
            // accepted and 3 is refused.
            std::size_t undone = 0;
            const char* last = record->a.data() + record->a.size();
            const auto [stop, ec] = std::from_chars(record->a.data(), last, undone);
            if (record->a.empty() || ec != std::errc() || stop != last || undone >= records.size())
                return std::nullopt;
        }
        // Every path lies below the game folder: relative, without a '..' or '.' step.
        if (IsPathKind(record->kind)) {
            for (std::string* p : {&record->a, &record->b}) {
                // Only a move has a second path; elsewhere b is empty or a proof and would fail
                // this check.
                if (p == &record->b && record->kind != CJournalRecord::Kind::Move)
                    continue;
                const auto rel = root.Relative(*p);
                // An empty relative path is the game folder itself, which no record may name.
                if (p->empty() || p->front() == plat::kSep || !rel || rel->empty()) {
                    if (unconfined)
                        *unconfined = *p;
                    return std::nullopt;
                }
                *p = root.Absolute(*rel);
            }
        }
        records.push_back(std::move(*record));
        start = end + 1;
    }
    return records;
}
