/*
 * Checks how key sequences are parsed and what they do to a text. parseOf asks a fresh engine for
 * the parse result alone, while runCases and Session play the keys and compare text, caret,
 * registers and clipboard. The bar in a text marks the caret and is not part of it. A parse is
 * pending while more keys could complete it, invalid when none can, and done with a list of
 * actions, which may be empty.
 */
#include <gtest/gtest.h>

#include "VimSession.h"

using namespace quivane;
using namespace quivane::Vim;
using PK = Parse::Kind;

namespace {

using Case = KeyCase;

// The second argument stays at its default here, where the engine tests pass false because some of
// their rows end with keys still pending.
void runCases(const std::vector<Case>& cases) { runKeyCases(cases); }

// The grammar's answer for the keys, typed on a fresh engine in `mode`.
Parse parseOf(std::u16string_view marked, std::u16string_view keys, Mode mode = Mode::normal) {
    auto m = Marked::of(marked);
    Engine e;
    e.mode = mode;
    // With the anchor on the caret, a parse in a visual mode starts from a selection that has not
    // been extended yet.
    e.anchor = m.caret;
    auto ctx = Context::of(m.text, m.caret);
    Buffer b(ctx.text);
    return e.parse(chords(keys), b, ctx);
}

} // namespace

TEST(VimGrammar, Prefix) {
    EXPECT_FALSE(prefix(chords(u"\"")).has_value());
    auto p = prefix(chords(u"\" a 1 2 d"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->reg, u'a');
    EXPECT_EQ(p->count, 12);
    EXPECT_EQ(p->rest, chords(u"d"));
    p = prefix(chords(u"\" SPC 0"));
    EXPECT_EQ(p->reg, u' ');
    EXPECT_FALSE(p->count.has_value()); // "0" is a motion, not a count
    EXPECT_EQ(p->rest, chords(u"0"));
    // These digits exceed what a 64-bit integer holds, so the count has to stop at maxCount and
    // must not overflow.
    p = prefix(chords(u"9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 w"));
    EXPECT_EQ(p->count, maxCount);
    EXPECT_FALSE(digit(*KeyChord::parse(u"C-1")).has_value());

    EXPECT_EQ(parseOf(u"|ab", u"\"").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"\" a").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"\" a 3").kind, PK::pending);
    // The register has to come before the count: a quote after "2" is refused, while a digit after
    // the register is accepted above.
    EXPECT_EQ(parseOf(u"|ab", u"2 \" a d d").kind, PK::invalid);
    EXPECT_EQ(parseOf(u"|ab", u"d \" a").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"d 2").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"g").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"Z").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"Z x").kind, PK::invalid);
    EXPECT_EQ(parseOf(u"|ab", u"Z Z"), Parse::done({Action::ex(u"wq")}));
    EXPECT_EQ(parseOf(u"|ab", u"Z Q"), Parse::done({Action::ex(u"q!")}));
    EXPECT_EQ(parseOf(u"|ab", u"r").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"x"), parseOf(u"|ab", u"<delete>"));
    EXPECT_TRUE(isJump(chords(u"g g")));
    EXPECT_FALSE(isJump(chords(u"g e")));
    EXPECT_FALSE(isJump(chords(u"j")));
}

TEST(VimGrammar, RegistersAndCounts) {
    Session s(u"|one\ntwo\nthree\n");
    s.keys(u"\" a d d");
    EXPECT_EQ(s.vim.registers[u'a'].text, u"one\n");
    // The next word starts on the following line, so the deleted text includes the line break
    // after "two".
    s.keys(u"d \" b w"); // a register inside the operator is read and not used
    EXPECT_FALSE(s.vim.registers.count(u'b'));
    EXPECT_EQ(s.clipboard, u"two\n");
    // A "0" after another digit extends the count, otherwise it is the motion. Counts before and
    // after the operator multiply: "2 d 3 w" deletes six words and leaves "g h".
    runCases({
        {u"abc|def", u"0", u"|abcdef"},
        {u"|0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", u"1 0 j", u"0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n|10\n11"},
        {u"abc|def", u"d 0", u"|def"},
        {u"|0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", u"d 1 0 j", u"|11"},
        {u"|a b c d e f g h", u"2 d 3 w", u"|g h"},
        {u"|1\n2\n3\n4", u"d 2 d", u"|3\n4"},
        {u"|1\n2\n3\n4", u"2 d d", u"|3\n4"},
        {u"a\n|", u"d d", u"|a"}, // the empty line after a final line break
        {u"|a\nb\n", u"d G", u"|"},
        {u"|a\nb\nc", u"1 G", u"|a\nb\nc"},
    });
}

TEST(VimGrammar, OneKeyCommands) {
    // J drops the blanks around the line break and puts in one space, but none before a closing
    // parenthesis or when the next line is blank. Replacing three characters with RET gives a
    // single line break, not three.
    runCases({
        {u"one |two three", u"c w", u"one | three"},   // to the end of the word
        {u"one| two three", u"c w", u"one|two three"}, // on a blank, to the next word
        {u"|one two three", u"c 2 w", u"| three"},
        {u"ab|c", u"x", u"a|b"},
        {u"a|bc", u"5 x", u"|a"},
        {u"ab|c", u"X", u"a|c"},
        {u"ab|c", u"9 X", u"|c"},
        {u"|a\U0001F600b", u"l x", u"a|b"}, // a surrogate pair goes whole
        {u"x|abc\nd", u"D", u"|x\nd"},
        {u"x|abc\nde\nf", u"2 D", u"|x\nf"},
        {u"x|abc", u"C", u"x|"},
        {u"|abc", u"3 r x", u"xx|x"},
        {u"|abc", u"3 r RET", u"\n|"},
        {u"|abc", u"r SPC", u"| bc"},
        {u"a|b\nc", u"J", u"ab| c"},
        {u"a  \n  )b", u"J", u"a|)b"},
        {u"|a \nb", u"J", u"a |b"},
        {u"|a\n   \nb", u"J", u"a|\nb"},
        {u"|aB1", u"3 ~", u"Ab|1"},
        {u"|ab", u"5 ~", u"A|B"},
    });
    // Nothing to do: an empty list of actions.
    for (auto [text, keys] : {std::pair{u"ab\n|", u"x"},
                              {u"|ab", u"X"},
                              {u"ab|c", u"3 r x"},
                              {u"|ab", u"r TAB"},
                              {u"|ab", u"r ESC"},
                              {u"\n|", u"~"}}) {
        // The result is done and not invalid, so the keys count as a complete command without
        // effect. "3 r x" does nothing when fewer than three characters are left on the line,
        // instead of replacing those there are.
        EXPECT_EQ(parseOf(text, keys), Parse::done()) << utf16ToUtf8(keys);
    }
    EXPECT_EQ(parseOf(u"|ab", u"3 u"), Parse::done({Action::undo(3)}));
    EXPECT_EQ(parseOf(u"|ab", u"C-r"), Parse::done({Action::redo(1)}));
    EXPECT_EQ(parseOf(u"|ab", u":"), Parse::done({Action::prompt(u":")}));
    EXPECT_EQ(parseOf(u"|ab", u"g j"), Parse::done({Action::visualLines(1)}));
    // The sign carries the direction: down is positive, up is negative.
    EXPECT_EQ(parseOf(u"|ab", u"2 g k"), Parse::done({Action::visualLines(-2)}));
}

TEST(VimGrammar, Paste) {
    struct P {
        std::u16string before;
        Register reg;
        std::u16string keys, after;
    };
    // The flag in the register marks whole lines. Characters go after the caret's character for
    // "p" and before it for "P", and the caret ends on the last one pasted; lines go below or
    // above, with the caret on the first nonblank. A linewise register without a final line break
    // gets one: "xy" above "ab" gives "xy\nab".
    const P cases[] = {
        {u"\n|", {u"xy", false}, u"p", u"\nx|y"}, // an empty line: at the caret
        {u"a|bc", {u"xy", false}, u"p", u"abx|yc"},
        {u"a|bc", {u"xy", false}, u"P", u"ax|ybc"},
        {u"a|bc", {u"xy", false}, u"2 p", u"abxyx|yc"},
        {u"a|b\ncd", {u"  xy\n", true}, u"p", u"ab\n  |xy\ncd"},
        {u"a|b\ncd", {u"xy", true}, u"P", u"|xy\nab\ncd"},
        {u"ab\nc|d", {u"xy\n", true}, u"p", u"ab\ncd\n|xy"}, // the last line: a line break first
    };
    for (const auto& c : cases) {
        Session s(c.before);
        // Filling the register directly keeps the case independent of yanking; the quote prefix
        // below then names it.
        s.vim.registers[u'r'] = c.reg;
        s.keys(u"\" r " + c.keys);
        EXPECT_EQ(utf16ToUtf8(s.show()), utf16ToUtf8(Marked::of(c.after).show())) << utf16ToUtf8(c.before);
    }
    EXPECT_EQ(parseOf(u"|ab", u"p"), Parse::done()); // nothing to paste
    Session y(u"a|bc\nd");
    // Y takes the text from the caret to the line end and leaves the caret in place; the count
    // does not extend it into the next line.
    y.keys(u"3 Y");
    EXPECT_EQ(y.clipboard, u"bc");
    EXPECT_EQ(y.caret, 1);
}

TEST(VimGrammar, JumpsAreRecordedForJumpMotions) {
    // The position being left is recorded first, then the caret moves. When G finds the caret
    // already at its target, as in the next check, no jump is recorded.
    EXPECT_EQ(parseOf(u"|a\nb\nc", u"G"), Parse::done({Action::jumped(0), Action::move(4)}));
    EXPECT_EQ(parseOf(u"a\nb\n|c", u"G"), Parse::done({Action::move(4)}));
    EXPECT_EQ(parseOf(u"|a\nb\nc", u"j"), Parse::done({Action::move(2)}));
    EXPECT_EQ(parseOf(u"a\nb\n|c", u"g g"), Parse::done({Action::jumped(4), Action::move(0)}));
}

TEST(VimGrammar, VisualMode) {
    // "o" swaps the two ends of the selection. In "ab|cd", "v l" selects from 2 to 3, "o" puts the
    // caret back on 2 and "h" moves it to 1, so "d" removes "bcd".
    runCases({
        {u"|ABC def", u"v l u", u"|abC def"}, // u lower-cases, it is not undo
        {u"|abc def", u"v e U", u"|ABC def"},
        {u"|aBc", u"v $ ~", u"|AbC"},
        {u"a|b\ncd\nef", u"V j d", u"e|f"},
        {u"|ab\ncd", u"v j J", u"ab| cd"},
        {u"x (a|b) y", u"v i ( d", u"x (|) y"},
        {u"ab|cd", u"v l o h d", u"|a"},
        {u"ab|cd", u"v ESC", u"ab|cd"},
        {u"|a b", u"v > ", u"|        a b"},
    });
    EXPECT_EQ(parseOf(u"|ab", u":", Mode::visual).kind, PK::invalid);
    // In visual mode "i" waits for the key of a text object and does not start inserting.
    EXPECT_EQ(parseOf(u"|ab", u"i", Mode::visual).kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"g", Mode::visual).kind, PK::pending);

    // ESC remembers the selection for g v; leaving with v does not.
    Session s(u"|abcdef");
    s.keys(u"v l l ESC");
    EXPECT_EQ(s.vim.lastVisual, (VisualSelection{0, 2, Mode::visual}));
    s.keys(u"l l v l v");
    EXPECT_EQ(s.vim.lastVisual, (VisualSelection{0, 2, Mode::visual}));
    s.keys(u"g v");
    EXPECT_EQ(s.vim.mode, Mode::visual);
    // The character at the far end belongs to the selection, so the remembered positions 0 and 2
    // give the range 0 to 3.
    EXPECT_EQ(s.selection, (std::vector<Range>{{0, 3}}));
    // A line object switches to line mode.
    Session p(u"a\n|b\nc\n\nd");
    p.keys(u"v i p");
    EXPECT_EQ(p.vim.mode, Mode::visualLine);
    // The paragraph is "a\nb\nc", five characters, shown without its last line break; the blank
    // line after it stays out.
    EXPECT_EQ(p.selection, (std::vector<Range>{{0, 5}}));
}

TEST(VimGrammar, VisualPasteSwapsIntoTheUnnamedRegister) {
    Session s(u"one |two three");
    s.vim.registers[u'a'] = Register{u"X", false};
    // The prefix names the register to read; the text that was replaced goes to the clipboard, as
    // the second session shows.
    s.keys(u"v e \" a p");
    EXPECT_EQ(s.show(), u"one |X three");
    Session t(u"one |two three");
    t.vim.registers[u'a'] = Register{u"XY", false};
    t.keys(u"v e \" a p");
    EXPECT_EQ(t.show(), u"one X|Y three");
    EXPECT_EQ(t.clipboard, u"two");
    EXPECT_EQ(t.vim.mode, Mode::normal);
    Session l(u"|ab\ncd");
    l.vim.registers[u'a'] = Register{u"X", false};
    l.keys(u"V \" a p");
    EXPECT_EQ(l.show(), u"X|\ncd"); // a linewise selection keeps its line break
    Session c(u"a|b");
    c.vim.registers[u'a'] = Register{u"X\n", true};
    c.keys(u"v \" a p");
    // "b" is replaced by a line break and then the line "X", so the pasted line does not run on
    // from "a".
    EXPECT_EQ(c.show(), u"a|\nX\n"); // a line into characters starts a line
}

// Lines the engine adds to a CR LF document end in CR LF.
TEST(VimGrammar, NewLinesInCrLfDocuments) {
    // The pair is handled as one line break: DEL after R RET takes back both characters. In the
    // last row each of the two rounds overwrites one character with "x" and inserts a pair, since
    // RET overwrites nothing, so "b" and "c" are gone and the old line end remains. The row with
    // plain LF shows that the ending follows the document.
    runCases({
        {u"a|b\r\ncd", u"o ESC", u"ab\r\n|\r\ncd"},
        {u"ab\r\nc|d", u"O ESC", u"ab\r\n|\r\ncd"},
        {u"ab\r\nc|d", u"o ESC", u"ab\r\ncd\r\n|"},
        {u"|ab\r\ncd", u"y y j p", u"ab\r\ncd\r\n|ab"},
        {u"|ab\r\ncd", u"V j S )", u"|(\r\nab\r\ncd\r\n)"},
        {u"|ab\r\ncd", u"r RET", u"\r\n|b\r\ncd"},
        {u"a|b\ncd", u"o ESC", u"ab\n|\ncd"},
        {u"a|b\r\ncd", u"R RET", u"a\r\n|b\r\ncd"},
        {u"a|b\r\ncd", u"R RET DEL", u"a|b\r\ncd"},
        {u"a|bc\r\nd", u"2 R x RET ESC", u"ax\r\nx\r\n|\r\nd"},
    });
}
