/*
 * Covers links from both sides: finding and parsing them in a note, and writing them back out. The
 * linkIn helper parses the text with the given settings and asks for the link at a caret, so those
 * tests depend on the parser too. The others call Links on plain strings, with the home folder and
 * current file passed in where paths are resolved.
 */
#include <gtest/gtest.h>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

TEST(Links, NormalizedTitle) {
    struct Case {
        const char16_t* title;
        const char16_t* normalized;
    };
    // COMMENT is dropped only as a whole word in capitals. A cookie is replaced by a space before
    // runs are collapsed, so "a[%]b[/]c" becomes "a b c" and not "abc". Line breaks aren't treated
    // as blanks: they survive even at the end.
    const Case cases[] = {
        {u"Plain title", u"Plain title"},
        {u"COMMENT", u""},
        {u"COMMENT Notes", u"Notes"},
        {u"COMMENT  Notes", u"Notes"},
        {u"Comment Notes", u"Comment Notes"},
        {u"COMMENTARY", u"COMMENTARY"},
        {u"[1/3] Weekly   review", u"Weekly review"},
        {u"Done [33%] so far", u"Done so far"},
        {u"a[%]b[/]c", u"a b c"},
        {u"[1/3][50%]", u""},
        {u"Not a cookie [a/b] [12]", u"Not a cookie [a/b] [12]"},
        {u"\tTabs\t\tand  spaces ", u"Tabs and spaces"},
        {u"\u00A0no-break\u3000", u"no-break"},
        {u"line\nbreak ", u"line\nbreak"},
        {u" \n", u"\n"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Links::normalizedTitle(c.title), c.normalized) << utf16ToUtf8(c.title);
}

#include "OrgCore/Parser/Parser.h"

namespace {

// The tree must come from the same text and settings, since the caret is an offset into that text
// and radio targets are taken from the settings.
std::optional<Links::Found> linkIn(const std::u16string& text, std::int64_t at, OrgSettings settings = OrgSettings::defaults()) {
    const OrgTree tree = OrgParser::parse(text, settings);
    return Links::linkAt(at, text, tree);
}

} // namespace

TEST(Links, LinkAtEveryCaretOfABracketLink) {
    const std::u16string text = u"See [[info:org#Links][Manual]] now\n";
    // The link fills units 4 to 29, so its range is 4 to 30. The caret at 30, just behind the last
    // bracket, still counts as on the link.
    for (std::int64_t at = 4; at <= 30; ++at) {
        const auto found = linkIn(text, at);
        ASSERT_TRUE(found) << at;
        EXPECT_EQ(found->link, (OrgLink{u"info", u"org#Links", std::nullopt, u"info:org#Links", std::nullopt}));
        EXPECT_EQ(found->range, (TextRange{4, 30}));
    }
    EXPECT_FALSE(linkIn(text, 2));
    EXPECT_FALSE(linkIn(text, 32));
}

TEST(Links, BracketLinkParts) {
    struct Case {
        const char16_t* part;
        const char16_t* type;
        const char16_t* path;
        std::optional<std::u16string> option;
    };
    const Case cases[] = {
        {u"file:notes.org::*Tasks", u"file", u"notes.org", u"*Tasks"},
        {u"file+sys:/tmp/a.pdf", u"file", u"/tmp/a.pdf", std::nullopt},
        {u"./a.org::", u"file", u"./a.org", u""},
        {u"file:///home/me/a.org", u"file", u"/home/me/a.org", std::nullopt},
        {u"file://server/a.org", u"file", u"//server/a.org", std::nullopt},
        {u"file:///C:/a.org", u"file", u"C:/a.org", std::nullopt},
        {u"*Some heading", u"fuzzy", u"*Some heading", std::nullopt},
        {u"#intro", u"custom-id", u"intro", std::nullopt},
        {u"(ref1)", u"coderef", u"ref1", std::nullopt},
        {u"()", u"coderef", u"", std::nullopt},
        {u"FILE:a.org", u"fuzzy", u"FILE:a.org", std::nullopt},
        {u"ssh:host", u"fuzzy", u"ssh:host", std::nullopt},
        {u"a\\[1\\]", u"fuzzy", u"a[1]", std::nullopt},
        {u"a\\\\", u"fuzzy", u"a\\", std::nullopt},
        {u"a\\b\\\\\\]", u"fuzzy", u"a\\b\\]", std::nullopt},
        {u"https://x.org/a\n  b", u"https", u"//x.org/a b", std::nullopt},
    };
    for (const auto& c : cases) {
        const OrgLink link = Links::parseBracket(c.part, {});
        EXPECT_EQ(link.type, c.type) << utf16ToUtf8(c.part);
        EXPECT_EQ(link.path, c.path) << utf16ToUtf8(c.part);
        EXPECT_EQ(link.searchOption, c.option) << utf16ToUtf8(c.part);
    }
    // A bracket link folds a line break and its indent into one space; a plain link drops them.
    EXPECT_EQ(Links::parsePlain(u"https://x.org/a\n  b").path, u"//x.org/ab");
}

TEST(Links, Abbreviations) {
    // The first definition of "man" wins over the later one. A name with nothing after it defines
    // nothing, but a space behind "e" makes it an empty abbreviation.
    const auto abbreviations = Links::abbreviations(
        u"#+LINK: man info:%s\n#+link: q shell:grep %h\n#+Link: notes file:~/notes/\n"
        u"#+LINK: x\n#+LINK: e \n#+LINK: man http:%s\n");
    EXPECT_EQ(abbreviations.count(u"x"), 0u);
    EXPECT_EQ(abbreviations.at(u"e"), u"");
    EXPECT_EQ(Links::parseBracket(u"man:emacs", abbreviations),
              (OrgLink{u"info", u"emacs", std::nullopt, u"info:emacs", std::nullopt}));
    // "%h" inserts the tag percent-encoded. A replacement without a placeholder, as for "notes",
    // gets the tag appended.
    EXPECT_EQ(Links::parseBracket(u"q:a&b c", abbreviations).path, u"grep a%26b%20c");
    EXPECT_EQ(Links::parseBracket(u"notes:list.org", abbreviations).path, u"~/notes/list.org");
    // With no tag, "%s" is replaced by nothing.
    EXPECT_EQ(Links::expandAbbreviation(u"man", abbreviations), u"info:");
}

TEST(Links, AngleRadioAttachmentAndTouchingLinks) {
    auto angle = linkIn(u"x <https://a.org/b> y\n", 5);
    ASSERT_TRUE(angle);
    EXPECT_EQ(angle->link.raw, u"https://a.org/b");

    const std::u16string touching = u"[[a]][[b]]\n";
    // Offset 5 is both the end of the first link and the start of the second; the second wins.
    EXPECT_EQ(linkIn(touching, 5)->link.path, u"b");

    OrgSettings radio = OrgSettings::defaults();
    radio.radioTargets = {u"Quick Brown"};
    const std::u16string text = u"<<<Quick Brown>>> and the quick brown fox\n";
    // Offset 28 lies in the lower-case "quick", so radio targets match whatever the case.
    auto found = linkIn(text, 28, radio);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->link.type, u"radio");

    auto attachment = linkIn(u"See <attachment:report.pdf> here\n", 6);
    ASSERT_TRUE(attachment);
    // The attachment link carries its start offset, 4; the info link below has none.
    EXPECT_EQ(attachment->link.position, 4);
    EXPECT_FALSE(linkIn(u"See <info:report> here\n", 6)->link.position);

    const std::u16string last = u"Go [[x]]";
    // Here the caret is at the very end of the text, and no link is found, unlike the caret behind
    // a link with text after it.
    EXPECT_FALSE(linkIn(last, 8));
}

TEST(Links, AbbreviationsFromSetupFilesComeFirst) {
    OrgSettings settings = OrgSettings::defaults();
    settings.setupKeywords = u"#+LINK: w https://wiki/%s";
    const std::u16string text = u"#+LINK: w http://other/%s\n#+LINK: d doi:%s\n[[w:Page]] [[d:10/1]]\n";
    // The two definition lines take 26 and 17 units, so the links start at 43 and 54. The setup
    // file's "w" beats the one in the note, while "d" still comes from the note.
    EXPECT_EQ(linkIn(text, 46, settings)->link.raw, u"https://wiki/Page");
    EXPECT_EQ(linkIn(text, 57, settings)->link.raw, u"doi:10/1");
}

TEST(LinkText, MakeEscapeAndRoundTrip) {
    EXPECT_EQ(Links::makeString(u"x", u"  \n"), u"[[x]]");
    // A zero-width space keeps a bracket in the description from joining the next one, which would
    // close the link early.
    EXPECT_EQ(Links::makeString(u"x", u"a]"), u"[[x][a]\u200B]]");
    EXPECT_EQ(Links::makeString(u"x", u"a]]b"), u"[[x][a]\u200B]b]]");
    EXPECT_EQ(Links::makeString(u"file:a[1].org"), u"[[file:a\\[1\\].org]]");
    EXPECT_EQ(Links::makeString(u""), u"[[]]");
    // A backslash at the end would escape the closing bracket, so it is doubled; those inside a
    // path such as c:\dir\f can stay.
    EXPECT_EQ(Links::escape(u"x\\"), u"x\\\\");
    EXPECT_EQ(Links::escape(u"x\\["), u"x\\\\\\[");
    for (const std::u16string raw : {u"a[b]", u"x\\", u"x\\[", u"c:\\dir\\f", u"[[nested]]", u"plain"})
        EXPECT_EQ(Links::unescape(Links::escape(raw)), raw) << utf16ToUtf8(raw);

    const std::u16string text = u"A [[" + Links::escape(u"file:a[1].org") + u"][*bold* /it/]] b\n";
    const auto found = linkIn(text, 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->link.path, u"a[1].org");
}

TEST(LinkText, DisplayFormatAndNormalize) {
    EXPECT_EQ(Links::displayFormat(u"See [[file:a.org][the plan]] and [[id:x1]]"), u"See the plan and id:x1");
    EXPECT_EQ(Links::displayFormat(u"The [[file:a.org]] file"), u"The file:a.org file");
    EXPECT_EQ(Links::displayFormat(u"[[x][two\nlines]]"), u"two\nlines");
    EXPECT_EQ(Links::displayFormat(u"no links"), u"no links");
    // The flag also strips the search marks, here the parentheses and the star; without it just
    // the cookie goes.
    EXPECT_EQ(Links::normalize(u"(* Intro [2/5])", true), u"Intro");
    EXPECT_EQ(Links::normalize(u"(* Intro [2/5])", false), u"(* Intro )");
    EXPECT_EQ(Links::normalize(u"##  x", true), u"x");
}

TEST(LinkText, PathsForAFile) {
    const std::u16string home = u"/Users/u";
    const std::optional<std::u16string> file = u"/Users/u/notes/main.org";
    struct Case {
        const char16_t* link;
        const char16_t* written;
        std::optional<std::u16string> file;
    };
    // A path below the file's folder is written relative to it, one below home with "~", and
    // others in full. A search in the file itself shrinks to its search part, but an empty path is
    // filled with the file's name. With no current file the link stays as given. Angle brackets
    // come off only around a real link.
    const Case cases[] = {
        {u"file:/Users/u/notes/sub/x.org", u"file:sub/x.org", file},
        {u"file:/Users/u/other/y.org", u"file:~/other/y.org", file},
        {u"file:/srv/z.org", u"file:/srv/z.org", file},
        {u"file:../notes/main.org::*Tasks", u"*Tasks", file},
        {u"file:main.org::*Tasks", u"*Tasks", file},
        {u"file:::*Tasks", u"file:main.org::*Tasks", file},
        {u"file:::*Tasks", u"file:::*Tasks", std::nullopt},
        {u"file:~/a.org", u"file:~/a.org", std::nullopt},
        {u"file:rel/a.org", u"file:rel/a.org", std::nullopt},
        {u"<elisp:(message 1)>", u"elisp:(message 1)", file},
        {u"<not a link>", u"<not a link>", file},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Links::forBuffer(c.link, std::nullopt, c.file, home).link, c.written) << utf16ToUtf8(c.link);
    // A description that merely repeats the path is shortened along with it.
    EXPECT_EQ(Links::forBuffer(u"file:/Users/u/notes/sub/x.org", u"/Users/u/notes/sub/x.org", file, home).description,
              u"sub/x.org");
    EXPECT_EQ(Links::expand(u"~/a/../b/./c/", std::nullopt, home), u"/Users/u/b/c");
    EXPECT_EQ(Links::abbreviate(u"/Users/u", home), u"~");
    // "/Users/uv" begins with the same letters as home but is another folder, so the match has to
    // end at a slash or the end of the path.
    EXPECT_EQ(Links::abbreviate(u"/Users/uv/x", home), u"/Users/uv/x");
}
