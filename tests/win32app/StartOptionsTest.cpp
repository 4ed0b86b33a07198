// The Windows program's command line.
#include "win32app/StartOptions.h"

#include <gtest/gtest.h>

namespace {

// One command line and what parsing it must give. The two flags come last and default to false, so
// a row names them only when it expects help or an error.
struct StartCase {
    std::vector<std::string> arguments;
    std::optional<std::string> gameFolder;
    std::vector<std::string> packages;
    bool help = false;
    bool error = false;
};

TEST(StartOptionsTest, Table) {
    const std::vector<StartCase> cases{
        {{}, {}, {}},
        {{"a.vlm", "b c.zip"}, {}, {"a.vlm", "b c.zip"}},
        {{"--game-folder", "C:\\Games\\Varlock", "a.vlm"}, "C:\\Games\\Varlock", {"a.vlm"}},
        {{"--game-folder=D:\\V", "x.vlm"}, "D:\\V", {"x.vlm"}},
        {{"--help"}, {}, {}, true},
        {{"/?"}, {}, {}, true},
        // After "--" everything is a package, an option's name too.
        {{"--", "--help", "-x.vlm"}, {}, {"--help", "-x.vlm"}},
        {{"--game-folder"}, {}, {}, false, true},
        {{"--game-folder="}, {}, {}, false, true},
        {{"--gamefolder", "x"}, {}, {}, false, true},
    };
    for (const StartCase& c : cases) {
        std::string shown;
        // Brackets keep the arguments apart in a failure message: "b c.zip" shows as [b c.zip],
        // not as two arguments.
        for (const std::string& a : c.arguments)
            shown += "[" + a + "]";
        const StartOptions options = ParseStartOptions(c.arguments);
        // Only whether there is an error is compared; its wording is printed on failure but may
        // change freely.
        EXPECT_EQ(!options.error.empty(), c.error) << shown << ": " << options.error;
        // For a refused command line the other results are not compared, so error rows leave them
        // empty.
        if (c.error)
            continue;
        EXPECT_EQ(options.gameFolder, c.gameFolder) << shown;
        EXPECT_EQ(options.packages, c.packages) << shown;
        EXPECT_EQ(options.help, c.help) << shown;
    }
}

} // namespace
