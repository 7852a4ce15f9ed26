#include <gtest/gtest.h>

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

// The home folder is read once per process, so each case runs in a fresh
// one, started with the environment the case sets.
TEST(OrgPaths, HomeIsTheVariableAndTheUserDatabaseOnlyWithoutIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const passwd* entry = getpwuid(getuid());
    const std::string database = entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] != '\0'
                                     ? std::string(entry->pw_dir)
                                     : std::string("/");
    struct Case {
        const char* variable; // nullptr: unset
        std::string home;
    };
    for (const Case& c :
         {Case{"/tmp/another-home", "/tmp/another-home"}, Case{"", database}, Case{nullptr, database}}) {
        EXPECT_EXIT(
            {
                if (c.variable) {
                    ::setenv("HOME", c.variable, 1);
                } else {
                    ::unsetenv("HOME");
                }
                const bool same =
                    OrgPaths::home() == utf8ToUtf16(c.home) && &OrgPaths::home() == &OrgPaths::home() &&
                    OrgPaths::expandingTilde(u"~/notes", OrgPaths::home()) == utf8ToUtf16(c.home) + u"/notes";
                std::_Exit(same ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.variable ? c.variable : "(unset)");
    }
}

TEST(OrgPaths, ExpandingTilde) {
    const std::u16string home = u"/Users/a";
    struct Case {
        const char16_t* path;
        const char16_t* expanded;
    };
    const Case cases[] = {
        {u"~", u"/Users/a"},
        {u"~/x", u"/Users/a/x"},
        {u"~/", u"/Users/a/"},
        {u"/tmp/x", u"/tmp/x"},
        {u"", u""},
        {u"x/~/y", u"x/~/y"},
        {u"~root", u"/root"},
        {u"~root/notes.org", u"/root/notes.org"},
        {u"~no-such-user-here/x", u"~no-such-user-here/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrgPaths::expandingTilde(c.path, home), c.expanded) << utf16ToUtf8(c.path);
}

TEST(OrgPaths, AbbreviatingWithTilde) {
    const std::u16string home = u"/Users/a";
    struct Case {
        const char16_t* path;
        const char16_t* abbreviated;
    };
    const Case cases[] = {
        {u"/Users/a", u"~"},    {u"/Users/a/x", u"~/x"}, {u"/Users/a/", u"~/"}, {u"/Users/ab", u"/Users/ab"},
        {u"/Users", u"/Users"}, {u"~/x", u"~/x"},        {u"~", u"~"},          {u"/tmp/x", u"/tmp/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrgPaths::abbreviatingWithTilde(c.path, home), c.abbreviated) << utf16ToUtf8(c.path);
    // A "~name" path is expanded only when it does not start with a tilde:
    // it does, so it stays as written.
    EXPECT_EQ(OrgPaths::abbreviatingWithTilde(u"~root/x", u"/root"), u"~root/x");
}
