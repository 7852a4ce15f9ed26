#include <gtest/gtest.h>

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

TEST(OrgPaths, HomeComesFromTheUserDatabase) {
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] != '\0') {
        EXPECT_EQ(OrgPaths::home(), utf8ToUtf16(entry->pw_dir));
    } else {
        const char* env = std::getenv("HOME");
        EXPECT_EQ(OrgPaths::home(), env != nullptr && env[0] != '\0' ? utf8ToUtf16(env) : u"/");
    }
    EXPECT_EQ(&OrgPaths::home(), &OrgPaths::home());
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
