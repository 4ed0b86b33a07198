// The banner check: which bytes pass as a bitmap a GUI may decode.
#include "FuzzSupport.h"

#include "mods/Banner.h"

namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = InputText(data, size);
    const auto banner = CBanner::FromBytes(bytes);
    if (!banner)
        return 0;
    // A banner keeps the bytes it was given; its headers lie inside them and its size is sane.
    FUZZ_CHECK(banner->Bytes() == bytes, "the bytes changed");
    FUZZ_CHECK(bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M', "no bitmap header");
    const std::uint64_t headerSize = Le32(bytes, 14);
    FUZZ_CHECK(headerSize >= 12 && 14 + headerSize <= bytes.size(),
               "an info header of " + std::to_string(headerSize) + " bytes in " +
                   std::to_string(bytes.size()));
    FUZZ_CHECK(Le32(bytes, 10) <= bytes.size(), "the pixels start past the end");
    FUZZ_CHECK(banner->Width() > 0 && banner->Width() <= 32768 && banner->Height() > 0 &&
                   banner->Height() <= 32768,
               std::to_string(banner->Width()) + "x" + std::to_string(banner->Height()));
    return 0;
}
