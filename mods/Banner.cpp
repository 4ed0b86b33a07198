#include "mods/Banner.h"

#include <cstdint>

namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

} // namespace

std::optional<CBanner> CBanner::FromBytes(std::string bytes) {
    // A Windows bitmap file: "BM", a file header of 14 bytes, then an info header of at least
    // 12 bytes (the old core header) giving width and height.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    const std::uint32_t dataOffset = Le32(bytes, 10);
    const std::uint32_t headerSize = Le32(bytes, 14);
    if (dataOffset > bytes.size() || headerSize < 12 || headerSize > bytes.size() - 14)
        return std::nullopt;
    int width = 0;
    int height = 0;
    if (headerSize == 12) {
        width = static_cast<unsigned char>(bytes[18]) | static_cast<unsigned char>(bytes[19]) << 8;
        height = static_cast<unsigned char>(bytes[20]) | static_cast<unsigned char>(bytes[21]) << 8;
    } else {
        // Widened before the sign is dropped: a height of INT32_MIN has no positive int.
        const std::int64_t w = static_cast<std::int32_t>(Le32(bytes, 18));
        const std::int64_t h = static_cast<std::int32_t>(Le32(bytes, 22));
        if (w <= 0 || w > 32768 || h == 0 || h > 32768 || h < -32768)
            return std::nullopt;
        width = static_cast<int>(w);
        height = static_cast<int>(h < 0 ? -h : h); // negative: a top-down bitmap
    }
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return std::nullopt;
    return CBanner(std::move(bytes), width, height);
}
