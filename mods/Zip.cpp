// CZip: the archive's directory is read once at Open (ZipDirectory.h), and an index of the
// hashes of the case-folded stored names gives each lookup in logarithmic time. Entry data are
// read at offsets and inflated on the calling thread, so that several threads extract side by
// side; each piece is checked against the entry's size, and the whole against its CRC, before
// the caller commits what it wrote.

#include "mods/Zip.h"

#include "common/ContentHash.h"
#include "platform/Platform.h"

#include <zip.h>
#include <zlib.h>
#ifdef VT_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// Size of one read: an extraction's buffers never grow with the size of the entry. Kept below
// the size at which the allocator maps memory for each buffer.
constexpr std::size_t kChunkSize = 64 * 1024;
// Entries whose compressed data reach kLargeEntry are read kLargeChunkSize at a time, and the
// system is asked to read kReadAhead ahead of the reads.
constexpr std::uint64_t kLargeEntry = 1u << 20;
constexpr std::size_t kLargeChunkSize = 256 * 1024;
constexpr std::uint64_t kReadAhead = 16u << 20;

// Unix file types in the high 16 bits of an entry's external attributes (made by ZIP_OPSYS_UNIX).
// These are values of the zip format, not of the host system, so they are spelled out here.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
// The MS-DOS attribute of a folder, in the low byte of the external attributes.
constexpr std::uint32_t kDosFolder = 0x10;
// The compression method that marks WinZip's AES encryption.
constexpr std::uint16_t kAesMethod = 99;

bool HasNonAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

// The index key: ASCII letters folded to lower case, every other byte kept. Names that differ
// only in the case of non-ASCII letters get distinct keys here; Find falls back to
// plat::EqualNoCase for those (see m_nonAscii).
std::string FoldKey(std::string_view text) {
    std::string key(text);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::uint64_t KeyHash(std::string_view text) {
    return std::hash<std::string>{}(FoldKey(text));
}

// One component of a stored name that may be used on disk: not empty, not "." or "..", no
// separator of either kind, and no ':' (a drive such as "C:x" on Windows, or an alternate data
// stream such as "a.dat:s"; no mod file needs a colon in its name), and no NUL byte.
bool IsPlainComponent(std::string_view part) {
    if (part.empty() || part == "." || part == "..")
        return false;
    return part.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The bare file name to write for a stored name, or nullopt when the entry must not be written.
// Only the text after the last '/' is written (the folders of the stored name are dropped), and
// it must be one plain component. A stored name that is absolute or climbs with a ".." (or "."
// or drive) component anywhere is refused as a whole, although only its bare name would be
// written: such a name comes from a hostile or broken package.
std::optional<std::string_view> BareName(std::string_view stored) {
    if (stored.empty() || stored.front() == '/')
        return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = stored.find('/', start);
        std::string_view part = stored.substr(start, slash - start);
        if (slash == std::string_view::npos)
            return IsPlainComponent(part) ? std::optional<std::string_view>(part) : std::nullopt;
        // Folder components: an empty one ("a//b") is harmless, ".", ".." and drives are not.
        if (part == "." || part == ".." ||
            part.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
            return std::nullopt;
        start = slash + 1;
    }
}

struct FileCloser {
    void operator()(zip_file_t* file) const {
        if (file)
            zip_fclose(file);
    }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

struct ArchiveCloser {
    void operator()(zip_t* archive) const {
        // Opened read-only: nothing to write back.
        if (archive)
            zip_discard(archive);
    }
};

// An entry's data as they pass on to their sink: never longer than its record, and checked
// against its size and CRC at the end.
class CheckedData {
public:
    CheckedData(const CZipEntry& entry, const std::function<bool(const char*, std::size_t)>& sink)
        : m_entry(entry), m_sink(sink) {}
    bool Take(const char* bytes, std::size_t size) {
        if (size > m_entry.size - m_written)
            return false; // longer than its record: never written past it
        m_written += size;
        m_crc = ZipCrc32(m_crc, bytes, size);
        return m_sink(bytes, size);
    }
    bool Whole() const { return m_written == m_entry.size && m_crc == m_entry.crc; }

private:
    const CZipEntry& m_entry;
    const std::function<bool(const char*, std::size_t)>& m_sink;
    std::uint32_t m_crc = 0;
    std::uint64_t m_written = 0;
};

// Inflates raw deflate data piece by piece: with ISA-L's inflater where the build has it (a few
// times faster than zlib's), with zlib's otherwise. Lives on the stack of one extraction.
class Inflater {
public:
#ifdef VT_HAVE_ISAL
    Inflater() {
        isal_inflate_init(&m_state);
    }
    bool Ready() const {
        return true;
    }
#else
    Inflater() {
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    bool Ready() const {
        return m_ready;
    }
#endif
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates one piece of input, handing on what it makes; `ended` once the stream is
    // complete. False when the stream is broken or the data are refused.
    bool Piece(const char* piece, std::size_t size, std::vector<char>& out, CheckedData& data,
               bool& ended) {
        SetInput(piece, size);
        // Until the input is used up and no output is held back (a full buffer may leave some).
        do {
            std::size_t made = 0;
            std::size_t used = 0;
            if (!Step(out, made, used, ended) || !data.Take(out.data(), made))
                return false;
            if (made == 0 && used == 0 && !ended)
                return InputLeft() == 0; // no progress with input left: the stream is broken
        } while (!ended && (InputLeft() > 0 || OutputFull()));
        return true;
    }

private:
#ifdef VT_HAVE_ISAL
    void SetInput(const char* piece, std::size_t size) {
        m_state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(piece));
        m_state.avail_in = static_cast<std::uint32_t>(size);
    }
    std::size_t InputLeft() const {
        return m_state.avail_in;
    }
    bool OutputFull() const {
        return m_state.avail_out == 0;
    }
    bool Step(std::vector<char>& out, std::size_t& made, std::size_t& used, bool& ended) {
        const std::uint32_t before = m_state.avail_in;
        m_state.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        m_state.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(&m_state) != ISAL_DECOMP_OK)
            return false;
        made = out.size() - m_state.avail_out;
        used = before - m_state.avail_in;
        ended = m_state.block_state == ISAL_BLOCK_FINISH;
        return true;
    }

    struct inflate_state m_state;
#else
    void SetInput(const char* piece, std::size_t size) {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece));
        m_stream.avail_in = static_cast<uInt>(size);
    }
    std::size_t InputLeft() const {
        return m_stream.avail_in;
    }
    bool OutputFull() const {
        return m_stream.avail_out == 0;
    }
    bool Step(std::vector<char>& out, std::size_t& made, std::size_t& used, bool& ended) {
        const uInt before = m_stream.avail_in;
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return false;
        made = out.size() - m_stream.avail_out;
        used = before - m_stream.avail_in;
        ended = status == Z_STREAM_END;
        return true;
    }

    z_stream m_stream{};
    bool m_ready = false;
#endif
};

} // namespace

// The archive's bytes: the package file, read at offsets, or a copy in memory.
class CZip::Reader {
public:
    static std::unique_ptr<Reader> OfFile(const std::string& path) {
        auto reader = std::make_unique<Reader>();
        reader->m_file = std::make_unique<plat::ReadAtFile>(path);
        return reader;
    }
    static std::unique_ptr<Reader> InMemory(std::string bytes) {
        auto reader = std::make_unique<Reader>();
        reader->m_bytes = std::move(bytes);
        return reader;
    }

    bool Valid() const { return !m_file || m_file->Valid(); }
    int OpenError() const { return m_file ? m_file->LastError() : 0; }
    std::uint64_t Size() const { return m_file ? m_file->Size() : m_bytes.size(); }
    // Up to `size` bytes at `offset`: the count read (0 at the end), or -1.
    std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
        if (m_file) {
            int error = 0;
            return m_file->ReadAt(offset, data, size, error);
        }
        if (offset >= m_bytes.size())
            return 0;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_bytes.size() - offset));
        std::memcpy(data, m_bytes.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
    void WillRead(std::uint64_t offset, std::uint64_t size) const {
        if (m_file)
            m_file->WillRead(offset, size);
    }
    bool ReadExactly(std::uint64_t offset, char* data, std::size_t size) const {
        return ZipReadExactly(Function(), offset, data, size);
    }
    // ReadAt as the directory reader takes it.
    ZipReadAt Function() const {
        return [this](std::uint64_t offset, void* data, std::size_t size) {
            return ReadAt(offset, data, size);
        };
    }

private:
    std::unique_ptr<plat::ReadAtFile> m_file;
    std::string m_bytes;
};

// One entry as an archive of its own, for libzip: the entry's local header and data, read from
// the package where the program's directory places them, followed by a central directory of
// that one entry made here from the program's record of it. libzip so reads exactly the entry
// that was inspected, whatever other directories the package's bytes hold.
class CZip::Source {
public:
    Source(const Reader& reader, const CZipEntry& e, std::uint64_t dataStart)
        : m_reader(reader), m_from(e.localOffset), m_length(dataStart + e.compressedSize - m_from) {
        zip_error_init(&m_error);
        MakeDirectory(e);
    }
    ~Source() { zip_error_fini(&m_error); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    static zip_int64_t Call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

private:
    // The directory, always in zip64 form: sizes and offsets of any width.
    void MakeDirectory(const CZipEntry& e);
    std::uint64_t Size() const { return m_length + m_directory.size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
    zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command);

    const Reader& m_reader;
    std::uint64_t m_from;   // the entry's local header in the package
    std::uint64_t m_length; // of its local header and data
    std::string m_directory;
    std::uint64_t m_offset = 0;
    zip_error_t m_error;
};

namespace {

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

} // namespace

void CZip::Source::MakeDirectory(const CZipEntry& e) {
    constexpr std::uint64_t kSaturated = 0xFFFFFFFF;
    std::string& d = m_directory;
    d = "PK\x01\x02";
    Put(d, 45, 2); // made by, and needed: zip64
    Put(d, 45, 2);
    Put(d, e.flags, 2);
    Put(d, e.method, 2);
    Put(d, 0, 4); // time and date
    Put(d, e.crc, 4);
    Put(d, kSaturated, 4); // compressed size, size: in the zip64 field
    Put(d, kSaturated, 4);
    Put(d, 1, 2);          // name
    Put(d, 28, 2);         // extra field
    Put(d, 0, 6);          // comment, disk, internal attributes
    Put(d, 0, 4);          // external attributes
    Put(d, kSaturated, 4); // local header's offset: in the zip64 field
    d += 'e';
    Put(d, 0x0001, 2);
    Put(d, 24, 2);
    Put(d, e.size, 8);
    Put(d, e.compressedSize, 8);
    Put(d, 0, 8); // the local header opens this archive
    const std::uint64_t size = d.size();
    d += "PK\x06\x06";
    Put(d, 44, 8);
    Put(d, 45, 2);
    Put(d, 45, 2);
    Put(d, 0, 8); // disks
    Put(d, 1, 8); // entries on this disk, and in all
    Put(d, 1, 8);
    Put(d, size, 8);
    Put(d, m_length, 8);
    d += "PK\x06\x07";
    Put(d, 0, 4);
    Put(d, m_length + size, 8);
    Put(d, 1, 4);
    d += "PK\x05\x06";
    Put(d, 0, 4);
    Put(d, 0xFFFFFFFF, 4); // entries: in the zip64 record
    Put(d, kSaturated, 4);
    Put(d, kSaturated, 4);
    Put(d, 0, 2);
}

std::int64_t CZip::Source::ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
    if (offset < m_length)
        return m_reader.ReadAt(
            m_from + offset, data,
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_length - offset)));
    offset -= m_length;
    if (offset >= m_directory.size())
        return 0;
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, m_directory.size() - offset));
    std::memcpy(data, m_directory.data() + offset, n);
    return static_cast<std::int64_t>(n);
}

zip_int64_t CZip::Source::Call(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
    return static_cast<Source*>(state)->Command(data, length, command);
}

zip_int64_t CZip::Source::Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
    case ZIP_SOURCE_OPEN:
        m_offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::int64_t got = ReadAt(
            m_offset, data, static_cast<std::size_t>(std::min<zip_uint64_t>(length, 1u << 30)));
        if (got < 0) {
            zip_error_set(&m_error, ZIP_ER_READ, 0);
            return -1;
        }
        m_offset += static_cast<std::uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = Size();
        st->comp_size = Size();
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, length);
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(m_offset, Size(), data, length, &m_error);
        if (to < 0)
            return -1;
        m_offset = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(m_offset);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

CZip::CZip() = default;

CZip::~CZip() = default;

bool CZip::Open(const std::string& path) {
    // The central directory is checked here; an entry's own header and data are checked when it
    // is extracted (a damaged entry then fails that extraction, which an install rolls back).
    auto reader = Reader::OfFile(path);
    m_openError = 0;
    if (!reader->Valid()) {
        m_openFault = ZipFault::NotOpened;
        m_openError = reader->OpenError();
        return false;
    }
    // An empty file is no archive.
    if (reader->Size() == 0) {
        m_openFault = ZipFault::Empty;
        return false;
    }
    // A file that begins with an entry's header was meant as an archive: when its directory
    // (which a download cut short lacks first) cannot be read, it is damaged, not another kind
    // of file.
    static constexpr char kLocalHeaderSignature[4] = {'P', 'K', 3, 4};
    char start[4] = {};
    const bool beginsAsArchive = reader->ReadAt(0, start, sizeof start) == sizeof start &&
                                 std::memcmp(start, kLocalHeaderSignature, sizeof start) == 0;
    if (Adopt(std::move(reader), path))
        return true;
    if (m_openFault == ZipFault::Unreadable && beginsAsArchive)
        m_openFault = ZipFault::Truncated;
    return false;
}

bool CZip::OpenMemory(std::string data) {
    return Adopt(Reader::InMemory(std::move(data)), {});
}

bool CZip::Adopt(std::unique_ptr<Reader> reader, const std::string& path) {
    auto directory = ReadZipDirectory(reader->Function(), reader->Size(), &m_openFault);
    if (!directory)
        return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> index;
    std::vector<std::uint64_t> nonAscii;
    index.reserve(directory->entries.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < directory->entries.size(); ++i) {
        const CZipEntry& e = directory->entries[i];
        // Saturating: a crafted directory must not wrap the total round to a small number
        // that passes the free-space check.
        total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
        const std::string_view name = directory->Name(e);
        index.emplace_back(KeyHash(name), i);
        if (HasNonAscii(name))
            nonAscii.push_back(i);
    }
    // By hash, and by index among equal hashes: the first entry of a name is met first.
    std::sort(index.begin(), index.end());

    // Only now, with everything in hand, replace what a previous Open left.
    m_reader = std::move(reader);
    m_memberCount = directory->entries.size();
    m_directory = std::move(*directory);
    m_index = std::move(index);
    m_nonAscii = std::move(nonAscii);
    m_strPath = path;
    m_totalSize = total;
    return true;
}

std::optional<std::uint64_t> CZip::Find(const std::string& entry) const {
    const std::string key = FoldKey(entry);
    const std::uint64_t hash = std::hash<std::string>{}(key);
    for (auto it = std::lower_bound(m_index.begin(), m_index.end(),
                                    std::pair<std::uint64_t, std::uint64_t>(hash, 0));
         it != m_index.end() && it->first == hash; ++it)
        if (FoldKey(m_directory.Name(m_directory.entries[it->second])) == key)
            return it->second;
    // The ASCII key misses names that differ in the case of non-ASCII letters (and the few
    // non-ASCII letters that fold to ASCII ones, such as the Kelvin sign); those are compared
    // with the platform's full case folding, first entry winning. Only names holding non-ASCII
    // bytes are scanned, and only when the key missed.
    for (const auto i : m_nonAscii)
        if (plat::EqualNoCase(std::string(m_directory.Name(m_directory.entries[i])), entry))
            return i;
    return std::nullopt;
}

bool CZip::Has(const std::string& entry) const {
    return Find(entry).has_value();
}

std::optional<std::uint64_t> CZip::IndexOf(const std::string& entry) const {
    return Find(entry);
}

std::string CZip::NameOf(std::uint64_t index) const {
    return index < m_memberCount ? std::string(m_directory.Name(m_directory.entries[index]))
                                 : std::string();
}

std::optional<std::pair<std::uint64_t, std::uint32_t>>
CZip::SizeAndCrcOf(std::uint64_t index) const {
    if (index >= m_memberCount)
        return std::nullopt;
    const CZipEntry& e = m_directory.entries[index];
    return std::make_pair(e.size, e.crc);
}

ZipEntryProblem CZip::Check(std::uint64_t index) const {
    if (index >= m_memberCount)
        return ZipEntryProblem::Missing;
    const CZipEntry& e = m_directory.entries[index];
    const std::string_view name = m_directory.Name(e);
    // A folder entry's name ends in '/'; its attributes may say so too.
    const std::uint32_t type = (e.attributes >> 16) & kUnixTypeMask;
    const bool unixType = e.madeBy == CZipEntry::kMadeByUnix && type != 0; // 0: no mode recorded
    if ((!name.empty() && name.back() == '/') || (unixType && type != kUnixRegular) ||
        (!unixType && (e.attributes & kDosFolder)))
        return ZipEntryProblem::NotAFile;
    const auto bare = BareName(name);
    if (!bare)
        return ZipEntryProblem::UnsafeName;
    if (e.flags & (CZipEntry::kEncrypted | CZipEntry::kStrongCrypto) || e.method == kAesMethod)
        return ZipEntryProblem::Encrypted;
    if (e.method != CZipEntry::kStored && e.method != CZipEntry::kDeflated &&
        !zip_compression_method_supported(e.method, /*compress=*/0))
        return ZipEntryProblem::Unpackable;
    if (!plat::IsUsableFileName(std::string(*bare)))
        return ZipEntryProblem::ForeignName;
    return ZipEntryProblem::None;
}

const CZipEntry* CZip::Usable(std::uint64_t index) const {
    return Check(index) == ZipEntryProblem::None ? &m_directory.entries[index] : nullptr;
}

bool CZip::Extract(const std::string& entry, plat::FileWriter& out, CContentHash* hash) {
    const auto index = Find(entry);
    return index && ExtractAt(*index, out, hash);
}

bool CZip::ExtractAt(std::uint64_t index, plat::FileWriter& out, CContentHash* hash) {
    const CZipEntry* e = Usable(index);
    if (!e || !out.Valid())
        return false;
    return Stream(*e, [&](const char* data, std::size_t size) {
        if (hash)
            hash->Update(data, size);
        return out.Write(data, size);
    });
}

std::optional<CZip::DataStart> CZip::ReadDataStart(const CZipEntry& e,
                                                   std::vector<char>& in) const {
    // The local header's own name and extra field say where the data begin. A small entry is
    // read whole with its header at once (guessing that its extra field is short).
    constexpr std::size_t kLocalHeader = 30;
    constexpr std::size_t kExtraGuess = 256;
    const std::uint64_t end = m_directory.dataEnd;
    if (e.localOffset > end || end - e.localOffset < kLocalHeader)
        return std::nullopt;
    in.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        {kLocalHeader + e.nameLength + kExtraGuess + e.compressedSize,
         std::max(kChunkSize, kLocalHeader + e.nameLength + kExtraGuess), end - e.localOffset})));
    if (!m_reader->ReadExactly(e.localOffset, in.data(), in.size()))
        return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(in.data());
    if (h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4)
        return std::nullopt;
    const std::uint64_t at =
        e.localOffset + kLocalHeader + (h[26] | h[27] << 8) + (h[28] | h[29] << 8);
    if (at > end || e.compressedSize > end - at)
        return std::nullopt;
    const std::uint64_t readEnd = e.localOffset + in.size();
    if (readEnd <= at)
        return DataStart{at, 0, 0};
    return DataStart{at, static_cast<std::size_t>(at - e.localOffset),
                     static_cast<std::size_t>(std::min(readEnd, at + e.compressedSize) - at)};
}

bool CZip::Stream(const CZipEntry& e, const Sink& sink) const {
    const bool deflated = e.method == CZipEntry::kDeflated;
    if (!deflated && e.method != CZipEntry::kStored)
        return StreamThroughLibrary(e, sink);
    std::vector<char> in;
    const auto start = ReadDataStart(e, in);
    Inflater inflater;
    if (!start || (deflated && !inflater.Ready()))
        return false;
    std::vector<char> out(deflated ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                         kChunkSize, std::max<std::uint64_t>(e.size, 1)))
                                   : 0);
    CheckedData data(e, sink);
    // The compressed data already read, then the rest piece by piece. A large entry is read in
    // larger pieces, with the system asked to read ahead of them while the data are inflated.
    std::uint64_t offset = start->at;
    const std::uint64_t dataEnd = start->at + e.compressedSize;
    const bool large = e.compressedSize >= kLargeEntry;
    if (large)
        in.resize(kLargeChunkSize);
    std::uint64_t advised = start->at + start->length; // read ahead up to here
    std::size_t from = start->from;
    std::size_t length = start->length;
    bool ended = !deflated;
    for (;;) {
        if (length == 0) {
            if (offset == dataEnd || (deflated && ended))
                break;
            if (large && advised < dataEnd && advised <= offset + kReadAhead / 2) {
                const std::uint64_t ahead = std::min(kReadAhead, dataEnd - advised);
                m_reader->WillRead(advised, ahead);
                advised += ahead;
            }
            length = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), dataEnd - offset));
            from = 0;
            if (!m_reader->ReadExactly(offset, in.data(), length))
                return false;
        }
        offset += length;
        const char* piece = in.data() + from;
        if (deflated ? !inflater.Piece(piece, length, out, data, ended) : !data.Take(piece, length))
            return false;
        length = 0;
    }
    return ended && data.Whole();
}

bool CZip::StreamThroughLibrary(const CZipEntry& e, const Sink& sink) const {
    std::vector<char> in;
    const auto start = ReadDataStart(e, in);
    if (!start)
        return false;
    Source source(*m_reader, e, start->at);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zs = zip_source_function_create(&Source::Call, &source, &error);
    const std::unique_ptr<zip_t, ArchiveCloser> archive(
        zs ? zip_open_from_source(zs, ZIP_RDONLY, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        // The source belongs to the archive only once it is open.
        zip_source_free(zs);
        return false;
    }
    FilePtr file(zip_fopen_index(archive.get(), 0, 0));
    if (!file)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkSize, std::max<std::uint64_t>(e.size, 1))));
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            return false; // read, decompression or CRC error (libzip checks the CRC at the end)
        if (got == 0)
            break;
        if (static_cast<std::uint64_t>(got) > e.size - written ||
            !sink(buffer.data(), static_cast<std::size_t>(got)))
            return false;
        written += static_cast<std::uint64_t>(got);
    }
    // zip_fclose reports any error the file met, the CRC check included.
    return written == e.size && zip_fclose(file.release()) == 0;
}

bool CZip::ReadEntry(const std::string& entry, std::string& data, std::uint64_t maxBytes) {
    const auto index = Find(entry);
    const CZipEntry* e = index ? Usable(*index) : nullptr;
    if (!e || e->size > maxBytes)
        return false;
    std::string content;
    content.reserve(static_cast<std::size_t>(e->size));
    if (!Stream(*e, [&](const char* bytes, std::size_t size) {
            content.append(bytes, size);
            return true;
        }))
        return false;
    data = std::move(content);
    return true;
}
