#include <gtest/gtest.h>

#include <atomic>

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
void type(ISearch& s, std::u16string_view chars, const ChunkedText& text) {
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
    const ChunkedText text(u"a foo fox");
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
    const ChunkedText text(u"foo bar foo");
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
    const ChunkedText text(u"a foo fox");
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
    const ChunkedText text(u"hello\tworld");
    ISearch s(0, true, std::nullopt, false);
    type(s, u"o w", text);
    EXPECT_EQ(s.match(), (Range{4, 7}));

    const ChunkedText mixed(u"Oslo");
    ISearch lower(0, true, std::nullopt, false);
    lower.add(u"o", mixed);
    EXPECT_EQ(lower.match(), (Range{0, 1}));
    ISearch upper(1, true, std::nullopt, false);
    upper.add(u"O", mixed);
    EXPECT_TRUE(upper.state.failing); // only the upper-case O, which lies before the origin

    // Two blanks need two blank characters; regular-expression characters are literal.
    const ChunkedText spaced(u"a b  c (x)");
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
    const ChunkedText text(u"one\n(two)\nthree");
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
    const ChunkedText abxx(u"abxx");
    ISearch empty(0, true, std::nullopt, true);
    empty.add(u"x*", abxx);
    EXPECT_EQ(empty.match(), (Range{0, 0}));
    empty.again(true, abxx);
    EXPECT_EQ(empty.match(), (Range{1, 1})); // taken whatever its length
    empty.again(true, abxx);
    EXPECT_EQ(empty.match(), (Range{2, 4}));

    // A match that runs past ICU's time limit fails the step instead of hanging or crashing.
    const ChunkedText slow(std::u16string(40, u'a'));
    Regex::setDefaultLimits(20, 8 * 1024 * 1024);
    ISearch catastrophic(0, true, std::nullopt, true);
    catastrophic.add(u"(a|aa)*(a|aa)*(a|aa)*b", slow);
    Regex::setDefaultLimits(3000, 8 * 1024 * 1024);
    EXPECT_TRUE(catastrophic.state.failing);
}

TEST(ISearch, RepeatWithPreviousStringAndReversal) {
    const ChunkedText text(u"ab ab ab");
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
    const ChunkedText text(u"foo fox fog");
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

TEST(ISearch, AStepBeyondItsReachIsLeftForAScanToFinish) {
    const std::u16string flat = u"foo" + std::u16string(200, u'-') + u"foo bar";
    const ChunkedText text(flat);
    const auto at = [&](std::u16string_view s) {
        const auto start = static_cast<std::int64_t>(flat.find(s));
        return Range{start, start + static_cast<std::int64_t>(s.size())};
    };
    struct Case {
        bool forward, regexp;
        std::int64_t origin, reach;
        std::u16string typed;
        bool unfinished;
        std::optional<Range> found; // none: the search fails
    };
    const Case cases[] = {
        {true, false, 0, 50, u"foo", false, Range{0, 3}},
        {true, false, 0, 50, u"bar", true, at(u"bar")},
        {true, false, 0, 50, u"zzz", true, std::nullopt},
        {true, false, 0, ISearch::unlimited, u"bar", false, at(u"bar")},
        // The reach bounds where a match starts, never how far it runs.
        {true, true, 5, 50, u"-+f", false, Range{5, 204}},
        {false, false, 150, 640, u"foo", true, Range{0, 3}},
        {false, false, 209, 640, u"foo", false, Range{203, 206}},
        {false, false, 150, 640, u"zzz", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()) + (c.forward ? " forward" : " backward"));
        ISearch s(c.origin, c.forward, std::nullopt, c.regexp);
        s.reach = c.reach;
        s.add(c.typed, text);
        ASSERT_EQ(s.unfinished.has_value(), c.unfinished);
        if (c.unfinished) {
            // Neither found nor failing meanwhile: the echo says no more than it knows.
            EXPECT_FALSE(s.state.failing);
            EXPECT_FALSE(s.match());
            const std::atomic<bool> stop{false};
            bool stopped = true;
            s.finish(ISearch::scan(*s.unfinished, text, stop, stopped));
            EXPECT_FALSE(stopped);
            EXPECT_FALSE(s.unfinished);
        }
        EXPECT_EQ(s.state.failing, !c.found);
        if (c.found) {
            EXPECT_EQ(s.match(), c.found);
        }
    }

    // A scan told to stop gives up without an outcome; stepping back drops
    // what was left unfinished.
    ISearch s(0, true, std::nullopt, false);
    s.reach = 50;
    s.add(u"bar", text);
    ASSERT_TRUE(s.unfinished);
    const std::atomic<bool> stop{true};
    bool stopped = false;
    EXPECT_FALSE(ISearch::scan(*s.unfinished, text, stop, stopped));
    EXPECT_TRUE(stopped);
    s.deleteBack();
    EXPECT_FALSE(s.unfinished);
    EXPECT_EQ(s.state, ISearch(0, true, std::nullopt, false).state);
}

// A scan of a long text is shared between threads a segment at a time; the
// match is still the leftmost, wherever it lies against a segment's edges.
TEST(ISearch, ALongScanFindsTheLeftmostMatchAcrossSegments) {
    const std::size_t segment = std::size_t{1} << 22; // as the scan cuts the text
    std::u16string flat(2 * segment + segment / 2, u'-');
    const auto put = [&](std::size_t at, std::u16string_view s) { flat.replace(at, s.size(), s); };
    const std::size_t edge = 1 + segment; // the second segment of a scan from 0 begins here
    put(edge - 3, u"needle");              // runs across the edge
    put(edge + 100, u"needle");
    put(2 * segment + 1, u"pin");          // the first unit of the third segment
    put(2 * segment + 500, u"tack");
    put(2 * segment + 900, u"Tack");
    const ChunkedText text(flat);
    struct Case {
        std::u16string string;
        bool regexp;
        std::int64_t from;
        bool stepOverEmpty;
        std::optional<Range> found;
    };
    const auto range = [](std::size_t at, std::size_t n) {
        return Range{static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + n)};
    };
    const Case cases[] = {
        {u"needle", false, 0, false, range(edge - 3, 6)},
        {u"needle", false, static_cast<std::int64_t>(edge - 2), false, range(edge + 100, 6)},
        {u"pin", false, 0, false, range(2 * segment + 1, 3)},
        {u"Tack", false, 0, false, range(2 * segment + 900, 4)},
        {u"tack", false, 0, false, range(2 * segment + 500, 4)},
        {u"(?<=-)p", true, 0, false, range(2 * segment + 1, 1)},
        {u"ne+dle", true, static_cast<std::int64_t>(edge - 3), false, range(edge - 3, 6)},
        // A repeat passes an empty match where it starts, not one further on.
        {u"-*", true, static_cast<std::int64_t>(edge - 3), true, range(edge - 2, 0)},
        {u"nail", false, 0, false, std::nullopt},
        // Megabytes of backtracking overflow the matcher's stack at the first
        // start: that ends the scan, not a later, shorter match.
        {u"-*n", true, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.string.begin(), c.string.end()));
        const std::atomic<bool> stop{false};
        bool stopped = true;
        EXPECT_EQ(ISearch::scan({c.string, c.regexp, true, c.from, c.stepOverEmpty}, text, stop, stopped), c.found);
        EXPECT_FALSE(stopped);
    }
}
