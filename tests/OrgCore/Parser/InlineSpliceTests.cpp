#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/InlineSplice.h"
#include "OrgCore/Parser/TextPieces.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/ReparseTesting.h"
#include "tests/OrgCore/Parser/TreeDump.h"

using namespace quivane;
using quivane::testing::describe;
using quivane::testing::dumpTree;
using quivane::testing::keepsEveryObject;
using quivane::testing::reparsesLikeFullParse;

namespace {

const OrgSettings& defaults() { return OrgSettings::defaults(); }

} // namespace

// Which edits keep the paragraph's objects and which scan it again: each
// gives the tree of a full parse either way.
TEST(InlineSplice, LettersAmongWordsKeepTheParagraphsObjects) {
    const std::u16string text =
        u"* H\nSome *bold* words and [[https://x.org][a link]] here, then more plain words to type in, "
        u"/some words in italics with a [[l][link]] in them/ and ~code words~, "
        u"a stray * star, rc_py{x} and the final *words* of it.\nNext line of it\nLOSED *words* go here\n\nAfter.\n";
    auto at = [&](std::u16string_view what) { return static_cast<std::int64_t>(text.find(what)); };
    struct Case {
        const char* name;
        TextEdit edit;
        bool kept;
    };
    const Case cases[] = {
        {"a letter inside a word", {{at(u"plain") + 2, at(u"plain") + 2}, u"x"}, true},
        {"letters deleted", {{at(u"plain") + 1, at(u"plain") + 3}, u""}, true},
        {"a word replaced", {{at(u"more"), at(u"more") + 4}, u"less"}, true},
        {"a letter on the paragraph's second line", {{at(u"line of"), at(u"line of")}, u"z"}, true},
        {"a letter among the words of an emphasis", {{at(u"words in") + 1, at(u"words in") + 1}, u"x"}, true},
        {"a letter in code", {{at(u"code words") + 5, at(u"code words") + 5}, u"x"}, true},
        {"a letter next to an emphasis's marker", {{at(u"them/") + 4, at(u"them/") + 4}, u"x"}, false},
        {"a letter after an emphasis, which it ends", {{at(u"* words"), at(u"* words")}, u"x"}, true},
        {"a letter after a star", {{at(u"* star") + 2, at(u"* star") + 2}, u"x"}, false},
        {"a space typed", {{at(u"plain") + 2, at(u"plain") + 2}, u" "}, true},
        {"a stop typed", {{at(u"plain") + 5, at(u"plain") + 5}, u"."}, true},
        {"a stop deleted", {{at(u"it.") + 2, at(u"it.") + 3}, u""}, true},
        {"a comma before an emphasis's marker", {{at(u"them/"), at(u"them/")}, u","}, false},
        {"an \"s\" that makes an inline source block", {{at(u"rc_py"), at(u"rc_py")}, u"s"}, false},
        {"a letter in the line's first two units", {{at(u"Some") + 1, at(u"Some") + 1}, u"x"}, false},
        {"a letter after a link's bracket", {{at(u"] here") + 2, at(u"] here") + 2}, u"x"}, false},
        {"a letter at a line's start", {{at(u"Next"), at(u"Next")}, u"x"}, true},
        {"a letter second on a line", {{at(u"Next") + 1, at(u"Next") + 1}, u"x"}, true},
        {"a line's first letter deleted", {{at(u"Next"), at(u"Next") + 1}, u""}, true},
        {"a letter at a paragraph's start", {{at(u"After"), at(u"After")}, u"x"}, true},
        {"a letter that may begin a keyword", {{at(u"LOSED"), at(u"LOSED")}, u"C"}, false},
        {"a letter at a line's end", {{at(u"of it\n") + 5, at(u"of it\n") + 5}, u"x"}, true},
        {"a line's last letter deleted", {{at(u"of it\n") + 4, at(u"of it\n") + 5}, u""}, true},
        {"a letter at the end of a line ending in a stop", {{at(u"of it.") + 6, at(u"of it.") + 6}, u"x"}, true},
        {"a stop typed at a line's end", {{at(u"of it\n") + 5, at(u"of it\n") + 5}, u"."}, true},
    };
    // CR LF line ends are read as line feeds are.
    for (const bool crlf : {false, true}) {
        std::u16string form;
        for (char16_t u : text) {
            if (u == u'\n' && crlf) form += u'\r';
            form += u;
        }
        const OrgTree old = OrgParser::parse(form, defaults());
        for (const auto& c : cases) {
            // The positions, counted in the LF text, moved past the CR units before them.
            auto moved = [&](std::int64_t p) {
                return crlf ? p + std::count(text.begin(), text.begin() + p, u'\n') : p;
            };
            const TextEdit e{{moved(c.edit.range.start), moved(c.edit.range.end)}, c.edit.replacement};
            OrgTree re = old;
            ASSERT_TRUE(reparsesLikeFullParse(old, form, e, re)) << c.name << (crlf ? " (CR LF)" : "");
            EXPECT_EQ(keepsEveryObject(old, re, e.range.start), c.kept) << c.name << (crlf ? " (CR LF)" : "");
        }
    }
}

// Keys typed as a person types them on a line of many words and objects:
// in its middle, a Return that splits it, letters at the new line's start,
// at the first part's end, and on a line typed under it. Each key gives the
// tree of a full parse, and but for the Returns each keeps the objects of
// the line, which is not scanned again.
TEST(InlineSplice, KeysAroundALongLineKeepItsObjects) {
    std::string line = "Start";
    const char* pieces[] = {"*bold*", "[[https://x.org][a link]]", "=v=", "words", "and", "more", "text"};
    for (int k = 0; line.size() < 6000; ++k) line += std::string(" ") + pieces[k % 3 == 0 ? k % 7 : 3 + k % 4];
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        std::u16string text = u"* Long" + nl + utf8ToUtf16(line) + u" end" + nl;
        OrgTree tree = OrgParser::parse(text, defaults());
        const auto middle = static_cast<std::int64_t>(text.find(u"more text", text.size() / 2)) + 2;
        struct Key {
            std::int64_t at, cut;
            std::u16string typed;
            bool keeps;
        };
        const auto afterSplit = middle + 2 + static_cast<std::int64_t>(nl.size());
        const std::vector<Key> keys = {
            {middle, 0, u"a", true},         {middle + 1, 0, u"b", true},   {middle + 2, 0, nl, true},
            {afterSplit, 0, u"i", true},     {afterSplit + 1, 0, u"j", true}, {afterSplit + 1, 1, u"", true},
            {afterSplit + 1, 0, u"k", true}, {middle + 2, 0, u"x", true},   {middle + 3, 0, u"y", true},
            {middle + 3, 1, u"", true},
            // The two lines joined again.
            {middle + 3, static_cast<std::int64_t>(nl.size()), u"", true},
        };
        for (const Key& k : keys) {
            const TextEdit e{{k.at, k.at + k.cut}, k.typed};
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << utf16ToUtf8(k.typed) << " at " << k.at;
            if (k.keeps) {
                EXPECT_TRUE(keepsEveryObject(tree, next, k.at)) << utf16ToUtf8(k.typed) << " at " << k.at;
            }
            text = e.apply(text);
            tree = std::move(next);
        }
        // A line typed at the text's end, under the long line.
        for (const std::u16string& typed : std::vector<std::u16string>{u"a", u"b", u"c", nl, u"d"}) {
            const auto end = static_cast<std::int64_t>(text.size());
            const TextEdit e{{end, end}, typed};
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "at the end: " << utf16ToUtf8(typed);
            EXPECT_TRUE(keepsEveryObject(tree, next, end)) << "at the end: " << utf16ToUtf8(typed);
            text = e.apply(text);
            tree = std::move(next);
        }
        // The line under it emptied, then the empty line under that removed.
        for (int k = 0; k < 2; ++k) {
            const auto end = static_cast<std::int64_t>(text.size());
            const TextEdit e{{end - (k == 0 ? 1 : static_cast<std::int64_t>(nl.size())), end}, u""};
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "emptied, step " << k;
            EXPECT_TRUE(keepsEveryObject(tree, next, e.range.start)) << "emptied, step " << k;
            text = e.apply(text);
            tree = std::move(next);
        }
    }
}

// Keys on the last line of a text that ends without a line ending, where no
// unit follows the edit: the end of the text ends the line as a line feed
// does, so the letters after its words are taken as those at a line's end.
// The objects are on the edited line, which a reparse of it makes again.
TEST(InlineSplice, KeysAtTheTextsEndKeepTheParagraphsObjects) {
    struct Case {
        const char* name;
        const char16_t* words;  // ending the last line, after its objects
        std::int64_t from, to;  // counted back from the text's end
        const char16_t* typed;
        bool kept;
    };
    const Case cases[] = {
        {"a letter after the words", u"two words", 0, 0, u"s", true},
        {"the last letter deleted", u"two words", 1, 0, u"", true},
        {"the last two letters replaced", u"two words", 2, 0, u"xy", true},
        {"a letter after a stop", u"the end.", 0, 0, u"x", true},
        {"a stop after the words", u"the end", 0, 0, u".", true},
        {"a colon after a word that opens a link", u"see http", 0, 0, u":", true},
        {"a letter after a plain link", u"see http://x.org/p", 0, 0, u"q", false},
        {"a letter after a colon", u"it is 10:3", 0, 0, u"0", true},
        {"a letter after a word that names no link", u"see http:x", 0, 0, u"y", true},
        {"a letter after a brace", u"an x}", 0, 0, u"y", false},
    };
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (const auto& c : cases) {
            const std::u16string text = u"* H" + nl + u"First line" + nl + u"Some *bold* and [[l][a link]] " + c.words;
            const auto end = static_cast<std::int64_t>(text.size());
            const TextEdit e{{end - c.from, end - c.to}, c.typed};
            const OrgTree old = OrgParser::parse(text, defaults());
            OrgTree re = old;
            ASSERT_TRUE(reparsesLikeFullParse(old, text, e, re)) << c.name << (crlf ? " (CR LF)" : "");
            EXPECT_EQ(keepsEveryObject(old, re, e.range.start), c.kept) << c.name << (crlf ? " (CR LF)" : "");
        }
    }
    // At the start of a last line of one or two letters, whose first two
    // units class it: the tree is a full parse's whichever way it is made.
    const struct {
        const char16_t* last;
        std::int64_t from, to;
        const char16_t* typed;
    } starts[] = {{u"ab", 0, 2, u"cd"}, {u"ab", 1, 2, u"c"}, {u"a", 1, 1, u"b"}, {u"ab", 1, 2, u""},
                  {u"Cx", 1, 2, u"L"},  {u"ab", 0, 1, u""}};
    for (const auto& c : starts) {
        const std::u16string head = u"* H\nSome *bold* words\n";
        const std::u16string text = head + c.last;
        const auto at = static_cast<std::int64_t>(head.size());
        const TextEdit e{{at + c.from, at + c.to}, c.typed};
        OrgTree re = OrgParser::parse(text, defaults());
        ASSERT_TRUE(reparsesLikeFullParse(OrgParser::parse(text, defaults()), text, e, re));
    }
}

// Letters typed one by one right after an emphasis: the first ends it, so
// that it runs on to the next closing marker, and those after are typed
// among the words of the longer one, which keeps its other objects.
TEST(InlineSplice, TypingOnAfterAnEmphasisKeepsItsObjects) {
    std::u16string text = u"Words then *saved* in some words [[a][b]] plain and /it/ words *saved* more words here.\n";
    auto at = static_cast<std::int64_t>(text.find(u"* in")) + 1;
    OrgTree tree = OrgParser::parse(text, defaults());
    for (int k = 0; k < 8; ++k, ++at) {
        const TextEdit e{{at, at}, u"x"};
        OrgTree next = tree;
        ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << "key " << k;
        if (k >= 2) {
            EXPECT_TRUE(keepsEveryObject(tree, next, at)) << "key " << k;
        }
        text = e.apply(text);
        tree = std::move(next);
    }
}

// Inline code whose language runs over what read as a subscript, made whole
// by an edit in the text after that subscript: the word edited goes on
// before the object, and the object before it is read again.
TEST(InlineSplice, AnEditAfterASubscriptThatCompletesInlineCodeBeforeIt) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string_view cut; // the units the edit removes
        std::u16string put;
    };
    const Case cases[] = {
        {"a colon and a space removed", u"Some src_MM#+TITLE: Snipython{1 + 1} words.\nNext.\n", u"E: Sn", u"t"},
    };
    for (const bool crlf : {false, true}) {
        for (const auto& c : cases) {
            std::u16string text;
            for (char16_t u : c.text) {
                if (u == u'\n' && crlf) text += u'\r';
                text += u;
            }
            const OrgTree old = OrgParser::parse(text, defaults());
            const auto at = static_cast<std::int64_t>(text.find(c.cut));
            OrgTree re = old;
            const TextEdit e{{at, at + static_cast<std::int64_t>(c.cut.size())}, c.put};
            EXPECT_TRUE(reparsesLikeFullParse(old, text, e, re)) << c.name << (crlf ? " (CR LF)" : "");
        }
    }
}

// Lines the classifier reads past their first units, a document whose radio
// targets steer every paragraph, and lists of letters: the paragraph is
// scanned again, as a full parse does.
TEST(InlineSplice, LinesAndDocumentsItCannotVouchForAreScannedAgain) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string_view before; // the edit goes before this
    };
    const Case cases[] = {
        {"a line that may begin a planning keyword", u"SCHEDULEx <2024-01-01 Mon> words here\n", u"x <"},
        {"a line ending in a brace", u"Words words words and more {x}\n", u"ords and"},
        {"radio targets", u"<<<target>>> words\n\nSome words with target in them here.\n", u"ords with"},
        {"an opener close before", u"Some words [fn:abc words here and there]\n", u"ords here"},
    };
    for (const auto& c : cases) {
        const OrgTree old = OrgParser::parse(c.text, defaults());
        const auto at = static_cast<std::int64_t>(c.text.find(c.before));
        OrgTree re = old;
        ASSERT_TRUE(reparsesLikeFullParse(old, c.text, {{at, at}, u"q"}, re)) << c.name;
    }
}

// A Return typed inside a line of a paragraph, or a line ending removed
// (a BackSpace at a line's start), where the full parse keeps the
// paragraph's other objects and where it does not: next to markup, before
// what would begin another element or an object, where a removed line feed
// lets an emphasis or a timestamp reach farther, and in a list item. Each
// gives the tree of a full parse, in LF and CR LF files.
TEST(InlineSplice, LineEndingsTypedAndRemovedInAParagraph) {
    struct Case {
        const char* name;
        std::u16string text;     // "|" marks the place; an "\n" after it is removed
        bool keeps;              // the other objects stay
        bool alphabetical = false;
    };
    const Case cases[] = {
        {"a word's middle", u"Some *b* words in a li|ne of [[x][y]] text\n", true},
        {"between words", u"Some *b* words in a |line of [[x][y]] text\n", true},
        {"before the space between words", u"Some *b* words in a| line of [[x][y]] text\n", true},
        {"before spaces and a bullet", u"Some *b* words in a|  a. line of [[x][y]] text\n", false, true},
        {"the line's third unit", u"* H\nSo|me words of [[x]] the line\n", true},
        {"near the line's end", u"Words of [[x]] the line and mo|re words\n", true},
        {"joined lines", u"Some *b* words here|\nand more words *c* there\n", true},
        {"joined under a long first line", u"* H\nLine *b* one\nLine two of it|\nthree *c* here\n", true},
        {"after an emphasis's closing marker", u"Some words *bold*| more words here\n", true},
        {"after a closing marker and a comma", u"Some words /it/,| more words here\n", true},
        {"before an emphasis", u"Some words |*bold* more words here\n", true},
        {"after a link", u"Words of [[x][y]]| and more words\n", true},
        {"before a link", u"Words of |[[x][y]] and more words\n", true},
        {"among words after a link", u"See [[x]] wo|rds and more words\n", true},
        {"after a timestamp", u"Words <2024-01-02 Tue>| and more words\n", true},
        {"before a timestamp", u"Words |<2024-01-02 Tue> and more\n", true},
        {"right after an emphasis", u"Some words *b*|more words here\n", false},
        {"joined after an emphasis", u"Some words *bold*|\n more words here\n", true},
        {"joined before a link", u"Words of |\n[[x][y]] and more words\n", true},
        {"joined before an emphasis", u"Words of |\n*bold* and more words\n", true},
        {"joined after a timestamp", u"Words <2024-01-02 Tue>|\n and more\n", true},
        {"after an emphasis and a blank", u"Some words *bold* |more words here\n", true},
        {"joined after an emphasis and a blank", u"Some words *bold* |\nmore words here\n", true},
        {"joined after a link and a blank before an emphasis", u"Words [[x][y]] |\n*bold* and more\n", true},
        {"joined under a line that opens with markup", u"*b* |\nword [[x][y]] more words\n", true},
        {"joined after a line break's blanks", u"Words \\\\ |\nmore words here\n", false},
        {"a marker joined to a word", u"Words ab|\n*c* more words\n", false},
        {"a closing marker joined to letters", u"Some *bold*|\nmore words here\n", false},
        {"a plain link joined to letters", u"See https://e.org/a|\nbc more words\n", false},
        {"a link's scheme joined", u"Words htt|\nps://e.org more\n", false},
        {"a plain link read on past a stop", u"See https://e.|\norg/ and more\n", false},
        {"an inline call's name read on through a script", u"Words call_f|\n() and more\n", false},
        {"a script's opener joined to a digit", u"Words =^|\n2 and more words\n", false},
        {"a fragment's closing dollar before a letter", u"Words $x$|y more words here\n", false},
        {"an inline call joined to an end header over lines", u"Words call_f()|\n[x\ny] more words\n", false},
        {"a timestamp joined to a range", u"Words <2024-01-02 Tue>|\n--<2024-01-03 Wed> more\n", false},
        {"a link's description opened on the line before", u"Words [[a][b\nc ]|\n][ab more words\n", false},
        {"an entity joined to a letter", u"Words \\alpha|\n\u00e9a more words\n", false},
        {"a fragment's name cut from its letter", u"Words \\alpha|\u00e9 more words\n", false},
        {"a marker after a word", u"Words ab|*c* more words here\n", false},
        {"a script after a word", u"Words x|^2 and more words\n", false},
        {"a plain link after a word", u"Words ab|https://e.org/x more\n", false},
        {"a link's empty path", u"Words [[|]] and more words\n", false},
        {"inside a timestamp", u"Words <2024-01-02|x> and more\n", false},
        {"a footnote definition's start", u"Words |[fn:1] and more words\n", false},
        {"a heading's start", u"Words |* and more words\n", false},
        {"before a closing marker", u"Some *words in| the middle* here\n", false},
        {"inside an emphasis over two lines", u"Some *words in\nthe mid|dle of it* here\n", false},
        {"a line break before", u"A line break \\\\  |next words and more\n", false},
        {"an entity's name", u"We see \\alpha|beta and gamma here\n", false},
        {"a plain link's start", u"Look at x|https://e.org/a words\n", false},
        {"a keyword's start", u"Words in the line |SCHEDULED: <2024-01-01 Mon>\n", false},
        {"a first part ending in a brace", u"Words in the }  |line and more\n", false},
        {"a bullet of a letter", u"Words in the line |a. with more words\n", false, true},
        {"the line's second unit", u"* H\nS|ome words of [[x]] the line\n", false},
        {"a list item", u"- item words in the li|ne and more\n", false},
        {"an emphasis reaching on", u"Some *a b\nmid dle|\ncd ef* and so on\n", false},
        {"an emphasis opened on the line before", u"x *a b\nmid dle|\ncd ef gh\nij* and so on\n", false},
        {"a timestamp over the ending", u"Words <2024-01-01|\nMon> here and more\n", false},
        {"a macro over the ending", u"Words {{{m(a b|\ncd)}}} here and more\n", false},
    };
    for (const Case& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : ", LF"));
            std::u16string text = c.text;
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            if (crlf)
                for (std::size_t p = 0; (p = text.find(u'\n', p)) != std::u16string::npos; p += 2) text.insert(p, u"\r");
            const auto at = static_cast<std::int64_t>(text.find(u'|'));
            text.erase(static_cast<std::size_t>(at), 1);
            const bool join = text.compare(static_cast<std::size_t>(at), nl.size(), nl) == 0;
            const TextEdit e = join ? TextEdit{{at, at + static_cast<std::int64_t>(nl.size())}, u""}
                                    : TextEdit{{at, at}, nl};
            OrgSettings settings = defaults();
            settings.listAllowAlphabetical = c.alphabetical;
            const OrgTree old = OrgParser::parse(text, settings);
            OrgTree re = old;
            ASSERT_TRUE(reparsesLikeFullParse(old, text, e, re, settings));
            if (c.keeps) {
                EXPECT_TRUE(keepsEveryObject(old, re, at));
            }
        }
    }
}

// Letters and digits typed and deleted, line endings typed and removed, at
// random places of a paragraph dense with markup, whole and broken, each
// giving the tree of a full parse.
static void randomLetterEditsMatchFullParses(const OrgSettings& settings,
                                             std::u16string_view alnum = u"abcdefghijklmnopqrstuvwxyzAZ0189") {
    const char* pieces[] = {"*bold*", "/it/", "=v=", "~c~", "+s+", "_u_", "[[https://x.org][d]]", "[[p]]",
                            "[fn:a]", "[fn:b:def x]", "[cite:@k]", "<2024-01-02 Tue>", "[2024-01-02 Tue 10:00]",
                            "\\alpha", "\\(x\\)", "$x$", "a^2", "b_{i}", "http://x.org/p", "mailto:a@b",
                            "<<t>>", "{{{m(a)}}}", "@@html:x@@", "src_py{x}", "call_f(a)", "[1/2]", "[50%]",
                            "*", "/", "[[", "[fn:", "src_", "call_", "{{{", "<", "\\", "$", "_", "^", "@@",
                            "]]", "}", ")", ">", "x1", "sr", "c", "ca", "ll", "ht", "tp:", "fi", "le:"};
    const char* words[] = {"word", "text", "more", "and", "the", "notes", "of", "it"};
    // QUIVANE_REPARSE_SEED picks other documents and edits, for longer runs by hand.
    const char* seed = std::getenv("QUIVANE_REPARSE_SEED");
    std::mt19937 rng(seed ? static_cast<std::uint32_t>(std::atoi(seed)) : 142);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int taken = 0;
    for (int doc = 0; doc < 40; ++doc) {
        std::string line = "Start";
        // The first line holds thousands of objects, which its paragraph
        // holds in groups.
        while (line.size() < (doc == 0 ? 30000u : 1500u)) {
            line += ' ';
            // Words mostly, so that many edits land among them, near markup.
            line += pick(4) == 0 ? pieces[pick(std::size(pieces))] : words[pick(std::size(words))];
            if (pick(4) == 0) line += pieces[pick(std::size(pieces))];
        }
        std::u16string text = u"* H\n" + utf8ToUtf16(line) + u" end.\nTail words.\nb. an item\nbe it\n";
        OrgTree tree = OrgParser::parse(text, settings);
        for (int k = 0; k < 60; ++k) {
            const auto at = static_cast<std::int64_t>(5 + pick(text.size() - 20));
            TextEdit e{{at, at}, u""};
            const auto feed = static_cast<std::int64_t>(text.find(u'\n', static_cast<std::size_t>(at)));
            if (pick(6) == 0)
                e.replacement = u"\n";
            else if (pick(6) == 0 && feed + 1 < static_cast<std::int64_t>(text.size()))
                e.range = {feed, feed + 1};
            else if (pick(3) == 0)
                e.range.end = at + 1 + static_cast<std::int64_t>(pick(2));
            else
                for (std::size_t n = 1 + pick(3); n-- > 0;) e.replacement += alnum[pick(alnum.size())];
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next, settings)) << "document " << doc << ", edit " << k;
            taken += keepsEveryObject(tree, next, e.range.start) ? 1 : 0;
            text = e.apply(text);
            tree = std::move(next);
        }
    }
    // Many edits land among words, where the paragraph is not scanned again.
    EXPECT_GT(taken, 40 * 60 / 10);
}

// The backbone: letters and digits typed and deleted at random places of a
// paragraph dense with markup, whole and broken, each giving the tree of a
// full parse; with letters as list bullets too (the program's default),
// where lines begin "b." and "be", and letters typed at a line's start may
// make or undo a bullet.
TEST(InlineSplice, RandomLetterEditsAmongMarkupMatchFullParses) {
    for (const bool alphabetical : {false, true}) {
        SCOPED_TRACE(alphabetical ? "letters are bullets" : "letters are no bullets");
        OrgSettings settings = defaults();
        settings.listAllowAlphabetical = alphabetical;
        randomLetterEditsMatchFullParses(settings);
    }
}

// The same with punctuation typed among the letters, and deleted, and now
// and then a marker or a bracket beside it.
TEST(InlineSplice, RandomPunctuationEditsAmongMarkupMatchFullParses) {
    for (const bool alphabetical : {false, true}) {
        SCOPED_TRACE(alphabetical ? "letters are bullets" : "letters are no bullets");
        OrgSettings settings = defaults();
        settings.listAllowAlphabetical = alphabetical;
        randomLetterEditsMatchFullParses(settings, u"abcxyz019 .,;:!?'\"-., *=[");
    }
}

namespace {

// The first paragraph of a tree, with its offset.
std::pair<const GreenNode*, std::int64_t> firstParagraph(const GreenNode& root) {
    std::vector<std::pair<const GreenNode*, std::int64_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, offset] = pending.back();
        pending.pop_back();
        if (node->kind() == SyntaxKind::paragraph) return {node, offset};
        std::vector<std::pair<const GreenNode*, std::int64_t>> below;
        std::int64_t at = offset;
        for (const auto c : node->children()) {
            if (c.isNode()) below.push_back({c.node, at});
            at += c.length;
        }
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
    return {nullptr, 0};
}

// The paragraph's text tokens in order, as (offset, text).
std::vector<std::pair<std::int64_t, std::u16string>> textTokens(const GreenNode& paragraph, std::int64_t offset) {
    std::vector<std::pair<std::int64_t, std::u16string>> out;
    for (const auto c : paragraph.children()) {
        if (!c.isNode() && c.kind == SyntaxKind::text) out.emplace_back(offset, std::u16string(c.text));
        offset += c.length;
    }
    return out;
}

// The splice's paragraph for an edit inside the text's first paragraph,
// which lies in a section: taken, and equal to the full parse's.
::testing::AssertionResult splicesLikeFullParse(const OrgTree& old, const std::u16string& text, const TextEdit& e) {
    const auto [paragraph, offset] = firstParagraph(*old.green());
    if (!paragraph) return ::testing::AssertionFailure() << "no paragraph";
    const auto lineStartOf = [&](std::int64_t p) {
        const auto n = text.rfind(u'\n', p == 0 ? 0 : static_cast<std::size_t>(p - 1));
        return p == 0 || n == std::u16string::npos ? std::int64_t{0} : static_cast<std::int64_t>(n + 1);
    };
    InlineSplice::OldUnits units{text.size(), [&](std::size_t p) { return text[p]; },
                                 [&](std::size_t p) { return std::min(text.find(u'\n', p), text.size()); },
                                 lineStartOf(e.range.start), lineStartOf,
                                 [&](std::size_t from, std::size_t to, std::u16string& out) {
                                     out.append(text, from, to - from);
                                 },
                                 [&](std::size_t from, std::size_t to, std::size_t shift) {
                                     return std::u16string_view(text).substr(from, to - from) ==
                                            std::u16string_view(text).substr(from - shift, to - from);
                                 }};
    const auto spliced =
        InlineSplice::paragraphAfter(*paragraph, offset, units, e, defaults(), false, true);
    if (!spliced) return ::testing::AssertionFailure() << "not taken: " << describe(text.substr(0, 80), e);
    const OrgTree full = OrgParser::parse(e.apply(text), defaults());
    const auto [expected, at] = firstParagraph(*full.green());
    if (!expected || at != offset || !(**spliced == *expected))
        return ::testing::AssertionFailure() << describe(text.substr(0, 80), e) << "\nspliced: " << dumpTree(**spliced)
                                             << "\nfull:    " << dumpTree(*expected);
    return ::testing::AssertionSuccess();
}

// A line of about `units` units in one of a few shapes, from a fixed seed.
std::u16string longLine(const std::string& shape, std::size_t units) {
    std::mt19937 random(7);
    const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "quis", "nostrud", "exercitation", "a", "b2"};
    const char* quoted[] = {"\"quoted\"", "--", "---", "...", "don't", "'single'", "x--y"};
    std::string out;
    while (out.size() < units) {
        if (shape == "phrase") {
            // The hash of the units before a place is the same at the same
            // place of every phrase.
            out += "lorem ipsum dolor sit amet consectetur adipiscing elit ";
        } else if (shape == "word") {
            out += "lorem ";
        } else if (shape == "sentence") {
            out += "lorem ipsum dolor sit amet, ";
        } else if (shape == "base64") {
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            out += alphabet[random() % 64];
        } else if (shape == "json") {
            out += "{\"key" + std::to_string(random() % 1000) + "\": " + std::to_string(random() % 100000) +
                   ", \"name\": \"" + words[random() % 10] + " " + words[random() % 10] + "\"}, ";
        } else {
            out += words[random() % 10];
            if (shape == "punctuation" && random() % 3 == 0) out += std::string(" ") + quoted[random() % 7];
            out += ' ';
        }
    }
    return utf8ToUtf16(out.substr(0, units));
}

// The first place from `near` among letters or digits (two before it, five
// after it), or the last one before `end` where none comes.
std::int64_t lettersFrom(const std::u16string& text, std::int64_t near, std::int64_t end) {
    auto letters = [&](std::int64_t p) {
        for (std::int64_t q = p - 2; q < p + 5; ++q)
            if (!std::isalnum(text[static_cast<std::size_t>(q)])) return false;
        return true;
    };
    while (near + 5 < end && !letters(near)) ++near;
    return near;
}

} // namespace

// A run of plain text longer than the length pieces start at is held in
// several text tokens; a key anywhere in it makes only the pieces near it
// again, and gives the paragraph of a full parse, whose pieces far from the
// edit are the ones it had.
TEST(InlineSplice, KeysInALongRunOfPlainTextGiveTheFullParsesPieces) {
    const std::size_t long_ = 3 * TextPieces::cutFrom;
    for (const std::string shape : {"words", "punctuation", "json", "base64", "crlf", "phrase"}) {
        SCOPED_TRACE(shape);
        const std::u16string nl = shape == "crlf" ? u"\r\n" : u"\n";
        const std::u16string line = longLine(shape == "crlf" ? "words" : shape, long_);
        std::u16string text = u"* H" + nl + line + nl + u"words below" + nl;
        const auto s = static_cast<std::int64_t>(3 + nl.size());
        const auto e = s + static_cast<std::int64_t>(line.size());
        OrgTree tree = OrgParser::parse(text, defaults());
        const auto [paragraph, offset] = firstParagraph(*tree.green());
        ASSERT_NE(paragraph, nullptr);
        const auto pieces = textTokens(*paragraph, offset);
        ASSERT_GT(pieces.size(), 10u);
        std::u16string joined;
        for (const auto& [at, t] : pieces)
            if (at < e) joined += t;
        EXPECT_EQ(joined, line);
        // Cuts fall between words' units, never beside a quote or a dash.
        for (std::size_t k = 1; k < pieces.size() && pieces[k].first < e; ++k) {
            const char16_t before = pieces[k - 1].second.back(), at = pieces[k].second.front();
            EXPECT_TRUE(std::isalnum(at) && (before == u' ' || std::isalnum(before))) << pieces[k].first;
        }
        const std::int64_t cut = pieces[pieces.size() / 2].first;
        const auto wordIn = [&](std::int64_t near) { return lettersFrom(text, near, e); };
        struct Key {
            const char* name;
            std::int64_t at, cut;
            std::u16string typed;
            bool taken; // by the splice itself, not only by the reparse
        };
        const std::int64_t middle = wordIn(s + static_cast<std::int64_t>(long_ / 2));
        // Base64 holds no space the splice's word could start at, JSON's
        // quotes and brackets stand near most places.
        const bool plainWords = shape == "words" || shape == "punctuation" || shape == "crlf" || shape == "phrase";
        const std::vector<Key> keys = {
            {"a letter in the middle", middle, 0, u"q", plainWords},
            {"a letter deleted there", middle, 1, u"", plainWords},
            {"a letter at a cut", cut, 0, u"z", false},
            {"a letter deleted before a cut", cut - 1, 1, u"", false},
            // At a cut with a quote or a dash close after it (when there is
            // one), where the Return is one beside the piece before.
            {"a Return at a cut", -1, 0, nl, false},
            {"joined there", -1, static_cast<std::int64_t>(nl.size()), u"", false},
            {"a letter near the run's start", wordIn(s + 3), 0, u"k", false},
            {"a letter near its end", wordIn(e - 40), 0, u"k", false},
            {"a Return in the middle", middle, 0, nl, plainWords},
            {"the lines joined again", middle, static_cast<std::int64_t>(nl.size()), u"", plainWords},
            {"a Return leaving a short first line", wordIn(s + 20000), 0, nl, false},
            {"joined again", wordIn(s + 20000), static_cast<std::int64_t>(nl.size()), u"", false},
            {"a Return leaving a short second line", wordIn(e - 20000), 0, nl, false},
            {"joined once more", wordIn(e - 20000), static_cast<std::int64_t>(nl.size()), u"", false},
        };
        std::int64_t lastCut = 0;
        for (const Key& k : keys) {
            SCOPED_TRACE(k.name);
            std::int64_t at = k.at;
            if (at < 0 && k.cut == 0) {
                const auto [p, o] = firstParagraph(*tree.green());
                const auto now = textTokens(*p, o);
                at = now[now.size() / 2].first;
                for (std::size_t j = 1; j + 1 < now.size(); ++j) {
                    const auto head = now[j].second.substr(0, 6);
                    if (!std::all_of(head.begin(), head.end(), [](char16_t c) { return std::isalnum(c) || c == u' '; })) {
                        at = now[j].first;
                        break;
                    }
                }
                lastCut = at;
            } else if (at < 0) {
                at = lastCut;
            }
            const TextEdit edit{{at, at + k.cut}, k.typed};
            if (k.taken) {
                EXPECT_TRUE(splicesLikeFullParse(tree, text, edit));
            }
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, edit, next));
            // The pieces far from the edit are those before it, in a line of
            // one phrase too, but for a Return there: the line after it is a
            // run of its own, whose whole phrases count from its own start.
            if (k.cut == 0 && k.typed.size() == 1 && (shape != "phrase" || k.typed != nl)) {
                const auto [p, o] = firstParagraph(*tree.green());
                const auto [q, qo] = firstParagraph(*next.green());
                const auto before = textTokens(*p, o), after = textTokens(*q, qo);
                std::size_t same = 0;
                for (const auto& [at, t] : after) {
                    const auto old = at > edit.range.start ? at - 1 : at;
                    same += std::find(before.begin(), before.end(), std::pair{old, t}) != before.end() ? 1 : 0;
                }
                EXPECT_GE(same + 4, after.size());
            }
            text = edit.apply(text);
            tree = std::move(next);
        }
    }
    // Keys one after another, half of them beside a cut, where the new cuts
    // meet the old ones again or go on to the run's end: in words, in lines
    // of one phrase, one word or one sentence, and in CR LF.
    for (const std::string shape : {"words", "phrase", "word", "sentence", "crlf sentence"}) {
        SCOPED_TRACE(shape);
        const std::u16string nl = shape.starts_with("crlf") ? u"\r\n" : u"\n";
        std::u16string text =
            u"* H" + nl + longLine(shape.starts_with("crlf") ? shape.substr(5) : shape, long_) + nl + u"words below" + nl;
        OrgTree tree = OrgParser::parse(text, defaults());
        std::mt19937 random(11);
        std::int64_t typing = 0;
        for (int k = 0; k < 50; ++k) {
            const auto [p, o] = firstParagraph(*tree.green());
            const auto pieces = textTokens(*p, o);
            std::int64_t at = k % 2 == 0 ? pieces[random() % pieces.size()].first + std::int64_t(random() % 80) - 40
                                         : std::int64_t(random() % text.size());
            at = std::clamp<std::int64_t>(at, 5, static_cast<std::int64_t>(text.size()) - 20);
            const std::u16string kinds[] = {u"x", u"", nl, u"ab"};
            std::u16string typed = kinds[random() % std::size(kinds)];
            // Ten letters typed one after another at one place.
            if (k >= 40) {
                at = typing = k == 40 ? at : typing + 1;
                typed = u"q";
            }
            // A line ending removed where there is one, a unit otherwise.
            const char16_t unit = text[static_cast<std::size_t>(at)];
            const bool feed = unit == u'\n' || unit == u'\r';
            const std::int64_t ending = unit == u'\r' && text[static_cast<std::size_t>(at) + 1] == u'\n' ? 2 : 1;
            const TextEdit edit{{at, typed.empty() ? at + 1 : feed ? at + ending : at}, feed ? u"" : typed};
            OrgTree next = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, edit, next)) << k;
            text = edit.apply(text);
            tree = std::move(next);
        }
    }
    // Runs that cross the length pieces start at, by one letter each way.
    for (const std::int64_t length : {std::int64_t(TextPieces::cutFrom), std::int64_t(TextPieces::cutFrom) - 1}) {
        const std::u16string line = longLine("words", static_cast<std::size_t>(length));
        const std::u16string text = u"* H\n" + line + u"\nbelow\n";
        const OrgTree tree = OrgParser::parse(text, defaults());
        const auto [paragraph, offset] = firstParagraph(*tree.green());
        EXPECT_EQ(textTokens(*paragraph, offset).size() == 2, length < std::int64_t(TextPieces::cutFrom));
        std::int64_t at = 4 + length / 2;
        auto amongLetters = [&](std::int64_t p) {
            for (std::int64_t q = p - 2; q < p + 6; ++q)
                if (!std::isalnum(text[static_cast<std::size_t>(q)])) return false;
            return true;
        };
        while (at + 6 < std::int64_t(text.size()) && !amongLetters(at)) ++at;
        const TextEdit edit = length < std::int64_t(TextPieces::cutFrom) ? TextEdit{{at, at}, u"x"} : TextEdit{{at, at + 1}, u""};
        EXPECT_TRUE(splicesLikeFullParse(tree, text, edit)) << length;
        OrgTree next = tree;
        EXPECT_TRUE(reparsesLikeFullParse(tree, text, edit, next)) << length;
    }
}

namespace {
// The cuts of a run, each place weighed one unit after another as the rule
// of TextPieces reads, with the hash rolled over every unit (a piece of one
// phrase said over and over is cut by the phrase's own rule).
std::vector<std::size_t> cutsUnitByUnit(std::u16string_view run) {
    using namespace TextPieces;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < run.size();) {
        const std::u16string_view units = run.substr(at);
        if (const auto phrase = detail::phraseOf(units); phrase.length != 0 && units.size() > shortest) {
            at += detail::nextInPhrase(units, phrase);
            cuts.push_back(at);
            continue;
        }
        std::size_t length = units.size();
        std::uint64_t h = 0;
        std::vector<std::pair<std::size_t, std::uint64_t>> places; // opening places and their hashes
        for (std::size_t p = shortest - window; p < units.size(); ++p) {
            if (p >= shortest && detail::opens(units[p - 1], units[p])) {
                bool lowest = p >= longest;
                for (const auto& [q, hq] : places) lowest = lowest && (q < p - lowReach || h <= hq);
                if (detail::picks(h) || (p >= longest - lowReach && lowest && p >= longest)) {
                    length = p;
                    break;
                }
                if (p >= longest - lowReach) places.emplace_back(p, h);
            }
            h = detail::roll(h, units[p]);
        }
        at += length;
        cuts.push_back(at);
    }
    return cuts;
}
} // namespace

// A Return among a long line's words, and the BackSpace that joins the
// line again, give the full parse's paragraph wherever they fall: in a line
// of one phrase said over and over the run after the break (or the joined
// one) is cut from another start than the old one, and its pieces past the
// break must still be those a full parse cuts, up to the run's end.
TEST(InlineSplice, ReturnsAndJoinsAlongALongLineGiveTheFullParse) {
    const std::size_t long_ = 4 * TextPieces::cutFrom;
    for (const std::string shape : {"phrase", "sentence", "word", "words"}) {
        for (const std::u16string nl : {u"\n", u"\r\n"}) {
            SCOPED_TRACE(shape + (nl.size() == 2 ? " (CR LF)" : ""));
            const std::u16string line = longLine(shape, long_);
            const std::u16string text = u"* H" + nl + line + nl + u"words below" + nl;
            const auto s = static_cast<std::int64_t>(3 + nl.size());
            const auto e = s + static_cast<std::int64_t>(line.size());
            const OrgTree tree = OrgParser::parse(text, defaults());
            const auto wordIn = [&](std::int64_t near) { return lettersFrom(text, near, e); };
            const auto [paragraph, offset] = firstParagraph(*tree.green());
            const auto pieces = textTokens(*paragraph, offset);
            // Beside cuts (just after one, a little before the next), and
            // where the first or the second line is left short or long.
            const std::int64_t cut = pieces[pieces.size() / 2].first;
            for (const std::int64_t near : {s + 20000, cut + 1, cut - 300, s + static_cast<std::int64_t>(long_ / 3),
                                            s + static_cast<std::int64_t>(long_ / 2) + 17, e - 70000, e - 20000}) {
                const std::int64_t at = wordIn(near);
                SCOPED_TRACE(at - s);
                const TextEdit typed{{at, at}, nl};
                EXPECT_TRUE(splicesLikeFullParse(tree, text, typed));
                OrgTree split = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, typed, split));
                const std::u16string broken = typed.apply(text);
                const TextEdit joined{{at, at + static_cast<std::int64_t>(nl.size())}, u""};
                EXPECT_TRUE(splicesLikeFullParse(split, broken, joined));
                OrgTree again = split;
                ASSERT_TRUE(reparsesLikeFullParse(split, broken, joined, again));
            }
        }
    }
}

// Stretches of text without ASCII (CJK, of a few units to tens of
// thousands) among words, at the run's start, across the place from which
// the lowest hash may cut and at its end, are cut where the rule read unit
// by unit cuts them.
TEST(InlineSplice, RunsWithStretchesOutsideAsciiAreCutAsTheRuleSays) {
    std::mt19937 random(11);
    const auto cjk = [&](std::size_t n) {
        std::u16string s;
        for (std::size_t k = 0; k < n; ++k) s += static_cast<char16_t>(0x4E00 + random() % 0x5000);
        return s;
    };
    const std::u16string words = longLine("words", 3000);
    struct Case {
        const char* name;
        std::u16string run;
    };
    std::u16string mixed;
    for (const std::size_t n : {10, 255, 256, 300, 5000, 20000, 1, 257, 40000}) mixed += words + cjk(n);
    const Case cases[] = {
        {"all CJK", cjk(3 * TextPieces::cutFrom)},
        {"CJK, then words", cjk(TextPieces::cutFrom) + longLine("words", TextPieces::cutFrom)},
        {"words, then CJK", longLine("words", 15000) + cjk(TextPieces::cutFrom)},
        {"words up to the lowest hash's reach, then CJK",
         longLine("phrase", TextPieces::longest - TextPieces::lowReach - 100) + cjk(400) + longLine("phrase", 60000)},
        {"a phrase too long to be looked for, across the lowest hash's reach", [&] {
             const std::u16string phrase = longLine("words", 700);
             std::u16string s;
             while (s.size() < TextPieces::longest - TextPieces::lowReach - 100) s += phrase;
             s += cjk(400);
             while (s.size() < 4 * TextPieces::longest) s += phrase;
             return s;
         }()},
        {"stretches of every length among words", mixed},
        {"a phrase with CJK in it", [&] {
             std::u16string s;
             while (s.size() < 3 * TextPieces::cutFrom) s += u"lorem ipsum dolor \u4e2d\u6587 sit amet ";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> cuts;
        std::size_t at = 0;
        TextPieces::each(c.run, [&](std::u16string_view piece) {
            EXPECT_EQ(piece.data(), c.run.data() + at);
            at += piece.size();
            cuts.push_back(at);
        });
        EXPECT_EQ(cuts, cutsUnitByUnit(c.run));
    }
}
