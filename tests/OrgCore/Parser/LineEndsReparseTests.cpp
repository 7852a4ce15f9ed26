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

// A line's start and end (before its ending), the length of its ending (0
// at the text's end) and of the ending before it (0 for the first line), and
// the line ending a Return types.
struct LinePlace {
    std::int64_t start, end, feed, before;
    std::u16string nl;
};

// Keys at random lines of each document, with LF and CR LF endings, each
// picked by `pick` for its line and reparsed from the tree the key before
// made, equal to a full parse.
template <typename Pick>
void keysAtRandomLineEnds(const std::vector<std::u16string>& documents, unsigned seed, int keys, Pick pick) {
    OrgSettings settings = OrgSettings::defaults();
    settings.listAllowAlphabetical = true;
    std::mt19937 random(seed);
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        for (std::size_t d = 0; d < documents.size(); ++d) {
            SCOPED_TRACE("document " + std::to_string(d) + (crlf ? ", CR LF" : ", LF"));
            std::u16string text = withEndings(documents[d], crlf);
            OrgTree tree = OrgParser::parse(text, settings);
            for (int k = 0; k < keys; ++k) {
                const LineEnds ends = lineEnds(text);
                const std::size_t line = random() % ends.starts.size();
                const std::int64_t s = ends.starts[line], e = ends.ends[line];
                const auto size = static_cast<std::int64_t>(text.size());
                const std::int64_t feed = e < size ? (text[static_cast<std::size_t>(e)] == u'\r' ? 2 : 1) : 0;
                const std::int64_t before = s >= 2 && text[static_cast<std::size_t>(s - 2)] == u'\r' ? 2 : s >= 1 ? 1 : 0;
                const TextEdit key = pick(LinePlace{s, e, feed, before, nl}, random);
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings)) << "key " << k;
                text = key.apply(text);
                tree = std::move(next);
            }
        }
    }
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

// A Return at the end of a list item's long line that a list item follows
// (the next one, or one deeper in the item), and the BackSpace or Delete
// that removes the empty line again, keep the item's paragraph: the item
// takes the blank line. Where the blank line decides more (the last item,
// a paragraph or a blank line after, a line of the paragraph after), and
// for a Return among the line's words or at its start, the tree is still
// the full parse's. "¦" stands for the long line.
TEST(LineEndsReparse, ReturnAtTheEndOfAListItemsLongLine) {
    const std::u16string line = longLine(false, 3 * TextPieces::cutFrom);
    struct Case {
        const char* name;
        std::u16string_view text;
        bool kept; // the keys at the line's end keep its paragraph
    };
    const std::vector<Case> cases = {
        {"before the next item", u"- \u00a6\n- next\n", true},
        {"under a heading", u"* H\n- \u00a6\n- next\n\n* H2\n", true},
        {"over a deeper list", u"- \u00a6\n  - deep\n- next\n", true},
        {"with check boxes", u"- [ ] \u00a6\n- [X] next\n", true},
        {"with a counter", u"1. \u00a6\n2. two\n", true},
        {"a nested item", u"- outer\n  - \u00a6\n  - next\n- after\n", true},
        {"a later paragraph of the item", u"- a\n\n  \u00a6\n- next\n", true},
        {"the last item", u"- a\n- \u00a6\n", false},
        {"the last nested item", u"- outer\n  - \u00a6\n- after\n", false},
        {"over a paragraph", u"- \u00a6\nafter\n", false},
        {"over an indented line", u"- \u00a6\n  more\n- next\n", false},
        {"over a blank line", u"- \u00a6\n\n- next\n", false},
        {"over a deeper paragraph", u"- \u00a6\n\n  para\n- next\n", false},
    };
    OrgSettings settings = OrgSettings::defaults();
    settings.listAllowAlphabetical = true;
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const auto n = static_cast<std::int64_t>(nl.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : ", LF"));
            const std::u16string shape = withEndings(c.text, crlf);
            const std::size_t mark = shape.find(u'\u00a6');
            std::u16string text = shape.substr(0, mark) + line + shape.substr(mark + 1);
            OrgTree tree = OrgParser::parse(text, settings);
            const auto lineStart = static_cast<std::int64_t>(mark);
            const auto lineEnd = lineStart + static_cast<std::int64_t>(line.size());
            const auto press = [&](const TextEdit& key, bool kept) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings));
                if (kept) {
                    EXPECT_TRUE(sharesAParagraphOf(tree, next)) << describe(text, key);
                }
                text = key.apply(text);
                tree = std::move(next);
            };
            // A Return at the end and the BackSpace after it; again, and the
            // empty line's own ending deleted.
            press({{lineEnd, lineEnd}, nl}, c.kept);
            press({{lineEnd, lineEnd + n}, u""}, c.kept);
            press({{lineEnd, lineEnd}, nl}, c.kept);
            press({{lineEnd + n, lineEnd + 2 * n}, u""}, c.kept);
            // A Return between two words, unindented and indented, and the
            // BackSpace that joins the line again; a Return at the start.
            const auto middle = static_cast<std::int64_t>(text.find(u' ', static_cast<std::size_t>(lineStart) + line.size() / 2)) + 1;
            for (const std::u16string_view indent : {u"", u"  "}) {
                const std::u16string typed = nl + std::u16string(indent);
                press({{middle, middle}, typed}, false);
                press({{middle, middle + static_cast<std::int64_t>(typed.size())}, u""}, false);
            }
            press({{lineStart, lineStart}, nl}, false);
            press({{lineStart, lineStart + n}, u""}, false);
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
    keysAtRandomLineEnds(documents, 142, 60, [](const LinePlace& at, std::mt19937& random) -> TextEdit {
        const auto [s, e, feed, before, nl] = at;
        const std::u16string_view letters[] = {u"x", u"a", u"7", u"*", u" "};
        const std::u16string typed(letters[random() % std::size(letters)]);
        switch (random() % 8) {
        case 0: return {{e, e}, nl};                                     // Return at the end
        case 1: return {{e, e + feed}, u""};                             // join the next line
        case 2: return {{s, s}, typed};                                  // a letter at the start
        case 3: return {{std::min(s + 1, e), std::min(s + 1, e)}, typed}; // after its first unit
        case 4: return {{s, std::min(s + 1, e)}, u""};                   // its first unit deleted
        case 5: return {{s, s}, nl};                                     // Return at the start
        case 6: return {{s - before, s}, u""};                           // BackSpace there
        default: return {{e, e}, typed};                                 // a letter at the end
        }
    });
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

// The first node of a kind in a tree, or none.
const GreenNode* firstOfKind(const GreenNode& root, SyntaxKind kind) {
    std::vector<const GreenNode*> pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (n->kind() == kind) return n;
        std::vector<const GreenNode*> children;
        for (const auto c : n->children())
            if (c.isNode()) children.push_back(c.node);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

// A blank line typed between two lines of a paragraph (a Return at the end
// of one, or at the start of the next), and the BackSpace that removes it,
// at a long line that starts with a verbatim word, placed first, in the
// middle or last of its paragraph, beside markup, in a list item, or where
// an object crosses the break or the break leaves a line that starts no
// paragraph; and a Return inside the long line before the start of an
// element. Each tree is the full parse's, and where the paragraph lies in a
// section and no object crosses the break, the long line's verbatim word is
// the old tree's (its line was not parsed again), with LF and CR LF.
TEST(LineEndsReparse, BlankLineBetweenTwoLinesOfAParagraph) {
    const std::u16string line = u"A =mark= " + longLine(false, 3 * TextPieces::cutFrom);
    enum class Keys { split, join };
    struct Case {
        const char* name;
        std::u16string before, after; // around the long line; the key's place is the "¦"
        Keys keys;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"first of a paragraph", u"", u"¦\nbelow it\n\nafter\n", Keys::split, true},
        {"in the middle, at its end", u"* H\nabove it\n", u"¦\nbelow it\n", Keys::split, true},
        {"in the middle, above it", u"* H\nabove it¦\n", u"\nbelow it\n", Keys::split, true},
        {"last of a paragraph", u"above it¦\n", u"\n\n* Next\n", Keys::split, true},
        {"markup either side", u"", u" [[x][y]]¦\n/it/ and *b*\n", Keys::split, true},
        {"a link on the next line", u"", u" =v=¦\n[[x][y]] after\n", Keys::split, true},
        {"in a list item", u"- item\n  ", u"¦\n  below it\n", Keys::split, false},
        {"an emphasis across", u"", u" *bold¦\nmore* words\n", Keys::split, false},
        {"a link across", u"", u" [[x][a¦\nb]] words\n", Keys::split, false},
        {"a block's end line after", u"", u"¦\n#+end_src words\n", Keys::split, false},
        {"a planning line after", u"", u"¦\nSCHEDULED: <2027-01-04 Mon>\n", Keys::split, false},
        {"an opener before, a closer after", u"", u" *open¦\n\nclose* words\n", Keys::join, false},
        {"a link's opener before", u"", u" [[x][open¦\n\nclose]] words\n", Keys::join, false},
        {"plain paragraphs", u"", u" words¦\n\nbelow *b* =c=\n", Keys::join, true},
        {"a Return before a bullet", u"", u" one¦ - two\nbelow\n", Keys::split, false},
        {"a Return before a star", u"", u" one¦* two\nbelow\n", Keys::split, false},
        {"a Return before a bar", u"", u" one¦| a |\nbelow\n", Keys::split, false},
        {"a Return before a keyword", u"", u" one¦#+TITLE: t\nbelow\n", Keys::split, false},
    };
    OrgSettings settings = OrgSettings::defaults();
    settings.listAllowAlphabetical = true;
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const auto n = static_cast<std::int64_t>(nl.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : ", LF"));
            std::u16string text = withEndings(c.before, crlf) + line + withEndings(c.after, crlf);
            const std::size_t mark = text.find(u'¦');
            ASSERT_NE(mark, std::u16string::npos);
            text.erase(mark, 1);
            const auto at = static_cast<std::int64_t>(mark);
            OrgTree tree = OrgParser::parse(text, settings);
            const auto press = [&](const TextEdit& key) {
                OrgTree next = tree;
                ASSERT_TRUE(reparsesLikeFullParse(tree, text, key, next, settings));
                if (c.kept) {
                    EXPECT_EQ(firstOfKind(*tree.green(), SyntaxKind::verbatim),
                              firstOfKind(*next.green(), SyntaxKind::verbatim))
                        << describe(text, key);
                }
                text = key.apply(text);
                tree = std::move(next);
            };
            // A split: the Return at the place and the BackSpace after it,
            // then a Return at the next line's start and the BackSpace there.
            // A join: the empty line after the place removed, the Return that
            // makes it again, its line ending removed, and a Return at the
            // start of the line after.
            const std::vector<TextEdit> keys =
                c.keys == Keys::split
                    ? std::vector<TextEdit>{{{at, at}, nl}, {{at, at + n}, u""}, {{at + n, at + n}, nl}, {{at + n, at + 2 * n}, u""}}
                    : std::vector<TextEdit>{{{at + n, at + 2 * n}, u""}, {{at, at}, nl}, {{at, at + n}, u""}, {{at + n, at + n}, nl}};
            for (const TextEdit& key : keys) press(key);
        }
    }
}

// Chains of Returns and BackSpaces at the ends of lines of paragraphs of
// several lines, short and long, with markup at the line ends, under
// headings and in list items: a blank line typed at a line's end or start,
// one removed by either of its line endings, and lines joined. Each reparse,
// from the tree the one before made, is the full parse's, LF and CR LF.
TEST(LineEndsReparse, RandomBlankLinesInParagraphsMatchFullParses) {
    const std::u16string words = longLine(false, TextPieces::cutFrom + 500);
    const std::vector<std::u16string> documents = {
        u"* H\nfirst line\n" + words + u"\nsecond *bold\nline* and [[x][y]]\nthird =v=\n\nafter\n",
        u"*a* start\n" + words + u" [[l][d]]\n/it/ line\n$x$ and \\alpha\nend ~c~\n",
        u"- item\n  " + words + u"\n  more\n\n  second\n- next\n\n* H2\nplain\nlines [fn:1\nhere] x\n",
        u"open [[x][y\n\nz]] and *a\n\nb* c\n" + words + u"\n#+end_src\nSCHEDULED: <2027-01-04 Mon>\nlast",
    };
    keysAtRandomLineEnds(documents, 2027, 80, [](const LinePlace& at, std::mt19937& random) -> TextEdit {
        const auto [s, e, feed, before, nl] = at;
        switch (random() % 4) {
        case 0: return {{e, e}, nl};            // Return at the end
        case 1: return {{s, s}, nl};            // Return at the start
        case 2: return {{e, e + feed}, u""};    // Delete at the end
        default: return {{s - before, s}, u""}; // BackSpace at the start
        }
    });
}
