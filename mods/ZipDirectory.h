// The central directory of a zip archive, read by the program itself: for each entry its place,
// sizes, CRC, method and attributes, and every stored name in one block of text. It stays in
// memory for a whole operation at a few dozen bytes an entry, where the archive library's own
// directory takes several hundred.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CZipEntry {
    std::uint64_t localOffset = 0; // of its local header
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t attributes = 0; // external attributes
    std::uint32_t nameOffset = 0; // in the directory's names
    std::uint32_t nameLength = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0; // general purpose bits
    std::uint8_t madeBy = 0; // the system that made it: the high byte of "version made by"

    static constexpr std::uint16_t kEncrypted = 0x0001;    // general purpose bit 0
    static constexpr std::uint16_t kStrongCrypto = 0x0040; // general purpose bit 6
    static constexpr std::uint16_t kStored = 0;
    static constexpr std::uint16_t kDeflated = 8;
    static constexpr std::uint8_t kMadeByUnix = 3;
};

struct CZipDirectory {
    std::vector<CZipEntry> entries;
    std::string names;         // the stored names as UTF-8, one after another
    std::uint64_t dataEnd = 0; // where the central directory begins: no entry's data lie past it

    std::string_view Name(const CZipEntry& e) const {
        return std::string_view(names).substr(e.nameOffset, e.nameLength);
    }
};

// Reads up to `size` bytes at `offset` of the archive: the count read, or -1.
using ZipReadAt = std::function<std::int64_t(std::uint64_t offset, void* data, std::size_t size)>;

// The zip format's CRC-32 of `size` bytes, continued from `crc` (0 to start).
std::uint32_t ZipCrc32(std::uint32_t crc, const void* bytes, std::size_t size);

// Reads exactly `size` bytes at `offset`; false when the archive ends first or cannot be read.
bool ZipReadExactly(const ZipReadAt& read, std::uint64_t offset, void* data, std::size_t size);

// Why an archive was not taken.
enum class ZipFault : std::uint8_t {
    None,
    Unreadable, // no end record and central directory that can be read
    Ambiguous,  // end records that disagree: another directory could be read in its place
    NotOpened,  // the file could not be opened (CZip::OpenError tells why)
    Empty,      // the file holds no byte
    Truncated,  // it begins as an archive (a local header), but its directory cannot be read:
                // cut short or damaged
};

// The directory of an archive of `fileSize` bytes. nullopt when its end record or central
// directory is missing, damaged or inconsistent (a header holding its zip64 or Unicode path
// field twice, or a name flagged as UTF-8 that its Unicode path field names otherwise, which
// zip tools read in different ways), when it spans several disks, or when anything it names
// lies outside the file; and when the archive's end records disagree (zip64 and classic
// records with different values, or a second end record whose directory another reader could
// read too), since another reader could then take other entries from it. `fault` tells which.
// Names are UTF-8 when flagged so or valid as such, and otherwise taken as code page 437, as
// zip tools on Windows write them.
std::optional<CZipDirectory> ReadZipDirectory(const ZipReadAt& read, std::uint64_t fileSize,
                                              ZipFault* fault = nullptr);
