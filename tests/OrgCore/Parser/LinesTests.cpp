#include <gtest/gtest.h>

#include "OrgCore/Parser/Lines.h"

using namespace quivane;
using K = LineClass::Kind;

TEST(Lines, Splitting) {
    EXPECT_TRUE(splitRawLines(u"").empty());
    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::u16string>> lines;
    };
    const Case cases[] = {
        {u"a\nb", {{u"a", u"\n"}, {u"b", u""}}},
        {u"a\r\nb\n", {{u"a", u"\r\n"}, {u"b", u"\n"}}},
        {u"a\rb", {{u"a\rb", u""}}},
        {u"\r\r\n", {{u"\r", u"\r\n"}}},
        {u"\n\n", {{u"", u"\n"}, {u"", u"\n"}}},
        {u"\r\n", {{u"", u"\r\n"}}},
    };
    for (const auto& c : cases) {
        const auto lines = splitRawLines(c.text);
        ASSERT_EQ(lines.size(), c.lines.size());
        std::u16string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].content(), c.lines[i].first);
            EXPECT_EQ(lines[i].ending(), c.lines[i].second);
            joined += lines[i].whole();
        }
        EXPECT_EQ(joined, c.text);
    }
}

// A text of many lines is split into all of them, in order, also past the
// places its table is given at a time and past the count it was guessed to
// hold (lines shorter than their own views); the table in one pass has the
// same lines. Each line is told apart by its length, so a lost, doubled or
// shifted line shows.
TEST(Lines, SplittingManyLinesKeepsEveryLine) {
    struct Case {
        std::size_t lead;    // the units of a first line, when there is one
        std::size_t count;   // the lines after it
        std::size_t longest; // of which line k holds k % (longest + 1) units
    };
    // Lines of 60 units on average fit the guess; the others outgrow it.
    // The last two are large enough for the split to gather their feeds a
    // stretch at a time, many in a step.
    const Case cases[] = {{0, 5'000, 120}, {0, 5'000, 60}, {0, 20'000, 0}, {0, 20'000, 2}, {40'000, 10'000, 0},
                          {0, 300'000, 2}, {300'000, 5'000, 7}};
    for (const Case& c : cases) {
        std::u16string text(c.lead, u'x');
        std::vector<std::size_t> lengths;
        if (c.lead > 0) {
            text += u'\n';
            lengths.push_back(c.lead);
        }
        for (std::size_t k = 0; k < c.count; ++k) {
            lengths.push_back(k % (c.longest + 1));
            text.append(lengths.back(), u'x');
            text += k % 3 == 0 ? u"\r\n" : u"\n";
        }
        const auto lines = splitRawLines(text);
        std::vector<RawLine> table;
        std::vector<ClassifiedLine> info;
        std::vector<MarkedLine> marked;
        splitAndClassify(text, false, table, info, marked);
        ASSERT_EQ(lines.size(), lengths.size()) << c.count << " " << c.longest;
        ASSERT_EQ(table.size(), lengths.size()) << c.count << " " << c.longest;
        ASSERT_EQ(info.size(), lengths.size()) << c.count << " " << c.longest;
        std::u16string joined;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            ASSERT_EQ(lines[k].content().size(), lengths[k]) << "line " << k;
            ASSERT_EQ(table[k].whole(), lines[k].whole()) << "line " << k;
            joined += lines[k].whole();
        }
        EXPECT_EQ(joined, text);
    }
}

// The split tells whether "<<<" occurs, in the same pass: a run of three
// anywhere, also where the steps meet (of sixteen units, and of sixty-four
// where the machine has AVX2), in a step's last units, in the units after
// the last step, and in a text large enough for its feeds to be gathered;
// the lines are those of the plain split.
TEST(Lines, SplittingTellsTripleOpens) {
    const std::u16string x14(14, u'x'), x15(15, u'x'), x31(31, u'x'), x61(61, u'x'), x62(62, u'x'),
        x63(63, u'x'), x64(64, u'x'), large(std::size_t{1} << 18, u'x');
    const struct Case {
        std::u16string text;
        bool triple;
    } cases[] = {
        {u"", false},
        {u"<<<", true},
        {u"a <<b>> <c> <<\n< d\n", false},
        {x14 + u"<<<" + x15, true},
        {x15 + u"<<<" + x14, true},
        {x14 + u"<<\n<" + x31, false},
        {x31 + u"<<<", true},
        {x31 + u"x<<", false},
        {x15 + u"<" + x15 + u"<<" + x15, false},
        {x15 + u"<<" + x15 + u"<" + x15, false},
        {x31 + u"<<\r\n<<<\n", true},
        {x61 + u"<<<" + x64, true},
        {x62 + u"<<<" + x64, true},
        {x62 + u"x<<<" + x64, true},
        {x63 + u"<<<" + x64, true},
        {x64 + u"<<" + x64, false},
        {x62 + u"<<" + x64 + u"<" + x64, false},
        {x61 + u"<<x<" + x64, false},
        {large + x61 + u"<<<" + x64 + u"\n" + x64, true},
        {large + x62 + u"<<\n<" + x64, false},
    };
    for (const auto& c : cases) {
        bool triple = !c.triple;
        const auto lines = splitRawLines(c.text, triple);
        EXPECT_EQ(triple, c.triple) << c.text.size();
        const auto plain = splitRawLines(c.text);
        ASSERT_EQ(lines.size(), plain.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].content().data(), plain[i].content().data());
            EXPECT_EQ(lines[i].whole(), plain[i].whole());
        }
    }
}

TEST(Lines, Classification) {
    struct Case {
        std::u16string line;
        LineClass cls;
        std::int64_t indent = 0;
        bool alphabetical = false;
    };
    const auto of = LineClass::of;
    const auto named = LineClass::named;
    const std::u16string fifteen(15, u'*');
    const Case cases[] = {
        {u"   ", of(K::blank), 3},
        {u"\t", of(K::blank), 8},
        {u"", of(K::blank), 0},
        {u"  \tx", of(K::plain), 8},
        {u" \t \tx", of(K::plain), 16},
        {u"* A", LineClass::heading(1)},
        {u"* ", LineClass::heading(1)},
        {u"*", of(K::plain)},
        {u"*\tA", of(K::plain)},
        {u"** Two", LineClass::heading(2)},
        {u" * A", of(K::listItem), 1},
        {u"* \u0301A", of(K::plain)}, // a space carrying a mark is not a space
        {u"  \u0301- a", of(K::plain), 1}, // nor is an indentation's last blank
        {u"\t\u0301", of(K::plain), 8}, // a tab, a control, carries no mark
        {fifteen + u" END", of(K::inlineTaskEnd)},
        {fifteen + u" END  ", of(K::inlineTaskEnd)},
        {fifteen + u" end", LineClass::inlineTask(15)},
        {std::u16string(14, u'*') + u" END", LineClass::heading(14)},
        // Runs of stars as long as eight, sixteen and more units are counted
        // as they are by units.
        {std::u16string(8, u'*') + u" x", LineClass::heading(8)},
        {std::u16string(16, u'*') + u" x", LineClass::inlineTask(16)},
        {std::u16string(5003, u'*') + u" x", LineClass::inlineTask(5003)},
        {std::u16string(5003, u'*') + u"x", of(K::plain)},
        {u"#+BEGIN_SRC emacs-lisp :tangle yes", named(K::blockBegin, u"src")},
        {u"#+END_SRC", named(K::blockEnd, u"src")},
        {u"#+end_src  ", named(K::blockEnd, u"src")},
        {u"#+end_src foo", of(K::plain)},
        {u"#+begin_ src", of(K::plain)},
        {u"#+Begin_Quote", named(K::blockBegin, u"quote")},
        {u"#+end_\tsrc", of(K::plain)},
        {u"#+BEGIN_SRC \u00FC", named(K::blockBegin, u"src")},
        {u"#+BEGIN_\u00C9TUDE", named(K::blockBegin, u"\u00E9tude")},
        {u"#+begin_\u212A", named(K::blockBegin, u"k")},
        {u"#+cl\u00E9: x", named(K::keyword, u"CL\u00C9")},
        {u"#+BEGIN: clocktable :maxlevel 2", of(K::dynamicBegin)},
        {u"#+END:", of(K::dynamicEnd)},
        {u"#+end:", of(K::dynamicEnd)},
        {u"#+END: x", named(K::keyword, u"END")},
        {u"#+title: x", named(K::keyword, u"TITLE")},
        {u"#+CAPTION[Short]: x", named(K::keyword, u"CAPTION[SHORT]")},
        {u"#+bad key: x", of(K::plain)},
        {u"#+:", of(K::plain)},
        {u"#+TITLE", of(K::plain)},
        {u"#", of(K::comment)},
        {u"# note", of(K::comment)},
        {u"#\tnote", of(K::comment)},
        {u"#note", of(K::plain)},
        {u"\\begin{align*}", named(K::latexBegin, u"align*")},
        {u"\\end{align*}   ", named(K::latexEnd, u"align*")},
        {u"\\end{align*} x", of(K::plain)},
        {u"\\begin{}", of(K::plain)},
        {u"\\begin{x", of(K::plain)},
        {u":", of(K::fixedWidth)},
        {u": code", of(K::fixedWidth)},
        {u":end:", of(K::drawerEnd)},
        {u":End:", of(K::drawerEnd)},
        {u":LOGBOOK:", named(K::drawerBegin, u"LOGBOOK")},
        {u":my-drawer_2:", named(K::drawerBegin, u"my-drawer_2")},
        {u":a b:", of(K::plain)},
        {u":a.b:", of(K::plain)},
        {u":\u00C9t\u00E91:", named(K::drawerBegin, u"\u00C9t\u00E91")},
        {u":\u00C9ND:", named(K::drawerBegin, u"\u00C9ND")},
        {u":e\u0301:", named(K::drawerBegin, u"e\u0301")},
        {u":ID: 1", of(K::plain)},
        {u":ID:", named(K::drawerBegin, u"ID")},
        {u":eNd: \t", of(K::drawerEnd)},
        {u":ends:", named(K::drawerBegin, u"ends")},
        {u":\tcode", of(K::fixedWidth)},
        {u":a\u00E9:", named(K::drawerBegin, u"a\u00E9")},
        {u"::", of(K::plain)},
        {u"|", of(K::tableRow)},
        {u"| a | b |", of(K::tableRow)},
        {u"|\u0301 a", of(K::plain)}, // a bar carrying a mark is not a bar
        {u"+--+--+", of(K::tableElRule)},
        {u"+", of(K::listItem)},
        {u"+-", of(K::plain)},
        {u"+--+-", of(K::plain)},
        {u"%%(diary-anniversary 1 1 2000)", of(K::diarySexp)},
        {u"  %%(diary-anniversary 1 1 2000)", of(K::plain), 2},
        {u"-----", of(K::horizontalRule)},
        {u"  -----  ", of(K::horizontalRule), 2},
        {u"----", of(K::plain)},
        {u"- - - - -", of(K::listItem)},
        {u"[fn:1] text", of(K::footnoteDefinition)},
        {u" [fn:1] text", of(K::plain), 1},
        {u"[fn:] x", of(K::plain)},
        {u"[fn:1 no close", of(K::plain)},
        {u"CLOCK: [2024-05-01 Wed 10:00]", of(K::clock)},
        {u"    CLOCK: [2024-05-01 Wed 10:00]", of(K::clock), 4},
        {u"clock:", of(K::plain)},
        {u"SCHEDULED: <2024-05-01 Wed>", of(K::planning)},
        {u"DEADLINE: <2024-05-01 Wed>", of(K::planning)},
        {u"CLOSED: [2024-05-01 Wed]", of(K::planning)},
        {u"b) x", of(K::listItem), 0, true},
        {u"b) x", of(K::plain), 0, false},
        {u"ab. x", of(K::plain), 0, true},
        // With letters as bullets, only a letter then "." or ")" opens one.
        {u"b.", of(K::listItem), 0, true},
        {u"B)\tx", of(K::listItem), 0, true},
        {u"  c. x", of(K::listItem), 2, true},
        {u"b.x", of(K::plain), 0, true},
        {u"be it so", of(K::plain), 0, true},
        {u"  so be it", of(K::plain), 2, true},
        {u"CLOCK: [2024-05-01 Wed 10:00]", of(K::clock), 0, true},
        {u"1.5", of(K::plain)},
        {u"3) ", of(K::listItem)},
        {u"12) x", of(K::listItem)},
        {u"1.", of(K::listItem)},
        {u"1", of(K::plain)},
        {u"1.x", of(K::plain)},
        {u"-x", of(K::plain)},
        {u"- x", of(K::listItem)},
        {u"-", of(K::listItem)},
        {u"-\tx", of(K::listItem)},
        {u"- \u0301x", of(K::plain)},
        {u"plain text", of(K::plain)},
        {u"Sunday, then CLOCK: x", of(K::plain)},
        {u"SCALE: x", of(K::plain)},
        {u"Dear", of(K::plain)},
        {u"DE", of(K::plain)},
        {u"C", of(K::plain)},
    };
    for (const auto& c : cases) {
        const auto got = classifyLine({c.line, u"\n"}, c.alphabetical);
        EXPECT_EQ(got.cls, c.cls) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(got.cls.level, c.cls.level) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(got.cls.name, c.cls.name) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(got.indent, c.indent) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(Lines, BulletsAndTrimming) {
    EXPECT_TRUE(isListBullet(u"* x", true, false));
    EXPECT_FALSE(isListBullet(u"* x", false, false));
    EXPECT_FALSE(isListBullet(u"", true, true));
    EXPECT_EQ(trimmingTrailingWhitespace(u"a \t "), u"a");
    EXPECT_EQ(trimmingTrailingWhitespace(u"a\u00A0"), u"a\u00A0");
    EXPECT_EQ(trimmingTrailingWhitespace(u"a\n "), u"a\n");
}

// The classes of a text's lines all at once, shared out among threads for a
// large text, are those of the lines one by one, in order, names included
// (a run boundary falls on every kind of line over the many lengths here).
TEST(Lines, ClassesOfAllLinesMatchTheLinesOneByOne) {
    const std::u16string kinds[] = {
        u"* Heading", u"#+begin_src c", u"#+end_src", u":LOGBOOK:", u":END:", u"#+TITLE: x", u"  - item",
        u"| a |", u"+--+", u"CLOCK: [2024-01-01 Mon]", u"", u"\\begin{eq}", u"plain words", u"# note", u": fixed",
        u"%%(diary)", u"-----", u"[fn:1] x", u"SCHEDULED: <2024-01-01>", u"a. lettered",
    };
    for (const bool alphabetical : {false, true}) {
        std::u16string text;
        for (std::size_t k = 0; k < 150'001; ++k) {
            text += kinds[k % std::size(kinds)];
            text += k % 7 == 0 ? u"\r\n" : u"\n";
        }
        const auto lines = splitRawLines(text);
        const auto all = classifyLines(lines, alphabetical);
        ASSERT_EQ(all.size(), lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k)
            ASSERT_EQ(all[k], classifyLine(lines[k], alphabetical)) << "line " << k;
    }
}

// The table in one pass (each line classified as it is split, a large text
// by several threads in runs of whole lines) is the split and the classes
// apart, with the marked lines and whether "<<<" occurs: texts of one run
// and of many, ending with a line feed or without, with "<<<" in the last
// run only. The names a run's lines share are each line's own: names alike
// in length and first and last units, cased from the line or as written.
TEST(Lines, SplitAndClassifyMatchesTheStepsApart) {
    const std::u16string kinds[] = {
        u"* Heading", u"#+begin_src c", u"#+end_src", u":LOGBOOK:", u":END:", u"#+TITLE: x", u"  - item",
        u"\\begin{eq}", u"x \\end{eq} \t", u"plain words}", u"#+begin: clock", u"#+end:", u"", u"plain words",
        // Lines that begin with a letter, which are mostly told plain by
        // their first units: a "}" after blanks, a lettered bullet, the
        // planning and clock words, a single letter.
        u"Prose ends }\t ", u"a}", u"b. lettered", u"CLOSED: [2024-01-01 Mon]", u"DEADLINE: <2024-01-01>", u"Q",
        u":AbcD:", u":AxyD:", u":Ab.D:", u"#+BEGIN_EXAMPLE", u"#+end_Example", u"#+tblfm: $1", u"#+TBLFM: $2", u"#+tBlfM: $3",
        u"| a |", u"| \\frac{1}{2} }", u"  \t", u"  \u0301- x",
    };
    // Large enough for several threads (a few million units).
    std::u16string large;
    for (std::size_t k = 0; k < 400'000; ++k) {
        large += kinds[k % std::size(kinds)];
        large += k % 5 == 0 ? u"\r\n" : u"\n";
    }
    const std::u16string texts[] = {u"", u"x", u"\n", u"* a\r\n\\end{eq}  \nb <<<c", large, large + u"tail <<<",
                                    large + u"<<<t>>>\n"};
    for (const auto& text : texts)
        for (const bool alphabetical : {false, true}) {
            std::vector<RawLine> lines;
            std::vector<ClassifiedLine> info;
            std::vector<MarkedLine> marked;
            const bool triple = splitAndClassify(text, alphabetical, lines, info, marked);
            bool tripleApart = !triple;
            const auto apart = splitRawLines(text, tripleApart);
            EXPECT_EQ(triple, tripleApart) << text.size();
            ASSERT_EQ(lines.size(), apart.size()) << text.size();
            for (std::size_t k = 0; k < lines.size(); ++k) {
                ASSERT_EQ(lines[k].content().data(), apart[k].content().data()) << "line " << k;
                ASSERT_EQ(lines[k].whole(), apart[k].whole()) << "line " << k;
                ASSERT_EQ(lines[k].ending(), apart[k].ending()) << "line " << k;
            }
            EXPECT_TRUE(info == classifyLines(apart, alphabetical)) << text.size();
            EXPECT_TRUE(marked == markedLines(info, apart)) << text.size();
            // The "}" is no part of a class's equality: the marked lines are
            // also those of the classes made apart.
            EXPECT_TRUE(marked == markedLines(classifyLines(apart, alphabetical), apart)) << text.size();
        }
}

// A view of some lines' pairs holds those whose ends lie within them,
// numbered from its first line; a view of a view reads the whole; a change
// to a view leaves the whole as it was.
TEST(Lines, BlockEndsWithinARunOfLines) {
    BlockEnds whole(10);
    whole.set(1, 3);
    whole.set(4, 8);
    whole.set(5, 6);
    const BlockEnds view = BlockEnds::within(whole, 2, 7);
    EXPECT_EQ(view.find(-1), std::nullopt);
    EXPECT_EQ(view.find(2), std::nullopt); // its end, line 8, lies past the view
    EXPECT_EQ(view.find(3), 4);
    EXPECT_EQ(view.find(5), std::nullopt);
    EXPECT_EQ(view.count(), 1u);
    const BlockEnds inner = BlockEnds::within(view, 3, 5);
    EXPECT_EQ(inner.find(0), 1);
    EXPECT_EQ(BlockEnds::within(view, 3, 4).find(0), std::nullopt);
    BlockEnds changed = view;
    changed.set(0, 1);
    EXPECT_EQ(changed.find(0), 1);
    EXPECT_EQ(changed.find(3), 4);
    EXPECT_EQ(whole.find(2), std::nullopt);
    EXPECT_EQ(whole.count(), 3u);
}
