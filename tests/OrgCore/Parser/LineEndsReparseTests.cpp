#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/TextPieces.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/ReparseTesting.h"

// Keys at the two ends of lines (letters at a line's first units, a Return
// at its end and the BackSpace that joins the new line again), above all on
// lines long enough to be held in pieces, where a reparse that reads the
// whole line costs a key what the line costs.

using namespace quivane;
using quivane::testing::describe;
using quivane::testing::reparsesLikeFullParse;

namespace {

// Words from a fixed seed, or one phrase over and over, about `units` long.
std::u16string longLine(bool phrase, std::size_t units) {
    std::mt19937 random(5);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "notes", "plan", "a", "b2", "review"};
    std::string out;
    while (out.size() < units) {
        if (phrase) {
            out += "the quick brown fox jumps over the lazy dog ";
        } else {
            out += words[random() % std::size(words)];
            out += ' ';
        }
    }
    out += "end.";
    return utf8ToUtf16(out);
}

std::u16string withEndings(std::u16string_view text, bool crlf) {
    std::u16string out;
    for (char16_t u : text) {
        if (u == u'\n' && crlf) out += u'\r';
        out += u;
    }
    return out;
}

// The paragraph nodes of a tree.
std::vector<const GreenNode*> paragraphs(const GreenNode& root) {
    std::vector<const GreenNode*> out, pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (n->kind() == SyntaxKind::paragraph) out.push_back(n);
        for (const auto c : n->children())
            if (c.isNode()) pending.push_back(c.node);
    }
    return out;
}

bool sharesAParagraphOf(const OrgTree& before, const OrgTree& after) {
    for (const GreenNode* a : paragraphs(*after.green()))
        for (const GreenNode* b : paragraphs(*before.green()))
            if (a == b) return true;
    return false;
}

// The offsets where lines start and end (before their endings).
struct LineEnds {
    std::vector<std::int64_t> starts, ends;
};

LineEnds lineEnds(std::u16string_view text) {
    LineEnds out;
    std::size_t at = 0;
    for (;;) {
        out.starts.push_back(static_cast<std::int64_t>(at));
        const std::size_t feed = text.find(u'\n', at);
        if (feed == std::u16string_view::npos) {
            out.ends.push_back(static_cast<std::int64_t>(text.size()));
            break;
        }
        out.ends.push_back(static_cast<std::int64_t>(feed > at && text[feed - 1] == u'\r' ? feed - 1 : feed));
        at = feed + 1;
        if (at == text.size()) break;
    }
    return out;
}

} // namespace

// A Return at the end of a paragraph's last line over blank lines or the
// text's end, or at the first unit of a paragraph's first line, and the
// BackSpace that joins the new line again, keep the paragraph as it was; so
// do letters typed at the start of the text's first line. Elsewhere (in a list item, a footnote, before a paragraph the
// BackSpace would join) the tree is still the full parse's.
TEST(LineEndsReparse, KeysAtTheEndsOfALongLineKeepItsParagraph) {
    const std::u16string line = longLine(false, 3 * TextPieces::cutFrom);
    struct Case {
        const char* name;
        std::u16string before, after; // around the long line
        bool kept;                    // the paragraph of the long line is shared (elsewhere it may be)
    };
    const std::vector<Case> cases = {
        {"the text's one line", u"", u"\n", true},
        {"before blank lines", u"", u"\n\n\nafter\n", true},
        {"under a heading", u"* H\n", u"\n\n* H2\n", true},
        {"over a paragraph", u"", u"\n\nbelow\n", true},
        {"in a list item", u"- ", u"\n\n", false},
        {"in a footnote", u"[fn:1] ", u"\n\nafter\n", false},
        {"with markup", u"*bold* and ", u" =code=\n", true},
    };
    OrgSettings settings = OrgSettings::defaults();
    settings.listAllowAlphabetical = true;
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : ", LF"));
            std::u16string text = withEndings(c.before, crlf) + line + withEndings(c.after, crlf);
            OrgTree tree = OrgParser::parse(text, settings);
            const auto lineStart = static_cast<std::int64_t>(withEndings(c.before, crlf).size());
            const auto lineEnd = static_cast<std::int64_t>(text.find(nl, static_cast<std::size_t>(lineStart) + line.size()));
            const std::vector<TextEdit> keys = {
                {{lineEnd, lineEnd}, nl},
                {{lineEnd, lineEnd + static_cast<std::int64_t>(nl.size())}, u""},
                {{lineEnd, lineEnd}, nl},
                {{lineEnd, lineEnd}, nl},
                {{lineEnd + static_cast<std::int64_t>(nl.size()), lineEnd + 2 * static_cast<std::int64_t>(nl.size())}, u""},
                {{lineEnd, lineEnd + static_cast<std::int64_t>(nl.size())}, u""},
            };
            const auto press = [&](const TextEdit& key) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings));
                if (c.kept) {
                    EXPECT_TRUE(sharesAParagraphOf(tree, next)) << describe(text, key);
                }
                text = key.apply(text);
                tree = std::move(next);
            };
            for (const TextEdit& key : keys) press(key);
            // A Return at the line's first unit and the BackSpace after it.
            const std::size_t feed = text.rfind(u'\n', static_cast<std::size_t>(lineStart));
            const auto first = feed == std::u16string::npos || lineStart == 0 ? std::int64_t{0} : static_cast<std::int64_t>(feed) + 1;
            press({{first, first}, nl});
            press({{first, first + static_cast<std::int64_t>(nl.size())}, u""});
            // Letters typed at the line's start, and one deleted there.
            for (const TextEdit& key : {TextEdit{{lineStart, lineStart}, u"x"}, TextEdit{{lineStart + 1, lineStart + 1}, u"y"},
                                        TextEdit{{lineStart, lineStart + 1}, u""}}) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings));
                text = key.apply(text);
                tree = std::move(next);
            }
        }
    }
}

// The backbone: keys at random lines' starts and ends of short documents
// and of documents with long lines, with LF and CR LF endings, each reparse
// from the tree the one before made equal to a full parse.
TEST(LineEndsReparse, RandomKeysAtLineEndsMatchFullParses) {
    const std::u16string words = longLine(false, TextPieces::cutFrom + 500);
    const std::u16string phrase = longLine(true, TextPieces::cutFrom + 500);
    const std::vector<std::u16string> documents = {
        words + u"\n",
        phrase + u"\n",
        u"first line\n" + words + u"\nlast line\n\n* H\n" + phrase + u"\n",
        u"* H\n- item\n  " + words + u"\n\n\n[fn:1] " + phrase + u"\n\nafter *it\n",
        u"#+TITLE: t\n\n" + words + u"\n| a | b |\n" + phrase,
        u"plain *bold\nmore* text [[x][y]]\n\n\n:PROPERTIES:\n:A: b\n:END:\n\\begin{x}\n\n\\end{x}\n",
    };
    OrgSettings settings = OrgSettings::defaults();
    settings.listAllowAlphabetical = true;
    std::mt19937 random(142);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (std::size_t d = 0; d < documents.size(); ++d) {
            SCOPED_TRACE("document " + std::to_string(d) + (crlf ? ", CR LF" : ", LF"));
            std::u16string text = withEndings(documents[d], crlf);
            OrgTree tree = OrgParser::parse(text, settings);
            for (int k = 0; k < 60; ++k) {
                const LineEnds ends = lineEnds(text);
                const std::size_t line = random() % ends.starts.size();
                const std::int64_t s = ends.starts[line], e = ends.ends[line];
                const auto size = static_cast<std::int64_t>(text.size());
                const std::int64_t feed = e < size ? (text[static_cast<std::size_t>(e)] == u'\r' ? 2 : 1) : 0;
                const std::u16string_view letters[] = {u"x", u"a", u"7", u"*", u" "};
                const std::u16string typed(letters[random() % std::size(letters)]);
                TextEdit key;
                // The line ending before the line, which a BackSpace at its start removes.
                const std::int64_t before = s >= 2 && text[static_cast<std::size_t>(s - 2)] == u'\r' ? 2 : s >= 1 ? 1 : 0;
                switch (random() % 8) {
                case 0: key = {{e, e}, nl}; break;                                     // Return at the end
                case 1: key = {{e, e + feed}, u""}; break;                             // join the next line
                case 2: key = {{s, s}, typed}; break;                                  // a letter at the start
                case 3: key = {{std::min(s + 1, e), std::min(s + 1, e)}, typed}; break; // after its first unit
                case 4: key = {{s, std::min(s + 1, e)}, u""}; break;                   // its first unit deleted
                case 5: key = {{s, s}, nl}; break;                                     // Return at the start
                case 6: key = {{s - before, s}, u""}; break;                           // BackSpace there
                default: key = {{e, e}, typed}; break;                                 // a letter at the end
                }
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings)) << "key " << k;
                text = key.apply(text);
                tree = std::move(next);
            }
        }
    }
}

// The first node a paragraph holds (an object), or none.
const GreenNode* firstObject(const GreenNode& root) {
    for (const GreenNode* p : paragraphs(root))
        for (const auto c : p->children())
            if (c.isNode()) return c.node;
    return nullptr;
}

// What a person types at the end of a long line, and among its words:
// punctuation, digits and spaces, and letters after them. Each key keeps the
// bold word the line starts with (its paragraph is not scanned again), and
// the tree is the full parse's, with LF and CR LF.
TEST(LineEndsReparse, PunctuationTypedInALongLineKeepsItsObjects) {
    const std::u16string typed = u".x,y;z:1!?'a\"b-c d. e";
    for (const bool phrase : {false, true}) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(phrase ? "phrase" : "words") + (crlf ? ", CR LF" : ", LF"));
            const std::u16string nl = crlf ? u"\r\n" : u"\n";
            std::u16string text = u"* H" + nl + u"A *bold* " + longLine(phrase, 3 * TextPieces::cutFrom) + nl + u"after" + nl;
            OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
            const auto press = [&](const TextEdit& key) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next));
                EXPECT_EQ(firstObject(*tree.green()), firstObject(*next.green())) << describe(text, key);
                text = key.apply(text);
                tree = std::move(next);
            };
            // At the line's end, one key at a time, then BackSpaces over them.
            const auto end = [&] { return static_cast<std::int64_t>(text.find(nl + u"after")); };
            for (const char16_t u : typed) press({{end(), end()}, std::u16string(1, u)});
            for (std::size_t k = 0; k < 4; ++k) press({{end() - 1, end()}, u""});
            // In the middle, after a word, and deleted again.
            const auto middle = static_cast<std::int64_t>(text.find(u' ', text.size() / 2));
            for (std::size_t k = 0; k < 6; ++k)
                press({{middle + static_cast<std::int64_t>(k), middle + static_cast<std::int64_t>(k)},
                       std::u16string(1, typed[k])});
            press({{middle + 2, middle + 4}, u""});
        }
    }
}

// Punctuation and the keys that may close or open an object, typed at the
// ends of short lines full of markup: the tree is always the full parse's.
TEST(LineEndsReparse, PunctuationAfterMarkupMatchesFullParses) {
    const std::vector<std::u16string> lines = {
        u"a *bold", u"a *bold*", u"x ~code", u"see http://x.org/p", u"call_f(a", u"[fn:: note", u"a [[lnk][d",
        u"<2024-01-02 Tue 10:00-11:00 +1w", u"[cite:@k and", u"a \\alpha", u"x^2", u"a $x", u"words -", u"a src_py{x",
        u"it's \"q", u"mailto", u"a [50", u"{{{m(a"};
    const std::u16string keys = u".,;:!?'\"- 1a*/=~+_[]>)}$";
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (const std::u16string& line : lines) {
            for (const char16_t key : keys) {
                std::u16string text = u"* H" + nl + u"Start " + line + nl + u"more* words] x)" + nl;
                OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
                // The key, then a letter after it, at the end of the line.
                for (const std::u16string& k : {std::u16string(1, key), std::u16string(u"b")}) {
                    const auto at = static_cast<std::int64_t>(text.find(nl, 4));
                    const TextEdit e{{at, at}, k};
                    OrgTree next = tree;
                    ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, next)) << utf16ToUtf8(line);
                    text = e.apply(text);
                    tree = std::move(next);
                }
            }
        }
    }
}

// A long first line before a drawer that may hold the file's properties:
// whether it is a comment, indented words or words, keys on it and on the
// drawer's first line give the full parse's tree.
TEST(LineEndsReparse, KeysNearAFileDrawerUnderALongFirstLine) {
    const std::u16string words = longLine(false, TextPieces::cutFrom + 500);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (const std::u16string& first : {u"# " + words, u"   " + words, words, u":" + words}) {
            std::u16string text = first + nl + u":PROPERTIES:" + nl + u":A: b" + nl + u":END:" + nl + u"Text" + nl;
            OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
            const auto end = static_cast<std::int64_t>(first.size());
            const auto drawer = end + static_cast<std::int64_t>(nl.size());
            for (const TextEdit& key : {TextEdit{{end, end}, u"."}, TextEdit{{drawer, drawer + 1}, u""},
                                        TextEdit{{drawer, drawer}, u":"}, TextEdit{{0, 0}, u"x"},
                                        TextEdit{{end, end + static_cast<std::int64_t>(nl.size())}, u""}}) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next)) << describe(text, key);
                text = key.apply(text);
                tree = std::move(next);
            }
        }
    }
}
