// Folders taken from the environment: the home folder ($HOME, else the password database) and the
// system's temporary folder ($TMPDIR, else /tmp).

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or, with nullopt, unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(PlatformEnvironment, HomeFolderFromHomeElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(plat::HomeFolder(), "/somewhere/else");
    }
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(plat::HomeFolder(), pw->pw_dir);
    }
}

TEST(PlatformEnvironment, TempFolderIsMadeInTmpdir) {
    vt_test::TempDir root;
    ScopedEnv tmpdir("TMPDIR", root.Path());
    plat::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(folder.Path().rfind(root.Path() + "/", 0), 0u) << folder.Path();
}

} // namespace
