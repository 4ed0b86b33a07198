// Folders taken from the environment: the home folder ($HOME, else the password database) and the
// system's temporary folder ($TMPDIR, else /tmp).

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or, with nullopt, unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied before the variable changes, because the pointer from getenv may no
    // longer be valid afterwards. A variable that was unset leaves m_old without a value, so the
    // destructor unsets it again.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        vt_test::SetEnvironment(name, value);
    }
    ~ScopedEnv() { vt_test::SetEnvironment(m_name, m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept without a copy, so the name must outlive this object. The tests pass
    // string literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

#ifdef _WIN32
TEST(PlatformEnvironment, HomeFolderIsTheUserProfile) {
    ScopedEnv profile("USERPROFILE", "C:\\Users\\Somebody Else");
    EXPECT_EQ(plat::HomeFolder(), "C:\\Users\\Somebody Else");
}

TEST(PlatformEnvironment, TempFolderIsMadeInTmp) {
    vt_test::TempDir root;
    ScopedEnv tmp("TMP", root.Path());
    plat::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    // With start position 0, rfind can match only at the front, so this is a prefix test. The
    // separator keeps a sibling such as root + "2" from matching.
    EXPECT_EQ(folder.Path().rfind(root.Path() + "\\", 0), 0u) << folder.Path();
}
#else
TEST(PlatformEnvironment, HomeFolderFromHomeElseThePasswordDatabase) {
    {
        ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(plat::HomeFolder(), "/somewhere/else");
    }
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    // An empty HOME has to give the same answer as an unset one.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(plat::HomeFolder(), pw->pw_dir);
    }
}

TEST(PlatformEnvironment, TempFolderIsMadeInTmpdir) {
    vt_test::TempDir root;
    // Locals are destroyed in reverse order: the folder goes first, then TMPDIR is restored, then
    // root goes.
    ScopedEnv tmpdir("TMPDIR", root.Path());
    plat::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(folder.Path().rfind(root.Path() + "/", 0), 0u) << folder.Path();
}
#endif

} // namespace
