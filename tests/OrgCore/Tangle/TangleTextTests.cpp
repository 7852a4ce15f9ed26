#include "OrgCore/Babel/TangleText.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Tangle/TangleTesting.h"

#include <gtest/gtest.h>

namespace quivane {

namespace {

std::string failureOf(auto&& call) {
    try {
        call();
    } catch (const Babel::Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

TEST(TangleText, FileModesInEveryForm) {
    const struct {
        const char16_t* value;
        int mode;
    } cases[] = {
        {u"(identity #o755)", 0755},
        {u"#o755", 0755},
        {u"o755", 0755},
        {u"o0755", 0755},
        {u"rwxr-xr-x", 0755},
        {u"  rw-------\t", 0600},
        {u"u=rwx,go=", 0700},
        {u"u-x", 0644},
        {u"o+x", 0645},
        {u"+x", 0755},
        {u"rwsr-xr-x", 0755},
        {u"go-r,u+x", 0700},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tangle::fileMode(c.value), c.mode) << utf16ToUtf8(c.value);
    for (const char16_t* bad : {u"755", u"0755", u"a+q", u"#o7555", u""})
        EXPECT_EQ(failureOf([&] { Tangle::fileMode(bad); }),
                  "File mode " + utf16ToUtf8(bad) + " isn't one tangling understands; nothing was tangled.");
}

TEST(TangleText, FileNamesFromTangleValues) {
    const std::u16string home = OrgPaths::home();
    const struct {
        const char16_t* language;
        const char16_t* tangle;
        std::u16string expected;
    } cases[] = {
        {u"python", u"yes", u"/w/n.py"},
        {u"sh", u"yes", u"/w/n.sh"},
        {nullptr, u"yes", u"/w/n"},
        {u"C", u"yes", u"/w/n.C"},
        {u"C++", u"yes", u"/w/n.cpp"},
        {u"elisp", u"yes", u"/w/n.el"},
        {u"python", u"../out/x.py", u"/out/x.py"},
        {u"python", u"./a//b/../c.py", u"/w/a/c.py"},
        {u"python", u"/etc/x/", u"/etc/x"},
        {u"python", u"~/x.el", home == u"/" ? u"/x.el" : home + u"/x.el"},
    };
    for (const auto& c : cases) {
        const auto language = c.language ? std::optional<std::u16string>(c.language) : std::nullopt;
        EXPECT_EQ(Tangle::fileName(u"/w/n.org", language, c.tangle), c.expected) << utf16ToUtf8(c.tangle);
    }
    EXPECT_EQ(Tangle::fileName(u"/w/n.org", u"python", u"no"), std::nullopt);
    EXPECT_EQ(Tangle::fileName(u"/w/n.org", u"python", u""), std::nullopt);
    EXPECT_EQ(Tangle::fileName(u"/w/.emacs", u"elisp", u"yes"), u"/w/.emacs.el");
}

TEST(TangleText, RelativePathsAndFolders) {
    EXPECT_EQ(Tangle::relativePath(u"/a/b/c.org", u"/a/d"), u"../b/c.org");
    EXPECT_EQ(Tangle::relativePath(u"/a/b/c.org", u"/a/b"), u"c.org");
    EXPECT_EQ(Tangle::relativePath(u"/a/b", u"/a/b/"), u"");
    EXPECT_EQ(Tangle::folderOf(u"/w/n.org"), u"/w");
    EXPECT_EQ(Tangle::folderOf(u"/n.org"), u"/");
    EXPECT_EQ(Tangle::folderOf(u"n.org"), u"");
    EXPECT_EQ(Tangle::standardized(u"/a/./b/../../../c/"), u"/c");
}

TEST(TangleText, CommentRegionsAndIndentation) {
    EXPECT_EQ(Tangle::commentRegion(u"  a\n\n    b", u"python"), u"  # a\n\n  #   b");
    EXPECT_EQ(Tangle::commentRegion(u"x", u"c"), u"/* x */");
    EXPECT_EQ(Tangle::commentRegion(u"x", u"bash"), u"# x");
    EXPECT_EQ(Tangle::commentRegion(u"x", u"nroff"), u"\\\" x");
    EXPECT_EQ(failureOf([] { Tangle::commentRegion(u"x", u"go"); }),
              ":comments needs the comment syntax of go, which isn't known yet; nothing was tangled.");
    EXPECT_EQ(failureOf([] { Tangle::commentRegion(u"x", u"fish"); }),
              ":comments needs the comment syntax of fish, which isn't known yet; nothing was tangled.");
    EXPECT_EQ(
        failureOf([] { Tangle::commentRegion(u"x", u""); }),
        ":comments needs the comment syntax of the block's language, which isn't known yet; nothing was "
        "tangled.");
    EXPECT_EQ(Tangle::removeIndentation(u"    a\n      b\n"), u"a\n  b\n");
    EXPECT_EQ(Tangle::removeIndentation(u"a\n  b"), u"a\n  b");
    EXPECT_EQ(Tangle::removeIndentation(u"\t a\n  b\n \n"), u"a\nb\n\n");
}

TEST(TangleText, LispValuesSeeTheOrgFile) {
    EXPECT_EQ(Tangle::evaluate(u"(concat \"out\" \".el\")", u":tangle", u"/w/a.org"), u"out.el");
    EXPECT_EQ(Tangle::evaluate(u"(file-name-sans-extension buffer-file-name)", u":tangle", u"/w/a.org"),
              u"/w/a");
    EXPECT_EQ(Tangle::evaluate(u"(expand-file-name \"x/../y.el\")", u":tangle", u"/w/a.org"), u"/w/y.el");
    EXPECT_EQ(Tangle::evaluate(u"(expand-file-name \"y.el\" \"/v\")", u":tangle", u"/w/a.org"), u"/v/y.el");
    EXPECT_EQ(Tangle::evaluate(u"(file-name-directory \"/p/q.el\")", u":tangle", u"/w/a.org"), u"/p/");
    EXPECT_EQ(Tangle::evaluate(u"(file-name-nondirectory \"/p/q.el\")", u":tangle", u"/w/a.org"), u"q.el");
    EXPECT_EQ(Tangle::evaluate(u"(file-name-as-directory default-directory)", u":tangle", u"/w/a.org"),
              u"/w/");
    EXPECT_EQ(Tangle::evaluate(u"(+ 1 2) trailing", u":padline", u"/w/a.org"), u"3");
    EXPECT_EQ(Tangle::evaluate(u"'yes", u":mkdirp", u"/w/a.org"), u"yes");
    EXPECT_EQ(Tangle::evaluate(u"(if (eq system-type 'gnu/linux) \"l\" \"o\")", u":tangle", u"/w/a.org"),
              u"l");
    for (const char16_t* bad : {u"(when nil 1)", u"(list)", u"(car", u"(no-such-function)",
                                u"(file-name-directory 1)", u"(file-name-directory)", u"(delete-file \"x\")"})
        EXPECT_EQ(failureOf([&] { Tangle::evaluate(bad, u":tangle", u"/w/a.org"); }),
                  ":tangle " + utf16ToUtf8(bad) +
                      " is Lisp tangling can't evaluate yet; nothing was tangled.");
}

} // namespace
} // namespace quivane
