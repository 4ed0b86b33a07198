// CZip over libzip. The archive is opened once and stays open; Open builds an index from the
// hashes of the case-folded stored names to entry indices, so each Extract finds its entry in
// logarithmic time without a second copy of the names. Entry data is streamed in chunks into a
// temporary file beside the target, which replaces the target only when the whole entry has been
// read and its CRC and size checked.

#include "mods/Zip.h"

#include "common/ContentHash.h"
#include "platform/Platform.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// Size of one read: an extraction's buffers never grow with the size of the entry. Kept below
// the size at which the allocator maps memory for each buffer.
constexpr std::size_t kChunkSize = 64 * 1024;

// Unix file types in the high 16 bits of an entry's external attributes (made by ZIP_OPSYS_UNIX).
// These are values of the zip format, not of the host system, so they are spelled out here.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;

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
// stream such as "a.dat:s"; no mod file needs a colon in its name).
bool IsPlainComponent(std::string_view part) {
    if (part.empty() || part == "." || part == "..")
        return false;
    return part.find_first_of("/\\:") == std::string_view::npos;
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
        if (part == "." || part == ".." || part.find_first_of("\\:") != std::string_view::npos)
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

// Ends a decompression however the extraction ends.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

} // namespace

// The package file as libzip's data source: read at offsets, so that no read moves a shared
// position and each read is one call of the size libzip asks for.
struct CZip::Source {
    explicit Source(const std::string& path) : file(path) { zip_error_init(&error); }
    ~Source() { zip_error_fini(&error); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    static zip_int64_t Call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

    // Small reads (the directory's records, an entry's header, small entries) are served from
    // one read-ahead window; large ones go straight to the file.
    std::int64_t Read(void* data, std::size_t length);

    static constexpr std::size_t kWindow = 256 * 1024;
    plat::ReadAtFile file;
    std::uint64_t offset = 0;
    std::vector<char> window;
    std::uint64_t windowStart = 0; // the file offset of window[0]
    zip_error_t error;
};

std::int64_t CZip::Source::Read(void* data, std::size_t length) {
    const auto inWindow = [&] {
        return offset >= windowStart && offset + length <= windowStart + window.size();
    };
    if (length >= kWindow / 4)
        return file.ReadAt(offset, data, length);
    if (!inWindow()) {
        window.resize(kWindow);
        const std::int64_t got = file.ReadAt(offset, window.data(), kWindow);
        if (got < 0) {
            window.clear();
            return -1;
        }
        window.resize(static_cast<std::size_t>(got));
        windowStart = offset;
        if (!inWindow()) // the end of the file: what there is
            length = window.size();
    }
    std::copy_n(window.data() + (offset - windowStart), length, static_cast<char*>(data));
    return static_cast<std::int64_t>(length);
}

zip_int64_t CZip::Source::Call(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
    auto& self = *static_cast<Source*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        self.offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::int64_t got =
            self.Read(data, static_cast<std::size_t>(std::min<zip_uint64_t>(length, 1u << 30)));
        if (got < 0) {
            zip_error_set(&self.error, ZIP_ER_READ, self.file.LastError());
            return -1;
        }
        self.offset += static_cast<std::uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = self.file.Size();
        st->comp_size = self.file.Size();
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self.error, data, length);
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(self.offset, self.file.Size(), data,
                                                              length, &self.error);
        if (to < 0)
            return -1;
        self.offset = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self.offset);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

void CZip::ZipCloser::operator()(zip* archive) const {
    // Opened read-only: nothing to write back.
    if (archive)
        zip_discard(archive);
}

CZip::CZip() = default;

CZip::~CZip() {
    m_totalSize = 0;
    m_memberCount = 0;
}

bool CZip::Open(const std::string& path) {
    // The central directory is checked here; an entry's own header and data are checked when it
    // is extracted (a damaged entry then fails that extraction, which an install rolls back).
    // Checking every local header at open (ZIP_CHECKCONS) would cost a third of an install's
    // time for packages of many small files.
    auto source = std::make_unique<Source>(path);
    // An empty file is no archive (libzip would take it for a new, empty one).
    if (!source->file.Valid() || source->file.Size() == 0)
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zs = zip_source_function_create(&Source::Call, source.get(), &error);
    std::unique_ptr<zip, ZipCloser> archive(zs ? zip_open_from_source(zs, ZIP_RDONLY, &error)
                                               : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        // The source belongs to the archive only once it is open.
        zip_source_free(zs);
        return false;
    }
    if (!Adopt(std::move(archive), path))
        return false;
    m_memory.reset();
    m_source = std::move(source); // the archive that read the old source is closed already
    return true;
}

bool CZip::OpenMemory(std::string data) {
    auto memory = std::make_unique<const std::string>(std::move(data));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(memory->data(), memory->size(), 0, &error);
    std::unique_ptr<zip, ZipCloser> archive(
        source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        // The source belongs to the archive only once it is open.
        zip_source_free(source);
        return false;
    }
    if (!Adopt(std::move(archive), {}))
        return false;
    m_memory = std::move(memory); // the archive that read the old bytes is closed already
    m_source.reset();
    return true;
}

bool CZip::Adopt(std::unique_ptr<zip, ZipCloser> archive, const std::string& path) {
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return false;

    std::vector<std::pair<std::uint64_t, std::uint64_t>> index;
    std::vector<NonAsciiName> nonAscii;
    index.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return false;
        // Saturating: a crafted directory must not wrap the total round to a small number
        // that passes the free-space check.
        total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
        const std::string_view name(st.name);
        index.emplace_back(KeyHash(name), i);
        if (HasNonAscii(name))
            nonAscii.push_back({std::string(name), i});
    }
    // By hash, and by index among equal hashes: the first entry of a name is met first.
    std::sort(index.begin(), index.end());

    // Only now, with everything in hand, replace what a previous Open left.
    const std::lock_guard<std::mutex> hold(m_lock);
    m_archive = std::move(archive);
    m_index = std::move(index);
    m_nonAscii = std::move(nonAscii);
    m_strPath = path;
    m_totalSize = total;
    m_memberCount = static_cast<std::uint64_t>(count);
    return true;
}

std::optional<std::uint64_t> CZip::Find(const std::string& entry) const {
    if (!m_archive)
        return std::nullopt;
    const std::string key = FoldKey(entry);
    const std::uint64_t hash = std::hash<std::string>{}(key);
    for (auto it = std::lower_bound(m_index.begin(), m_index.end(),
                                    std::pair<std::uint64_t, std::uint64_t>(hash, 0));
         it != m_index.end() && it->first == hash; ++it) {
        const char* name = zip_get_name(m_archive.get(), it->second, 0);
        if (name && FoldKey(name) == key)
            return it->second;
    }
    // The ASCII key misses names that differ in the case of non-ASCII letters (and the few
    // non-ASCII letters that fold to ASCII ones, such as the Kelvin sign); those are compared
    // with the platform's full case folding, first entry winning. Only names holding non-ASCII
    // bytes are scanned, and only when the key missed.
    for (const auto& candidate : m_nonAscii)
        if (plat::EqualNoCase(candidate.name, entry))
            return candidate.index;
    return std::nullopt;
}

bool CZip::Has(const std::string& entry) const {
    return IndexOf(entry).has_value();
}

std::optional<std::uint64_t> CZip::IndexOf(const std::string& entry) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return Find(entry);
}

std::string CZip::NameOf(std::uint64_t index) const {
    const std::lock_guard<std::mutex> hold(m_lock);
    const char* name =
        m_archive && index < m_memberCount ? zip_get_name(m_archive.get(), index, 0) : nullptr;
    return name ? name : std::string();
}

bool CZip::Extract(const std::string& entry, const std::string& folder) {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto index = Find(entry);
    hold.unlock();
    return index && ExtractIndex(*index, folder);
}

bool CZip::Extract(const std::string& entry, const std::string& folder,
                   const std::string& targetName) {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto index = Find(entry);
    hold.unlock();
    return index && ExtractIndex(*index, folder, &targetName);
}

// Checks an entry before any of its data is read: it must exist, hold a regular file (not a
// symbolic link, folder or other special file) and not be encrypted (no password is offered).
bool CZip::CheckEntry(std::uint64_t index, struct zip_stat& st) const {
    if (!m_archive || index >= m_memberCount)
        return false;
    zip_stat_init(&st);
    if (zip_stat_index(m_archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
        return false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return false;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive.get(), index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys == ZIP_OPSYS_UNIX) {
        const std::uint32_t type = (attributes >> 16) & kUnixTypeMask;
        // 0: no mode recorded, as some writers leave it.
        if (type != 0 && type != kUnixRegular)
            return false;
    }
    return true;
}

bool CZip::ExtractIndex(std::uint64_t index, const std::string& folder,
                        const std::string* targetName) {
    const std::lock_guard<std::mutex> hold(m_lock);
    zip_stat_t st;
    if (!CheckEntry(index, st))
        return false;
    const auto bare = BareName(st.name);
    // A missing folder also fails below, when the temporary file cannot be made in it.
    if (!bare || (!targetName && !plat::IsFolder(folder)))
        return false;
    // A name chosen by the caller may differ from the stored one in letter case only.
    if (targetName &&
        (!IsPlainComponent(*targetName) || !plat::EqualNoCase(*targetName, std::string(*bare))))
        return false;

    // On a case-sensitive file system the game's "A.DAT" is the file an entry "a.dat" replaces.
    std::string target = folder;
    if (target.back() != '/' && target.back() != plat::kSep)
        target += plat::kSep;
    target += targetName ? *targetName : plat::ResolveName(folder, std::string(*bare));

    // The writer removes its temporary file on every path that does not reach Commit.
    plat::FileWriter writer(target);
    return writer.Valid() && Stream(index, st, writer) &&
           writer.Commit(/*replace=*/true, /*sync=*/false) == plat::FsResult::Ok;
}

bool CZip::Extract(const std::string& entry, plat::FileWriter& out, CContentHash* hash) {
    const auto index = IndexOf(entry);
    return index && ExtractAt(*index, out, hash);
}

bool CZip::ExtractAt(std::uint64_t index, plat::FileWriter& out, CContentHash* hash) {
    std::unique_lock<std::mutex> hold(m_lock);
    zip_stat_t st;
    if (!CheckEntry(index, st) || !BareName(st.name) || !out.Valid())
        return false;
    bool tried = false;
    if (StreamUnlocked(index, st, out, hash, hold, tried))
        return true;
    return !tried && Stream(index, st, out, hash);
}

bool CZip::Stream(std::uint64_t index, const zip_stat_t& st, plat::FileWriter& out,
                  CContentHash* hash) {
    FilePtr file(zip_fopen_index(m_archive.get(), index, 0));
    if (!file)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkSize, std::max<std::uint64_t>(st.size, 1))));
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            return false; // read, decompression or CRC error (libzip checks the CRC at the end)
        if (got == 0)
            break;
        if (!out.Write(buffer.data(), static_cast<std::size_t>(got)))
            return false;
        if (hash)
            hash->Update(buffer.data(), static_cast<std::size_t>(got));
        written += static_cast<std::uint64_t>(got);
    }
    // zip_fclose reports any error the file met, the CRC check included.
    return written == st.size && zip_fclose(file.release()) == 0;
}

bool CZip::StreamUnlocked(std::uint64_t index, const zip_stat_t& st, plat::FileWriter& out,
                          CContentHash* hash, std::unique_lock<std::mutex>& hold, bool& tried) {
    constexpr auto kNeeded = ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    tried = false;
    if ((st.valid & kNeeded) != kNeeded || (!deflated && st.comp_method != ZIP_CM_STORE))
        return false;
    FilePtr file(zip_fopen_index(m_archive.get(), index, ZIP_FL_COMPRESSED));
    if (!file)
        return false;
    tried = true;
    // Every way out takes the lock back before the file closes (declared after it: runs first).
    struct Relock {
        std::unique_lock<std::mutex>& hold;
        ~Relock() {
            if (!hold.owns_lock())
                hold.lock();
        }
    } relock{hold};
    Inflater inflater;
    if (deflated && !inflater.ready)
        return false;
    std::vector<char> in(static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkSize, std::max<std::uint64_t>(st.comp_size, 1))));
    std::vector<char> data(deflated ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                          kChunkSize, std::max<std::uint64_t>(st.size, 1)))
                                    : 0);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t written = 0;
    bool ended = !deflated;
    // Takes the data of one piece: checked against the recorded size, written and hashed.
    auto take = [&](const char* bytes, std::size_t size) {
        if (size > st.size - written)
            return false; // longer than its record: never written past it
        written += size;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), size);
        if (hash)
            hash->Update(bytes, size);
        return out.Write(bytes, size);
    };
    for (;;) {
        if (!hold.owns_lock())
            hold.lock();
        const zip_int64_t got = zip_fread(file.get(), in.data(), in.size());
        hold.unlock();
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!deflated) {
            if (!take(in.data(), static_cast<std::size_t>(got)))
                return false;
            continue;
        }
        z_stream& z = inflater.stream;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(got);
        // Until the input is used up and no output is held back (a full buffer may leave some).
        do {
            z.next_out = reinterpret_cast<Bytef*>(data.data());
            z.avail_out = static_cast<uInt>(data.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return false;
            const std::size_t made = data.size() - z.avail_out;
            if (!take(data.data(), made))
                return false;
            ended = status == Z_STREAM_END;
            if (status == Z_BUF_ERROR && made == 0) {
                if (z.avail_in > 0)
                    return false; // no progress with input left: the stream is broken
                break;            // wants the next piece
            }
        } while (!ended && (z.avail_in > 0 || z.avail_out == 0));
    }
    hold.lock();
    return ended && written == st.size && crc == st.crc && zip_fclose(file.release()) == 0;
}

bool CZip::ReadEntry(const std::string& entry, std::string& data, std::uint64_t maxBytes) {
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto index = Find(entry);
    zip_stat_t st;
    if (!index || !CheckEntry(*index, st) || st.size > maxBytes)
        return false;
    // A folder entry holds no file.
    const std::string_view name(st.name);
    if (name.empty() || name.back() == '/')
        return false;

    FilePtr file(zip_fopen_index(m_archive.get(), *index, 0));
    if (!file)
        return false;
    std::string content;
    content.resize(static_cast<std::size_t>(st.size));
    std::uint64_t got = 0;
    // Read one byte past the recorded size, so that an entry longer than its record fails.
    char probe = 0;
    while (got < st.size) {
        const zip_int64_t n = zip_fread(file.get(), content.data() + got, st.size - got);
        if (n <= 0)
            return false;
        got += static_cast<std::uint64_t>(n);
    }
    if (zip_fread(file.get(), &probe, 1) != 0 || zip_fclose(file.release()) != 0)
        return false;
    data = std::move(content);
    return true;
}
