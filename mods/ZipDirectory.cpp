#include "mods/ZipDirectory.h"

#include <zlib.h>
#ifdef VT_HAVE_ISAL
#include <isa-l/crc.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kEndRecord = 22;      // the end of central directory record
constexpr std::size_t kZip64Locator = 20;   // the zip64 end of central directory locator
constexpr std::size_t kZip64EndRecord = 56; // the zip64 end of central directory record
constexpr std::size_t kCentralHeader = 46;  // one central directory file header
constexpr std::size_t kMaxComment = 0xFFFF; // of the archive, after the end record
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint16_t kUtf8Flag = 0x0800;         // general purpose bit 11: the name is UTF-8
constexpr std::uint16_t kZip64Extra = 0x0001;       // sizes and offset that did not fit
constexpr std::uint16_t kUnicodePathExtra = 0x7075; // Info-ZIP's UTF-8 name

std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t U64(const unsigned char* p) {
    return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}
bool Signature(const unsigned char* p, char third, char fourth) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == static_cast<unsigned char>(third) &&
           p[3] == static_cast<unsigned char>(fourth);
}

// The central directory read front to back through one buffer: each record is handed over
// whole, however the reads fall.
class Cursor {
public:
    Cursor(const ZipReadAt& read, std::uint64_t offset, std::uint64_t end)
        : m_read(read), m_offset(offset), m_end(end) {}

    // The next `size` bytes, or nullptr when the directory ends first or cannot be read.
    const unsigned char* Take(std::size_t size) {
        if (size > m_end - m_offset + (m_buffer.size() - m_pos))
            return nullptr;
        if (m_buffer.size() - m_pos < size) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_pos = 0;
            const std::size_t have = m_buffer.size();
            const std::size_t more = static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max(kRead, size - have), m_end - m_offset));
            m_buffer.resize(have + more);
            if (!ZipReadExactly(m_read, m_offset, m_buffer.data() + have, more))
                return nullptr;
            m_offset += more;
        }
        const unsigned char* p = m_buffer.data() + m_pos;
        m_pos += size;
        return p;
    }
    bool AtEnd() const { return m_offset == m_end && m_pos == m_buffer.size(); }

private:
    static constexpr std::size_t kRead = 256 * 1024;
    const ZipReadAt& m_read;
    std::uint64_t m_offset;
    std::uint64_t m_end;
    std::vector<unsigned char> m_buffer;
    std::size_t m_pos = 0;
};

// How a stored name is to be read, judged as zip tools do: printable ASCII (with tab and line
// ends) alone, or with UTF-8 sequences; any other byte makes the name code page 437.
enum class NameCoding { Ascii, Utf8, Cp437 };

NameCoding CodingOf(std::string_view s) {
    NameCoding coding = NameCoding::Ascii;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        const std::size_t extra = (c & 0xE0) == 0xC0   ? 1
                                  : (c & 0xF0) == 0xE0 ? 2
                                  : (c & 0xF8) == 0xF0 ? 3
                                                       : 0;
        if (extra == 0 || extra >= s.size() - i)
            return NameCoding::Cp437;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return NameCoding::Cp437;
        coding = NameCoding::Utf8;
        i += extra + 1;
    }
    return coding;
}

// Code page 437 as Unicode: the control characters as the symbols DOS showed for them (a name
// holds no NUL byte by then).
constexpr std::array<char16_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x20,   0x21,   0x22,   0x23,
    0x24,   0x25,   0x26,   0x27,   0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,   0x38,   0x39,   0x3A,   0x3B,
    0x3C,   0x3D,   0x3E,   0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,   0x50,   0x51,   0x52,   0x53,
    0x54,   0x55,   0x56,   0x57,   0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,   0x68,   0x69,   0x6A,   0x6B,
    0x6C,   0x6D,   0x6E,   0x6F,   0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302, 0xC7,   0xFC,   0xE9,   0xE2,
    0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,   0xEE,   0xEC,   0xC4,   0xC5,
    0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,   0xFF,   0xD6,   0xDC,   0xA2,
    0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,   0xF1,   0xD1,   0xAA,   0xBA,
    0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,   0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1,  0xDF,   0x393,  0x3C0,
    0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,  0x221E, 0x3C6,  0x3B5,  0x2229,
    0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248, 0xB0,   0x2219, 0xB7,   0x221A,
    0x207F, 0xB2,   0x25A0, 0xA0};

void AppendCp437(std::string& out, std::string_view raw) {
    for (const char ch : raw) {
        const char16_t u = kCp437[static_cast<unsigned char>(ch)];
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
        } else {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Where the central directory lies, from the end records.
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    std::uint64_t end = 0; // the record that follows the directory

    bool SameDirectory(const Extent& o) const {
        return offset == o.offset && size == o.size && entries == o.entries;
    }
    // Its directory ends exactly where the records that end the archive begin.
    bool Adjoins() const { return offset <= end && end - offset == size; }
};

// What an end record says; `disagrees` when a zip64 end record and the classic one give
// different values (a classic field is either saturated or equal to its zip64 counterpart).
struct EndRecord {
    std::optional<Extent> extent;
    bool disagrees = false;
};

// The zip64 end record named by the locator at `locatorAt`, checked against the classic end
// record `classic` that follows it.
EndRecord Zip64Extent(const ZipReadAt& read, const unsigned char* locator, std::uint64_t locatorAt,
                      const unsigned char* classic) {
    // The locator: signature, disk of the zip64 end record, its offset, number of disks.
    const std::uint64_t at = U64(locator + 8);
    if (U32(locator + 4) != 0 || U32(locator + 16) > 1 || at > locatorAt ||
        locatorAt - at < kZip64EndRecord)
        return {};
    unsigned char record[kZip64EndRecord];
    if (!ZipReadExactly(read, at, record, sizeof record) || !Signature(record, 6, 6) ||
        U32(record + 16) != 0 || U32(record + 20) != 0 || U64(record + 24) != U64(record + 32))
        return {};
    const Extent extent{U64(record + 48), U64(record + 40), U64(record + 32), at};
    auto differs = [](std::uint64_t value, std::uint64_t saturated, std::uint64_t zip64) {
        return value != saturated && value != zip64;
    };
    const bool disagrees = differs(U16(classic + 4), kSaturated16, 0) ||
                           differs(U16(classic + 6), kSaturated16, 0) ||
                           differs(U16(classic + 8), kSaturated16, extent.entries) ||
                           differs(U16(classic + 10), kSaturated16, extent.entries) ||
                           differs(U32(classic + 12), kSaturated32, extent.size) ||
                           differs(U32(classic + 16), kSaturated32, extent.offset);
    return {extent, disagrees};
}

// The end record at `p` (at `at` in the archive), with its zip64 records when it has them.
// `before` bytes of the tail lie before `p`.
EndRecord ReadEndRecord(const ZipReadAt& read, const unsigned char* p, std::size_t before,
                        std::uint64_t at) {
    if (before >= kZip64Locator && Signature(p - kZip64Locator, 6, 7))
        return Zip64Extent(read, p - kZip64Locator, at - kZip64Locator, p);
    if (U16(p + 4) == 0 && U16(p + 6) == 0 && U16(p + 8) == U16(p + 10))
        return {Extent{U32(p + 16), U32(p + 12), U16(p + 10), at}, false};
    return {};
}

// The end records of an archive: the last usable one, whose directory ends exactly where the
// records that end the archive begin, and every other one in the archive's tail, which some
// zip tools would take instead.
struct EndRecords {
    std::optional<Extent> chosen;
    bool disagrees = false; // the chosen one's zip64 and classic records differ
    std::vector<Extent> others;
};

EndRecords FindEndRecords(const ZipReadAt& read, std::uint64_t fileSize) {
    EndRecords found;
    if (fileSize < kEndRecord)
        return found;
    const std::size_t tailSize = static_cast<std::size_t>(
        std::min<std::uint64_t>(fileSize, kEndRecord + kMaxComment + kZip64Locator));
    const std::uint64_t tailAt = fileSize - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (!ZipReadExactly(read, tailAt, tail.data(), tail.size()))
        return found;
    for (std::size_t i = tailSize - kEndRecord + 1; i-- > 0;) {
        const unsigned char* p = tail.data() + i;
        if (!Signature(p, 5, 6))
            continue;
        const EndRecord record = ReadEndRecord(read, p, i, tailAt + i);
        const bool fits = i + kEndRecord + U16(p + 20) <= tailSize;
        if (!found.chosen && fits && record.extent && record.extent->Adjoins()) {
            found.chosen = record.extent;
            found.disagrees = record.disagrees;
        } else if (record.extent && record.extent->offset <= record.extent->end &&
                   record.extent->size <= record.extent->end - record.extent->offset) {
            found.others.push_back(*record.extent);
        }
    }
    return found;
}

// The values of a zip64 extra field for the fields saturated in the header, in their order.
bool ReadZip64Extra(const unsigned char* p, std::size_t size, CZipEntry& e, bool diskSaturated) {
    std::size_t at = 0;
    auto take = [&](std::uint64_t& value) {
        if (at + 8 > size)
            return false;
        value = U64(p + at);
        at += 8;
        return true;
    };
    if (e.size == kSaturated32 && !take(e.size))
        return false;
    if (e.compressedSize == kSaturated32 && !take(e.compressedSize))
        return false;
    if (e.localOffset == kSaturated32 && !take(e.localOffset))
        return false;
    return !diskSaturated || (at + 4 <= size && U32(p + at) == 0);
}

// What a header's extra fields say: its zip64 values, read into the entry, and the UTF-8 name of
// a Unicode path field whose CRC matches the stored name.
struct ExtraFields {
    bool zip64 = false;
    std::optional<std::string_view> unicodeName;
};

// The extra fields that follow a stored name of `nameLength` bytes at `rest`. False when they
// overrun, when a zip64 field lacks a value, or when the zip64 or the Unicode path field comes
// twice: readers differ in which one they take (the first, or the last), so such a header could
// give another tool other sizes, places or names than the ones read here.
bool ReadExtraFields(const unsigned char* rest, std::size_t nameLength, std::size_t extraLength,
                     bool diskSaturated, CZipEntry& e, ExtraFields& fields) {
    bool unicodeSeen = false;
    for (std::size_t at = nameLength; at + 4 <= nameLength + extraLength;) {
        const std::uint16_t id = U16(rest + at);
        const std::size_t size = U16(rest + at + 2);
        const unsigned char* data = rest + at + 4;
        if (at + 4 + size > nameLength + extraLength)
            return false;
        if (id == kZip64Extra) {
            if (fields.zip64 || !ReadZip64Extra(data, size, e, diskSaturated))
                return false;
            fields.zip64 = true;
        } else if (id == kUnicodePathExtra) {
            if (unicodeSeen)
                return false;
            unicodeSeen = true;
            if (size > 5 && data[0] == 1 && U32(data + 1) == ZipCrc32(0, rest, nameLength))
                fields.unicodeName =
                    std::string_view(reinterpret_cast<const char*>(data + 5), size - 5);
        }
        at += 4 + size;
    }
    return fields.zip64 || !diskSaturated;
}

// One central directory header with its name, extra fields and comment: the entry, and its
// name appended to `names`.
bool ReadEntry(Cursor& cursor, CZipEntry& e, std::string& names) {
    const unsigned char* h = cursor.Take(kCentralHeader);
    if (!h || !Signature(h, 1, 2))
        return false;
    e.madeBy = h[5];
    e.flags = U16(h + 8);
    e.method = U16(h + 10);
    e.crc = U32(h + 16);
    e.compressedSize = U32(h + 20);
    e.size = U32(h + 24);
    const std::size_t nameLength = U16(h + 28);
    const std::size_t extraLength = U16(h + 30);
    const std::size_t commentLength = U16(h + 32);
    const std::uint16_t disk = U16(h + 34);
    e.attributes = U32(h + 38);
    e.localOffset = U32(h + 42);
    const unsigned char* rest = cursor.Take(nameLength + extraLength + commentLength);
    ExtraFields fields;
    if (!rest || (disk != 0 && disk != kSaturated16) ||
        !ReadExtraFields(rest, nameLength, extraLength, disk == kSaturated16, e, fields))
        return false;
    const std::string_view stored(reinterpret_cast<const char*>(rest), nameLength);
    // A NUL byte in a name reads as a blank, as zip tools read it.
    std::string raw(stored);
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    const NameCoding coding = CodingOf(raw);
    std::optional<std::string_view> unicodeName = fields.unicodeName;
    if (unicodeName && CodingOf(*unicodeName) == NameCoding::Cp437)
        unicodeName.reset(); // not UTF-8 after all: the stored name stands
    // A name flagged as UTF-8 that is not makes the whole directory suspect; so does a Unicode
    // path field that names it otherwise, since some tools then take the field and others the
    // flagged name.
    if ((e.flags & kUtf8Flag) &&
        (coding == NameCoding::Cp437 || (unicodeName && *unicodeName != stored)))
        return false;
    e.nameOffset = static_cast<std::uint32_t>(names.size());
    if (unicodeName)
        names += *unicodeName;
    else if (coding != NameCoding::Cp437)
        names += raw;
    else
        AppendCp437(names, raw);
    e.nameLength = static_cast<std::uint32_t>(names.size() - e.nameOffset);
    return true;
}

// The directory an extent gives, when every header in it can be read.
std::optional<CZipDirectory> ReadDirectoryAt(const ZipReadAt& read, const Extent& extent) {
    // Every entry takes a header of its own in the directory.
    if (extent.entries > extent.size / kCentralHeader)
        return std::nullopt;
    CZipDirectory directory;
    directory.dataEnd = extent.offset;
    directory.entries.resize(static_cast<std::size_t>(extent.entries));
    Cursor cursor(read, extent.offset, extent.offset + extent.size);
    for (auto& e : directory.entries) {
        if (!ReadEntry(cursor, e, directory.names) || directory.names.size() > UINT32_MAX)
            return std::nullopt;
        // Its local header and data lie before the directory (checked again when it is read).
        if (e.localOffset > directory.dataEnd ||
            e.compressedSize > directory.dataEnd - e.localOffset)
            return std::nullopt;
    }
    if (!cursor.AtEnd())
        return std::nullopt;
    directory.names.shrink_to_fit();
    return directory;
}

// Whether an extent holds the headers it counts, one after another inside it: a directory that
// readers less strict than ReadDirectoryAt take, whatever the headers say (a disk number, a
// name, extra fields) and whether or not they fill it.
bool HoldsHeaders(const ZipReadAt& read, const Extent& extent) {
    if (extent.entries > extent.size / kCentralHeader)
        return false;
    Cursor cursor(read, extent.offset, extent.offset + extent.size);
    for (std::uint64_t i = 0; i < extent.entries; ++i) {
        const unsigned char* h = cursor.Take(kCentralHeader);
        if (!h || !Signature(h, 1, 2) ||
            !cursor.Take(std::size_t{U16(h + 28)} + U16(h + 30) + U16(h + 32)))
            return false;
    }
    return true;
}

} // namespace

std::uint32_t ZipCrc32(std::uint32_t crc, const void* bytes, std::size_t size) {
#ifdef VT_HAVE_ISAL
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(bytes), size);
#else
    return static_cast<std::uint32_t>(
        crc32_z(crc, static_cast<const Bytef*>(bytes), static_cast<z_size_t>(size)));
#endif
}

bool ZipReadExactly(const ZipReadAt& read, std::uint64_t offset, void* data, std::size_t size) {
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        const std::int64_t got = read(offset, out, size);
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<CZipDirectory> ReadZipDirectory(const ZipReadAt& read, std::uint64_t fileSize,
                                              ZipFault* fault) {
    ZipFault none;
    ZipFault& why = fault ? *fault : none;
    why = ZipFault::Unreadable;
    const EndRecords records = FindEndRecords(read, fileSize);
    if (!records.chosen)
        return std::nullopt;
    auto directory = ReadDirectoryAt(read, *records.chosen);
    if (!directory)
        return std::nullopt;
    // Zip64 and classic end records that differ, or another end record whose directory another
    // tool could read (even one whose headers this reader refuses), would make that tool, or
    // the archive library, read other entries from the same bytes than the ones inspected here.
    const bool rival =
        std::any_of(records.others.begin(), records.others.end(), [&](const Extent& other) {
            return !other.SameDirectory(*records.chosen) && HoldsHeaders(read, other);
        });
    if (records.disagrees || rival) {
        why = ZipFault::Ambiguous;
        return std::nullopt;
    }
    why = ZipFault::None;
    return directory;
}
