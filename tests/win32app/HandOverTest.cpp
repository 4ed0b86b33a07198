// The paths a second start hands to the window already open: they arrive as sent, and a message
// from elsewhere that is cut short, holds empty paths or too many is taken only as far as it is
// sound.
#include "win32app/HandOver.h"

#include <gtest/gtest.h>

namespace {

using Paths = std::vector<std::string>;

TEST(HandOverTest, PathsArriveAsSent) {
    const Paths paths{"C:\\Mods\\sky.vlm", "D:\\\xc3\x9c"
                                           "ber\\x y.zip"};
    const std::string packed = win::PackPaths(paths);
    EXPECT_EQ(win::UnpackPaths(packed.data(), packed.size()), paths);
    EXPECT_TRUE(win::UnpackPaths(nullptr, 0).empty());
    const std::string none = win::PackPaths({});
    EXPECT_TRUE(win::UnpackPaths(none.data(), none.size()).empty());
}

TEST(HandOverTest, UnsoundMessagesAreTakenOnlyAsFarAsTheyAreSound) {
    using namespace std::string_literals;
    const std::string cut = "a.vlm\0b.v"s;
    EXPECT_EQ(win::UnpackPaths(cut.data(), cut.size()), Paths{"a.vlm"});
    const std::string empties = "\0\0a.vlm\0\0"s;
    EXPECT_EQ(win::UnpackPaths(empties.data(), empties.size()), Paths{"a.vlm"});
    std::string many;
    for (std::size_t i = 0; i < win::kMaxHandedPackages + 10; ++i)
        many += "p" + std::to_string(i) + '\0';
    const Paths taken = win::UnpackPaths(many.data(), many.size());
    ASSERT_EQ(taken.size(), win::kMaxHandedPackages);
    EXPECT_EQ(taken.back(), "p" + std::to_string(win::kMaxHandedPackages - 1));
    // The size given is the end, whatever follows it.
    EXPECT_EQ(win::UnpackPaths("a.vlm\0b.vlm", 6), Paths{"a.vlm"});
}

} // namespace
