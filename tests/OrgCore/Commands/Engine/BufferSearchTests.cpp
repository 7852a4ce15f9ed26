/*
 * Pins how the buffer matches regular expressions and reads outline structure. Tests usually build
 * a buffer with bufferFor, where a bar in the fixture marks point and a missing bar leaves it at
 * 0, then check the result, point and the recorded match. A successful search moves point, while
 * lookingAt leaves it in place. Compiled patterns and matching limits are shared by the whole
 * process, so the tests that touch them compare counts or put the values back.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include <thread>

using namespace quivane;
using namespace quivane::testing;

// A line starts at the text start or after a line feed. Position 8 follows a line feed and
// matches; position 4 follows a lone carriage return and must not.
TEST(BufferSearch, LeadingCaretMatchesOnlyAtLineStarts) {
    const std::u16string text = u"* a\r* b\n* c";
    struct Case {
        std::int64_t at;
        bool matches;
    };
    for (const auto& c : {Case{0, true}, Case{4, false}, Case{8, true}, Case{2, false}}) {
        auto b = bufferFor(text);
        b->setPoint(c.at);
        EXPECT_EQ(b->lookingAt(u"^\\* ").has_value(), c.matches) << c.at;
    }
    // Not anchored at the edge of the range: "$" at a range end inside a line fails.
    auto b = bufferFor(u"ab|cd\n");
    EXPECT_FALSE(b->matchAt(u"ab$", 0, 2));
    EXPECT_TRUE(b->matchAt(EmacsBuffer::regex(u"cd$"), 2, 4));
    // Transparent: look-behind sees the text before point.
    EXPECT_TRUE(b->lookingAt(u"(?<=b)c"));
    // Searching is not anchored; the bound limits the match end.
    b->setPoint(0);
    // The only d spans 3 to 4, past the bound of 3, and a failed search must not move point.
    EXPECT_FALSE(b->searchForward(u"d", 3));
    EXPECT_EQ(b->point(), 0);
    ASSERT_TRUE(b->searchForward(u"c(d)"));
    EXPECT_EQ(b->point(), 4);
    EXPECT_EQ(b->lastMatchText(1), u"d");
}

// Group 0 is the whole match, so stars, keyword and title make four ranges. After a failed
// attempt, match data still describes the last success.
TEST(BufferSearch, LookingAtRecordsGroupsAndKeepsThePreviousMatchOnFailure) {
    auto b = bufferFor(u"|* TODO Title");
    auto m = b->lookingAt(b->todoLinePattern());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 4u);
    EXPECT_EQ((*m)[1], (TextRange{0, 1}));
    EXPECT_EQ(b->lastMatchText(2), u"TODO");
    EXPECT_EQ(b->lastMatchText(3), u"Title");
    EXPECT_FALSE(b->lookingAt(u"x"));
    EXPECT_EQ(b->lastMatch(), *m);
    // An optional group that took no part keeps its slot, so the size is 3, but holds no range.
    auto n = b->lookingAt(u"(\\*)(x)?");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->size(), 3u);
    EXPECT_FALSE((*n)[2]);
    EXPECT_TRUE((*n)[0]);
    EXPECT_EQ(b->point(), 0);
    EXPECT_TRUE(b->looking(u"\\* todo", true, false));
    EXPECT_EQ(b->lastMatch(), *n); // setsMatch false
}

// Keywords go into the pattern as literal text. Unescaped, the dot in A.B would accept AxB, and
// the plus signs in C++ would act as quantifiers.
TEST(BufferSearch, TodoLinePatternEscapesKeywords) {
    OrgSettings settings = OrgSettings::defaults();
    settings.todoSequences = {TodoSequence{TodoSequence::Kind::sequence, {{u"C++"}, {u"A.B"}}, {{u"OK"}}}};
    auto b = bufferFor(u"* C++ x", settings);
    EXPECT_EQ(b->keywordAlternation(), u"C\\+\\+|A\\.B|OK");
    EXPECT_EQ(b->lookingAt(b->todoLinePattern()).value()[2], (TextRange{2, 5}));
    auto c = bufferFor(u"* AxB x", settings);
    EXPECT_FALSE(c->lookingAt(c->todoLinePattern()).value()[2]);
    settings.todoSequences.clear();
    auto d = bufferFor(u"* TODO x", settings);
    EXPECT_EQ(d->keywordAlternation(), u"");
    EXPECT_EQ(d->lookingAt(d->todoLinePattern()).value()[3], (TextRange{2, 8}));
}

TEST(BufferSearch, EachPatternCompiledOnceUnderEightThreads) {
    const std::u16string pattern = u"^compiled-once-[0-9]+ probe";
    const auto before = EmacsBuffer::regexCompileCount();
    std::vector<std::thread> threads;
    std::vector<const Regex*> seen(8);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread writes only its
        // own slot of seen, so the vector needs no lock.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                seen[t] = EmacsBuffer::regex(pattern, false).get();
                EmacsBuffer::regex(pattern, true);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(EmacsBuffer::regexCompileCount() - before, 2u); // one per case flag
    for (auto* r : seen) EXPECT_EQ(r, seen[0]);
    // A bad pattern is an error, never cached: asking again fails again.
    EXPECT_THROW(EmacsBuffer::regex(u"[unclosed"), RegexError);
    const auto after = EmacsBuffer::regexCompileCount();
    EXPECT_THROW(EmacsBuffer::regex(u"[unclosed"), RegexError);
    EXPECT_EQ(EmacsBuffer::regexCompileCount(), after);
}

// The nested loops can split 40 letters in about 2^39 ways, and the final ! makes each split fail
// at $. The limit turns that backtracking into a failed step instead of a hang.
TEST(BufferSearch, RunawayPatternIsStoppedAsAFailedStep) {
    Regex::setDefaultLimits(1, 1 << 20);
    const auto result = runBody(u"|" + std::u16string(40, u'a') + u"!", [](EmacsBuffer& b) {
        b.lookingAt(u"(a+)+$");
    });
    // The limits are process-wide defaults; left in place, the tight ones would apply to later
    // tests too.
    Regex::setDefaultLimits(3000, 8 * 1024 * 1024);
    EXPECT_EQ(result.rfind(u"failed: The regular expression", 0), 0u) << utf8(result);
}

// A pattern opening with "^" that no alternative escapes is tried at line
// starts alone; the matches are those of a search trying every unit, forward
// from every point to every bound and backward likewise, and patterns whose
// "^" an alternative, quoting or free spacing may escape are searched as
// before.
TEST(BufferSearch, LineAnchoredSearchesFindWhatEveryUnitFinds) {
    const std::u16string text = u"ab\n  :X: one\r\n:x:\n\nb|c\n[|] a\n  - item\n:X: last";
    // In ^b|c the second branch is free of the caret, so c may match in mid-line. In ^(a|b) and
    // ^[|] the bar sits inside a group or a set, and the caret still governs the whole pattern.
    const std::u16string_view patterns[] = {
        u"^[ \t]*:x:[ \t]*(.*?)[ \t]*$", u"^[ \t]*$", u"^b|c", u"^(a|b)", u"^[|] a", u"^\\Qb|\\E",
        u"^(?x) b | c", u"^[ \t]*-", u"^"};
    for (const std::u16string_view pattern : patterns) {
        const auto compiled = EmacsBuffer::regex(pattern, true);
        // This constructor aliases the text without copying it, and the matcher refers to units,
        // so both must outlive the matcher.
        const icu::UnicodeString units(false, text.data(), static_cast<int32_t>(text.size()));
        const auto matcher = compiled->matcher(units);
        // The reference search runs straight on the matcher. Transparent, non-anchoring bounds let
        // ^ and $ judge the real neighbouring units instead of the region's edges. With anchored
        // set, the match must start exactly at from; otherwise the first one in the region is
        // taken.
        const auto attempt = [&](std::int64_t from, std::int64_t to, bool anchored) -> std::optional<MatchRanges> {
            UErrorCode status = U_ZERO_ERROR;
            matcher->region(from, to, status);
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            if (!(anchored ? matcher->lookingAt(status) : matcher->find(status))) return std::nullopt;
            return EmacsBuffer::ranges(*matcher);
        };
        const auto size = static_cast<std::int64_t>(text.size());
        for (std::int64_t point = 0; point <= size; ++point)
            for (std::int64_t bound = 0; bound <= size; ++bound) {
                // Built directly, because bufferFor would read the bars in this text as marks.
                EmacsBuffer b(text, point, OrgSettings::defaults());
                // A region ending before it starts is an error for the matcher, so a bound behind
                // point is expected to give no match.
                const auto forward = point <= bound ? attempt(point, bound, false) : std::nullopt;
                EXPECT_EQ(b.searchForward(pattern, bound, true), forward)
                    << utf8(pattern) << " forward from " << point << " to " << bound;
                std::optional<MatchRanges> backward;
                // Starts are tried from point downwards, so the nearest one wins, and the region's
                // end keeps a match from running past point.
                for (std::int64_t s = point; s >= bound && !backward; --s) backward = attempt(s, point, true);
                b.setPoint(point);
                EXPECT_EQ(b.searchBackward(pattern, bound, true), backward)
                    << utf8(pattern) << " backward from " << point << " to " << bound;
            }
    }
}

// The bound limits how far back a match may start. Bound 9 lies after point 8, so the first search
// finds nothing.
TEST(BufferSearch, SearchBackward) {
    auto b = bufferFor(u"ab xab a|b");
    EXPECT_FALSE(b->searchBackward(u"ab", 9));
    ASSERT_TRUE(b->searchBackward(u"ab"));
    EXPECT_EQ(b->point(), 4); // the occurrence holding point would end after it
    EXPECT_EQ(b->lastMatch()[0], (TextRange{4, 6}));
    b->setPoint(8);
    EXPECT_TRUE(b->searchBackward(u"a*", -5)); // empty match at point
    EXPECT_EQ(b->point(), 8);
    b->setPoint(2);
    EXPECT_TRUE(b->searchBackward(u"ab", std::nullopt));
    EXPECT_EQ(b->point(), 0);
    auto c = bufferFor(u"- [x] a|");
    EXPECT_TRUE(c->searchBackward(u"\\[[ X-]\\]", std::nullopt, true));
    EXPECT_FALSE(c->searchBackward(u"\\[[ X-]\\]", std::nullopt, false));
}

// Counts the lines a region touches, with its ends in either order. From 0 to 3 the unfinished b
// is a second line; from 0 to 2 the region stops right after the line feed, which adds none.
TEST(BufferSearch, CountLines) {
    auto b = bufferFor(u"a\nb");
    EXPECT_EQ(b->countLines(1, 1), 0);
    EXPECT_EQ(b->countLines(0, 3), 2);
    EXPECT_EQ(b->countLines(3, 0), 2);
    EXPECT_EQ(b->countLines(0, 2), 1);
    EXPECT_EQ(bufferFor(u"\n\n")->countLines(0, 2), 2);
}

// Growing keeps the existing indentation and adds spaces: a tab reaches column 8 and two spaces
// make 10. A tab that is too wide for column 2 is replaced by two spaces. Point ends after the
// indentation.
TEST(BufferSearch, IndentLineTo) {
    struct Case {
        std::u16string line;
        std::int64_t target;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"\tword", 10, u"\t  |word"},
        {u"  word", 16, std::u16string(16, u' ') + u"|word"},
        {u"  word", 4, u"    |word"},
        {u"\tword", 2, u"  |word"},
        {u"   word", 0, u"|word"},
        {u" word", 1, u" |word"},
    };
    for (const auto& c : cases) {
        auto b = bufferFor(u"x\n" + c.line + u"\ny");
        b->setPoint(4);
        b->indentLineTo(c.target);
        EXPECT_EQ(marked(*b), u"x\n" + c.expected + u"\ny") << utf8(c.line) << " to " << c.target;
    }
}

TEST(Outline, HeadingLinesAndBackToHeading) {
    auto b = bufferFor(u"intro\n**\n*\tx\n** Sub\nbody|");
    EXPECT_FALSE(b->headingLevel(6));  // stars alone
    EXPECT_FALSE(b->headingLevel(9));  // star and tab
    EXPECT_EQ(b->headingLevel(13), 2);
    EXPECT_EQ(b->outlineLevel(), 2);
    EXPECT_EQ(b->backToHeading(), 13);
    EXPECT_EQ(b->point(), 13);
    auto c = bufferFor(u"|intro\n**\n* x");
    EXPECT_EQ(c->outlineLevel(), 0);
    // The message counts from 1, so point 0 is reported as position 1.
    EXPECT_EQ(runBody(u"|para\n* H", [](EmacsBuffer& b) { b.backToHeading(); }),
              u"failed: Before first headline at position 1 in buffer");
    auto d = bufferFor(u"p\n*\tno\nbody|");
    EXPECT_THROW(d->backToHeading(), EmacsBuffer::UserError);
    EXPECT_EQ(d->point(), 11);
}

TEST(Outline, NextAndPreviousHeading) {
    // "* A\n" 0-3, "text\n" 4-8, "\n" 9, "* B\n" 10-13, "** C" 14-17.
    auto b = bufferFor(u"|* A\ntext\n\n* B\n** C");
    EXPECT_TRUE(b->outlineNextHeading());
    EXPECT_EQ(b->point(), 10);
    EXPECT_TRUE(b->outlineNextHeading());
    EXPECT_EQ(b->point(), 14);
    // Without a further heading the method returns false, yet still moves point to the text end.
    EXPECT_FALSE(b->outlineNextHeading());
    EXPECT_EQ(b->point(), 18);
    b->setPoint(9); // an empty line right before a heading
    EXPECT_TRUE(b->outlineNextHeading());
    EXPECT_EQ(b->point(), 10);
    auto e = bufferFor(u"");
    EXPECT_FALSE(e->outlineNextHeading());

    struct Case {
        std::int64_t from, to;
    };
    // A heading counts once its stars and the space after them lie before point. From 11 the space
    // of "* B" is still ahead, so the search goes on to 0; from 12 it stops at 10. For "** C" the
    // same step falls between 16 and 17.
    for (const auto& c : {Case{12, 10}, Case{10, 0}, Case{11, 0}, Case{16, 10}, Case{17, 14}, Case{5, 0}}) {
        b->setPoint(c.from);
        b->outlinePreviousHeading();
        EXPECT_EQ(b->point(), c.to) << c.from;
    }
}

TEST(Outline, EndOfSubtree) {
    const std::u16string text = u"* A\nbody  \n** Child\nmore\n\n* B\nlast  \n\n";
    struct Case {
        std::int64_t from;
        bool toHeading;
        std::int64_t end;
    };
    const Case cases[] = {
        {2, true, 26},   // passes the deeper child
        {2, false, 24},  // after "more", blanks and blank lines left out
        {22, true, 26},  // from inside the child
        {28, false, 34}, // to the text end, trailing blanks and line feeds left out
        {28, true, 38},
    };
    for (const auto& c : cases) {
        auto b = bufferFor(text);
        b->setPoint(c.from);
        EXPECT_EQ(b->endOfSubtree(c.toHeading), c.end) << c.from;
        EXPECT_EQ(b->point(), c.end);
    }
    auto trailingSpaces = bufferFor(u"* A\nbody  ");
    EXPECT_EQ(trailingSpaces->endOfSubtree(false), 10); // no final line feed: nothing skipped
    // Before the first heading the end is that of the whole text, so "* A" does not stop it.
    auto beforeFirst = bufferFor(u"intro \n\n* A");
    EXPECT_EQ(beforeFirst->endOfSubtree(false), 11);
    auto beforeFirstNewline = bufferFor(u"intro \n\n");
    EXPECT_EQ(beforeFirstNewline->endOfSubtree(false), 5);
}

// Matching must follow the buffer's current storage. Anything kept from an earlier match would
// still show the old text, or point into memory given up when the text grew.
TEST(BufferSearch, MatchesSeeTheTextAfterEachEdit) {
    auto b = bufferFor(u"|abc");
    EXPECT_TRUE(b->lookingAt(u"abc$"));
    b->insert(u"x");
    b->setPoint(0);
    EXPECT_FALSE(b->lookingAt(u"abc$"));
    EXPECT_TRUE(b->lookingAt(u"xabc$"));
    b->setPoint(b->length());
    b->insert(std::u16string(5000, u'y')); // reallocates the text
    b->setPoint(0);
    ASSERT_TRUE(b->searchForward(u"y+$"));
    EXPECT_EQ(b->point(), 5004);
}

// The empty line after a final line feed is a line of its own, so ^ and $ both hold there although
// no unit follows.
TEST(BufferSearch, LookingAtTheEndOfTheText) {
    const std::u16string_view blankLine = u"^[ \\t]*$";
    EXPECT_TRUE(bufferFor(u"abc\n|")->looking(blankLine, false, false));
    EXPECT_TRUE(bufferFor(u"|")->looking(blankLine, false, false));
    EXPECT_FALSE(bufferFor(u"abc|")->looking(blankLine, false, false));
    EXPECT_FALSE(bufferFor(u"a|bc")->looking(u"^bc", false, false)); // point is not a line start
    EXPECT_FALSE(bufferFor(u"|xab")->looking(u"ab", false, false));  // never a match after point
}

namespace quivane {
TEST(RegexEscape, EveryAsciiCharacterStaysLiteral) {
    std::u16string all;
    for (char16_t c = 1; c < 0x80; ++c) all.push_back(c);
    const std::u16string escaped = EmacsBuffer::regexEscape(all);
    EXPECT_TRUE(Regex(escaped).matchesWhole(all));
    // Escaping must also work inside a set, where a bare hyphen would make a range and a bare ]
    // would close the set.
    EXPECT_TRUE(Regex(u"[" + EmacsBuffer::regexEscape(u"a-z]") + u"]+").matchesWhole(u"-]a"));
    // Letters and digits stay bare, since a backslash before one can give it a special meaning.
    EXPECT_EQ(EmacsBuffer::regexEscape(u"fn:x_1 é"), u"fn\\:x_1\\ é");
}
} // namespace quivane
