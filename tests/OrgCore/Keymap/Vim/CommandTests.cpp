// The extra commands, visual-block commands, replace mode and surround.
#include <gtest/gtest.h>

#include "VimSession.h"

using namespace quivane;
using namespace quivane::Vim;
using PK = Parse::Kind;

namespace {

using Case = KeyCase;

void runCases(const std::vector<Case>& cases) { runKeyCases(cases); }

// The bar in the marked text gives the caret. The keys are parsed against a fresh buffer and the
// resulting actions are only returned, not applied to the text here. The engine belongs to the
// caller, so its marks, mode and recording state carry over from one call to the next.
Parse parseOf(Engine& e, std::u16string_view marked, std::u16string_view keys) {
    auto m = Marked::of(marked);
    auto ctx = Context::of(m.text, m.caret);
    Buffer b(ctx.text);
    return e.parse(chords(keys), b, ctx);
}

Parse parseOf(std::u16string_view marked, std::u16string_view keys, Mode mode = Mode::normal) {
    Engine e;
    // Each call gets a new engine, so nothing carries over. The anchor is put on the caret, which
    // gives visual modes a selection to start from.
    e.mode = mode;
    e.anchor = Marked::of(marked).caret;
    return parseOf(e, marked, keys);
}

} // namespace

TEST(VimExtras, JumpsMarksAndMacros) {
    EXPECT_EQ(parseOf(u"|ab", u"3 C-o"), Parse::done({Action::jumpBack(3)}));
    EXPECT_EQ(parseOf(u"|ab", u"C-i"), Parse::done({Action::jumpForward(1)}));
    EXPECT_EQ(parseOf(u"|ab", u"C-o", Mode::visual).kind, PK::invalid);
    EXPECT_EQ(parseOf(u"|ab", u"m 1").kind, PK::invalid);
    EXPECT_EQ(parseOf(u"|ab", u"m '").kind, PK::invalid);
    Engine e;
    // The control modifier on the mark's name is ignored, and the engine stores the mark while
    // parsing, as the next check shows.
    EXPECT_EQ(parseOf(e, u"a|b", u"m C-a"), Parse::done({Action::setMark(u'a', 1)}));
    EXPECT_EQ(e.marks[u'a'], 1);

    EXPECT_EQ(parseOf(u"|ab", u"q").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"q :"), Parse::done({Action::commandWindow(u":")}));
    EXPECT_EQ(parseOf(u"|ab", u"q -").kind, PK::invalid);
    Engine rec;
    // Starting a recording changes the meaning of the next "q": it stops at once instead of
    // waiting for a register.
    EXPECT_EQ(parseOf(rec, u"|ab", u"q w"), Parse::done({Action::recordMacro(u'w')}));
    EXPECT_TRUE(rec.recording);
    EXPECT_EQ(parseOf(rec, u"|ab", u"q"), Parse::done({Action::recordMacro(std::nullopt)}));
    // While recording, "q" ends the parse by itself, so the ":" after it does not open the command
    // window.
    rec.recording = true;
    EXPECT_EQ(parseOf(rec, u"|ab", u"q :"), Parse::done({Action::recordMacro(std::nullopt)}));

    // The shared engine remembers the last macro played. "@ @" has nothing to repeat at first;
    // after "@ b" it plays b, with the new count of 4.
    Engine mac;
    EXPECT_EQ(parseOf(mac, u"|ab", u"@ @"), Parse::done({Action::message(u"No previous macro")}));
    EXPECT_EQ(parseOf(mac, u"|ab", u"@ b"), Parse::done({Action::playMacro(u'b', 1)}));
    EXPECT_EQ(parseOf(mac, u"|ab", u"4 @ @"), Parse::done({Action::playMacro(u'b', 4)}));
    EXPECT_EQ(parseOf(mac, u"|ab", u"@ RET").kind, PK::invalid);
}

TEST(VimExtras, ScreenPositions) {
    EXPECT_EQ(parseOf(u"ab|cdef\nxy\n  z", u"5 z t"),
              Parse::done({Action::move(12), Action::scroll(ScrollLine::top)}));
    EXPECT_EQ(parseOf(u"ab|cdef\nxy\n  z", u"z t"), Parse::done({Action::scroll(ScrollLine::top)}));
    // "z z" leaves the caret alone, while the three forms below also move it to the first
    // non-blank, at offset 2.
    EXPECT_EQ(parseOf(u"  ab|c", u"z z"), Parse::done({Action::scroll(ScrollLine::center)}));
    EXPECT_EQ(parseOf(u"  ab|c", u"z ."), Parse::done({Action::move(2), Action::scroll(ScrollLine::center)}));
    EXPECT_EQ(parseOf(u"  ab|c", u"z RET"), Parse::done({Action::move(2), Action::scroll(ScrollLine::top)}));
    EXPECT_EQ(parseOf(u"  ab|c", u"z -"), Parse::done({Action::move(2), Action::scroll(ScrollLine::bottom)}));
    EXPECT_EQ(parseOf(u"|ab", u"z").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"z x").kind, PK::invalid);
}

TEST(VimExtras, NumberChanges) {
    // Without a selection the first number from the caret on changes and the caret ends on its
    // last digit. Hex keeps its width: 0x0f becomes 0x10. In a selection the "g C-a" form raises
    // the step for each number, so 1 1 1 becomes 2 3 4. With a count of 2 and "g -" the steps are
    // 2, 4 and 6, giving -1 -3 -5.
    runCases({
        {u"|x 7 y", u"4 C-a", u"x 1|1 y"},
        {u"x 7 |y", u"C-a", u"x 7 |y"}, // no number from the caret on
        {u"|x 10", u"3 g -", u"x |7"},
        {u"|x 0x0f", u"g =", u"x 0x1|0"},
        {u"|1 1 1", u"v $ g C-a", u"|2 3 4"},
        {u"|1 1 1", u"v $ 2 g -", u"|-1 -3 -5"},
        {u"|1 1 1", u"v $ g +", u"|2 2 2"},
        {u"|a b", u"v l C-a", u"|a b"},
    });
    EXPECT_EQ(parseOf(u"|x 7", u"g +").kind, PK::invalid); // a motion key, not a number change
}

TEST(VimExtras, VisualBlockSurroundAndReselect) {
    Session s(u"ab|cd\nefgh");
    s.keys(u"C-v");
    EXPECT_EQ(s.vim.anchor, 2);
    EXPECT_EQ(s.vim.mode, Mode::visualBlock);
    // Going from "v" straight to "C-v" keeps the anchor and records the character selection being
    // left, here 3 to 3.
    s.keys(u"ESC l v C-v");
    EXPECT_EQ(s.vim.anchor, 3);
    EXPECT_EQ(s.vim.lastVisual, (VisualSelection{3, 3, Mode::visual}));

    // A line selection puts the delimiters on lines of their own, and the opening "(" adds inner
    // blanks to a character selection. RET is no delimiter, so the text stays as it was.
    runCases({
        {u"|ab\ncd\n", u"V j S (", u"|(\nab\ncd\n)\n"},
        {u"x |ab y", u"v l S (", u"x |( ab ) y"},
        {u"x |ab y", u"v l S RET", u"x a|b y"},
    });
    // g v clamps to a shortened text.
    Session g(u"abc|def");
    g.keys(u"v l ESC");
    // The text is swapped under the engine, which still holds the selection 3 to 4. Both ends are
    // cut back to the new length, 2.
    g.text = u"ab";
    g.caret = 0;
    g.keys(u"g v");
    EXPECT_EQ(g.caret, 2);
    EXPECT_EQ(g.vim.anchor, 2);
    // With no earlier selection the command finishes without any action.
    EXPECT_EQ(parseOf(u"|ab", u"g v"), Parse::done());
}

TEST(VimExtras, ReplaceModeEntry) {
    Engine e;
    // Entering the mode returns no actions; the change shows only in the engine's state.
    EXPECT_EQ(parseOf(e, u"|ab", u"R"), Parse::done());
    EXPECT_EQ(e.mode, Mode::replace);
    EXPECT_EQ(e.replaceCount, 1);
    Engine three;
    parseOf(three, u"|ab", u"3 R");
    EXPECT_EQ(three.replaceCount, 3);
    // The count is kept among the keys of the change, so a later repeat can include it.
    EXPECT_EQ(three.changeKeys, chords(u"3 R"));
}

TEST(VimBlock, Commands) {
    // A block covers the same columns on each row. Replacing fills each selected cell once, with
    // the 3 making no difference, while 3 in front of ">" shifts three times, here by 8 blanks.
    // After "$" the block runs to the end of each row, whatever its length.
    runCases({
        {u"ab|cd\nefgh", u"C-v j d", u"ab|d\nefh"},
        {u"ab|cd\nefgh", u"C-v j l 3 r x", u"ab|xx\nefxx"},
        {u"ab|cd\nefgh", u"C-v j U", u"ab|Cd\nefGh"},
        {u"|ab\ncd", u"C-v j 3 >", u"|        ab\n        cd"},
        {u"ab|cd\nefgh", u"C-v j o y", u"ab|cd\nefgh"},
        {u"|ab\ncd\n", u"C-v j $ d", u"|\n\n"},
        {u"ab\n|\nxy", u"C-v $ ESC", u"ab\n|\nxy"},
        {u"abc|d", u"C-v $ l ESC", u"abc|d"},  // back onto the last character
        {u"a\nb\n|c", u"C-v 1 G d", u"|\n\n"}, // a typed count of 1 is line 1
    });
    Session y(u"ab|cd\nefgh");
    y.keys(u"C-v j l y");
    // The rows are joined by a newline. The second row starts at offset 5, so the selection runs
    // from 2 to 8, and the caret returns to its upper left corner.
    EXPECT_EQ(y.clipboard, u"cd\ngh");
    EXPECT_EQ(y.caret, 2);
    EXPECT_EQ(y.vim.lastVisual, (VisualSelection{2, 8, Mode::visualBlock}));
    Session o(u"ab|cd\nefgh");
    o.keys(u"C-v j O");
    // After "j" the anchor is 2 and the caret 7; the command exchanges them.
    EXPECT_EQ(o.vim.anchor, 7);
    EXPECT_EQ(o.caret, 2);
    Session c(u"ab|cd\nefgh");
    // The typed text goes in on the first row and ESC repeats it on the other, so the result can
    // be checked only after ESC.
    c.keys(u"C-v j c").type(u"Z").keys(u"ESC");
    EXPECT_EQ(c.text, u"abZd\nefZh");
    Session e(u"|a\n\nb");
    e.keys(u"C-v j $");
    // The caret sits on the empty second line at offset 2, which says nothing about the width, so
    // a flag has to record that the block reaches the line ends.
    EXPECT_TRUE(e.vim.blockToEnd);
    EXPECT_EQ(e.caret, 2);

    Engine eng;
    eng.mode = Mode::visualBlock;
    EXPECT_EQ(parseOf(eng, u"|ab", u"r RET").kind, PK::invalid);
    EXPECT_EQ(parseOf(eng, u"|ab", u"C-d").kind, PK::invalid);
    // An unfinished command must stay pending: "r" waits for its character and "2" for the command
    // it counts.
    EXPECT_EQ(parseOf(eng, u"|ab", u"r").kind, PK::pending);
    EXPECT_EQ(parseOf(eng, u"|ab", u"2").kind, PK::pending);
}

TEST(VimReplace, Typing) {
    // DEL puts back the character that was typed over. In the first case two of them restore c and
    // d, the third only moves to offset 1, and ESC steps left to 0. RET inserts a line break
    // without using up a character. Chords such as "C-a" and "M-a" type nothing, but "S-q" types
    // Q.
    runCases({
        {u"ab|cde", u"R x y DEL DEL DEL ESC", u"|abcde"},
        {u"a|bc", u"R RET", u"a\n|bc"},
        {u"a|bc", u"R RET DEL", u"a|bc"},
        {u"a|b", u"R x y", u"axy|"}, // past the line end it inserts
        {u"ab|c", u"R x ESC", u"ab|x"},
        {u"a|b", u"R ESC", u"|ab"},
        {u"a\n|b", u"R ESC", u"a\n|b"},
        {u"a|b", u"R C-a M-a C-DEL S-q C-SPC ESC", u"aQ| "},
        {u"a|bc", u"R x C-[", u"a|xc"},
        {u"a|bc", u"R x C-g", u"a|xc"},
        {u"a|e\u0301z", u"R x ESC", u"a|xz"}, // a whole user-perceived character
    });
    Session s(u"he|llo");
    s.keys(u"3 R a b ESC");
    // The count replays the typed text on ESC: "ab" three times from offset 2 covers "llo" and
    // then grows the line.
    EXPECT_EQ(s.show(), u"heababa|b");
    std::size_t edits = 0;
    // Holds the actions of the latest keys call, so this has to run before more keys are sent.
    for (const auto& a : s.last)
        edits += a.kind == Action::Kind::edit;
    EXPECT_EQ(edits, 6u); // one per typed and replayed character
    EXPECT_EQ(s.vim.mode, Mode::normal);
    EXPECT_EQ(s.vim.lastChange->keys, chords(u"3 R a b ESC"));
    s.keys(u"0 .");
    // The repeat includes the count: six characters are replaced from the start of "heababab" and
    // the last two stay.
    EXPECT_EQ(s.text, u"abababab");
}

TEST(VimSurround, Commands) {
    // An opening bracket adds blanks inside on wrapping and takes them away on deleting; a closing
    // one does neither. Counts multiply, so "2 y s 2 w" wraps four words, and the blanks after the
    // last word stay outside. Motions over whole lines put the brackets on their own lines. A
    // missing pair or RET as delimiter leaves the text alone.
    runCases({
        {u"  foo |bar", u"y s s )", u"  |(foo bar)"},
        {u"x w|ord y", u"y s i w (", u"x |( word ) y"},
        {u"x w|ord y", u"y s i w )", u"x |(word) y"},
        {u"|word  next", u"y s w )", u"|(word)  next"},
        {u"|one\ntwo\nthree", u"y s j {", u"|{\none\ntwo\n}\nthree"},
        {u"|a b c d e", u"2 y s 2 w ]", u"|[a b c d] e"},
        {u"|a\nb\nc", u"y s G )", u"|(\na\nb\nc\n)"},
        {u"|abc", u"y s $ \"", u"|\"abc\""},
        {u"( |a )", u"d s (", u"|a"},
        {u"( |a )", u"d s )", u"| a "},
        {u"( |a )", u"c s ) ]", u"|[ a ]"},
        {u"x \"|a\"  y", u"d s \"", u"x |a  y"},
        {u"x \"|a\"", u"d s \"", u"x |a"},
        {u"|a b", u"d s (", u"|a b"},
        {u"(|a)", u"c s ( RET", u"(|a)"},
        {u"|ab", u"y s w RET", u"|ab"},
    });
    // The command needs a motion and then a delimiter, so each unfinished step must be pending.
    // Even "y s f b", whose motion is complete, still waits for the delimiter.
    EXPECT_EQ(parseOf(u"|ab", u"y s").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"y s 3").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"y s f").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"y s f b").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"y s i w").kind, PK::pending);
    EXPECT_EQ(parseOf(u"|ab", u"c s (").kind, PK::pending);
    // An unknown text object is refused even though a valid delimiter follows.
    EXPECT_EQ(parseOf(u"|ab", u"y s i z )").kind, PK::invalid);
}
