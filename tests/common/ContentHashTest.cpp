// Content hashes: the same bytes give the same hash however they are passed in, and the hash is
// plain XXH3 with 128 bits whichever build of its update the processor gets.
#include "common/ContentHash.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string Reference(const std::string& data) {
    const XXH128_hash_t h = XXH3_128bits(data.data(), data.size());
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

TEST(ContentHash, IsXxh3With128BitsInPiecesOfAnySize) {
    // Sizes around XXH3's internal lengths: 16, 128, 240, a stripe, a block, its buffer.
    for (const std::size_t size :
         {0u, 1u, 16u, 17u, 128u, 129u, 240u, 241u, 1023u, 1024u, 1025u, 65543u, 1048589u}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 131 + i / 257);
        const std::string expected = Reference(data);
        EXPECT_EQ(CContentHash::Of(data), expected) << size;
        for (const std::size_t piece : {1u, 63u, 64u, 4096u, 100003u}) {
            if (size > 70000 && piece == 1)
                continue;
            CContentHash hash;
            for (std::size_t at = 0; at < size; at += piece)
                hash.Update(data.data() + at, std::min(piece, size - at));
            EXPECT_EQ(hash.Hex(), expected) << size << " in pieces of " << piece;
        }
    }
}

} // namespace
