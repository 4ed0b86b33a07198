// Access to a mod package (a zip archive) over libzip: the archive's totals and the extraction
// of single entries by name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct zip;
struct zip_stat;

namespace plat {
class FileWriter;
}
class CContentHash;

class CZip {
public:
    CZip();
    virtual ~CZip();
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;

    // Opens and lists the archive. On success the path and the totals are stored and the archive
    // stays open for Extract; on failure the object is left as it was.
    bool Open(const std::string& path);
    // The same for an archive held in memory (the object keeps the bytes while it is open).
    bool OpenMemory(std::string data);

    // Writes the entry whose stored name matches `entry` (without regard to case) into `folder`
    // under its bare file name, replacing a file of that name. The data goes to a temporary file
    // in the folder and replaces the target only once complete and CRC-checked. Fails without
    // touching anything when no archive is open, the entry is missing, its bare name is not one
    // plain path component, or it is a symbolic link or encrypted.
    bool Extract(const std::string& entry, const std::string& folder);
    // The same, written under the given name, which may differ from the stored bare name in
    // letter case only (the caller has already matched it against the folder's files).
    bool Extract(const std::string& entry, const std::string& folder,
                 const std::string& targetName);

    // Streams the entry's data into a writer that the caller then commits. Fails for the same
    // entries as above, and when the data does not match its CRC and size.
    // With a hash, the data is hashed as it streams past. Several threads may extract at once:
    // they take turns reading the archive and decompress, hash and write side by side.
    bool Extract(const std::string& entry, plat::FileWriter& out, CContentHash* hash = nullptr);
    // The same for the entry at an index (see IndexOf).
    bool ExtractAt(std::uint64_t index, plat::FileWriter& out, CContentHash* hash = nullptr);
    // True when the package holds the entry (found without regard to case).
    bool Has(const std::string& entry) const;
    // The index of the entry whose stored name matches `entry` without regard to case.
    std::optional<std::uint64_t> IndexOf(const std::string& entry) const;
    // The stored name of the entry at an index; empty when there is none.
    std::string NameOf(std::uint64_t index) const;

    // Reads a whole entry into memory (for small entries such as mod.ini and banner.bmp).
    // Fails above maxBytes.
    bool ReadEntry(const std::string& entry, std::string& data,
                   std::uint64_t maxBytes = 64u * 1024 * 1024);

    const std::string& GetPath() const { return m_strPath; }
    // Sum of the uncompressed sizes of all entries.
    std::uint64_t GetTotalSize() const { return m_totalSize; }
    // Number of entries, folder entries included.
    std::uint64_t GetMemberCount() const { return m_memberCount; }

    // Extraction by index, bypassing the name lookup (for measurements).
    bool ExtractIndex(std::uint64_t index, const std::string& folder,
                      const std::string* targetName = nullptr);

private:
    struct ZipCloser {
        void operator()(zip* archive) const;
    };
    struct NonAsciiName {
        std::string name;
        std::uint64_t index;
    };
    struct Source;

    // Lists an archive just opened and, when that succeeds, keeps it in place of the one held.
    bool Adopt(std::unique_ptr<zip, ZipCloser> archive, const std::string& path);
    // The index of the entry whose stored name matches without regard to case. The caller holds
    // m_lock, as for every private call below.
    std::optional<std::uint64_t> Find(const std::string& entry) const;
    // Streams the checked entry's data into the writer, decompressed by the archive library.
    bool Stream(std::uint64_t index, const struct zip_stat& st, plat::FileWriter& out,
                CContentHash* hash = nullptr);
    // The same for a stored or deflated entry: the archive is read under `hold` and the data
    // decompressed and checked here with the lock released. False when the entry must instead
    // go through Stream (`tried` false) or when it failed (`tried` true).
    bool StreamUnlocked(std::uint64_t index, const struct zip_stat& st, plat::FileWriter& out,
                        CContentHash* hash, std::unique_lock<std::mutex>& hold, bool& tried);
    // Stats an entry and refuses symbolic links, other special files and encrypted entries.
    bool CheckEntry(std::uint64_t index, struct zip_stat& st) const;

    std::string m_strPath;
    // The bytes of an archive opened from memory; declared before m_archive, so that the archive
    // that reads them is closed first.
    std::unique_ptr<const std::string> m_memory;
    // The package file read at offsets, for an archive opened from a path; declared before
    // m_archive for the same reason.
    std::unique_ptr<Source> m_source;
    std::unique_ptr<zip, ZipCloser> m_archive;
    // Every call into the archive library holds this lock: libzip's archive is not shared
    // between threads.
    mutable std::mutex m_lock;
    // (hash of the stored name folded to lower case, entry index), sorted: the names themselves
    // stay in the archive library's directory and are compared from there.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_index;
    // Stored names holding non-ASCII bytes, for the full case folding of plat::EqualNoCase when
    // the ASCII-folded key above misses.
    std::vector<NonAsciiName> m_nonAscii;
    std::uint64_t m_totalSize = 0;
    std::uint64_t m_memberCount = 0;
};
