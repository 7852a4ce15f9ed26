#include <gtest/gtest.h>

#include "VimSession.h"

using namespace quivane;
using namespace quivane::Vim;

namespace {

using Case = KeyCase;

// Some rows end with keys still pending on purpose.
void runCases(const std::vector<Case>& cases) { runKeyCases(cases, false); }

} // namespace

TEST(VimEngine, ModesAndNames) {
    EXPECT_EQ(modeName(Mode::visualLine), u"visual-line");
    EXPECT_EQ(keymapMode(Mode::visualBlock), u"visual");
    EXPECT_EQ(keymapMode(Mode::replace), u"insert");
    EXPECT_EQ(modeNamed(u"visual-block"), Mode::visualBlock);
    EXPECT_FALSE(modeNamed(u"block").has_value());
    Engine e;
    EXPECT_FALSE(e.passesThrough(KeyChord(u"a")));
    e.mode = Mode::insert;
    EXPECT_TRUE(e.passesThrough(KeyChord(u"a")));
    for (auto k : {u"ESC", u"C-[", u"C-g", u"C-w", u"C-u"})
        EXPECT_FALSE(e.passesThrough(*KeyChord::parse(k)));
    e.pending = chords(u"d");
    e.reset();
    EXPECT_EQ(e.mode, Mode::insert);
    EXPECT_TRUE(e.pending.empty());
}

TEST(VimEngine, InsertModeKeys) {
    runCases({
        {u"ab|c", u"i ESC", u"a|bc"},                   // leaving steps back one
        {u"ab\n|cd", u"i ESC", u"ab\n|cd"},             // except at a line start
        {u"foo bar|", u"i C-w", u"foo |"},              // the word before the caret
        {u"ab\n|cd", u"i C-w", u"ab\n|cd"},             // not across the line start
        {u"  foo bar|", u"i C-u", u"  |"},              // back to the indentation
        {u"  |  foo", u"i C-u", u"|  foo"},             // inside it: to the line start
        {u"|x", u"i C-u", u"|x"},                       // nothing before the caret
        {u"a\U0001F600|b", u"i ESC", u"a|\U0001F600b"}, // never inside a surrogate pair
    });
}

TEST(VimEngine, LeavingInsertRecordsTheChange) {
    Session s(u"x|yz");
    s.keys(u"a").type(u"AB").keys(u"ESC");
    EXPECT_EQ(s.show(), u"xyA|Bz");
    ASSERT_TRUE(s.vim.lastChange.has_value());
    EXPECT_EQ(s.vim.lastChange->keys, chords(u"a ESC"));
    EXPECT_EQ(s.vim.lastChange->inserted, u"AB");
    // Insert mode entered without a command keeps the previous change.
    auto before = s.vim.lastChange;
    s.vim.enterInsert(0, {});
    s.vim.changeKeys.reset();
    s.keys(u"ESC");
    EXPECT_EQ(s.vim.lastChange, before);
}

TEST(VimEngine, Operators) {
    runCases({
        // Linewise deletes at the end of the text leave no empty line.
        {u"a|bc", u"d d", u"|"},
        {u"one\nt|wo", u"d d", u"o|ne"},
        {u"abc\nd|ef\nghij", u"d d", u"abc\ng|hij"}, // the column is kept
        {u"abc\nde|f\ng", u"d d", u"abc\n|g"},       // and clamped to the line
        {u"|a\nb\n", u"d j", u"|"},
        // Shifts are eight spaces; empty lines are left alone.
        {u"|a\n\nb", u"> 2 j", u"|        a\n\n        b"},
        {u"\t|x", u"< <", u"|x"},
        {u"          |x", u"< <", u"|  x"},
        {u"a|b", u"> >", u"|        ab"},
        // Case changes.
        {u"|hello world", u"g U w", u"|HELLO world"},
        {u"|aBc\n", u"g ~ ~", u"|AbC\n"},
        {u"|ABC def", u"g u i w", u"|abc def"},
        {u"|abc", u"2 ~", u"AB|c"},
        // Change puts the caret where the text goes.
        {u"  one\n  t|wo\n", u"c c", u"  one\n  |\n"},
        {u"|one two", u"c w", u"| two"},
        // Comments line up at the smallest indentation.
        {u"|a\n  b\n", u"g c j", u"|# a\n#   b\n"},
        {u"|# a\n# b", u"g c j", u"|a\nb"},
    });
    Session fill(u"ab|c\ndef\n");
    fill.keys(u"g w j");
    ASSERT_EQ(fill.last.size(), 1u);
    EXPECT_EQ(fill.last[0], Action::fill(Range{0, 8}, 2));
}

TEST(VimEngine, Registers) {
    Session s(u"|word one\nline two\n");
    s.clipboard = u"clip";
    s.keys(u"\" a y w");
    EXPECT_EQ(s.clipboard, u"clip"); // named registers leave the clipboard alone
    EXPECT_EQ(s.vim.registers[u'a'], (Register{u"word ", false}));
    s.keys(u"j \" A y y");
    EXPECT_EQ(s.vim.registers[u'a'], (Register{u"word line two\n", true}));
    s.keys(u"\" _ d d");
    EXPECT_EQ(s.text, u"word one\n");
    EXPECT_EQ(s.clipboard, u"clip");
    EXPECT_FALSE(s.vim.registers.count(u'0'));
    s.keys(u"g g y w");
    EXPECT_EQ(s.clipboard, u"word ");
    EXPECT_EQ(s.vim.registers[u'0'], (Register{u"word ", false}));
    s.keys(u"d w");
    EXPECT_EQ(s.clipboard, u"word ");
    EXPECT_EQ(s.vim.registers[u'0'], (Register{u"word ", false})); // a delete is no yank
    EXPECT_EQ(s.vim.clipboardRecord, (Register{u"word ", false}));
    s.keys(u"\" a p");
    EXPECT_EQ(s.show(), u"one\n|word line two\n");
}

TEST(VimEngine, LinewisePasteOnlyWhileTheClipboardIsUnchanged) {
    Session s(u"|abc\ndef");
    s.keys(u"y y p");
    EXPECT_EQ(s.show(), u"abc\n|abc\ndef");
    s.clipboard = u"xyz"; // another program copied text
    s.keys(u"p");
    EXPECT_EQ(s.show(), u"abc\naxy|zbc\ndef");
    s.clipboard.reset(); // nothing on the clipboard: the engine's own record
    s.keys(u"j P");
    EXPECT_EQ(s.show(), u"abc\naxyzbc\n|abc\ndef");
}

TEST(VimEngine, RepeatWithCountReplacesTheCountAndDropsTheRegister) {
    Session s(u"|1\n2\n3\n4\n5\n6\n7\n");
    s.keys(u"\" a 2 d d");
    EXPECT_EQ(s.text, u"3\n4\n5\n6\n7\n");
    EXPECT_EQ(s.vim.registers[u'a'].text, u"1\n2\n");
    s.keys(u"3 .");
    EXPECT_EQ(s.text, u"6\n7\n");
    EXPECT_EQ(s.clipboard, u"3\n4\n5\n"); // the register prefix was dropped
    EXPECT_EQ(s.vim.registers[u'a'].text, u"1\n2\n");
    s.keys(u"."); // the recorded keys, register included
    EXPECT_EQ(s.text, u"");
    EXPECT_EQ(s.vim.registers[u'a'].text, u"6\n7\n");
    EXPECT_EQ(s.vim.lastChange->keys, chords(u"\" a 2 d d"));
}

TEST(VimEngine, RepeatReplaysInsertedText) {
    Session s(u"x|yz");
    s.keys(u"i").type(u"ab").keys(u"ESC");
    EXPECT_EQ(s.show(), u"xa|byz");
    s.keys(u".");
    EXPECT_EQ(s.show(), u"xaa|bbyz");
    Session o(u"|one");
    o.keys(u"o").type(u"two").keys(u"ESC j .");
    EXPECT_EQ(o.show(), u"one\ntwo\ntw|o");
    // A visual operator leaves nothing to repeat.
    Session v(u"|abc");
    v.keys(u"v d");
    EXPECT_EQ(v.text, u"bc");
    v.keys(u".");
    EXPECT_EQ(v.text, u"bc");
}

TEST(VimEngine, RepeatOfOneStepChanges) {
    runCases({
        {u"|a b c d", u"d w .", u"|c d"},
        {u"|abcdef", u"x 2 .", u"|def"},
        {u"|a\nb\nc\nd", u"J .", u"a b| c\nd"},
        {u"x |7 y", u"C-a .", u"x |9 y"},
        {u"|(a) b", u"d s ( w .", u"a |b"},
    });
}

TEST(VimEngine, VisualRanges) {
    Session line(u"a|b\ncd\n");
    line.keys(u"V");
    EXPECT_EQ(line.selection, (std::vector<Range>{{0, 2}})); // shown without the line break
    line.keys(u"d");
    EXPECT_EQ(line.show(), u"c|d\n"); // deleted with it, the column kept
    Session end(u"ab|c");
    end.keys(u"v");
    EXPECT_EQ(end.selection, (std::vector<Range>{{2, 3}}));
    end.keys(u"y");
    EXPECT_EQ(end.clipboard, u"c");
    Session back(u"abc|d");
    back.keys(u"v h h y");
    EXPECT_EQ(back.clipboard, u"bcd");
    EXPECT_EQ(back.vim.mode, Mode::normal);
    EXPECT_EQ(back.vim.lastVisual, (VisualSelection{3, 1, Mode::visual}));
}

TEST(VimEngine, BlockGeometry) {
    Engine e;
    Buffer b(u"0123456789\n012\n0123456789");
    e.anchor = 5;
    e.mode = Mode::visualBlock;
    auto blk = e.block(b, 17);
    EXPECT_EQ(blk.lines, (std::vector<std::int64_t>{0, 11, 15}));
    EXPECT_EQ(blk.left, 2);
    EXPECT_EQ(blk.right, 5);
    EXPECT_EQ(e.blockRanges(b, 17), (std::vector<Range>{{2, 6}, {13, 14}, {17, 21}}));
    e.blockToEnd = true;
    EXPECT_EQ(e.blockRanges(b, 17), (std::vector<Range>{{2, 10}, {13, 14}, {17, 25}}));
}

TEST(VimEngine, BlockInsertReplication) {
    struct BlockCase {
        std::u16string before, keys, typed, after;
    };
    const BlockCase cases[] = {
        // Short lines are skipped without padding...
        {u"ab|cdef\nx\nabcdef", u"C-v j j I", u"ZZ", u"abZ|Zcdef\nx\nabZZcdef"},
        // ...and padded for an append.
        {u"ab|cdef\nx\nabcdef", u"C-v j j A", u"ZZ", u"abcZ|Zdef\nx  ZZ\nabcZZdef"},
        // After "$" the text goes to every line end.
        {u"a|b\nxyz\nc", u"C-v j j $ A", u"!", u"ab|!\nxyz!\nc!"},
        // A first line shorter than the column is padded for "A" only.
        {u"a|b\nabcdef", u"C-v j l l A", u"Q", u"ab  |Q\nabcdQef"},
    };
    for (const auto& c : cases) {
        Session s(c.before);
        s.keys(c.keys).type(c.typed).keys(u"ESC");
        EXPECT_EQ(utf16ToUtf8(s.show()), utf16ToUtf8(c.after)) << utf16ToUtf8(c.keys);
        EXPECT_EQ(s.vim.mode, Mode::normal);
        EXPECT_FALSE(s.vim.blockInsert.has_value());
    }
    // Text with a line break, or none at all, is not copied.
    Session nl(u"|ab\ncd");
    nl.keys(u"C-v j I").type(u"x\ny").keys(u"ESC");
    EXPECT_EQ(nl.text, u"x\nyab\ncd");
    Session none(u"|ab\ncd");
    none.keys(u"C-v j I ESC");
    EXPECT_EQ(none.text, u"ab\ncd");
}

TEST(VimEngine, GeneratedTextIsCapped) {
    Session paste(u"|ab");
    paste.clipboard = std::u16string(100, u'x');
    paste.keys(u"9 9 9 9 9 9 9 p");
    EXPECT_EQ(paste.text, u"ab");
    EXPECT_EQ(paste.last, (Actions{Action::message(u"That would make the text too large")}));
    paste.keys(u"5 p"); // small counts still work
    EXPECT_EQ(paste.text.size(), 502u);

    Session replace(u"|ab");
    replace.keys(u"2 0 0 0 0 0 0 R x ESC");
    EXPECT_EQ(replace.text, u"xb");
    EXPECT_EQ(replace.last,
              (Actions{Action::edit({TextEdit{{0, 1}, u"x"}}, 1),
                       Action::message(u"That would make the text too large"), Action::move(0)}));
    EXPECT_EQ(replace.vim.mode, Mode::normal);

    // Huge counts elsewhere return at once.
    Session lines(u"|a\nb\nc");
    lines.keys(u"9 9 9 9 9 9 9 9 9 9 9 9 d d");
    EXPECT_EQ(lines.text, u"");
    Session join(u"|a\nb\nc");
    join.keys(u"9 9 9 9 9 9 9 9 9 9 J");
    EXPECT_EQ(join.text, u"a b c");
}

TEST(VimEngine, SearchFromThePrompt) {
    Session s(u"|one two one");
    auto out = s.vim.search(u"one", true, s.context());
    EXPECT_EQ(out, (Actions{Action::jumped(0), Action::move(8)}));
    out = s.vim.search(u"(", true, s.context());
    EXPECT_EQ(out, (Actions{Action::message(u"Search failed: (")}));
    EXPECT_EQ(s.vim.lastSearch->pattern, u"(");
    s.keys(u"v");
    out = s.vim.search(u"two", true, s.context());
    EXPECT_EQ(out, (Actions{Action::move(4), Action::select(Range{0, 5})}));
}

TEST(VimEngine, SnipeRepeatKeys) {
    Session s(u"|a.b.c.d");
    s.keys(u"f . f");
    EXPECT_EQ(s.caret, 3); // the same key again repeats
    s.keys(u"F");
    EXPECT_EQ(s.caret, 1);
    s.keys(u"l f");
    EXPECT_EQ(s.caret, 2); // any other key first forgets the repeat keys; "f" waits
    EXPECT_EQ(s.vim.pending, chords(u"f"));
}

// Random keys over texts with surrogate pairs, CR LF endings and blank lines:
// every edit the engine asks for must be sound, whatever the mode.
TEST(VimEngine, RandomKeysGiveSoundEdits) {
    const std::u16string texts[] = {u"ab \U0001F600x\n\n  (c \"d\")\r\ne\U0001F600\U0001F600\n",
                                    u"* H\n- a\n  - b\n\n#+begin_src\nx\n#+end_src",
                                    u"",
                                    u"\U0001F600",
                                    u"\n\n\n",
                                    u"a\tb\r\nc\rd"};
    const std::u16string keys[] = {
        u"h",   u"j",  u"k", u"l", u"w", u"b", u"e", u"$", u"0",   u"G",   u"g",   u"x",   u"X",
        u"d",   u"c",  u"y", u"p", u"P", u"r", u"R", u"v", u"V",   u"C-v", u"ESC", u"i",   u"a",
        u"o",   u"O",  u"A", u"I", u"J", u"~", u"u", u".", u"2",   u"9",   u"s",   u"S",   u"(",
        u")",   u"\"", u"q", u"@", u"m", u"z", u"t", u"f", u"DEL", u"RET", u"SPC", u"C-a", u"C-w",
        u"C-u", u">",  u"<", u"U", u"$", u"{", u"}", u"%", u"'",   u"`",   u"n",   u"*",   u"Q"};
    std::uint64_t seed = 42;
    auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>((seed >> 33) % n);
    };
    std::int64_t edits = 0;
    for (int round = 0; round < 300; ++round) {
        const auto& t = texts[next(std::size(texts))];
        Session s(t);
        s.caret = static_cast<std::int64_t>(next(t.size() + 1));
        s.clipboard = round % 3 ? std::optional<std::u16string>(u"\U0001F600z") : std::nullopt;
        for (int i = 0; i < 60; ++i) {
            s.keys(keys[next(std::size(keys))]);
            if (s.vim.mode == Mode::insert && next(4) == 0) s.type(u"\U0001F600");
            edits += std::count_if(s.last.begin(), s.last.end(),
                                   [](const Action& a) { return a.kind == Action::Kind::edit; });
        }
    }
    EXPECT_GT(edits, 1000); // the keys do reach the editing paths
}
