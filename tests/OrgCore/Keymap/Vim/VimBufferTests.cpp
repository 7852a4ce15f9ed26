/*
 * Pins down the offsets and ranges that Buffer computes for character classes, lines, word
 * motions, brackets, paragraphs, searches and text objects. Each test builds a Buffer from a short
 * literal and compares results with offsets counted by hand in UTF-16 units, so an emoji counts as
 * two and CR LF as two. Ranges are half-open. The later tests also go through the free functions
 * textObject and indentation, which work on a Buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "OrgCore/Keymap/Vim/VimBuffer.h"

using namespace quivane;
using Vim::Buffer;
using Vim::Range;

namespace quivane::Vim {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in Range's own
// namespace; elsewhere a failure would not print the range in this form.
inline void PrintTo(const Range& r, std::ostream* os) { *os << '[' << r.start << ", " << r.end << ')'; }
} // namespace quivane::Vim

namespace {
// Far beyond the length of the texts here, so it shows how a count, a line number or an offset is
// limited.
constexpr std::int64_t huge = 1'000'000'000;

// Applies the step n times with no early exit, so a motion that has reached its fixed point must
// keep returning it.
std::int64_t repeat(std::int64_t n, std::int64_t p, auto step) {
    for (std::int64_t i = 0; i < n; ++i)
        p = step(p);
    return p;
}
} // namespace

TEST(VimBuffer, Classes) {
    Buffer b(u"a_1 ,\t\U0001F600中\n");
    // Class 0 is blanks, line breaks and anything outside the text, 1 is word characters and 2 is
    // punctuation. The second argument merges punctuation into class 1, as the big word motions
    // need.
    EXPECT_EQ(b.kind(0), 1);
    EXPECT_EQ(b.kind(1), 1); // underscore
    EXPECT_EQ(b.kind(3), 0);
    EXPECT_EQ(b.kind(4), 2);
    EXPECT_EQ(b.kind(4, true), 1);
    EXPECT_EQ(b.kind(6), 1); // both halves of the emoji
    EXPECT_EQ(b.kind(7), 1);
    EXPECT_EQ(b.kind(8), 1); // CJK
    EXPECT_EQ(b.kind(9), 0);
    // Offsets just outside the text read as blank instead of failing.
    EXPECT_EQ(b.kind(-1), 0);
    EXPECT_EQ(b.kind(b.length()), 0);
}

TEST(VimBuffer, Lines) {
    Buffer b(u"ab\r\ncd\n   \n\nx");
    EXPECT_EQ(b.lineStart(1), 0);
    EXPECT_EQ(b.lineEnd(0), 2);
    EXPECT_EQ(b.lineEnd(3), 2); // between CR and LF
    EXPECT_EQ(b.lineStart(4), 4);
    EXPECT_EQ(b.lineFullEnd(0), 4);
    // On a line of blanks firstNonBlank stays on the last blank, 9, where a normal-mode caret can
    // rest; the OrEnd form goes on to the line end at 10.
    EXPECT_EQ(b.firstNonBlank(7), 9); // three spaces: the third
    EXPECT_EQ(b.firstNonBlankOrEnd(7), 10);
    EXPECT_EQ(b.firstNonBlank(11), 11); // empty line
    EXPECT_EQ(b.lineNumber(0), 1);
    EXPECT_EQ(b.lineNumber(4), 2); // CR LF counts once
    EXPECT_EQ(b.lineOffset(3), 7);
    EXPECT_EQ(b.lineOffset(huge), 12);
    // The text is 13 units long, yet the limit is 12, as the caret rests on a character and not
    // after the last one. On an empty line it keeps its place at the break.
    EXPECT_EQ(b.clampNormal(100), 12);
    EXPECT_EQ(b.clampNormal(11), 11);
    // An end at the start of a line does not count that line: {0, 7} stops where the third begins,
    // so it gives 2, the same as {0, 6}.
    EXPECT_EQ(b.lineCount({0, 7}), 2);
    EXPECT_EQ(b.lineCount({0, 6}), 2);
    // The second argument is the offset of the passed text's first unit: 10 plus two blanks is 12.
    EXPECT_EQ(Buffer::firstNonBlankIn(u" \tx", 10), 12);

    Buffer trailing(u"a\nb\n");
    EXPECT_EQ(trailing.lineOffset(5), 2); // the empty rest is no line
    Buffer u2028(u"a\u2028b");
    EXPECT_EQ(u2028.lineStart(2), 2);
}

TEST(VimBuffer, WordMotions) {
    struct Case {
        std::u16string text;
        std::int64_t from;
        bool big;
        std::int64_t w, e, b;
    };
    // w = wordForward, e = wordEnd, b = wordBackward (not stopping at lines)
    const Case cases[] = {
        {u"foo.bar baz", 0, false, 3, 2, 0},
        {u"foo.bar baz", 3, false, 4, 6, 0},
        {u"foo.bar baz", 0, true, 8, 6, 0},
        {u"foo.bar baz", 8, true, 11, 10, 0},
        {u"foo.bar baz", 8, false, 11, 10, 4},
        {u"a \U0001F600\U0001F600 b", 0, false, 2, 4, 0},  // emoji run is one word; e on the last emoji
        {u"a \U0001F600\U0001F600 b", 2, false, 7, 4, 0},
        {u"a \U0001F600\U0001F600 b", 7, false, 8, 7, 2},
        {u"中文 abc", 0, false, 3, 1, 0},
        {u"one\n\ntwo", 0, false, 4, 2, 0}, // stops on the empty line
        {u"one\n\ntwo", 5, false, 8, 7, 4},
    };
    // In "foo.bar baz" the dot is a word of its own for the small motions, so w goes from 0 to 3,
    // but part of the big word, where w goes to 8. On the last word w returns the text length, 11,
    // while e stops on the last character, 10.
    for (const auto& c : cases) {
        Buffer b(c.text);
        SCOPED_TRACE(testing::Message() << "from " << c.from << " big " << c.big);
        EXPECT_EQ(b.wordForward(c.from, c.big), c.w);
        EXPECT_EQ(b.wordEnd(c.from, c.big, false), c.e);
        EXPECT_EQ(b.wordBackward(c.from, c.big, false), c.b);
    }
}

TEST(VimBuffer, WordMotionEdges) {
    Buffer b(u"ab cd\n  ef");
    // With no word left on the line, e crosses the break and the next line's indentation to reach
    // the f at 9.
    EXPECT_EQ(b.wordEnd(4, false, false), 9);
    EXPECT_EQ(b.wordEnd(9, false, false), 9); // last unit stays
    EXPECT_EQ(b.wordForward(8, false), 10);
    EXPECT_EQ(b.wordBackward(6, false, true), 6); // line start with stopAtLine
    // With stopAtLine set, the search back from 8 ends at the line start, 6; without it, it goes
    // on to "cd" at 3 on the line above.
    EXPECT_EQ(b.wordBackward(8, false, true), 6);
    EXPECT_EQ(b.wordBackward(8, false, false), 3);
    EXPECT_EQ(b.wordEndBackward(8, false), 4);
    EXPECT_EQ(b.wordEndBackward(1, false), 0);
    EXPECT_EQ(b.wordStart(4), 3);
    // From a blank wordAt takes the next word on the same line; on the line break it gives
    // nothing, although "ef" follows below.
    EXPECT_EQ(b.wordAt(2), u"cd");
    EXPECT_EQ(b.wordAt(5), std::nullopt);

    // A word made of one emoji: e moves on instead of sticking inside it.
    Buffer e(u"\U0001F600 \U0001F600");
    EXPECT_EQ(e.wordEnd(0, false, false), 3);
    EXPECT_EQ(e.wordEndBackward(3, false), 0);
    // Positions inside a surrogate pair snap to its start.
    EXPECT_EQ(e.wordBackward(4, false, false), 0);
    EXPECT_EQ(e.wordBackward(5, false, false), 3);
    EXPECT_EQ(e.wordStart(1), 0);

    // Counts: the motions reach a fixed point at the text end.
    Buffer t(u"a b c\nd");
    // Three steps go 2, 4, 6, crossing the line break; further ones stay at the text length, 7.
    EXPECT_EQ(repeat(3, 0, [&](auto p) { return t.wordForward(p, false); }), 6);
    EXPECT_EQ(repeat(10, 0, [&](auto p) { return t.wordForward(p, false); }), 7);
    EXPECT_EQ(repeat(10, 6, [&](auto p) { return t.wordBackward(p, false, false); }), 0);
}

TEST(VimBuffer, BracketsParagraphsSearch) {
    Buffer b(u"f(a[1], \")\")\nno brackets");
    // Offset 0 is no bracket, so the first one after it on the line, at 1, is used. Its match is 9
    // because quotes are not treated specially.
    EXPECT_EQ(b.matchingBracket(0), 9); // the quoted paren counts too
    EXPECT_EQ(b.matchingBracket(3), 5);
    EXPECT_EQ(b.matchingBracket(11), std::nullopt); // the quoted one unbalances it
    EXPECT_EQ(b.matchingBracket(13), std::nullopt);
    EXPECT_EQ(Buffer(u"((a)").matchingBracket(0), std::nullopt);

    Buffer p(u"a\nb\n\n  \nc\nd\n\ne\n");
    EXPECT_EQ(p.paragraph(0, true), 4);
    // From the empty line at 4 the whole blank run is passed first, the line of two spaces
    // included, and then the next paragraph, which ends at 12.
    EXPECT_EQ(p.paragraph(4, true), 12);
    EXPECT_EQ(p.paragraph(12, true), 14); // no blank line after: the end, before the final LF
    EXPECT_EQ(p.paragraph(9, false), 5);
    EXPECT_EQ(p.paragraph(2, false), 0);

    Buffer s(u"x ab ab ab");
    EXPECT_EQ(s.search(u"ab", 0, true, 1), 2);
    EXPECT_EQ(s.search(u"ab", 2, true, 2), 8);
    EXPECT_EQ(s.search(u"ab", 2, true, 3), 2); // wraps
    EXPECT_EQ(s.search(u"ab", 2, false, 1), 8);
    // Matches sit at 2, 5 and 8 and the count wraps round them, so only its remainder by 3
    // matters: (huge - 1) % 3 is 0, which gives 2.
    EXPECT_EQ(s.search(u"ab", 0, true, huge), 2 + ((huge - 1) % 3) * 3);
    EXPECT_EQ(s.search(u"ab", 0, false, huge), s.search(u"ab", 0, false, huge % 3));
    EXPECT_EQ(s.search(u"(", 0, true, 1), std::nullopt);
    EXPECT_EQ(s.search(u"zz", 0, true, 1), std::nullopt);
}

TEST(VimBuffer, WordObjects) {
    struct Case {
        std::int64_t p;
        bool inner, big;
        std::int64_t count;
        Range want;
    };
    // Here "foo" is {2, 5}, the dot {5, 6} and "bar" {6, 9}, and the line ends at 18. Runs of
    // blanks count as objects for the inner form; the other form takes trailing blanks, or the
    // leading ones when none trail.
    Buffer b(u"  foo.bar  baz qux\nnext");
    const Case cases[] = {
        {3, true, false, 1, {2, 5}},
        {3, false, false, 1, {0, 5}},   // no trailing blank after "foo": leading ones
        {7, false, false, 1, {6, 11}},  // "bar" with its trailing blanks
        {7, true, true, 1, {2, 9}},
        {3, true, false, 3, {2, 9}},    // foo . bar
        {3, false, false, 3, {2, 11}},  // foo . bar plus blanks
        {9, true, false, 1, {9, 11}},   // on blanks
        {9, false, false, 1, {9, 14}},  // blanks and the word after
        {3, true, false, huge, {2, 18}}, // stops at the line end
        {3, false, false, huge, {0, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p << " inner " << c.inner << " count " << c.count);
        EXPECT_EQ(b.wordObject(c.p, c.inner, c.big, c.count), c.want);
    }
    EXPECT_EQ(b.wordObject(b.length(), true, false, 1), std::nullopt);
    Buffer e(u"a \U0001F600x b");
    EXPECT_EQ(e.wordObject(3, true, false, 1), (Range{2, 5})); // from inside the pair
}

TEST(VimBuffer, QuoteAndBracketObjects) {
    Buffer q(u"say \"hi \\\" there\"  and 'x'");
    // The quote at 9 follows a backslash and does not close the string, which ends at 16. The
    // outer form adds the two blanks after it and ends at 19.
    EXPECT_EQ(q.quoteObject(6, u'"', true), (Range{5, 16}));
    EXPECT_EQ(q.quoteObject(6, u'"', false), (Range{4, 19}));
    EXPECT_EQ(q.quoteObject(25, u'\'', false), (Range{22, 26})); // leading blank taken
    EXPECT_EQ(q.quoteObject(1, u'"', true), std::nullopt);      // no look-ahead

    Buffer b(u"f(a, (b), c) (d)");
    // From 3 the nested pair at 5 and 7 has to be counted, or the object would end at 7 instead of
    // 11.
    EXPECT_EQ(b.bracketObject(3, u'(', u')', true), (Range{2, 11}));
    EXPECT_EQ(b.bracketObject(6, u'(', u')', false), (Range{5, 8}));
    EXPECT_EQ(b.bracketObject(7, u'(', u')', false), (Range{5, 8})); // on the closing one
    EXPECT_EQ(b.bracketObject(11, u'(', u')', true), (Range{2, 11}));
    EXPECT_EQ(b.bracketObject(0, u'(', u')', true), (Range{2, 11})); // looks ahead on the line
    EXPECT_EQ(b.bracketObject(0, u'[', u']', true), std::nullopt);

    Buffer braces(u"if {\n  a;\n  b;\n  }\nx");
    // When the braces stand on lines of their own, the inner range leaves out the break after the
    // opening one and the indentation before the closing one, so {5, 15} is two complete lines.
    EXPECT_EQ(braces.bracketObject(7, u'{', u'}', true), (Range{5, 15})); // whole lines
    EXPECT_EQ(braces.bracketObject(7, u'{', u'}', false), (Range{3, 18}));
    Buffer unbalanced(u"(a");
    EXPECT_EQ(unbalanced.bracketObject(1, u'(', u')', true), std::nullopt);
}

TEST(VimBuffer, ParagraphObjectsAndKeys) {
    Buffer p(u"a\nb\n\n\nc\n");
    EXPECT_EQ(p.paragraphObject(0, true), (Range{0, 4}));
    EXPECT_EQ(p.paragraphObject(0, false), (Range{0, 6}));
    // Started on a blank line, the inner object is the run of blank lines itself.
    EXPECT_EQ(p.paragraphObject(4, true), (Range{4, 6}));
    EXPECT_EQ(p.paragraphObject(6, true), (Range{6, 8}));

    auto obj = Vim::textObject(false, u"p", p, 0, 1);
    ASSERT_TRUE(obj);
    EXPECT_TRUE(obj->linewise);
    Buffer b(u"x [a {b} <c>]");
    EXPECT_EQ(Vim::textObject(true, u"B", b, 6, 1)->range, (Range{6, 7}));
    EXPECT_EQ(Vim::textObject(true, u"]", b, 6, 1)->range, (Range{3, 12}));
    EXPECT_EQ(Vim::textObject(true, u">", b, 10, 1)->range, (Range{10, 11}));
    // A count of 2 takes "x" and the blank after it, since the inner form counts blanks as an
    // object.
    EXPECT_EQ(Vim::textObject(true, u"w", b, 0, 2)->range, (Range{0, 2}));
    EXPECT_EQ(Vim::textObject(true, u"z", b, 0, 1), std::nullopt);
}

TEST(VimBuffer, Indentation) {
    struct Case {
        std::u16string line, want;
    };
    // A list item's text column is filled with spaces: two blanks plus "12) " give six. Even a tab
    // before the marker becomes one space, but on a line without a marker the leading blanks are
    // copied as they are. A marker needs a blank after it, so "-word" gives nothing.
    const Case cases[] = {
        {u"- word", u"  "},       {u"  12) word", u"      "}, {u"\t+ word", u"   "},
        {u"* Heading", u""},      {u"*bold* text", u""},      {u"-word", u""},
        {u"   word", u"   "},     {u"", u""},                 {u"\t x", u"\t "},
    };
    for (const auto& c : cases) {
        Buffer b(u"first\n" + c.line + u"\nlast");
        // The tested line starts at 6, after "first" and its break, so the caret passed is at that
        // line's end.
        EXPECT_EQ(Vim::indentation(b, 6 + static_cast<std::int64_t>(c.line.size())), c.want);
    }
    Buffer b(u"  x");
    // An offset past the text is taken as its end, so the last line's indentation comes back.
    EXPECT_EQ(Vim::indentation(b, huge), u"  ");
}
