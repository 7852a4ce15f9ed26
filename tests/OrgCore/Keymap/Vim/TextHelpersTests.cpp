// Surround pairs, comment toggling, numbers and the replace-mode edit.
#include <gtest/gtest.h>

#include "VimSession.h"

using namespace quivane;
using namespace quivane::Vim;

TEST(VimHelpers, Delimiters) {
    struct Case {
        std::u16string key;
        std::optional<Delimiters> want;
    };
    // An opening bracket key pads the pair with blanks, while the closing key and the letter b
    // give it bare. Other printable characters stand on both sides themselves; RET and control
    // chords give no pair.
    const Case cases[] = {
        {u"(", Delimiters{u"( ", u" )"}}, {u")", Delimiters{u"(", u")"}}, {u"b", Delimiters{u"(", u")"}},
        {u"B", Delimiters{u"{", u"}"}},   {u"a", Delimiters{u"<", u">"}}, {u"SPC", Delimiters{u" ", u" "}},
        {u"*", Delimiters{u"*", u"*"}},   {u"RET", std::nullopt},         {u"C-x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delimiters(*KeyChord::parse(c.key)), c.want) << utf16ToUtf8(c.key);
}

TEST(VimHelpers, Surrounding) {
    Buffer b(u"( a )");
    // The padded form takes the inner blanks into its ranges, so removing the pair removes them
    // too; the closing key covers just the brackets at 0 and 4.
    EXPECT_EQ(surrounding(KeyChord(u"("), b, 2), (Surrounding{{0, 2}, {3, 5}}));
    EXPECT_EQ(surrounding(KeyChord(u")"), b, 2), (Surrounding{{0, 1}, {4, 5}}));
    Buffer q(u"say \"hi\"   now");
    EXPECT_EQ(surrounding(KeyChord(u"\""), q, 5), (Surrounding{{4, 5}, {7, 8}}));
    Buffer end(u"x \"a\"");
    EXPECT_EQ(surrounding(KeyChord(u"\""), end, 3), (Surrounding{{2, 3}, {4, 5}}));
    EXPECT_FALSE(surrounding(KeyChord(u"["), b, 2));
    EXPECT_FALSE(surrounding(KeyChord(u"RET"), b, 2));
}

TEST(VimHelpers, ToggleComments) {
    Buffer b(u"a\n\n  b");
    // The marker goes in at the smallest indentation of the non-blank lines, here 0, and the empty
    // line gets none. Edits come last line first, so applying one leaves the offsets of those
    // still to come valid.
    auto edits = toggleComments(b, Range{0, 6});
    EXPECT_EQ(edits, (std::vector<TextEdit>{{{3, 3}, u"# "}, {{0, 0}, u"# "}}));
    auto commented = applied(b.text(), edits);
    EXPECT_EQ(commented, u"# a\n\n#   b");
    EXPECT_EQ(applied(commented, toggleComments(Buffer(commented), Range{0, 10})), u"a\n\n  b");
    Buffer indented(u"  a\n    b");
    EXPECT_EQ(applied(indented.text(), toggleComments(indented, Range{0, 9})), u"  # a\n  #   b");
    // A bare "#" with no blank after it counts as commented, so both lines are uncommented.
    Buffer lone(u"#\n# x");
    EXPECT_EQ(applied(lone.text(), toggleComments(lone, Range{0, 5})), u"\nx");
    // One uncommented line is enough to comment the whole range, so the first line gains a second
    // marker, which a later toggle can take off again.
    Buffer mixed(u"# a\nb");
    EXPECT_EQ(applied(mixed.text(), toggleComments(mixed, Range{0, 5})), u"# # a\n# b");
    EXPECT_TRUE(toggleComments(Buffer(u"  \n"), Range{0, 3}).empty());
}

TEST(VimHelpers, Numbers) {
    Buffer b(u"x 12 y -3\nz 5");
    EXPECT_EQ(number(b, 0, 0, std::nullopt), (Range{2, 4}));
    EXPECT_EQ(number(b, 0, 3, std::nullopt), (Range{2, 4}));
    // The search begins at the caret, takes the minus sign as part of the number and stays on the
    // line: from 9 the 5 on the next line is not found.
    EXPECT_EQ(number(b, 0, 4, std::nullopt), (Range{7, 9}));
    EXPECT_FALSE(number(b, 0, 9, std::nullopt));
    EXPECT_FALSE(number(b, 0, 0, 2));
    Buffer hex(u"a 0xFF 0b1");
    EXPECT_EQ(number(hex, 0, 0, std::nullopt), (Range{2, 6}));
    EXPECT_EQ(number(hex, 0, 6, std::nullopt), (Range{7, 10}));
}

TEST(VimHelpers, IncrementVisual) {
    Engine e;
    e.mode = Mode::visual;
    Buffer b(u"1 1 1\nx");
    auto out = e.incrementVisual(b, 4, 1, true);
    ASSERT_EQ(out.size(), 1u);
    // With the last argument true the step grows from number to number: 1+1, 1+2 and 1+3 give 2 3
    // 4.
    EXPECT_EQ(applied(b.text(), out[0].edits), u"2 3 4\nx");
    EXPECT_EQ(e.mode, Mode::normal);
    EXPECT_EQ(e.lastVisual, (VisualSelection{0, 4, Mode::visual}));
    Engine none;
    none.mode = Mode::visualLine;
    none.anchor = 7;
    Buffer c(u"abc\n  def");
    // No number lies in the selected line, so the one action moves the caret to the line's start
    // at 4, not to its first letter at 6.
    EXPECT_EQ(none.incrementVisual(c, 8, 1, false), (Actions{Action::move(4)}));
}

TEST(VimHelpers, Replacement) {
    Buffer b(u"ab\ncd");
    auto r = replacement(u"x", b, 1);
    EXPECT_EQ(r.edit, (TextEdit{{1, 2}, u"x"}));
    EXPECT_EQ(r.original, u"b");
    EXPECT_EQ(r.caret, 2);
    // A line break is never overwritten: at offset 2 the x is inserted before it, and the empty
    // original records that no character was replaced.
    r = replacement(u"x", b, 2); // at the line end
    EXPECT_EQ(r.edit, (TextEdit{{2, 2}, u"x"}));
    EXPECT_FALSE(r.original);
    r = replacement(u"\n", b, 0);
    EXPECT_EQ(r.edit, (TextEdit{{0, 0}, u"\n"}));
    Buffer pair(u"\U0001F600z");
    // Both halves of the surrogate pair are replaced together, since an edit of {0, 1} would leave
    // a lone half behind.
    r = replacement(u"y", pair, 0);
    EXPECT_EQ(r.edit, (TextEdit{{0, 2}, u"y"}));
}
