#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/ReparseTesting.h"

// Letters typed and deleted inside the objects of a line dense with links
// and emphasis, and among the words between them: every reparse gives the
// tree of a full parse, and the edits inside an object whose bounds no
// letter decides keep every other object of the paragraph.

using namespace quivane;
using quivane::testing::paragraphObjects;
using quivane::testing::reparsesLikeFullParse;

namespace {

// A paragraph whose first line opens with markup and holds one of each kind
// of object, then a line that an emphasis reaches into.
std::u16string denseText(std::u16string_view eol) {
    std::u16string t = u"*bold words* and [[https://example.org/path][a link text]] then /italic words/ with "
                       u"\\alpha entity, https://plain.example.org/x link, H_2O and x^{up}, src_python{1+1} "
                       u"call_fn(2) <2024-03-05 Tue> [1/3] =verbatim text= ~code here~ +strike this+ "
                       u"_under line_ [[target only]] *see [[https://x.org][this one]] now* "
                       u"[[https://y.org][a *bold* one]] /i/ [[https://g.org][glued]]abc to it, x_y[[l]]ab "
                       u"*tail spans";
    t += eol;
    t += u"the line* after.";
    t += eol;
    t += eol;
    t += u"[[https://z.org][Next]] paragraph.";
    t += eol;
    return t;
}

// Whether every object of `now` that lies 40 units or more from the edit at
// `at` (past the object the edit is in, whose parts are made again) is one of
// `before`: the paragraph was not scanned again around it.
bool keepsObjectsAway(const OrgTree& before, const OrgTree& now, std::int64_t at) {
    const auto old = paragraphObjects(*before.green(), [](std::int64_t, std::int64_t) { return true; });
    const auto away = [at](std::int64_t start, std::int64_t end) { return end < at - 40 || start > at + 40; };
    for (const GreenNode* n : paragraphObjects(*now.green(), away))
        if (!old.count(n)) return false;
    return true;
}

struct Placement {
    const char* name;
    const char16_t* needle; // the edit is at its first occurrence
    int at;                 // units into the needle
    int removed;
    const char16_t* typed;
    bool keeps; // the objects away from the edit stay the nodes they were
};

const Placement placements[] = {
    {"bold contents", u"bold words", 2, 0, u"x", true},
    {"after an opener", u"*bold", 1, 0, u"x", true},
    {"first letter after an opener removed", u"*bold", 1, 1, u"", true},
    {"before a closer", u"words*", 5, 0, u"x", true},
    {"link target", u"example", 4, 0, u"x", true},
    {"link target removed", u"example", 4, 2, u"", true},
    {"link target before its bracket", u"path]", 4, 0, u"x", false},
    {"link description", u"a link", 4, 0, u"x", true},
    {"link description after a blank", u"a link", 2, 0, u"x", true},
    {"link description before its bracket", u"text]]", 4, 0, u"x", false},
    {"italic contents", u"italic", 3, 0, u"xy", true},
    {"sole letter of an emphasis", u"/i/", 1, 1, u"", false},
    {"after a sole letter", u"/i/", 2, 0, u"x", false},
    {"verbatim", u"verbatim", 3, 0, u"x", true},
    {"code", u"code here", 2, 0, u"x", true},
    {"strike", u"strike this", 3, 1, u"ab", true},
    {"underline", u"under line", 2, 0, u"x", true},
    {"link without a description", u"target only", 3, 0, u"x", true},
    {"link inside an emphasis", u"this one", 2, 0, u"x", true},
    {"emphasis inside a description", u"*bold* one", 2, 0, u"x", false},
    {"emphasis across a line ending", u"tail spans", 2, 0, u"x", true},
    {"entity", u"alpha", 2, 0, u"x", false},
    {"plain link", u"plain.example", 7, 0, u"x", false},
    {"subscript", u"H_2O", 3, 0, u"x", false},
    {"inline source", u"python", 2, 0, u"x", false},
    {"inline call", u"call_fn", 6, 0, u"x", false},
    {"timestamp", u"Tue>", 1, 0, u"x", false},
    {"cookie", u"[1/3]", 3, 0, u"4", false},
    {"run start after an object", u"* and", 1, 0, u"x", false},
    {"words between objects", u"then /", 2, 0, u"x", false},
    {"next paragraph's link", u"Next]", 2, 0, u"x", true},
    {"a word glued to a link", u"]]abc", 4, 0, u"x", true},
    {"a word glued to a link after a subscript", u"[[l]]ab", 7, 0, u"x", false},
};

TEST(ObjectReparse, LettersInAndAroundObjectsReparseLikeAFullParse) {
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")}) {
        const std::u16string text = denseText(eol);
        const OrgTree before = OrgParser::parse(text, OrgSettings::defaults());
        for (const auto& p : placements) {
            SCOPED_TRACE(std::string(p.name) + (eol.size() == 2 ? " (CR LF)" : " (LF)"));
            const auto found = text.find(p.needle);
            ASSERT_NE(found, std::u16string::npos);
            const auto at = static_cast<std::int64_t>(found) + p.at;
            const TextEdit edit{{at, at + p.removed}, p.typed};
            OrgTree after = before;
            ASSERT_TRUE(reparsesLikeFullParse(before, text, edit, after));
            if (p.keeps) {
                EXPECT_TRUE(keepsObjectsAway(before, after, at));
            }
        }
    }
}

// A Return between two letters inside an object, and the BackSpace that
// joins the line again, at each kind of place in the dense line and in
// lines where an emphasis opened before the object may reach farther once
// the lines are joined: each gives the tree of a full parse, and where the
// object holds the line ending the objects away from it stay the nodes
// they were.
TEST(ObjectReparse, LineEndingsInsideObjectsReparseLikeAFullParse) {
    struct Case {
        const char* name;
        const char16_t* text; // nullptr: the dense line
        const char16_t* needle;
        int at;
        bool keeps;
    };
    const Case cases[] = {
        {"link target", nullptr, u"example", 4, true},
        {"link description", nullptr, u"a link", 4, true},
        {"bold contents", nullptr, u"bold words", 2, true},
        {"verbatim", nullptr, u"verbatim", 3, true},
        {"link inside an emphasis", nullptr, u"this one", 2, true},
        {"emphasis across a line ending", nullptr, u"tail spans", 2, false},
        {"link without a description", nullptr, u"target only", 3, true},
        {"next paragraph's link", nullptr, u"Next]", 2, true},
        {"an opener before the link on its line", u"x *a [[l][bc]] d\ne f* h\n", u"bc]]", 1, false},
        {"an opener on the line before", u"x *a b\nc [[l][de]] f* g\n", u"de]]", 1, false},
        {"a bracket before the link", u"x [a [[l][bc]] d] e\n", u"bc]]", 1, false},
        {"the new line a list item's", u"x [[l][a b- c]] d\n", u"b- c", 1, false},
        {"the new line a clock line", u"x [[l][a bCLOCK: [2024-01-01 Mon 10:00] c]] d\n", u"CLOCK", 0, false},
    };
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (eol.size() == 2 ? " (CR LF)" : " (LF)"));
            std::u16string text = c.text ? std::u16string(c.text) : denseText(eol);
            if (c.text)
                for (std::size_t k = text.find(u'\n'); k != std::u16string::npos; k = text.find(u'\n', k + eol.size()))
                    text.replace(k, 1, eol);
            const auto found = text.find(c.needle);
            ASSERT_NE(found, std::u16string::npos);
            const auto at = static_cast<std::int64_t>(found) + c.at;
            const OrgTree before = OrgParser::parse(text, OrgSettings::defaults());
            OrgTree split = before;
            ASSERT_TRUE(reparsesLikeFullParse(before, text, {{at, at}, std::u16string(eol)}, split));
            if (c.keeps) {
                EXPECT_TRUE(keepsObjectsAway(before, split, at));
            }
            const std::u16string splitText = TextEdit{{at, at}, std::u16string(eol)}.apply(text);
            const auto end = at + static_cast<std::int64_t>(eol.size());
            OrgTree joined = split;
            ASSERT_TRUE(reparsesLikeFullParse(split, splitText, {{at, end}, u""}, joined));
            if (c.keeps) {
                EXPECT_TRUE(keepsObjectsAway(split, joined, at));
            }
        }
}

// The same joins made where the text holds the line ending already: the
// lines the join lets an emphasis reach hold its closer.
TEST(ObjectReparse, JoinsInsideAnObjectThatLetAnEmphasisCloseParseAgain) {
    const char16_t* texts[] = {u"x *a [[l][b\nc]] d\ne f* h\n", u"x *a b\nc [[l][d\ne]] f* g\n",
                               u"x *a b\r\nc [[l][d\r\ne]] f* g\r\n"};
    for (const char16_t* t : texts) {
        const std::u16string text = t;
        SCOPED_TRACE(utf16ToUtf8(text));
        const auto feed = text.find(u'\n', text.find(u"[["));
        const auto at = static_cast<std::int64_t>(text[feed - 1] == u'\r' ? feed - 1 : feed);
        const OrgTree before = OrgParser::parse(text, OrgSettings::defaults());
        OrgTree after = before;
        EXPECT_TRUE(reparsesLikeFullParse(before, text, {{at, static_cast<std::int64_t>(feed) + 1}, u""}, after));
    }
}

// An object a key undoes or makes, where the parse must not keep the old
// bounds: the key changes a delimiter's neighbour or a name's letters.
TEST(ObjectReparse, KeysThatMakeOrUndoAnObjectParseAgain) {
    struct Case {
        const char* name;
        const char16_t* text;
        const char16_t* needle;
        int at;
        int removed;
        const char16_t* typed;
    };
    const Case cases[] = {
        {"a letter after a closing marker", u"x *ab* c* d and more\n", u"* c", 0, 0, u"y"},
        {"a letter joining a blank to a closer", u"x *a b *c* d\n", u"b *", 1, 1, u""},
        {"a marker's inner letter removed", u"x *a* b*\n", u"a*", 0, 1, u""},
        {"a description holding a plain link", u"a [[l][ttps://x.org]] b\n", u"ttps", 0, 0, u"h"},
        {"the radio target's text completed", u"<<<word>>> then [[l][wod]] x\n", u"wod", 2, 0, u"r"},
        {"a blank taken from a radio target's end", u"Some <<<words and >>> then more words\n", u" >>>", 0, 1, u""},
        {"a letter typed over a radio target's last blank", u"Some <<<words and >>> then more\n", u" >>>", 0, 1, u"x"},
        {"a blank taken from a radio target's start", u"Some <<< words>>> then more words\n", u" words", 0, 1, u""},
        {"letters that join a word to an underline's marker", u"Some words here and _under_ text.\n", u"nd _", 0, 3,
         u"h"},
        {"the same far into a long line",
         u"Some word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* "
         u"word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word "
         u"*b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* word *b* and _under_ text.\n",
         u"nd _", 0, 3, u"h"},
        {"a colon that ends an export snippet's back-end", u"An @@h:<b>x</b>@@ and @@lateort snippet @@h:x@@ end.\n",
         u"eort", 0, 4, u":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = c.text;
        const OrgTree before = OrgParser::parse(text, OrgSettings::defaults());
        const auto at = static_cast<std::int64_t>(text.find(c.needle)) + c.at;
        OrgTree after = before;
        EXPECT_TRUE(reparsesLikeFullParse(before, text, {{at, at + c.removed}, c.typed}, after));
    }
}

// Letters and digits typed and deleted at random places of a dense line,
// and of dense lines cut short (where edits fall near a line's start), each
// edit on the tree the one before left.
TEST(ObjectReparse, RandomLettersInDenseLinesReparseLikeAFullParse) {
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")})
    for (const bool shortLines : {false, true}) {
        std::u16string text;
        for (int k = 0; k < 6; ++k) {
            std::u16string dense = denseText(u" ");
            dense.pop_back();
            if (shortLines)
                for (std::size_t at = 60; at < dense.size(); at += 60) {
                    const auto blank = dense.find(u' ', at);
                    if (blank == std::u16string::npos) break;
                    dense.replace(blank, 1, eol);
                    at = blank;
                }
            text += dense;
        }
        text += eol;
        OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        std::mt19937 random(142);
        const std::u16string letters = u"abcxyz019";
        for (int step = 0; step < 400; ++step) {
            const auto at = static_cast<std::int64_t>(random() % (text.size() - 2)) + 1;
            const bool remove = random() % 3 == 0;
            const TextEdit edit{{at, at + (remove ? 1 : 0)},
                                remove ? u"" : std::u16string(1, letters[random() % letters.size()])};
            OrgTree after = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, edit, after)) << "step " << step;
            text = edit.apply(text);
            tree = after;
        }
    }
}

} // namespace

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A line ending typed between two letters from a random place on, or the
// first one from there removed (never the heading's, never the text's
// last); nothing where there is none.
std::optional<TextEdit> randomLineEnding(const std::u16string& text, std::u16string_view eol, std::mt19937& random) {
    auto at = static_cast<std::size_t>(random() % (text.size() - 2)) + 1;
    if (random() % 2 == 0) {
        while (at + 1 < text.size() && !(isAsciiLetter(text[at - 1]) && isAsciiLetter(text[at]))) ++at;
        if (at + 1 >= text.size()) return std::nullopt;
        return TextEdit{{static_cast<std::int64_t>(at), static_cast<std::int64_t>(at)}, std::u16string(eol)};
    }
    const auto feed = text.find(eol, at);
    if (feed == std::u16string::npos || feed + eol.size() >= text.size() || feed < 12) return std::nullopt;
    return TextEdit{{static_cast<std::int64_t>(feed), static_cast<std::int64_t>(feed + eol.size())}, u""};
}

// Returns typed at random places between two letters of a paragraph of
// dense lines (inside its objects and among its words), and line endings
// removed at random, each edit on the tree the one before left.
TEST(ObjectReparse, RandomLineEndingsInDenseLinesReparseLikeAFullParse) {
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        std::u16string text = u"* A heading" + std::u16string(eol);
        for (int k = 0; k < 4; ++k) {
            std::u16string dense = denseText(u" ");
            dense.pop_back();
            text += dense;
        }
        text += eol;
        OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        std::mt19937 random(26);
        for (int step = 0; step < 300; ++step) {
            const std::optional<TextEdit> edit = randomLineEnding(text, eol, random);
            if (!edit) continue;
            OrgTree after = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, *edit, after)) << "step " << step;
            text = edit->apply(text);
            tree = after;
        }
    }
}

// Line endings typed between two letters or removed at random in a
// paragraph of words and of openers that read past a line's end (emphasis
// markers after blanks, brackets, braces, "<", "\\", "$", "@", inline calls)
// and their closers, scattered so that an opener a line before an object
// may find its closer once a line ending inside the object goes.
TEST(ObjectReparse, RandomLineEndingsAmongFarReachingOpenersReparseLikeAFullParse) {
    const std::u16string_view pieces[] = {
        u"word", u"more", u"*a", u"b*", u"/it", u"al/", u"=v", u"e=", u"[[li", u"nk]]", u"[[x][desc]]", u"<<ta",
        u"rg>>", u"$x", u"y$", u"\\alpha", u"\\(q", u"r\\)", u"@@h:", u"t@@", u"call_f(", u"a)", u"src_c{",
        u"b}", u"{{{ma", u"cro}}}", u"<2026-01-05 Tue>", u"<ab", u"cd>", u"[fn:1]", u"x_{y}", u"~co", u"de~",
        u"*bold words*", u"[[https://example.com/abc][a link]]", u"_u_", u"+s+"};
    for (const std::u16string_view eol : {std::u16string_view(u"\n"), std::u16string_view(u"\r\n")}) {
        SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
        std::mt19937 random(eol.size() == 2 ? 52 : 51);
        for (int round = 0; round < 12; ++round) {
            std::u16string text = u"* A heading" + std::u16string(eol);
            for (int line = 0; line < 6; ++line) {
                text += u"some";
                for (int k = 0; k < 7; ++k) text += u" " + std::u16string(pieces[random() % std::size(pieces)]);
                text += eol;
            }
            OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
            for (int step = 0; step < 60; ++step) {
                const std::optional<TextEdit> edit = randomLineEnding(text, eol, random);
                if (!edit) continue;
                OrgTree after = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, *edit, after)) << "round " << round << " step " << step;
                text = edit->apply(text);
                tree = after;
            }
        }
    }
}

} // namespace
