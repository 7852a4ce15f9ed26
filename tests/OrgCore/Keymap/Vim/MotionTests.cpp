/*
 * Calls motion directly, without an engine, and compares the kind and target offset of its result.
 * State carries what one motion leaves for the next: the goal column, the last search, the last
 * find, and the marks and visible range that the tests set by hand. The table gives each row a new
 * State, while the later tests share one across calls, so the order of their checks matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OrgCore/Keymap/Vim/VimState.h"

using namespace quivane;
using namespace quivane::Vim;
using Kind = MotionResult::Kind;

namespace {
// Far beyond the length of the texts here, so a motion with this count has to stop at its limit,
// wrap around or report that it is invalid.
constexpr std::int64_t huge = 1'000'000'000;

// Makes one unmodified chord for each UTF-16 unit, so chords with Control have to be built by
// hand, as the half-page checks do.
std::vector<KeyChord> keys(std::u16string_view text) {
    std::vector<KeyChord> out;
    for (char16_t c : text)
        out.emplace_back(std::u16string(1, c));
    return out;
}

// The op flag says that an operator is waiting for the motion, which can move the target: "l" may
// then reach the line end, and "f" goes one past the character found.
MotionResult go(State& st, const Buffer& b, std::u16string_view k, std::int64_t caret, std::int64_t count = 1,
                bool op = false) {
    return motion(st, keys(k), b, caret, count, op);
}
} // namespace

TEST(VimMotion, Table) {
    struct Case {
        std::u16string keys;
        std::int64_t caret, count;
        bool op;
        MotionResult want;
    };
    // lines start at 0, 8, 15, 16
    Buffer b(u"ab cd.e\n  fghi\n\nlast \U0001F600x");
    // Line motions keep the column: G with count 2 from offset 3 gives 8 + 3 = 11, and a huge "j"
    // from 2 stops on the last line at 16 + 2 = 18. The emoji takes offsets 21 and 22, so "l" from
    // 21 lands on 23 and "h" from 23 on 21. A "j" that cannot move at all is invalid, but one that
    // runs out of lines on the way is not.
    const Case cases[] = {
        {u"h", 2, 1, false, MotionResult::exclusive(1)},
        {u"h", 9, huge, false, MotionResult::exclusive(8)},
        {u"l", 5, huge, false, MotionResult::exclusive(6)},
        {u"l", 5, huge, true, MotionResult::exclusive(7)},
        {u"l", 21, 1, false, MotionResult::exclusive(23)}, // over the surrogate pair
        {u"w", 0, 1, false, MotionResult::exclusive(3)},
        {u"w", 0, 3, false, MotionResult::exclusive(6)},
        {u"w", 0, huge, false, MotionResult::exclusive(24)},
        {u"b", 24, huge, false, MotionResult::exclusive(0)},
        {u"e", 0, 2, false, MotionResult::inclusive(4)},
        {u"e", 16, 2, false, MotionResult::inclusive(23)}, // the emoji and x make one word
        {u"0", 11, 1, false, MotionResult::exclusive(8)},
        {u"^", 13, 1, false, MotionResult::exclusive(10)},
        {u"$", 0, 1, false, MotionResult::inclusive(6)},
        {u"$", 0, 2, false, MotionResult::inclusive(13)},
        {u"$", 0, huge, false, MotionResult::inclusive(23)},
        {u"j", 2, 1, false, MotionResult::linewise(10)},
        {u"j", 2, huge, false, MotionResult::linewise(18)},
        {u"j", 17, 1, false, MotionResult::invalid()}, // last line
        {u"k", 2, 1, false, MotionResult::invalid()},
        {u"+", 2, 1, false, MotionResult::linewise(10)},
        {u"G", 2, 1, false, MotionResult::linewise(18)},
        {u"G", 3, 2, false, MotionResult::linewise(11)},
        {u"G", 3, huge, false, MotionResult::linewise(19)},
        {u"gg", 20, 1, false, MotionResult::linewise(4)},
        {u"ge", 10, 1, false, MotionResult::inclusive(6)},
        {u"g_", 16, 1, false, MotionResult::inclusive(23)},
        {u"$", 16, 1, true, MotionResult::inclusive(23)},
        {u"h", 23, 1, false, MotionResult::exclusive(21)}, // onto the emoji's start
        {u"g", 0, 1, false, MotionResult::pending()},
        {u"gz", 0, 1, false, MotionResult::invalid()},
        {u"}", 0, 1, false, MotionResult::exclusive(15)},
        {u"}", 0, huge, false, MotionResult::exclusive(24)},
        {u"{", 20, huge, false, MotionResult::exclusive(0)},
        {u"%", 0, 1, false, MotionResult::invalid()},
        {u"fd", 0, 1, false, MotionResult::exclusive(4)},
        {u"fd", 0, 1, true, MotionResult::exclusive(5)},
        {u"td", 0, 1, false, MotionResult::exclusive(3)},
        {u"f", 0, 1, false, MotionResult::pending()},
        {u"sd.", 0, 1, false, MotionResult::exclusive(4)},
        {u"s", 0, 1, false, MotionResult::pending()},
        {u"q", 0, 1, false, MotionResult::invalid()},
    };
    for (const auto& c : cases) {
        // A new State for each row keeps a goal column or a find from an earlier row out of the
        // result.
        State st;
        SCOPED_TRACE(testing::Message() << std::string(c.keys.begin(), c.keys.end()) << " at " << c.caret
                                        << " count " << c.count << " op " << c.op);
        auto r = go(st, b, c.keys, c.caret, c.count, c.op);
        EXPECT_EQ(r.kind, c.want.kind);
        EXPECT_EQ(r.target, c.want.target);
    }
    State st;
    // No keys yet means pending, not invalid.
    EXPECT_EQ(motion(st, {}, b, 0, 1, false).kind, Kind::pending);
}

TEST(VimMotion, GoalColumnAndControl) {
    Buffer b(u"abcdef\nab\nabcdef\n");
    State st;
    // Lines start at 0, 7 and 10. The goal column is 4, which the short line cannot hold, so the
    // caret stops at 8; the next "j" returns to column 4 at 10 + 4 = 14.
    EXPECT_EQ(go(st, b, u"j", 4).target, 8); // short line: its last character
    EXPECT_EQ(go(st, b, u"j", 8).target, 14); // the goal column is kept
    EXPECT_EQ(go(st, b, u"h", 14).target, 13);
    // A sideways motion forgets the goal, so the next vertical one starts from the caret's own
    // column.
    EXPECT_FALSE(st.goalColumn);
    EXPECT_EQ(go(st, b, u"$", 0).target, 5);
    EXPECT_EQ(go(st, b, u"j", 5).target, 8);
    EXPECT_EQ(go(st, b, u"j", 8).target, 15); // line end again
    EXPECT_EQ(go(st, b, u"j", 15).kind, Kind::invalid); // the empty rest is never entered

    State c;
    c.contextHalfPage = 5;
    auto r = motion(c, {KeyChord(u"d", KeyModifiers::control)}, b, 0, 1, false);
    // Five lines down is more than the text has, so the motion stops on the last line with text,
    // which starts at 10.
    EXPECT_EQ(r, MotionResult::linewise(10));
    r = motion(c, {KeyChord(u"u", KeyModifiers::control)}, b, 0, 1, false);
    EXPECT_EQ(r.kind, Kind::linewise); // stays on the first line
}

TEST(VimMotion, RepeatsSearchesMarksScreen) {
    Buffer b(u"foo bar foo\nbaz foo x");
    State st;
    EXPECT_EQ(go(st, b, u"n", 0).kind, Kind::invalid);
    // "*" searches for the whole word under the caret and leaves the pattern in the state for the
    // "n" and "N" checks that follow.
    EXPECT_EQ(go(st, b, u"*", 1), MotionResult::exclusive(8));
    EXPECT_EQ(go(st, b, u"n", 8), MotionResult::exclusive(16));
    EXPECT_EQ(go(st, b, u"N", 8), MotionResult::exclusive(0));
    // The search wraps around, and the word occurs three times, so only the remainder of the count
    // matters: 1'000'000'000 % 3 is 1, a single step.
    EXPECT_EQ(go(st, b, u"n", 0, huge), MotionResult::exclusive(b.search(u"\\bfoo\\b", 0, true, huge % 3).value()));
    EXPECT_EQ(go(st, b, u"#", 9), MotionResult::exclusive(0));

    EXPECT_EQ(go(st, b, u";", 0).kind, Kind::invalid);
    EXPECT_EQ(go(st, b, u"fo", 0, 2), MotionResult::exclusive(2)); // the second o
    EXPECT_EQ(go(st, b, u";", 2), MotionResult::exclusive(10));     // counts multiply
    // The reverse repeat also uses the remembered count of two: back from 10, it passes the "o" at
    // 9 and stops at 2.
    EXPECT_EQ(go(st, b, u",", 10), MotionResult::exclusive(2));
    EXPECT_EQ(st.snipeRepeatKeys, (RepeatKeys{KeyChord(u"f"), KeyChord(u"F")}));
    // A find does not wrap or settle for the last match: with too few matches it fails.
    EXPECT_EQ(go(st, b, u";", 0, huge).kind, Kind::invalid);

    st.currentMarks[u'a'] = 14;
    // This mark lies beyond the text, which a buffer edit could cause; going to it must end at the
    // buffer's length.
    st.currentMarks[u'\''] = 100;
    EXPECT_EQ(go(st, b, u"`a", 0), MotionResult::exclusive(14));
    // The quote form goes to the first nonblank of the mark's line, the backquote form to the
    // exact offset.
    EXPECT_EQ(go(st, b, u"'a", 0), MotionResult::linewise(12));
    EXPECT_EQ(go(st, b, u"``", 0), MotionResult::exclusive(b.length()));
    EXPECT_EQ(go(st, b, u"`z", 0).kind, Kind::invalid);

    Buffer lines(u"a\n b\nc\nd\ne");
    // The range ends where "d" starts, so only the lines " b" and "c" are visible. H lands on the
    // first nonblank at 3, and a huge count stops at the last visible line, at 5.
    st.contextVisible = Range{2, 7};
    EXPECT_EQ(go(st, lines, u"H", 0), MotionResult::linewise(3));
    EXPECT_EQ(go(st, lines, u"L", 0), MotionResult::linewise(7 - 2)); // "c"
    EXPECT_EQ(go(st, lines, u"M", 0), MotionResult::linewise(3));
    EXPECT_EQ(go(st, lines, u"H", 0, huge), MotionResult::linewise(5));
    st.contextVisible.reset();
    // Without a visible range there is no screen line to go to.
    EXPECT_EQ(go(st, lines, u"H", 0).kind, Kind::invalid);
}
