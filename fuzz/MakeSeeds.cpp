// Writes the binary seeds of a fuzz target into a folder, so that none is kept in the repository.
// archive: packages written with libzip's own writer: a whole mod package, hostile and odd entry
// names, links and other special entries, an encrypted entry, names that differ in case, an
// entry whose data does not match its CRC, entries of other compression methods, and a second
// central directory in the archive's comment. banner: bitmaps with each kind of info header.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string name;
    std::string data;
    std::uint32_t unixMode = 0; // file type and permissions; 0 keeps libzip's default
    bool stored = false;
    bool encrypted = false;
    bool bzip2 = false; // compressed with bzip2 where libzip can write it
};

void Le16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}

void Le32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A bitmap of 2 pixels, 24 bits each, with an info header of `headerSize` bytes (12: the old
// core header with 16-bit sizes); a negative height is a top-down bitmap.
std::string Bitmap(std::uint32_t headerSize = 40, std::int32_t width = 2, std::int32_t height = 1) {
    const std::string pixels("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
    std::string b = "BM";
    Le32(b, static_cast<std::uint32_t>(14 + headerSize + pixels.size())); // file size
    Le32(b, 0);                                                           // reserved
    Le32(b, 14 + headerSize);                                             // pixel data offset
    Le32(b, headerSize);
    if (headerSize == 12) {
        Le16(b, static_cast<std::uint16_t>(width));
        Le16(b, static_cast<std::uint16_t>(height));
        Le16(b, 1);  // planes
        Le16(b, 24); // bits per pixel
    } else {
        Le32(b, static_cast<std::uint32_t>(width));
        Le32(b, static_cast<std::uint32_t>(height));
        Le16(b, 1);
        Le16(b, 24);
        b.append(headerSize - 16, '\0'); // compression, sizes, resolution, palette, masks
    }
    return b + pixels;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return static_cast<bool>(std::ofstream(path, std::ios::binary) << bytes);
}

bool Write(const std::string& path, const std::vector<Item>& items) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& item : items) {
        zip_source_t* source =
            zip_source_buffer(archive, item.data.data(), item.data.size(), /*freep=*/0);
        const zip_int64_t index =
            source ? zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (item.stored)
            zip_set_file_compression(archive, i, ZIP_CM_STORE, 0);
        if (item.unixMode)
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, item.unixMode << 16);
        if (item.bzip2 && zip_compression_method_supported(ZIP_CM_BZIP2, 1))
            zip_set_file_compression(archive, i, ZIP_CM_BZIP2, 0);
        if (item.encrypted && zip_encryption_method_supported(ZIP_EM_AES_128, 1))
            zip_file_set_encryption(archive, i, ZIP_EM_AES_128, "secret");
    }
    return zip_close(archive) == 0;
}

// Changes the first occurrence of a text inside a written file, so that an entry's data no
// longer matches its CRC.
bool Corrupt(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size())
        return false;
    bytes.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Get(const std::string& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void Set(std::string& b, std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// Gives the entry stored as `name` another compression method, in its local and central headers.
bool SetMethod(const std::string& path, const std::string& name, std::uint16_t method) {
    std::string b = ReadAll(path);
    bool found = false;
    for (const std::string signature : {"PK\x03\x04", "PK\x01\x02"}) {
        const bool central = signature[2] == 1;
        const std::size_t header = central ? 46 : 30;
        for (auto at = b.find(signature); at != std::string::npos; at = b.find(signature, at + 1))
            if (at + header + name.size() <= b.size() &&
                Get(b, at + (central ? 28 : 26), 2) == name.size() &&
                b.compare(at + header, name.size(), name) == 0) {
                Set(b, at + (central ? 10 : 8), method, 2);
                found = true;
            }
    }
    return found && WriteFile(path, b);
}

// Puts a second central directory and end record into the archive's comment, listing the entry
// stored as `from` as `to`: a reader that takes the first end record sees other entries than one
// that takes the last.
bool AddSecondDirectory(const std::string& path, const std::string& from, const std::string& to) {
    std::string b = ReadAll(path);
    if (b.size() < 22 || b.compare(b.size() - 22, 4, "PK\x05\x06") != 0 || from.size() != to.size())
        return false;
    const std::size_t end = b.size() - 22;
    std::string directory = b.substr(Get(b, end + 16, 4), end - Get(b, end + 16, 4));
    const std::size_t at = directory.find(from);
    if (at == std::string::npos)
        return false;
    directory.replace(at, to.size(), to);
    std::string record = b.substr(end);
    Set(record, 16, static_cast<std::uint32_t>(b.size()), 4);
    Set(b, end + 20, static_cast<std::uint32_t>(directory.size() + record.size()), 2);
    return WriteFile(path, b + directory + record);
}

bool ArchiveSeeds(const std::string& folder) {
    const std::string ini = "[General]\r\nName=Better Swords\r\nDescription=Sharper blades.\r\n"
                            "Game Version Required=4.00\r\n[Files]\r\ndata/sky.pak=Data\\Textures"
                            "\r\n[HideFiles]\r\n*.tmp=Data\r\n[ExclusiveFiles]\r\n"
                            "Data\\Textures\\sky.pak\r\n";
    const std::string sky(300, 's');
    bool ok = true;
    ok &= Write(folder + "/package.zip", {{"mod.ini", ini},
                                          {"banner.bmp", Bitmap(), 0, true},
                                          {"data/", ""},
                                          {"data/sky.pak", sky},
                                          {"readme.txt", "read me", 0, true}});
    ok &= Write(folder + "/names.zip", {{"../evil.txt", "e"},
                                        {"/absolute.txt", "a"},
                                        {"a/../../b.txt", "b"},
                                        {"C:drive.txt", "c"},
                                        {"a\\b.txt", "d"},
                                        {"./dot.txt", "f"},
                                        {"a//double.txt", "g"},
                                        {".vt-tmp-own", "t"},
                                        {"trailing/", ""}});
    ok &= Write(folder + "/special.zip", {{"link", "/etc/passwd", 0120777},
                                          {"fifo", "", 0010644},
                                          {"folder", "", 0040755},
                                          {"plain", "p", 0100644},
                                          {"nomode", "n", 0}});
    ok &= Write(folder + "/case.zip", {{"MOD.INI", ini},
                                       {"mod.ini", "[General]\nName=Other\n"},
                                       {"Banner.BMP", Bitmap()},
                                       {"\xC3\x84pfel.txt", "upper"},
                                       {"\xC3\xA4pfel.txt", "lower"}});
    ok &= Write(folder + "/encrypted.zip", {{"mod.ini", ini, 0, false, true}, {"x", "x"}});
    ok &= Write(folder + "/crc.zip", {{"data.bin", "CRCDATA-ORIGINAL", 0, true}, {"mod.ini", ini}});
    ok &= Corrupt(folder + "/crc.zip", "CRCDATA-ORIGINAL", "CRCDATA-CHANGED!");
    ok &=
        Write(folder + "/methods.zip", {{"mod.ini", ini},
                                        {"bzip2.dat", std::string(500, 'b'), 0, false, false, true},
                                        {"aes.dat", "a", 0, true},
                                        {"wavpack.dat", "w", 0, true}});
    ok &= SetMethod(folder + "/methods.zip", "aes.dat", 99);
    ok &= SetMethod(folder + "/methods.zip", "wavpack.dat", 97);
    ok &= Write(folder + "/directories.zip", {{"mod.ini", ini}, {"a.dat", "a", 0, true}});
    ok &= AddSecondDirectory(folder + "/directories.zip", "a.dat", "b.dat");
    return ok;
}

bool BannerSeeds(const std::string& folder) {
    return WriteFile(folder + "/info.bmp", Bitmap()) &&
           WriteFile(folder + "/core.bmp", Bitmap(12)) &&
           WriteFile(folder + "/top-down.bmp", Bitmap(40, 2, -1)) &&
           WriteFile(folder + "/v5.bmp", Bitmap(124)) &&
           WriteFile(folder + "/too-wide.bmp", Bitmap(40, 40000, 1));
}

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "archive" && kind != "banner") {
        std::fprintf(stderr, "usage: %s archive|banner FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    if (!(kind == "archive" ? ArchiveSeeds(folder) : BannerSeeds(folder))) {
        std::fprintf(stderr, "could not write the %s seeds into %s\n", kind.c_str(),
                     folder.c_str());
        return 1;
    }
    return 0;
}
