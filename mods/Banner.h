// A mod's banner picture: the bytes of a validated Windows bitmap file. The GUI decodes them.
#pragma once

#include <optional>
#include <string>

class CBanner {
public:
    // A banner from bytes already in memory; nullopt when they are not a BMP.
    static std::optional<CBanner> FromBytes(std::string bytes);

    const std::string& Bytes() const { return m_bytes; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    CBanner(std::string bytes, int width, int height)
        : m_bytes(std::move(bytes)), m_width(width), m_height(height) {}
    std::string m_bytes;
    int m_width = 0;
    int m_height = 0;
};

// The handle type kept by mod records and passed on by TakeBanner: empty means no banner.
using HBanner = std::optional<CBanner>;
