#include <gtest/gtest.h>

#include "OrgCore/Keymap/ISearch.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;
using Range = ISearch::Range;

namespace quivane {
inline void PrintTo(const ISearch::Range& r, std::ostream* os) {
    *os << '[' << r.start << ", " << r.end << ')';
}
} // namespace quivane

namespace {

// Types a string one character at a time.
void type(ISearch& s, std::u16string_view chars, std::u16string_view text) {
    for (char16_t c : chars)
        s.add(std::u16string(1, c), text);
}

} // namespace

TEST(ISearch, Messages) {
    struct Case {
        bool regexp, forward, failing, wrapped, overwrapped;
        std::u16string string, message;
    };
    const Case cases[] = {
        {false, true, false, false, false, u"foo", u"I-search: foo"},
        {true, false, false, false, false, u"foo", u"Regexp I-search backward: foo"},
        {false, true, true, true, false, u"foo", u"Failing wrapped I-search: foo"},
        {false, false, true, true, true, u"foo", u"Failing overwrapped I-search backward: foo"},
        {false, true, false, true, false, u"foo", u"Wrapped I-search: foo"},
        {false, true, false, true, true, u"foo", u"Overwrapped I-search: foo"},
        {true, true, true, false, false, u"(", u"Failing regexp I-search: ("},
        {false, true, false, false, false, u"", u"I-search: "},
    };
    for (const auto& c : cases) {
        ISearch s(0, c.forward, std::nullopt, c.regexp);
        s.state.string = c.string;
        s.state.failing = c.failing;
        s.state.wrapped = c.wrapped;
        s.state.overwrapped = c.overwrapped;
        EXPECT_EQ(s.message(), c.message);
    }
}

TEST(ISearch, GrowsInPlaceAndDeletesBack) {
    const std::u16string text = u"a foo fox";
    ISearch s(0, true, std::nullopt, false);
    s.add(u"f", text);
    EXPECT_EQ(s.match(), (Range{2, 3}));
    s.add(u"o", text);
    EXPECT_EQ(s.match(), (Range{2, 4}));
    s.add(u"o", text);
    EXPECT_EQ(s.match(), (Range{2, 5}));
    EXPECT_EQ(s.point(), 5);
    EXPECT_EQ(s.message(), u"I-search: foo");
    s.deleteBack();
    s.deleteBack();
    EXPECT_EQ(s.string(), u"f");
    EXPECT_EQ(s.match(), (Range{2, 3}));
    EXPECT_EQ(s.point(), 3);
    s.deleteBack();
    s.deleteBack(); // nothing left to undo
    EXPECT_EQ(s.state, ISearch(0, true, std::nullopt, false).state);

    // Repeating moves to the next occurrence; "fo" then "x" moves on to "fox".
    type(s, u"fo", text);
    s.again(true, text);
    EXPECT_EQ(s.match(), (Range{6, 8}));
    s.add(u"x", text);
    EXPECT_EQ(s.match(), (Range{6, 9}));
}

TEST(ISearch, FailsWrapsAndOverwraps) {
    const std::u16string text = u"foo bar foo";
    ISearch s(4, true, std::nullopt, false);
    type(s, u"foo", text);
    EXPECT_EQ(s.match(), (Range{8, 11}));
    s.again(true, text);
    EXPECT_TRUE(s.state.failing);
    EXPECT_EQ(s.point(), 11); // a failing step leaves point and match
    EXPECT_EQ(s.match(), (Range{8, 11}));
    EXPECT_EQ(s.message(), u"Failing I-search: foo");
    s.again(true, text);
    EXPECT_FALSE(s.state.failing);
    EXPECT_TRUE(s.state.wrapped);
    EXPECT_FALSE(s.state.overwrapped);
    EXPECT_EQ(s.match(), (Range{0, 3}));
    EXPECT_EQ(s.message(), u"Wrapped I-search: foo");
    s.again(true, text);
    EXPECT_EQ(s.match(), (Range{8, 11}));
    EXPECT_TRUE(s.state.overwrapped); // found again beyond the origin
    EXPECT_EQ(s.message(), u"Overwrapped I-search: foo");
    s.deleteBack();
    EXPECT_FALSE(s.state.overwrapped);

    // Wrapping that finds nothing still marks the search wrapped.
    ISearch none(0, true, std::nullopt, false);
    type(none, u"zz", text);
    none.again(true, text);
    EXPECT_TRUE(none.state.failing);
    EXPECT_TRUE(none.state.wrapped);
    EXPECT_EQ(none.message(), u"Failing wrapped I-search: zz");

    // Backward: wraps from the end of the text.
    ISearch back(4, false, std::nullopt, false);
    type(back, u"bar", text);
    EXPECT_TRUE(back.state.failing);
    back.deleteBack();
    back.deleteBack();
    back.deleteBack();
    type(back, u"foo", text);
    EXPECT_EQ(back.match(), (Range{0, 3}));
    EXPECT_EQ(back.point(), 0);
    back.again(false, text);
    EXPECT_TRUE(back.state.failing);
    back.again(false, text);
    EXPECT_EQ(back.match(), (Range{8, 11}));
    EXPECT_TRUE(back.state.wrapped);
    EXPECT_FALSE(back.state.overwrapped);
    back.again(false, text);
    EXPECT_EQ(back.match(), (Range{0, 3}));
    EXPECT_TRUE(back.state.overwrapped);
    EXPECT_EQ(back.message(), u"Overwrapped I-search backward: foo");
}

TEST(ISearch, AbortDropsTheFailingTail) {
    const std::u16string text = u"a foo fox";
    ISearch s(0, true, std::nullopt, false);
    type(s, u"foq", text);
    EXPECT_TRUE(s.state.failing);
    const auto historySize = s.history.size();
    s.add(u"r", text); // typing on while failing does not search
    EXPECT_TRUE(s.state.failing);
    EXPECT_EQ(s.history.size(), historySize + 1);
    EXPECT_EQ(s.match(), (Range{2, 4}));
    EXPECT_TRUE(s.abort());
    EXPECT_FALSE(s.state.failing);
    EXPECT_EQ(s.string(), u"fo");
    EXPECT_EQ(s.match(), (Range{2, 4}));
    EXPECT_FALSE(s.abort());
    EXPECT_EQ(s.string(), u"fo");
}

TEST(ISearch, BlanksAndCaseFolding) {
    const std::u16string text = u"hello\tworld";
    ISearch s(0, true, std::nullopt, false);
    type(s, u"o w", text);
    EXPECT_EQ(s.match(), (Range{4, 7}));

    const std::u16string mixed = u"Oslo";
    ISearch lower(0, true, std::nullopt, false);
    lower.add(u"o", mixed);
    EXPECT_EQ(lower.match(), (Range{0, 1}));
    ISearch upper(1, true, std::nullopt, false);
    upper.add(u"O", mixed);
    EXPECT_TRUE(upper.state.failing); // only the upper-case O, which lies before the origin

    // Two blanks need two blank characters; regular-expression characters are literal.
    const std::u16string spaced = u"a b  c (x)";
    ISearch two(0, true, std::nullopt, false);
    type(two, u"b  c", spaced);
    EXPECT_EQ(two.match(), (Range{2, 6}));
    ISearch paren(0, true, std::nullopt, false);
    type(paren, u"(x", spaced);
    EXPECT_EQ(paren.match(), (Range{7, 9}));
    EXPECT_FALSE(ISearch::pattern(u"a", false)->matchesWhole(u"b"));
    EXPECT_TRUE(ISearch::pattern(u"é", false)->matchesWhole(u"É"));
}

TEST(ISearch, RegexpModeRecoversFromAnInvalidPattern) {
    const std::u16string text = u"one\n(two)\nthree";
    ISearch s(0, true, std::nullopt, true);
    s.add(u"(", text);
    EXPECT_TRUE(s.state.failing);
    EXPECT_EQ(s.message(), u"Failing regexp I-search: (");
    EXPECT_FALSE(ISearch::pattern(u"(", true));
    s.deleteBack();
    s.add(u"^t", text); // line anchors are on
    EXPECT_FALSE(s.state.failing);
    EXPECT_EQ(s.match(), (Range{10, 11}));
    s.add(u"\\w+$", text);
    EXPECT_EQ(s.match(), (Range{10, 15}));

    // An empty match is stepped over by a repeat.
    ISearch empty(0, true, std::nullopt, true);
    empty.add(u"x*", u"abxx");
    EXPECT_EQ(empty.match(), (Range{0, 0}));
    empty.again(true, u"abxx");
    EXPECT_EQ(empty.match(), (Range{1, 1})); // taken whatever its length
    empty.again(true, u"abxx");
    EXPECT_EQ(empty.match(), (Range{2, 4}));

    // A match that runs past ICU's time limit fails the step instead of hanging or crashing.
    const std::u16string slow(40, u'a');
    Regex::setDefaultLimits(20, 8 * 1024 * 1024);
    ISearch catastrophic(0, true, std::nullopt, true);
    catastrophic.add(u"(a|aa)*(a|aa)*(a|aa)*b", slow);
    Regex::setDefaultLimits(3000, 8 * 1024 * 1024);
    EXPECT_TRUE(catastrophic.state.failing);
}

TEST(ISearch, RepeatWithPreviousStringAndReversal) {
    const std::u16string text = u"ab ab ab";
    ISearch fresh(3, true, std::nullopt, false);
    fresh.again(true, text);
    EXPECT_EQ(fresh.string(), u"");
    EXPECT_FALSE(fresh.match());
    EXPECT_EQ(fresh.history.size(), 1u);
    fresh.again(false, text);
    EXPECT_FALSE(fresh.state.forward);

    ISearch s(3, true, u"ab", false);
    s.again(true, text);
    EXPECT_EQ(s.string(), u"ab");
    EXPECT_EQ(s.match(), (Range{3, 5}));
    EXPECT_EQ(s.point(), 5);
    // Turning round selects the same match with point at its other end.
    s.again(false, text);
    EXPECT_FALSE(s.state.forward);
    EXPECT_EQ(s.match(), (Range{3, 5}));
    EXPECT_EQ(s.point(), 3);
    EXPECT_EQ(s.barrier, 5);
    // The next backward repeat never returns a match ending after the current start.
    s.again(false, text);
    EXPECT_EQ(s.match(), (Range{0, 2}));
    s.again(true, text);
    EXPECT_EQ(s.match(), (Range{0, 2}));
    EXPECT_EQ(s.point(), 2);
    s.again(true, text);
    EXPECT_EQ(s.match(), (Range{3, 5}));

    ISearch backward(8, false, u"ab", false);
    backward.again(false, text);
    EXPECT_EQ(backward.match(), (Range{6, 8}));
    EXPECT_EQ(backward.point(), 6);
}

TEST(ISearch, BackwardGrowsInPlaceUpToTheOrigin) {
    const std::u16string text = u"foo fox fog";
    ISearch s(11, false, std::nullopt, false);
    s.add(u"f", text);
    EXPECT_EQ(s.match(), (Range{8, 9}));
    s.add(u"o", text);
    EXPECT_EQ(s.match(), (Range{8, 10}));
    s.add(u"x", text); // no longer matches in place: the previous occurrence
    EXPECT_EQ(s.match(), (Range{4, 7}));
    EXPECT_EQ(s.point(), 4);

    // In place only while the match ends by the origin.
    ISearch near(9, false, std::nullopt, false);
    near.add(u"f", text);
    EXPECT_EQ(near.match(), (Range{8, 9}));
    near.add(u"o", text);
    EXPECT_EQ(near.match(), (Range{4, 6}));
}
