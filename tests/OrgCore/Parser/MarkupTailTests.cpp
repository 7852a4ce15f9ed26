#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/ReparseTesting.h"

using namespace quivane;
using quivane::testing::reparsesLikeFullParse;

namespace {

const OrgSettings& defaults() {
    return OrgSettings::defaults();
}

// The nodes below the paragraphs of a tree that end before `before`.
std::unordered_set<const GreenNode*> objectsBefore(const GreenNode& root, std::int64_t before) {
    return quivane::testing::paragraphObjects(
        root, [before](std::int64_t, std::int64_t end) { return end <= before; });
}

// Whether the objects of `now` that end before `before` are those of `was`:
// the paragraph was not scanned again from its start.
bool keepsObjectsBefore(const OrgTree& was, const OrgTree& now, std::int64_t before) {
    const auto old = objectsBefore(*was.green(), before);
    const auto kept = objectsBefore(*now.green(), before);
    if (kept.empty()) return false;
    for (const GreenNode* n : kept)
        if (!old.count(n)) return false;
    return true;
}

// The nodes below the paragraphs of a tree that start at or after `from`.
std::unordered_set<const GreenNode*> objectsFrom(const GreenNode& root, std::int64_t from) {
    return quivane::testing::paragraphObjects(root,
                                              [from](std::int64_t start, std::int64_t) { return start >= from; });
}

// Whether the objects of `now` that start at or after `from` (a position of
// the new text, past the edit) are those of `was`: the rest of the paragraph
// was not scanned again.
bool keepsObjectsFrom(const OrgTree& was, const OrgTree& now, std::int64_t from, std::int64_t delta) {
    const auto old = objectsFrom(*was.green(), from - delta);
    const auto kept = objectsFrom(*now.green(), from);
    if (kept.empty()) return false;
    for (const GreenNode* n : kept)
        if (!old.count(n)) return false;
    return true;
}

// Words enough for a run of text that is held in pieces.
std::u16string plainWords(std::size_t units) {
    const char16_t* words[] = {u"alpha", u"beta", u"gamma", u"notes", u"river", u"plan", u"draft"};
    std::u16string out;
    for (std::size_t k = 0; out.size() < units; ++k)
        out += std::u16string(words[(k * 7 + k / 3) % 7]) + u" ";
    return out;
}

// Words in an order that does not repeat, as prose has them: a run of them
// is cut where its hash picks (a phrase said over and over is cut by
// another rule).
std::u16string variedWords(std::size_t units) {
    const char16_t* words[] = {u"alpha", u"beta",  u"gamma",  u"delta", u"notes", u"project", u"review", u"plan",
                               u"market", u"budget", u"draft", u"meeting", u"report", u"garden", u"travel", u"river"};
    std::u16string out;
    std::uint32_t state = 4242;
    while (out.size() < units) {
        state = state * 1103515245u + 12345u;
        out += std::u16string(words[(state >> 16) % std::size(words)]) + u" ";
    }
    return out;
}

// Markup typed key by key: a bold word closed and typed on after, the other
// markers, brackets of each kind with and without their pair and letters
// after them, and backslashes.
const std::vector<std::u16string>& markupKeys() {
    static const std::vector<std::u16string> keys = {
        u"*", u"b",  u"o",  u"l", u"d", u"*", u"x", u" ", u"/", u"i",  u"t",  u"/", u"_", u"u", u"_", u" ",
        u"=", u"v",  u"=",  u"~", u"c", u"~", u"+", u"s", u"+", u"[",  u"\\", u"a", u"l", u"p", u"h", u"a",
        u" ", u"\\", u"\\", u"*", u" ", u"*", u"w", u"*", u" ", u"[]", u"x",  u"]", u" ", u"[", u"1", u"]",
        u" ", u"()", u"x",  u")", u" ", u"{}", u"y", u"}", u" ", u"<", u"w", u">",  u"(",  u")", u"{", u"}",
        u"<>", u"z",
    };
    return keys;
}

// Types each key at `at`, the caret after it, each tree against a full parse.
::testing::AssertionResult typesLikeFullParses(const std::vector<std::u16string>& keys, std::u16string& text,
                                               OrgTree& tree, std::int64_t& at) {
    for (const std::u16string& key : keys) {
        const TextEdit e{{at, at}, key};
        OrgTree next = tree;
        if (auto r = reparsesLikeFullParse(tree, text, e, next); !r) return r << "\ntyped " << utf16ToUtf8(key);
        text = e.apply(text);
        tree = std::move(next);
        at += static_cast<std::int64_t>(key.size());
    }
    return ::testing::AssertionSuccess();
}

// Removes the `count` units before `at` one by one with BackSpace, each tree
// against a full parse.
::testing::AssertionResult backSpacesLikeFullParses(std::int64_t count, std::u16string& text, OrgTree& tree,
                                                    std::int64_t& at) {
    for (; count > 0; --count) {
        const TextEdit e{{at - 1, at}, u""};
        OrgTree next = tree;
        if (auto r = reparsesLikeFullParse(tree, text, e, next); !r) return r << "\nBackSpace " << count;
        text = e.apply(text);
        tree = std::move(next);
        --at;
    }
    return ::testing::AssertionSuccess();
}

// Markup keys, the pairs the editor types and removals one after another at
// the places `place` picks from the text's size, each tree against a full
// parse.
template <typename Place>
void typeRandomMarkup(std::u16string& text, OrgTree& tree, int steps, std::mt19937& random, std::u16string_view typed,
                      Place place) {
    static const std::u16string pairs[] = {u"[]", u"()", u"{}", u"<>"};
    for (int step = 0; step < steps; ++step) {
        const std::int64_t at = place(static_cast<std::int64_t>(text.size()));
        const bool remove = random() % 4 == 0;
        const std::u16string key = random() % 6 == 0 ? pairs[random() % std::size(pairs)]
                                                     : std::u16string(1, typed[random() % typed.size()]);
        const TextEdit e = remove ? TextEdit{{at, at + 1}, u""} : TextEdit{{at, at}, key};
        OrgTree next = tree;
        ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next));
        text = e.apply(text);
        tree = std::move(next);
    }
}

} // namespace

// Markup typed key by key at the end of a long line: markers after words and
// after blanks, a bold word closed and typed on after, brackets with and
// without their pair, and backslashes; with or without an opener of the same
// marker or a bracket far back on the line or on the line before, in a line
// that ends the text or goes on to a short line, with LF and CR LF endings. Each tree is the full parse's,
// and the objects well before the edit are kept unless an opener above them closes at the edit.
TEST(MarkupTail, MarkupTypedAtALongLinesEndGivesTheFullParse) {
    struct Shape {
        const char* name;
        std::u16string above; // a line before the long one, in its paragraph
        std::u16string farOn; // stands early on the long line
        bool endsText;
        // An opener on the line before scans the long line again from there.
        bool keepsObjects = true;
    };
    const std::vector<Shape> shapes = {
        {"plain", u"", u"", false},
        {"an opener far back", u"", u" *open /open _open =open ~open +open ", false},
        {"an opener on the line before", u"Before *open /it ", u"", false, false},
        {"a closer after the far opener", u"", u" *open and* so /on ", false},
        {"the text's end", u"", u" *open ", true},
        // A closer may close what an opener far back opened: the key is
        // scanned with it.
        {"a bracket far back", u"", u" [fn:: note [[https://x.org][a link]] ", false, false},
        {"parentheses far back", u"", u" \\(x call_f(a (so ", false, false},
        {"a brace far back", u"", u" {{{m(a src_c{x ^{2 \\frac{a ", false, false},
        {"an angle far back", u"", u" <https://x.org <2024-01-02 Tue [2024-01-03 Wed ", false, false},
        {"closed pairs far back", u"", u" (a) {b} <c> src_c{x} ", false, false},
    };
    const std::vector<std::u16string>& keys = markupKeys();
    for (const bool crlf : {false, true})
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + (crlf ? ", CR LF" : ", LF"));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text = u"* Heading" + nl;
            if (!shape.above.empty()) text += shape.above + nl;
            const auto objectsEnd = static_cast<std::int64_t>(text.size() + 2000);
            text += u"Start with *bold* and =code= and " + plainWords(1000) + shape.farOn +
                    plainWords(70000) + u"end";
            if (!shape.endsText) text += nl + u"short" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            auto at = static_cast<std::int64_t>(text.find(u"end", text.size() - 20)) + 3;
            for (const std::u16string& key : keys) {
                const TextEdit e{{at, at}, key};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "typed " << utf16ToUtf8(key);
                if (shape.keepsObjects) {
                    EXPECT_TRUE(keepsObjectsBefore(tree, next, objectsEnd)) << "typed " << utf16ToUtf8(key);
                }
                text = e.apply(text);
                tree = std::move(next);
                ++at;
            }
            // And taken back with BackSpace.
            ASSERT_TRUE(backSpacesLikeFullParses(static_cast<std::int64_t>(keys.size()), text, tree, at));
        }
}

// A line of the paragraph that ends in "\end{NAME}" closes the LaTeX
// environment begun above it; one that ends in another "}" does not.
TEST(MarkupTail, ABraceThatEndsALineClosesAnEnvironmentAsInAFullParse) {
    for (const bool crlf : {false, true})
        for (const bool endsText : {true, false}) {
            SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") + (endsText ? ", at the text's end" : ""));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text = u"\\begin{eq}" + nl + u"Start with *bold* " + plainWords(70000) + u"\\end{e";
            auto at = static_cast<std::int64_t>(text.size());
            if (!endsText) text += nl + u"short" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            ASSERT_TRUE(typesLikeFullParses({u"q", u"}", u" ", u"{}", u"x"}, text, tree, at));
        }
}

// The same keys typed on a line under a long one, a short line of its
// paragraph: at the text's end, and on a line that another follows. A marker
// there may close an opener of the long line.
TEST(MarkupTail, MarkupTypedUnderALongLineGivesTheFullParse) {
    for (const bool crlf : {false, true})
        for (const bool endsText : {true, false})
            for (const std::u16string& farOn : {std::u16string(), std::u16string(u" *open /open [fn:: x ")}) {
                SCOPED_TRACE(std::string(endsText ? "at the text's end" : "above a line") +
                             (crlf ? ", CR LF" : ", LF") +
                             (farOn.empty() ? "" : ", openers on the long line"));
                const std::u16string nl = crlf ? u"\r\n" : u"\n";
                std::u16string text = u"* Heading" + nl + u"Start with *bold* and =code= " +
                                      plainWords(1000) + farOn + plainWords(70000) + u"end" + nl;
                const auto objectsEnd = static_cast<std::int64_t>(text.find(u"=code=") + 6);
                auto at = static_cast<std::int64_t>(text.size());
                if (!endsText) text += u"next" + nl;
                OrgTree tree = OrgParser::parse(text, defaults());
                for (const std::u16string& key : markupKeys()) {
                    const TextEdit e{{at, at}, key};
                    OrgTree next = tree;
                    ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "typed " << utf16ToUtf8(key);
                    EXPECT_TRUE(keepsObjectsBefore(tree, next, objectsEnd)) << "typed " << utf16ToUtf8(key);
                    text = e.apply(text);
                    tree = std::move(next);
                    at += static_cast<std::int64_t>(key.size());
                }
                // A line begun with a star and a blank is a heading, and one
                // begun with a dash and a blank an item: no longer a line of
                // the paragraph.
                ASSERT_TRUE(typesLikeFullParses({nl, u"*", u" ", u"h", nl, u"-", u" ", u"i"}, text, tree, at));
            }
}

// Markup, words and backslashes typed and removed at random near the end of
// a paragraph dense with markup, each tree against a full parse.
TEST(MarkupTail, RandomMarkerEditsAmongDenseMarkupMatchFullParses) {
    const char16_t* pieces[] = {
        u"*b*",      u"/i/",   u"_u_",  u"=v=",      u"~c~", u"+s+",     u"*",
        u"/",        u"_",     u"=",    u"[[a][b]]", u"[",   u"]",       u"\\alpha",
        u"\\",       u"$x$",   u"word", u"more",     u"x^2", u"a_b",     u"(",
        u")",        u"-",     u"\"",   u"{",        u"}",   u"@@h:v@@", u"<2024-01-02>",
        u"src_c{x}", u"[fn:1]", u"\\(a",   u"\\)",   u"call_f(", u"{{{m(", u")}}}", u"<<",
        u"<http:a",  u"<2024-01-02 Tue", u"\\end{eq", u"^{", u"\\frac{a"};
    const std::u16string typed = u"*/_=~+[](){}<>\\ab x.-\"'";
    std::mt19937 random(23);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (int round = 0; round < 12; ++round) {
            // A LaTeX environment begun above may close on a line the keys end.
            std::u16string text = round % 3 == 0 ? u"\\begin{eq}" + nl + u"Begin " : u"Begin ";
            while (text.size() < 1500) {
                text += pieces[random() % std::size(pieces)];
                text += random() % 3 == 0 ? u"" : u" ";
                if (random() % 200 == 0) text += nl + u"Next ";
            }
            text += (round % 2 == 0 ? nl + u"tail line" + nl : u"");
            OrgTree tree = OrgParser::parse(text, defaults());
            typeRandomMarkup(text, tree, 60, random, typed, [&](std::int64_t size) {
                return size - 1 - static_cast<std::int64_t>(random() % 300);
            });
        }
    }
}

// Markup typed key by key and taken back in the middle of a line of dense
// markup, far from its paragraph's end: beside the paragraph's own objects,
// with openers far back, with closers far ahead that an opener typed may
// reach, in a line the text ends with or one a short line follows, LF and
// CR LF. Each tree is the full parse's; where nothing far ahead may close
// what the keys open, the objects far past the edit are kept.
TEST(MarkupTail, MarkupTypedInTheMiddleOfALongLineGivesTheFullParse) {
    struct Shape {
        const char* name;
        std::u16string farBack;  // stands early on the long line
        std::u16string farAhead; // stands late on it
        bool endsText;
        bool keepsObjects = true;
        // Words without markup around the edit, held in pieces: the scan of
        // the middle meets the old run at a cut.
        bool words = false;
    };
    const std::vector<Shape> shapes = {
        {"dense", u"", u"", false},
        {"words", u"", u"", false, true, true},
        {"the text's end", u"", u"", true},
        {"openers far back", u" *open /open [fn:: note \\(x (a {b <c ", u"", false},
        {"closers far ahead", u"", u" so* it/ x] y) z} w> $ @@ ", false, false},
    };
    std::u16string dense;
    while (dense.size() < 90000)
        dense += u"*bold* word [[https://x.org][a link]] /it/ x plan =v= " + plainWords(40 + dense.size() % 50);
    for (const bool crlf : {false, true})
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + (crlf ? ", CR LF" : ", LF"));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text =
                shape.words
                    ? u"* Heading" + nl + u"Start *s* " + plainWords(150000) + u"middle " + plainWords(20000) +
                          u"[[x][far]] " + plainWords(60000) + u"end"
                    : u"* Heading" + nl + u"Start " + shape.farBack + dense + u"middle " + dense + shape.farAhead +
                          dense + u"end";
            if (!shape.endsText) text += nl + u"short" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            auto at = static_cast<std::int64_t>(text.find(u"middle")) + 6;
            const auto objectsEnd = at - 1000;
            std::int64_t typed = 0;
            for (std::size_t k = 0; k < markupKeys().size(); ++k) {
                const std::u16string& key = markupKeys()[k];
                const TextEdit e{{at, at}, key};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "typed " << utf16ToUtf8(key);
                const auto size = static_cast<std::int64_t>(key.size());
                // A ">" may close a stamp or link opened far back: the
                // paragraph is scanned whole.
                if (key.find(u'>') == std::u16string::npos) {
                    EXPECT_TRUE(keepsObjectsBefore(tree, next, objectsEnd)) << "typed " << utf16ToUtf8(key);
                    if (shape.keepsObjects) {
                        EXPECT_TRUE(keepsObjectsFrom(tree, next, at + size + 8192, size))
                            << "typed " << utf16ToUtf8(key);
                    }
                }
                text = e.apply(text);
                tree = std::move(next);
                at += size;
                typed += size;
            }
            for (; typed > 0; --typed) {
                const TextEdit e{{at - 1, at}, u""};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "BackSpace at " << typed;
                text = e.apply(text);
                tree = std::move(next);
                --at;
            }
        }
}

// Keys in the first two units of a long line of markup, as at C-Home or right
// after a Return that made the line: the line's first units, old and new,
// tell whether it stays a plain line of its paragraph. Where they do, the
// objects far on stay; where a key makes the line another element (a
// heading, an item, a keyword, a table row, a planning line under the
// heading) the tree is still the full parse's. The line starts the text,
// follows a heading, or goes on a paragraph's short first line; LF and CR LF.
TEST(MarkupTail, KeysAtALongLinesStartGiveTheFullParse) {
    struct Case {
        const char* name;
        std::u16string opening; // the line's first units
        std::int64_t at;        // where in them the key goes
        std::int64_t removed;   // units it removes there
        std::u16string typed;
        bool staysPlain = true;
        bool afterHeading = false; // only right under a heading
    };
    const std::vector<Case> cases = {
        {"a letter before a bold word", u"*bold* word ", 0, 0, u"x"},
        {"a letter inside the opening marker", u"*bold* word ", 1, 0, u"x"},
        {"a letter before a link", u"[[https://x.org][a link]] ", 0, 0, u"x"},
        {"a letter before a word", u"Lorem *b* ", 0, 0, u"x"},
        {"a letter after a word's first letter", u"Lorem *b* ", 1, 0, u"x"},
        {"a letter removed before a bold word", u"x*bold* word ", 0, 1, u""},
        {"a letter removed after the marker", u"*xbold* word ", 1, 1, u""},
        {"a letter removed making a heading", u"x* not yet ", 0, 1, u"", false},
        {"a letter removed making an item", u"x- not yet ", 0, 1, u"", false},
        {"a letter removed making a keyword", u"x#+TITLE: t ", 0, 1, u"", false},
        {"a letter removed making a table row", u"x| a | b ", 0, 1, u"", false},
        {"a letter typed making a planning line", u"LOSED: [2024-01-02 Tue] ", 0, 0, u"C", false, true},
        // A "+" may make the line a row of a grid above it.
        {"a letter removed before a plus", u"x+plus+ word ", 0, 1, u"", false},
    };
    std::u16string dense;
    while (dense.size() < 90000)
        dense += u"*bold* word [[https://x.org][a link]] /it/ x plan =v= " + plainWords(40 + dense.size() % 50);
    for (const bool crlf : {false, true})
        for (const int before : {0, 1, 2}) {
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            const char* names[] = {"the text's start", "a heading", "a short line"};
            const std::u16string above = before == 0 ? u"" : u"* Heading" + nl + (before == 2 ? u"Above" + nl : u"");
            for (const Case& c : cases) {
                if (c.afterHeading && before != 1) continue;
                SCOPED_TRACE(std::string(c.name) + ", after " + names[before] + (crlf ? ", CR LF" : ", LF"));
                const std::u16string text = above + c.opening + dense + u"end" + nl + u"short" + nl;
                const OrgTree tree = OrgParser::parse(text, defaults());
                const auto at = static_cast<std::int64_t>(above.size()) + c.at;
                const TextEdit e{{at, at + c.removed}, c.typed};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next));
                const auto delta = static_cast<std::int64_t>(c.typed.size()) - c.removed;
                if (c.staysPlain) {
                    EXPECT_TRUE(keepsObjectsFrom(tree, next, at + 8192, delta));
                }
            }
        }
}

// Markup, words and backslashes typed and removed at random in the middle of
// a long line dense with markup, far from its paragraph's end, each tree
// against a full parse.
TEST(MarkupTail, RandomMarkerEditsInTheMiddleOfALongLineMatchFullParses) {
    const char16_t* pieces[] = {
        u"*b*",      u"/i/",     u"_u_",  u"=v=",      u"~c~",  u"+s+",     u"*",        u"/",
        u"_",        u"=",       u"[[a][b]]", u"[",    u"]",    u"\\alpha", u"\\",       u"$x$",
        u"word",     u"more",    u"x^2",  u"a_b",      u"(",    u")",       u"-",        u"\"",
        u"{",        u"}",       u"@@h:v@@", u"<2024-01-02>", u"src_c{x}", u"[fn:1]", u"\\(a", u"\\)",
        u"call_f(",  u"{{{m(",   u")}}}", u"<http:a",  u"^{",   u"\\frac{a", u"[cite:@k", u"\\name[o"};
    const std::u16string typed = u"*/_=~+[](){}<>\\ab x.-:\"'";
    std::mt19937 random(24);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (int round = 0; round < 4; ++round) {
            std::u16string text = u"Begin ";
            while (text.size() < 80000) {
                // Markup is sparse far ahead in some rounds, so that the scan
                // of the middle meets the old objects only far past the edit.
                const bool sparse = round % 2 == 1 && text.size() > 12000;
                text += sparse && random() % 40 != 0 ? std::u16string(u"plain") : pieces[random() % std::size(pieces)];
                text += random() % 3 == 0 ? u"" : u" ";
            }
            text += nl + u"tail line" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            typeRandomMarkup(text, tree, 40, random, typed,
                             [&](std::int64_t) { return static_cast<std::int64_t>(6000 + random() % 3000); });
        }
    }
}

// Brackets, braces, angles and backslashes removed one by one with
// BackSpace, empty pairs among them, near a long line's end and far from it,
// with LF and CR LF endings. Far back on the line stands nothing they may
// pair with, or an opener whose search the removal may end otherwise (a
// footnote, a LaTeX fragment's options, an inline call, a macro, an angle
// link); each tree is the full parse's, and the objects well before the
// edit are kept where nothing stands far back.
TEST(MarkupTail, BracketsRemovedGiveTheFullParse) {
    const std::vector<std::u16string> farBack = {u"", u" [fn:: x ", u" \\name[o ", u" call_f(a ", u" {{{m(a ",
                                                 u" <http:a "};
    const std::u16string removed = u"x () [] {} <> \\alpha [x] (y) {z} <w> a\\\\ b \\(c \\[d e";
    for (const bool crlf : {false, true})
        for (const bool middle : {false, true})
            for (const std::u16string& back : farBack) {
                SCOPED_TRACE(utf16ToUtf8(back) + (middle ? ", in the middle" : ", at the end") +
                             (crlf ? ", CR LF" : ", LF"));
                const std::u16string nl = crlf ? u"\r\n" : u"\n";
                std::u16string text = u"* Heading" + nl + u"Start with *bold* and =code= " + plainWords(2000) +
                                      back + plainWords(2000) + removed;
                auto at = static_cast<std::int64_t>(text.size());
                text += u" " + plainWords(middle ? 80000 : 100) + u"end" + nl + u"short" + nl;
                const auto objectsEnd = static_cast<std::int64_t>(text.find(u"=code=") + 6);
                OrgTree tree = OrgParser::parse(text, defaults());
                for (std::size_t k = 0; k + 1 < removed.size(); ++k, --at) {
                    const TextEdit e{{at - 1, at}, u""};
                    const char16_t unit = text[static_cast<std::size_t>(at - 1)];
                    OrgTree next = tree;
                    ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "BackSpace at " << at;
                    if (back.empty()) {
                        EXPECT_TRUE(keepsObjectsBefore(tree, next, objectsEnd))
                            << "BackSpace of " << utf16ToUtf8(std::u16string(1, unit));
                    }
                    text = e.apply(text);
                    tree = std::move(next);
                }
            }
}

// A bold word, other markup and letters typed in the middle of a line of
// plain words with no object ahead, then Return, a letter and BackSpace
// over all of it, LF and CR LF, at the text's end and above a short line.
// Each tree is the full parse's, and until Return the paragraph is not
// scanned again from its start.
TEST(MarkupTail, MarkupTypedAmongPlainWordsKeepsThePieces) {
    const std::vector<std::u16string> keys = {u"*", u"b", u"o", u"l", u"d", u"*", u" ", u"x", u"y", u" ",
                                              u"/", u"i", u"/", u"q", u" ", u"=", u"v", u"=", u"w", u"[]",
                                              u"k", u" ", u"*", u"s", u"*"};
    for (const bool crlf : {false, true})
        for (const bool endsText : {false, true}) {
            SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") + (endsText ? ", at the text's end" : ""));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text =
                u"* Heading" + nl + u"Start *s* " + variedWords(100000) + u"middle " + variedWords(300000) + u"end";
            if (!endsText) text += nl + u"short" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            auto at = static_cast<std::int64_t>(text.find(u"middle")) + 6;
            std::int64_t typed = 0;
            for (const std::u16string& key : keys) {
                const TextEdit e{{at, at}, key};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "typed " << utf16ToUtf8(key);
                EXPECT_TRUE(keepsObjectsBefore(tree, next, 20)) << "typed " << utf16ToUtf8(key);
                text = e.apply(text);
                tree = std::move(next);
                at += static_cast<std::int64_t>(key.size());
                typed += static_cast<std::int64_t>(key.size());
            }
            ASSERT_TRUE(typesLikeFullParses({nl, u"z", u"*"}, text, tree, at));
            ASSERT_TRUE(backSpacesLikeFullParses(typed + static_cast<std::int64_t>(nl.size()) + 2, text, tree, at));
        }
}

// Markup, letters and blanks typed and removed at random in the middle of a
// long line of plain words and among what was typed before, each tree
// against a full parse.
TEST(MarkupTail, RandomEditsAmongPlainWordsMatchFullParses) {
    const std::u16string typed = u"*/_=~+[](){}<>\\abcs x.-:\"'";
    std::mt19937 random(25);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        std::u16string text = u"Begin " + variedWords(200000) + nl + u"tail line" + nl;
        OrgTree tree = OrgParser::parse(text, defaults());
        for (int step = 0; step < 80; ++step) {
            const auto at = static_cast<std::int64_t>(90000 + random() % 400);
            const bool remove = random() % 4 == 0;
            const TextEdit e = remove ? TextEdit{{at, at + 1}, u""}
                                      : TextEdit{{at, at}, std::u16string(1, typed[random() % typed.size()])};
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next));
            text = e.apply(text);
            tree = std::move(next);
        }
    }
}

// Markup typed into the middle of a long line of one phrase said over and
// over: the run after the first object made there is cut from that
// object's end, at other units of the text than the old run, and its
// pieces are the old ones a few phrases on; and the same when the objects
// are taken away again and the runs join. Each tree is the full parse's,
// and the object at the line's far end is kept.
TEST(MarkupTail, MarkupTypedIntoALineOfOnePhraseKeepsWhatFollows) {
    // The first object a bold word or a link.
    const std::vector<std::u16string> typings[] = {
        {u" ", u"*", u"a", u"b", u"*", u" ", u"/", u"i", u"/", u"x", u" ", u"=", u"v", u"=", u" ", u"_", u"u", u"_"},
        {u" ", u"[", u"[", u"x", u"]", u"]", u" ", u"*", u"b", u"*"},
    };
    for (const auto& keys : typings)
    for (const std::u16string phrase : {u"the quick brown fox jumps over the lazy dog ", u"note "})
        for (const bool crlf : {false, true})
            for (const std::size_t from : {std::size_t{2000}, std::size_t{120000}}) {
            SCOPED_TRACE(utf16ToUtf8(phrase) + (crlf ? "CR LF, " : "LF, ") + std::to_string(from));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text = u"* Heading" + nl + u"Start ";
            while (text.size() < 300000) text += phrase;
            text += u"<2027-01-05 Tue> end" + nl + u"short" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            auto at = static_cast<std::int64_t>(text.find(u' ', from));
            std::int64_t typed = 0;
            for (const std::u16string& key : keys) {
                const TextEdit e{{at, at}, key};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "typed " << utf16ToUtf8(key);
                EXPECT_TRUE(keepsObjectsFrom(tree, next, at + 100000, 1)) << "typed " << utf16ToUtf8(key);
                text = e.apply(text);
                tree = std::move(next);
                at += static_cast<std::int64_t>(key.size());
                typed += static_cast<std::int64_t>(key.size());
            }
            for (; typed > 0; --typed, --at) {
                const TextEdit e{{at - 1, at}, u""};
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "BackSpace at " << typed;
                EXPECT_TRUE(keepsObjectsFrom(tree, next, at + 100000, -1)) << "BackSpace at " << typed;
                text = e.apply(text);
                tree = std::move(next);
            }
        }
}

// Objects made, taken out and typed beside at random in a long line of one
// phrase said over and over, near the line's start, its middle and its
// end, each tree against a full parse: the runs cut again from a new or a
// removed object's end meet the old pieces only a fraction of a phrase
// away. Phrases of ASCII words, of letters outside ASCII and a surrogate
// pair, and one of hundreds of units; the line ends in an object, at the
// paragraph's end, or at the end of the text without a line ending.
TEST(MarkupTail, RandomObjectEditsInALineOfOnePhraseMatchFullParses) {
    const std::u16string phrases[] = {
        u"the quick brown fox jumps over the lazy dog ",
        u"note ",
        u"caf\u00e9 \u00fcber \U0001F600 na\u00efve -- ok ",
        plainWords(450) + u"x ",
    };
    const std::u16string objects[] = {u"*ab*", u"/i/", u"=v=", u"[[x]]", u"<2027-01-05 Tue>", u"_u_"};
    const std::u16string keys = u"*/=_ ab[]";
    std::mt19937 random(2501);
    int round = 0;
    for (const std::u16string& phrase : phrases)
        for (const bool crlf : {false, true}) {
            const int ending = round++ % 3;
            SCOPED_TRACE(utf16ToUtf8(phrase.substr(0, 40)) + (crlf ? " CR LF" : " LF") + ", ending " +
                         std::to_string(ending));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text = u"* Heading" + nl + u"Start ";
            const std::size_t lineStart = text.size();
            while (text.size() < 160000) text += phrase;
            std::size_t lineEnd = text.size();
            if (ending == 0) text += u"<2027-01-05 Tue> end" + nl + u"short" + nl;
            if (ending == 1) text += nl + nl + u"next" + nl;
            OrgTree tree = OrgParser::parse(text, defaults());
            // The spans of the objects typed so far, to take one out again.
            std::vector<std::pair<std::int64_t, std::int64_t>> made;
            for (int step = 0; step < 40; ++step) {
                const std::size_t line = lineEnd - lineStart;
                const std::size_t zone = random() % 3;
                const std::size_t offset = zone == 0   ? random() % 3000
                                           : zone == 1 ? line / 2 + random() % 4000
                                                       : line - 1 - random() % 3000;
                const auto at = static_cast<std::int64_t>(std::min(lineStart + offset, text.size() - 1));
                TextEdit e{{at, at}, u""};
                // Few objects at a time, so that most edits make or take
                // out the line's first.
                const std::size_t kind = made.size() >= 2 && random() % 2 == 0 ? 2 : random() % 5;
                if (kind == 0 || kind == 1) {
                    e.replacement = u" " + objects[random() % std::size(objects)] + u" ";
                } else if (kind == 2 && !made.empty()) {
                    const auto taken = made[random() % made.size()];
                    e.range = {taken.first, taken.second};
                } else if (kind == 3) {
                    e.range = {at, std::min(static_cast<std::int64_t>(text.size()),
                                            at + 1 + static_cast<std::int64_t>(random() % 40))};
                } else {
                    e.replacement = std::u16string(1, keys[random() % keys.size()]);
                }
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "step " << step;
                // Keep the spans of typed objects in step with the text.
                const std::int64_t delta =
                    static_cast<std::int64_t>(e.replacement.size()) - (e.range.end - e.range.start);
                std::vector<std::pair<std::int64_t, std::int64_t>> moved;
                for (auto [from, to] : made) {
                    if (to <= e.range.start) moved.push_back({from, to});
                    else if (from >= e.range.end) moved.push_back({from + delta, to + delta});
                }
                if (kind <= 1) moved.push_back({at, at + static_cast<std::int64_t>(e.replacement.size())});
                made = std::move(moved);
                if (e.range.end <= static_cast<std::int64_t>(lineEnd)) lineEnd += static_cast<std::size_t>(delta);
                text = e.apply(text);
                tree = std::move(next);
            }
        }
}

// A marker between two dashes ("-*-") could close an emphasis, but with no
// opener before it the parse takes it for an opener: markup typed far on
// past an object closes it there. The scan goes back to it, for each
// marker, with LF and CR LF.
TEST(MarkupTail, AMarkerThatMayCloseOrOpenFarBackIsClosedByMarkupTyped) {
    for (const char16_t marker : {u'*', u'/', u'_', u'+', u'='})
        for (const std::u16string nl : {u"\n", u"\r\n"}) {
            SCOPED_TRACE(utf16ToUtf8(std::u16string(1, marker)) + (nl.size() == 2 ? " CR LF" : " LF"));
            const std::u16string object = marker == u'=' ? u" *b* " : u" =v= ";
            std::u16string text = u"Start ";
            while (text.size() < 1000) text += u"ab cd ";
            text += u"x -" + std::u16string(1, marker) + u"- y";
            while (text.size() < 1200) text += u" ab cd";
            text += object;
            while (text.size() < 6000) text += u"ab cd ";
            text += nl + u"short" + nl;
            const OrgTree tree = OrgParser::parse(text, defaults());
            const auto at = static_cast<std::int64_t>(text.find(u' ', 2800));
            const std::u16string m(1, marker);
            OrgTree next = tree;
            EXPECT_TRUE(reparsesLikeFullParse(tree, text, {{at, at}, u" " + m + u"ab" + m + u" "}, next));
        }
}
