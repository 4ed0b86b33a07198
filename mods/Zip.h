// Access to a mod package (a zip archive): the archive's totals and the extraction of single
// entries by name. The directory is read by the program (ZipDirectory.h); stored and deflated
// entries are read and inflated here, others through libzip, which is handed only the entry
// that this directory names (never the package's own directory).
#pragma once

#include "mods/ZipDirectory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {
class FileWriter;
}
class CContentHash;

// Why an entry cannot be extracted as a file.
enum class ZipEntryProblem : std::uint8_t {
    None,
    Missing,     // no entry at that index
    UnsafeName,  // its bare name is not one plain path component, or the stored name is
                 // absolute or climbs out with "..", or names a drive
    NotAFile,    // a folder, a symbolic link or another special file
    Encrypted,   // no password is offered
    Unpackable,  // a compression method the program cannot unpack
    ForeignName, // a name this system cannot give a file (Windows builds)
};

class CZip {
public:
    CZip();
    virtual ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Opens and lists the archive. On success the path and the totals are stored and the archive
    // stays open for Extract; on failure the object is left as it was.
    [[nodiscard]] bool Open(const std::string& path);
    // The same for an archive held in memory (the object keeps the bytes while it is open).
    [[nodiscard]] bool OpenMemory(std::string data);
    // Why the last Open or OpenMemory failed; None after one that succeeded.
    ZipFault OpenFault() const { return m_openFault; }
    // The system's error when the file could not be opened (ZipFault::NotOpened); 0 otherwise.
    int OpenError() const { return m_openError; }

    // Streams the data of the entry whose stored name matches `entry` (without regard to case)
    // into a writer that the caller then commits. Fails when no archive is open, the entry is
    // missing, Check finds a problem with it, or its data do not match its CRC and size.
    // With a hash, the data is hashed as it streams past. Several threads may extract at once;
    // none may while the archive is opened again.
    [[nodiscard]] bool Extract(const std::string& entry, plat::FileWriter& out,
                               CContentHash* hash = nullptr);
    // The same for the entry at an index (see IndexOf).
    [[nodiscard]] bool ExtractAt(std::uint64_t index, plat::FileWriter& out,
                                 CContentHash* hash = nullptr);
    // Whether the entry at an index can be extracted, judged before any data are read: every
    // extraction checks this first, and an install plan checks it for every entry it places.
    ZipEntryProblem Check(std::uint64_t index) const;
    // True when the package holds the entry (found without regard to case).
    bool Has(const std::string& entry) const;
    // The index of the entry whose stored name matches `entry` without regard to case.
    std::optional<std::uint64_t> IndexOf(const std::string& entry) const;
    // The stored name of the entry at an index; empty when there is none.
    std::string NameOf(std::uint64_t index) const;
    // The size and CRC-32 the directory records for the entry at an index, which extraction
    // checks its data against; nullopt when there is no such entry.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> SizeAndCrcOf(std::uint64_t index) const;

    // Reads a whole entry into memory (for small entries such as mod.ini and banner.bmp).
    // Fails above maxBytes.
    [[nodiscard]] bool ReadEntry(const std::string& entry, std::string& data,
                                 std::uint64_t maxBytes = 64u * 1024 * 1024);

    const std::string& GetPath() const { return m_strPath; }
    // Sum of the uncompressed sizes of all entries.
    std::uint64_t GetTotalSize() const { return m_totalSize; }
    // Number of entries, folder entries included.
    std::uint64_t GetMemberCount() const { return m_memberCount; }

private:
    class Reader;
    class Source;
    // Takes each piece of an entry's data as it is read.
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    // Puts a directory just read in place of the one held.
    bool Adopt(std::unique_ptr<Reader> reader, const std::string& path);
    // The index of the entry whose stored name matches without regard to case.
    std::optional<std::uint64_t> Find(const std::string& entry) const;
    // The entry at an index when Check finds no problem with it.
    const CZipEntry* Usable(std::uint64_t index) const;
    // Hands the entry's data to the sink, checked against its recorded size and CRC. Stored
    // and deflated entries are read here; others through the archive library, on an archive
    // of that one entry made from this directory's record of it.
    bool Stream(const CZipEntry& entry, const Sink& sink) const;
    bool StreamThroughLibrary(const CZipEntry& entry, const Sink& sink) const;
    // Where an entry's data begin (`at`), from its local header, and the piece of them read
    // with it: `length` bytes from `from` in `in`.
    struct DataStart {
        std::uint64_t at;
        std::size_t from;
        std::size_t length;
    };
    std::optional<DataStart> ReadDataStart(const CZipEntry& entry, std::vector<char>& in) const;

    std::string m_strPath;
    // The archive's bytes, a file or memory, read at offsets by several threads at once.
    std::unique_ptr<Reader> m_reader;
    CZipDirectory m_directory;
    // (hash of the stored name folded to lower case, entry index), sorted.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_index;
    // Entries whose stored names hold non-ASCII bytes, for the full case folding of
    // plat::EqualNoCase when the ASCII-folded key above misses.
    std::vector<std::uint64_t> m_nonAscii;
    std::uint64_t m_totalSize = 0;
    std::uint64_t m_memberCount = 0;
    ZipFault m_openFault = ZipFault::None;
    int m_openError = 0;
};
