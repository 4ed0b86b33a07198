// A banner comes from a package: the Windows program hands its bytes to the system only when
// they hold everything the system reads from them.
#include "win32app/Pictures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Writes over four bytes already in the string and never lengthens it, so `at + 4` must not pass
// the end. memcpy is used because offsets such as 10 or 22 are not aligned for a 32-bit value.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(PicturesTest, OnlyBannersWhoseHeadersTablesAndPixelsFitAreDrawn) {
    const std::string valid = vt_test::MakeBmp(5, 3);
    ASSERT_TRUE(win::BannerFits(valid));
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    };
    // Offsets count from the start of the file: 10 holds where the pixels begin, 14 the size of
    // the second header, 18 the width, 22 the height, 28 the bits per pixel and 30 the
    // compression.
    const std::vector<Case> cases{
        {"a pixel row short", [](std::string& b) { b.resize(b.size() - 1); }},
        {"pixels beyond the end", [](std::string& b) { Put32(b, 10, b.size()); }},
        {"a taller picture", [](std::string& b) { Put32(b, 22, 4); }},
        {"a huge width", [](std::string& b) { Put32(b, 18, 0x7fffffff); }},
        {"no width", [](std::string& b) { Put32(b, 18, 0); }},
        {"run-length compressed", [](std::string& b) { Put32(b, 30, 1); }},
        {"3 bits a pixel", [](std::string& b) { Put16(b, 28, 3); }},
        {"8 bits without room for its colours", [](std::string& b) { Put16(b, 28, 8); }},
        {"an old core header", [](std::string& b) { Put32(b, 14, 12); }},
        {"a header longer than the file", [](std::string& b) { Put32(b, 14, 0x10000); }},
        {"only the headers", [](std::string& b) { b.resize(54); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a rejection can only come from that case's single
        // change.
        std::string bytes = valid;
        c.change(bytes);
        EXPECT_FALSE(win::BannerFits(bytes)) << c.what;
    }
    // A top-down picture (negative height) is drawn.
    std::string topDown = valid;
    // The cast keeps the bits of -3 (0xfffffffd). It is still three rows, so the pixels present
    // are enough.
    Put32(topDown, 22, static_cast<std::uint32_t>(-3));
    EXPECT_TRUE(win::BannerFits(topDown));
}

} // namespace
