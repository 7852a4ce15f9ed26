/*
 * Checks where snipe lands for the character search stored in State::lastSnipe. A test fills
 * lastSnipe through snipeOf, calls snipe with a direction, a count, a buffer and a caret offset,
 * and compares the result. targetOf unwraps a motion that should succeed, while failed searches
 * are compared with Kind::invalid directly. Offsets are UTF-16 units, so an emoji takes up two.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "OrgCore/Keymap/Vim/VimState.h"

using namespace quivane;
using namespace quivane::Vim;

namespace {

Snipe snipeOf(std::u16string chars, bool forward, bool consume) {
    Snipe s;
    s.chars = std::move(chars);
    s.forward = forward;
    s.consume = consume;
    return s;
}

// EXPECT_EQ does not abort, so on a wrong kind the target is still returned and compared, and both
// mismatches show up.
std::int64_t targetOf(MotionResult r) {
    EXPECT_EQ(r.kind, MotionResult::Kind::exclusive);
    return r.target;
}

} // namespace

TEST(VimSnipe, FoldingAndCase) {
    Buffer b(u"x a\u00E1\uFF41A\u00C1\uFF21");
    State st;
    st.lastSnipe = snipeOf(u"a", true, true);
    // "a" without capitals folds case and accents: a, á, ａ, A, Á, Ａ
    for (std::int64_t want : {2, 3, 4, 5, 6, 7})
        EXPECT_EQ(targetOf(snipe(st, true, 1, b, want - 1, false, false)), want);
    // A capital in the pattern turns off case folding but not accent or width folding. From 0 it
    // passes over 2, 3 and 4 and finds A, Á and the wide Ａ at 5, 6 and 7, so a count of 4 has
    // nothing left to reach.
    st.lastSnipe = snipeOf(u"A", true, true);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, false, false)), 5);
    EXPECT_EQ(targetOf(snipe(st, true, 2, b, 0, false, false)), 6);
    EXPECT_EQ(targetOf(snipe(st, true, 3, b, 0, false, false)), 7);
    EXPECT_EQ(snipe(st, true, 4, b, 0, false, false).kind, MotionResult::Kind::invalid);
    // A combining mark after the letter is part of the match.
    Buffer decomposed(u"x a\u0301 y");
    st.lastSnipe = snipeOf(u"a", true, true);
    EXPECT_EQ(targetOf(snipe(st, true, 1, decomposed, 0, true, false)), 4);
}

TEST(VimSnipe, Directions) {
    // The x's sit at 3, 5, 7 and 9 on the first line and at 11 on the second.
    Buffer b(u"ab xax xbx\nx");
    State st;
    st.lastSnipe = snipeOf(u"x", true, true);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, false, false)), 3);
    EXPECT_EQ(targetOf(snipe(st, true, 2, b, 0, false, false)), 5);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, true, false)), 4); // operator: past the x
    EXPECT_EQ(snipe(st, true, 1'000'000'000, b, 0, false, false).kind, MotionResult::Kind::invalid);
    EXPECT_TRUE(st.snipeRepeatKeys);
    // Repeats run on past the line within the visible text.
    st.contextVisible = Range{0, b.length()};
    EXPECT_EQ(targetOf(snipe(st, true, 4, b, 0, false, true)), 9);

    st.lastSnipe = snipeOf(u"a", true, false); // "ta"
    // The a at 4 touches the caret at 3 and is passed over; the line has no later one, so the
    // motion fails. From 2 the same a counts and the caret stops at 3, just before it.
    EXPECT_EQ(snipe(st, true, 1, b, 3, false, false).kind, MotionResult::Kind::invalid); // not the one beside
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 2, false, false)), 3);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 2, true, false)), 4);   // operator: up to the a
    st.lastSnipe = snipeOf(u"x", false, true); // "F"
    EXPECT_EQ(targetOf(snipe(st, false, 1, b, 7, false, false)), 5);
    EXPECT_EQ(targetOf(snipe(st, false, 2, b, 7, false, false)), 3);
    EXPECT_EQ(snipe(st, false, 1, b, 0, false, false).kind, MotionResult::Kind::invalid);
    st.lastSnipe = snipeOf(u"x", false, false); // "T"
    // Searching backward without consuming stops after the match: the x is at 5, so the caret
    // lands on 6.
    EXPECT_EQ(targetOf(snipe(st, false, 1, b, 7, false, false)), 6);

    st.lastSnipe = snipeOf(u"bx", true, true); // two characters
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, false, false)), 8);

    State none;
    EXPECT_EQ(snipe(none, true, 1, b, 0, false, false).kind, MotionResult::Kind::invalid);
}

TEST(VimSnipe, Blanks) {
    Buffer b(u"a   b c");
    State st;
    st.lastSnipe = snipeOf(u" ", true, true);
    // A run of blanks counts as one match, placed at its last blank: the run 1 to 3 gives 3, and
    // an operator's exclusive end becomes 4.
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, false, false)), 3); // last blank before text
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, true, false)), 4);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 4, false, false)), 5); // next blank
}

TEST(VimSnipe, OutsideThePlane) {
    Buffer b(u"a \U0001F600 b \U0001F600");
    State st;
    st.lastSnipe = snipeOf(u"\U0001F600", true, true);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 0, false, false)), 2);
    EXPECT_EQ(targetOf(snipe(st, true, 1, b, 2, false, false)), 7);
    // Code points above U+FFFF are escaped whole, not as two surrogate halves, so the thumb and
    // its skin tone give two escapes. The plain "!" below also matches its full-width form.
    EXPECT_EQ(CharFold::regexp(u"\U0001F44D\U0001F3FD"), u"\\x{1F44D}\\x{1F3FD}");
    EXPECT_NE(CharFold::regexp(u"!").find(u"\\x{FF01}"), std::u16string::npos);
}
