// The incremental reparse inside one element or one stretch of lines: a
// table's rows, a block's or a drawer's body, the lines of a long paragraph,
// long lines and the objects in them, a heading's own line, and the edits
// that change the settings. Each reparse is checked against a full parse, and
// where the point is what it keeps, against the nodes of the tree before.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <unordered_set>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/IncrementalTesting.h"

using namespace quivane;
using namespace quivane::incremental_testing;

TEST(Reparse, TableRowsAreKeptWhenARowIsInserted) {
    const std::u16string text = u"* H\n\nintro\n\n| a | b |\n|---+---|\n| 1 | 2 |\n| 3 | 4 |\n\nafter\n* Next\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u"| 3"));
    const TextEdit e{{at, at}, u"| 5 | 6 |\n"};
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re));
    const auto old = allNodes(*s.tree.green());
    int rows = 0, kept = 0;
    for (const auto* n : allNodes(*re.green())) {
        if (n->kind() != SyntaxKind::tableRow) continue;
        ++rows;
        kept += old.count(n) ? 1 : 0;
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(kept, 4); // every row but the new one
    // The heading and the next section are the same objects.
    const auto before = s.tree.root().children(), after = re.root().children();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(after[1].green().sameNode(before[1].green()));
    EXPECT_TRUE(after[0].children()[0].green().sameNode(before[0].children()[0].green()));
}

// Row lines of a table of many rows (its rows held in groups) made, removed
// or rewritten, as Return, killing a row or aligning the table do: equal to
// a full parse, with LF and CR LF endings, at the table's start, middle and
// end, and beside what may end or take the table (a formula line, a grid
// rule, a list item, the end of the text).
TEST(Reparse, RowLinesOfALargeTableMatchFullParses) {
    const auto table = [](std::u16string_view eol, int rows) {
        std::u16string t;
        for (int i = 0; i < rows; ++i) t += u"| " + utf8ToUtf16(std::to_string(i)) + u" | w" + std::u16string(eol);
        return t;
    };
    for (const std::u16string eol : {u"\n", u"\r\n"}) {
        const std::u16string rows = table(eol, 1500);
        const std::u16string n = eol;
        const std::u16string texts[] = {
            rows,
            u"* H" + n + rows + u"#+TBLFM: $1=2" + n + u"after" + n,
            u"intro" + n + rows + u"+--+" + n,
            u"- item" + n + u"  " + rows + u"text" + n,
            rows.substr(0, rows.size() - eol.size()),
            u"- item" + n + rows + u"after" + n,
        };
        // Every row one column wider, as a column grown by one aligns them.
        std::u16string wider = table(eol, 1500);
        for (std::size_t at = wider.find(u"| "); at != std::u16string::npos; at = wider.find(u"| ", at + 3))
            wider.insert(at + 1, 1, u' ');
        for (const auto& text : texts) {
            const auto first = static_cast<std::int64_t>(text.find(u'|'));
            const auto middle = static_cast<std::int64_t>(text.find(u"| 700 "));
            const auto last = static_cast<std::int64_t>(text.rfind(u"| 1499 "));
            const auto lastEnd = static_cast<std::int64_t>(text.find(u'w', static_cast<std::size_t>(last)) + 1);
            const TextEdit edits[] = {
                {{first, first}, u"| new |" + n},
                {{middle, middle}, u"| new |" + n + u"| two |" + n},
                {{lastEnd, lastEnd}, n + u"|  |"},                                      // Return at the last row's end
                {{middle, middle + 9 + static_cast<std::int64_t>(eol.size())}, u""},      // a row killed
                {{first, lastEnd}, table(eol, 1500).substr(0, table(eol, 1500).size() - eol.size()) + u" |"},
                {{middle, middle}, u"|---+---|" + n},                                   // an hline
                {{middle, middle}, u"+---+" + n},                                        // a grid rule
                {{middle, middle}, u"text" + n},                                         // splits the table
                {{middle + 2, middle + 3}, u"8"},                                        // a letter
                {{lastEnd, lastEnd}, n + n + u"a"},
                {{first, lastEnd}, wider.substr(0, wider.size() - eol.size())}, // the whole table aligned again
                {{first, first}, u"  "},                                         // the first row indented
                {{first, first + 1}, u"|0"},                                     // the first row rewritten
            };
            // Lines typed on the line below the table: a paragraph, a row, a formula.
            std::vector<TextEdit> below(std::begin(edits), std::end(edits));
            const std::int64_t after = std::min(lastEnd + static_cast<std::int64_t>(eol.size()),
                                                static_cast<std::int64_t>(text.size()));
            for (const std::u16string_view line : {u"a", u"|", u"#+TBLFM: $1=3", u"#+NAME: t", u""})
                for (const std::u16string& end : {std::u16string(), n})
                    below.push_back({{after, after}, std::u16string(line) + end});
            for (const auto& e : below) {
                const Step s = parsed(text);
                EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, e)) << utf8(text.substr(0, 20));
            }
        }
    }
    // A new row in the middle of the table keeps every other row.
    const std::u16string text = u"* H\n" + table(u"\n", 1500);
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u"| 700 "));
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"|  |\n"}, &re));
    const auto old = allNodes(*s.tree.green());
    int made = 0;
    for (const auto* node : allNodes(*re.green()))
        if (node->kind() == SyntaxKind::tableRow && !old.count(node)) ++made;
    EXPECT_EQ(made, 1);
}

// A table parsed from shared units, as a file just opened is (its rows of
// plain cells made at once, each holding its cells in its own block), then
// edited: a letter in a plain cell, a cell emptied, an object typed into
// one, a row made or killed, with LF and CR LF endings. The new tree reads as
// a full parse, and still does once the old tree is gone, though it shares
// the old tree's rows and cells.
TEST(Reparse, TablesOfAFileJustOpenedEditLikeFullParses) {
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        std::u16string text = form(u"* H\n", crlf);
        const std::u16string kinds[] = {u"| 12 | alpha | 42 | x |", u"| *b* | =v= |", u"| a || b |", u"|   | x |"};
        for (int r = 0; r < 1200; ++r)
            text += form(r % 7 == 3 ? kinds[1 + r % 3] : u"| " + utf8ToUtf16(std::to_string(r)) + u" | alpha | 42 | x |\n", crlf);
        text += form(u"after\n", crlf);
        const auto row = [&](int r) { return static_cast<std::int64_t>(text.find(u"| " + utf8ToUtf16(std::to_string(r)) + u" |")); };
        const TextEdit edits[] = {
            {{row(600) + 3, row(600) + 3}, u"7"},                       // a letter in a plain cell
            {{row(600) + 7, row(600) + 14}, u""},                       // " alpha " emptied
            {{row(600) + 8, row(600) + 8}, u"*"},                       // an object begun in a cell
            {{row(601) + 8, row(601) + 13}, u"*bold*"},                 // a cell of an object
            {{row(600), row(600)}, form(u"| new | row |\n", crlf)},     // a row made
            {{row(600), row(601)}, u""},                                // a row killed
            {{row(1199) + 25, row(1199) + 25}, form(u"\n|", crlf)},      // Return at the last row's end
        };
        for (const TextEdit& e : edits) {
            std::optional<OrgTree> old = OrgParser::parse(std::make_shared<const std::u16string>(text), defaults());
            OrgTree re = OrgParser::reparse(*old, text, e, defaults());
            old.reset();
            const std::u16string edited = e.apply(text);
            EXPECT_EQ(dumpTree(*re.green()), dumpTree(*OrgParser::parse(edited, defaults()).green())) << describe(text, e);
            EXPECT_EQ(quivane::testing::losslessProblem(*re.green(), edited), "");
        }
    }
}

// Lines typed, removed or rewritten among the body lines of a long block or
// drawer, as the drawer or block keeps them or as a begin, end, heading or
// item line typed there changes what holds them: equal to a full parse, at
// the body's first, middle and last lines, with LF and CR LF endings.
TEST(Reparse, EditsAmongABlocksOrDrawersBodyLinesMatchFullParses) {
    const auto bodyOf = [](bool clocks) {
        std::u16string t;
        for (int k = 0; k < 700; ++k) {
            const std::u16string n = utf8ToUtf16(std::to_string(k));
            if (clocks)
                t += k == 350 ? u"note " + n + u"\n" : u"CLOCK: [2026-03-01 Sun 09:00]--[2026-03-01 Sun 10:30] =>  1:30\n";
            else
                t += k % 50 == 7 ? u"\n" : k % 13 == 2 ? u"    return x" + n + u"\n" : u"x = " + n + u"  # *a*\n";
        }
        return t;
    };
    const std::u16string code = bodyOf(false), clocks = bodyOf(true);
    std::u16string indented;
    for (std::size_t at = 0; at < clocks.size();) {
        const std::size_t end = clocks.find(u'\n', at) + 1;
        indented += u"  " + clocks.substr(at, end - at);
        at = end;
    }
    const std::u16string texts[] = {
        u"* Code\n#+begin_src python\n" + code + u"#+end_src\nafter\n",
        u"#+begin_example\n" + code + u"#+end_example\n",
        u"* Q\nintro\n#+begin_quote\n" + code + u"#+end_quote\n* Next\n",
        u"* Work\n:LOGBOOK:\n" + clocks + u":END:\n",
        u"* Work\n- item\n  :LOGBOOK:\n" + indented + u"  :END:\n- next\n",
    };
    const char16_t* const typed[] = {
        u"x", u"\n", u"CLOCK: [2026-03-02 Mon 09:00]\n", u"note\n", u"\n\n", u"#+end_src\n", u"#+end_example\n",
        u"#+end_quote\n", u":END:\n", u"#+begin_src\n", u":D:\n", u"* H\n", u"- item\n", u"[fn:1] x\n",
        u"| a |\n", u"\\end{x}\n", u"#+NAME: n\n", u"  indented\n", u"# c\n", u": f\n"};
    for (bool crlf : {false, true})
        for (const std::u16string& plain : texts) {
            const std::u16string text = form(plain, crlf);
            const std::int64_t nl = crlf ? 2 : 1;
            // The body's first, middle and last lines.
            const auto second = static_cast<std::int64_t>(text.find(u'\n', text.find(u":LOGBOOK:") != std::u16string::npos
                                                                                   ? text.find(u":LOGBOOK:")
                                                                                   : text.find(u"#+begin_")) + 1);
            const auto middle = static_cast<std::int64_t>(text.find(u'\n', text.size() / 2) + 1);
            const auto endLine = text.rfind(text.find(u":LOGBOOK:") != std::u16string::npos ? u":END:" : u"#+end_");
            const auto endStart = static_cast<std::int64_t>(text.rfind(u'\n', endLine) + 1);
            const auto last = static_cast<std::int64_t>(text.rfind(u'\n', static_cast<std::size_t>(endStart - 2)) + 1);
            const auto lineEnd = [&](std::int64_t at) { return static_cast<std::int64_t>(text.find(u'\n', static_cast<std::size_t>(at))) + 1; };
            std::vector<TextEdit> edits;
            for (const std::int64_t at : {second, middle, last}) {
                for (const char16_t* t : typed) edits.push_back({{at, at}, form(t, crlf)});
                edits.push_back({{at + 3, at + 3}, u"y"});                     // a letter inside the line
                edits.push_back({{at, lineEnd(at)}, u""});                     // the line removed
                edits.push_back({{lineEnd(at) - nl, lineEnd(at)}, u""});       // joined with the next
                edits.push_back({{at, lineEnd(at) - nl}, form(u"z\n:END:", crlf)}); // rewritten into two
            }
            edits.push_back({{endStart, endStart}, u"x"}); // on the end line
            // Lines typed below the end line.
            const auto below = std::min(lineEnd(endStart), static_cast<std::int64_t>(text.size()));
            for (const char16_t* t : typed) edits.push_back({{below, below}, form(t, crlf)});
            for (const auto& e : edits) {
                const Step s = parsed(text);
                EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, e)) << utf8(plain.substr(0, 16)) << (crlf ? " (CR LF)" : "");
            }
        }
    // Random keys and lines inside the body of a block and of a drawer.
    for (const std::u16string& text : {texts[0], texts[3]}) {
        std::mt19937 rng(5);
        Step step = parsed(text);
        static const char16_t* pieces[] = {u"a", u"\n", u"*", u" ", u":", u"#", u"-", u"|", u"\t", u"\r\n",
                                           u"CLOCK: [2026-03-01 Sun 09:00]\n", u"#+end_src\n", u":END:\n", u"* "};
        for (int k = 0; k < 300; ++k) {
            const auto from = step.text.find(u'\n') + 1, to = step.text.rfind(u'\n', step.text.size() - 2);
            const auto at = static_cast<std::int64_t>(from + rng() % (to - from));
            const auto cut = std::min<std::int64_t>(static_cast<std::int64_t>(rng() % 3 == 0 ? rng() % 40 : 0),
                                                    static_cast<std::int64_t>(to) - at);
            const TextEdit e{{at, at + cut}, pieces[rng() % std::size(pieces)]};
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "edit " << k;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
    }
}

// One paragraph of many lines: keys there parse a few lines around them.
// The lines hold markup that runs across line ends (emphasis over two
// lines, a link, a footnote, a LaTeX fragment and a citation over several),
// some of it unclosed, so that a window cut in the wrong place, or a join
// that lets an opener find a closer, shows.
std::u16string longParagraph(int lines, bool heading) {
    static const char16_t* kinds[] = {u"alpha beta gamma delta",   u"plain words of a line",
                                      u"an *emphasis that",        u"ends here* and more",
                                      u"a [[link that runs",       u"over lines]] done",
                                      u"note[fn:: a definition",   u"over two lines] end",
                                      u"math \\(x +",              u"y\\) and $a$ too",
                                      u"unclosed [[ here",         u"unclosed *star there",
                                      u"see [cite:@key",           u"p. 7] after"};
    std::u16string t = heading ? u"* Text\n" : u"";
    for (int k = 0; k < lines; ++k)
        t += (k % 40 < 14 && k > 40 ? kinds[k % 40] : kinds[k % 2]) + std::u16string(u" ") +
             utf8ToUtf16(std::to_string(k)) + u"\n";
    return t;
}

TEST(Reparse, EditsAmongALongParagraphsLinesMatchFullParses) {
    const std::u16string para = longParagraph(400, true);
    const std::u16string texts[] = {
        para,
        longParagraph(400, false),
        para + u"\n" + longParagraph(300, false) + u"* Next\n",
        para.substr(0, para.size() - 1), // no final line feed
    };
    const char16_t* const typed[] = {u"x", u" ", u"\n", u"\n\n", u"*", u"]]", u"[[", u"$", u"- ", u"* ", u"| a"};
    for (bool crlf : {false, true})
        for (const std::u16string& plain : texts) {
            const std::u16string text = form(plain, crlf);
            const std::int64_t nl = crlf ? 2 : 1;
            const auto lineStart = [&](std::size_t near) {
                return static_cast<std::int64_t>(text.rfind(u'\n', near) + 1);
            };
            const auto lineEnd = [&](std::int64_t at) {
                const auto f = text.find(u'\n', static_cast<std::size_t>(at));
                return f == std::u16string::npos ? static_cast<std::int64_t>(text.size()) : static_cast<std::int64_t>(f) + 1;
            };
            std::vector<std::int64_t> starts = {lineStart(text.find(u'\n') + 1), lineStart(text.find(u'\n') + 40),
                                                lineStart(text.size() / 2), lineStart(text.size() - 3)};
            // Beside the markup that runs across lines.
            for (const char16_t* m : {u"*emphasis", u"[[link", u"over lines]]", u"[fn::", u"\\(x", u"[cite:"})
                if (const auto f = text.find(m); f != std::u16string::npos) starts.push_back(lineStart(f));
            std::vector<TextEdit> edits;
            for (const std::int64_t at : starts) {
                const std::int64_t end = lineEnd(at);
                const std::int64_t eol = end == static_cast<std::int64_t>(text.size()) && text.back() != u'\n' ? end : end - nl;
                for (const char16_t* t : typed)
                    for (const std::int64_t where : {at, at + 2, eol}) edits.push_back({{where, where}, form(t, crlf)});
                edits.push_back({{at, end}, u""});                  // the line removed
                if (end < static_cast<std::int64_t>(text.size())) edits.push_back({{eol, end}, u""}); // joined with the next
                edits.push_back({{at + 1, eol}, u""});              // emptied but for its first letter
                edits.push_back({{at, eol}, u""});                  // emptied
            }
            // Lines typed at the text's end.
            const auto size = static_cast<std::int64_t>(text.size());
            for (const char16_t* t : typed) edits.push_back({{size, size}, form(t, crlf)});
            // The blank line between two paragraphs: removed, typed on, kept blank.
            if (const auto blank = text.find(form(u"\n\n", crlf)); blank != std::u16string::npos) {
                const auto b = static_cast<std::int64_t>(blank) + nl;
                edits.push_back({{b, b + nl}, u""});
                edits.push_back({{b, b}, u"x"});
                edits.push_back({{b, b}, u" "});
                edits.push_back({{b - nl, b}, u""});
            }
            for (const auto& e : edits) {
                const Step s = parsed(text);
                EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, e)) << utf8(plain.substr(0, 16)) << (crlf ? " (CR LF)" : "");
            }
        }
    // Random keys among the lines, markup and line ends included.
    for (const std::u16string& text : {texts[0], texts[2]}) {
        std::mt19937 rng(11);
        Step step = parsed(text);
        static const char16_t* pieces[] = {u"a", u"b", u"\n", u"\n", u" ", u"*", u"/", u"[[", u"]]", u"]", u"[fn::",
                                           u"$", u"\\(", u"\\)", u"@", u"{", u"}", u"\r\n", u"- ", u"x\n\ny"};
        for (int k = 0; k < 400; ++k) {
            const auto size = static_cast<std::int64_t>(step.text.size());
            const auto at = static_cast<std::int64_t>(8 + rng() % static_cast<std::uint32_t>(size - 16));
            const auto cut = std::min<std::int64_t>(rng() % 3 == 0 ? rng() % 12 : 0, size - at);
            const TextEdit e{{at, at + cut}, pieces[rng() % std::size(pieces)]};
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next)) << "edit " << k;
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
    }
}

// Keys among a paragraph's long lines, each between short ones, and across
// the blank line before the next paragraph: the lines around the edited
// ones are kept, and what the full parse makes of the lines that joins or
// splits (an emphasis across the removed blank line, a link or a LaTeX
// fragment opened above and closed below) is made again.
TEST(Reparse, KeysAmongLongLinesMatchFullParses) {
    std::u16string longLine;
    for (int k = 0; k < 400; ++k) longLine += k % 50 == 7 ? u"*bold* and [[https://x.org][a link]] " : u"words ";
    const std::u16string plainLong(6000, u'w');
    struct Case {
        std::u16string text;
        std::u16string at; // the edit starts right before the first of these
        std::size_t cut;   // units of the LF text removed from there
        const char16_t* typed;
    };
    const std::u16string text = u"* H\nshort one\n" + longLine + u"\nshort two\n" + plainLong + u"\nshort three\n" +
                                longLine + u"\nlast a\n\nnext b\n" + longLine + u"\n";
    const Case cases[] = {
        {text, u"\nshort two", 0, u"x"},              // the end of the long line
        {text, u"\n" + std::u16string(plainLong.substr(0, 3)), 0, u"x"}, // the end of the short one
        {text, u"\nshort three", 0, u"x"},            // the end of the plain long line
        {text, u"\nshort three", 0, u"\n"},          // Return there
        {text, u"\nshort three", 0, u"\n\n"},       // a paragraph split off
        {text, u"hort two", 0, u"y"},                 // a short line's start
        {text, u"\nshort two", 1, u""},              // joined to the long line
        {text, u"short two", 10, u""},                // removed
        {text, u"short two", 9, u""},                 // emptied
        {text, u"\nnext b", 1, u""},                 // the blank line between paragraphs removed
        {text, u"\nnext b", 0, u"z"},                // typed on
        {text, u"\n\nnext b", 1, u"z\n"},          // a line typed on it
        {u"* H\nsome *bold\n\nstill* here\n" + plainLong + u"\n", u"\nstill", 1, u""},
        {u"* H\nopen [[https://x.org][a\n\nlink]] here\n" + plainLong + u"\n", u"\nlink", 1, u""},
        {u"* H\nsome \\(x\n\ny\\) here\n" + plainLong + u"\n", u"\ny\\)", 1, u""},
        {u"* H\n" + longLine + u"\nsome [fn:: x\n\ny] here\n" + longLine + u"\n", u"\n\ny]", 0, u"z"},
        {u"* H\n" + longLine + u"\nsome *[fn:: x* w\n\ny] here\n" + longLine + u"\n", u"\n\ny]", 0, u"z"},
        {u"* H\n" + longLine + u"\nsome $x\n\ny$ here\n" + longLine + u"\n", u"\n\ny$", 0, u"z"},
        // Delimiters and markers typed in a long line of links, against
        // what lies in the lines around it.
        {text, u"\nshort two", 0, u" [[x]]"},
        {text, u"\nshort two", 0, u" [fn:: a"},
        {text, u"\nshort two", 0, u" *a"},
        {text, u"\nshort two", 0, u"]"},
        {u"* H\nsee [fn:: open\n" + longLine + u"\nshort\n", u"\nshort", 0, u"] x"},
        {u"* H\nshort\n" + longLine + u"\nthen] and $b$ here\n", u"\nthen]", 0, u" [fn:: a"},
        {u"* H\nshort\n" + longLine + u"\nthen] and $b$ here\n", u"\nthen]", 0, u" $a"},
        {u"* H\nsome *b\n" + longLine + u"\nshort\n", u"\nshort", 0, u" c* d"},
        {u"* H\nshort\n" + longLine + u"\nx* y\n", u"\nx* y", 0, u" *a"},
        {u"* H\nshort\n" + longLine + u"\n\n[[https://x.org][b]] y\n", u"\n[[https", 1, u""},
        {u"* H\n" + plainLong + u"\n", u"", 0, u"\nx"},  // a line typed at the text's end
        {u"* H\n" + plainLong + u"\nx", u"", 0, u"x"},
        {u"* H\n" + plainLong + u"\n\n", u"", 0, u"x"},
        // A line of the paragraph made to end, or no longer to end, in the
        // end of a LaTeX environment begun above it.
        {u"\\begin{x}\n\nsome words\nand more here\nlast\n", u"\nlast", 0, u" \\end{x}"},
        {u"\\begin{x}\n\nsome words\nand more \\end{x}\nlast\n", u"}\nlast", 1, u""},
        // A letter typed on the blank line before a paragraph that begins
        // with a line that would end the paragraph above it.
        {u"* H\nsome words\n\n*************** END\nmore words\n", u"\n*****", 0, u"b"},
        // A Return among the blanks that begin the text's first line.
        {u"         a   ", u" a", 0, u"\n"},
        // A line feed typed after a lone carriage return makes a CR LF; a
        // letter typed inside a CR LF parts it.
        {u"* H\nA paragraph\rGo on\nmore\n", u"Go on", 0, u"\n"},
        {u"* H\nA paragraph\rXGo on\nmore\n", u"XGo on", 1, u""},
        {u"* H\nA paragraph\r\nGo on\nmore\n", u"\nGo on", 0, u"x"},
    };
    for (const Case& c : cases)
        for (bool crlf : {false, true}) {
            const auto where = c.at.empty() ? c.text.size() : c.text.find(c.at);
            ASSERT_NE(where, std::u16string::npos) << utf8(c.at);
            // The same place and cut in the CR LF text: a line ending removed is the whole CR LF.
            const auto start = static_cast<std::int64_t>(form(c.text.substr(0, where), crlf).size());
            const auto cut = static_cast<std::int64_t>(form(c.text.substr(where, c.cut), crlf).size());
            const Step s = parsed(form(c.text, crlf));
            EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{start, start + cut}, form(c.typed, crlf)}))
                << utf8(c.at) << (crlf ? " (CR LF)" : "");
        }
}

// Keys in the middle of long lines of prose dense with objects, and with
// openers and markers that find nothing, chained so that each edit meets
// the tree the one before made; the lines around hold objects too. A run of
// plain text long enough to be held in pieces lies between two objects of
// one line.
TEST(Reparse, KeysAmidTheObjectsOfALongLineMatchFullParses) {
    const char16_t* words[] = {u"the", u"quick", u"fox", u"*bold*", u"/it/", u"=code=", u"~v~", u"+gone+",
                               u"_under_", u"[[https://x.org][a link]]", u"[[file:a.org]]", u"<2024-03-05 Tue>",
                               u"[2024-03-06 Wed 10:00]", u"<2024-03-05 Tue>--<2024-03-07 Thu>",
                               u"https://plain.org/x", u"\\alpha", u"a^2", u"x_{i}", u"[fn:1]", u"{{{m(a)}}}",
                               u"$x$", u"src_c{a}", u"call_f()", u"@@html:b@@", u"<<target>>", u"[50%]", u"(paren)",
                               u"end."};
    std::mt19937 rng(2027);
    const auto line = [&](std::size_t n) {
        std::u16string l = u"Words";
        for (std::size_t k = 0; k < n; ++k) l += u" " + std::u16string(words[rng() % std::size(words)]);
        return l;
    };
    std::u16string plainRun;
    while (plainRun.size() < 70000) plainRun += u" plain words";
    const std::u16string base = u"* H\nshort one *with* a [[x][link]]\n" + line(3000) + u"\n" + line(2000) + u" *b*" +
                                plainRun + u" [[x][y]] " + line(200) + u"\nshort *two*\n\nNext.\n";
    // Typed at a random place in the two long lines, or units removed there.
    const char16_t* typed[] = {u"x",  u"xy", u" ",  u"*",  u"[",  u"]",  u"=",  u"/", u"\\", u"$", u"{",
                               u"}",  u"_",  u"^",  u"-",  u"x*", u" *a", u"]]", u"(", u")",  u"@", u""};
    // Rounds of a few edits from the same text: an opener typed that finds
    // no closer makes the keys after it on its line parse the line again.
    for (bool crlf : {false, true})
        for (int round = 0; round < 25; ++round) {
        Step step = parsed(form(base, crlf));
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const auto first = step.text.find(nl, step.text.find(u"short one")) + nl.size();
        for (int k = 0; k < 16; ++k) {
            const auto last = step.text.find(u"short *two*") - nl.size();
            auto at = static_cast<std::int64_t>(first + rng() % (last - first));
            const std::u16string r = rng() % 3 != 0 ? u"x" : typed[rng() % std::size(typed)];
            const std::int64_t cut = r.empty() ? 1 + rng() % 4 : (rng() % 4 == 0 ? 1 : 0);
            // Units removed hold no line ending: that is a join of lines.
            const std::u16string_view gone = std::u16string_view(step.text).substr(static_cast<std::size_t>(at),
                                                                                 static_cast<std::size_t>(cut));
            if (gone.find_first_of(u"\r\n") != std::u16string_view::npos) continue;
            const TextEdit e{{at, at + cut}, r};
            OrgTree next = step.tree;
            ASSERT_TRUE(reparsesLikeFullParse(step.tree, step.text, e, &next))
                << "round " << round << ", edit " << k << (crlf ? " (CR LF)" : "");
            step.text = e.apply(step.text);
            step.tree = std::move(next);
        }
        }
}

// A letter typed right after a link in a line of megabytes parses again
// only the objects around it: the paragraph keeps the text tokens of the
// rest of the line (a parse of the line would make them all anew).
TEST(Reparse, ALetterAmidALongLinesObjectsKeepsTheRestOfTheLine) {
    std::u16string text = u"* H\nshort\n";
    for (int k = 0; k < 20000; ++k) text += k % 5 == 0 ? u"see [[https://x.org][a link]] and *this* " : u"words here ";
    text += u"\nshort\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u"]] and", text.size() / 2) + 2);
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"x"}, &re));
    const auto paragraphOf = [](const OrgTree& t) { return t.green()->childAt(0).node->childAt(1).node; };
    std::unordered_set<const char16_t*> old;
    for (const auto c : paragraphOf(s.tree)->children()) old.insert(c.text.data());
    std::size_t kept = 0;
    const GreenNode* after = paragraphOf(re);
    for (const auto c : after->children()) kept += !c.isNode() && old.count(c.text.data());
    EXPECT_GT(kept, after->childCount() / 3);
}

// An edit that cuts an object running across it (a blank line typed inside
// a LaTeX fragment of several lines) frees what the object held: a script
// opened among it now reads to a brace lines below the edit.
TEST(Reparse, AnEditThatCutsAnObjectAcrossLinesReadsWhatItHeldAgain) {
    struct Case {
        const char16_t* text;
        const char16_t* after; // the edit goes right before this line's line feed
        const char16_t* typed;
    };
    const Case cases[] = {
        {u"$o\n*\n~^{\nc$\nb\na\n}", u"*", u"\n"},
        {u"x $o\nab\n~^{\nc$\nb\na\n}", u"ab", u"\n"},
        {u"\\(o\nab\n~^{\nc\\)\nb\na\nc\n}", u"ab", u"\n"},
        {u"x $o\nab\n~^{\nc$\nb\na\n}", u"ab", u"\n\n"},
    };
    for (const Case& c : cases)
        for (bool crlf : {false, true}) {
            const std::u16string text = form(c.text, crlf);
            const auto line = text.find(form(std::u16string(u"\n") + c.after + u"\n", crlf));
            ASSERT_NE(line, std::u16string::npos);
            const auto at = static_cast<std::int64_t>(line + (crlf ? 2 : 1) + std::u16string_view(c.after).size());
            const Step s = parsed(text);
            EXPECT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, form(c.typed, crlf)}))
                << utf8(c.text) << (crlf ? " (CR LF)" : "");
        }
}

// A key in a paragraph of many thousand lines keeps the tokens of the
// lines away from it: the new paragraph reads them from the old one's
// storage but for the group of children that held the edit (a full parse
// would hold them all anew).
TEST(Reparse, AKeyInALongParagraphKeepsTheOtherLines) {
    std::u16string text = u"* Text\n";
    for (int k = 0; k < 20000; ++k) text += u"words of line " + utf8ToUtf16(std::to_string(k)) + u" here\n";
    const Step s = parsed(text);
    const auto paragraphOf = [](const OrgTree& t) {
        const GreenNode* section = t.green()->childAt(0).node;
        return section->childAt(1).node;
    };
    const auto middle = static_cast<std::int64_t>(text.find(u'\n', text.size() / 2));
    for (const TextEdit& e : {TextEdit{{middle, middle}, u"x"}, TextEdit{{middle, middle}, u"\n"},
                              TextEdit{{middle - 4, middle}, u""}}) {
        OrgTree re = s.tree;
        ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re));
        const GreenNode* before = paragraphOf(s.tree);
        const GreenNode* after = paragraphOf(re);
        ASSERT_EQ(after->kind(), SyntaxKind::paragraph);
        std::unordered_set<const char16_t*> old;
        for (const auto c : before->children()) old.insert(c.text.data());
        std::size_t kept = 0;
        for (const auto c : after->children()) kept += old.count(c.text.data());
        EXPECT_GT(kept, after->childCount() * 9 / 10) << utf8(e.replacement);
    }
}

// A line typed among a LOGBOOK's CLOCK lines makes one element and keeps
// the node of every CLOCK line but the one it was typed before, whose line
// is parsed again.
TEST(Reparse, ALineTypedInALongDrawerKeepsItsOtherElements) {
    std::u16string text = u"* Work\n:LOGBOOK:\n";
    for (int k = 0; k < 2000; ++k) {
        const auto two = [](int v) { return utf8ToUtf16((v < 10 ? "0" : "") + std::to_string(v)); };
        text += u"CLOCK: [2026-03-" + two(k / 1440 + 1) + u" Sun " + two(k / 60 % 24) + u":" + two(k % 60) + u"]\n";
    }
    text += u":END:\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u'\n', text.size() / 2) + 1);
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"a note\n"}, &re));
    const auto old = allNodes(*s.tree.green());
    int clocks = 0, made = 0;
    for (const auto* n : allNodes(*re.green())) {
        clocks += n->kind() == SyntaxKind::clock && old.count(n) ? 1 : 0;
        made += n->kind() == SyntaxKind::paragraph && !old.count(n) ? 1 : 0;
    }
    EXPECT_EQ(clocks, 1999);
    EXPECT_EQ(made, 1);
}

// Return at the end of a heading over a long body keeps every node of the
// body; BackSpace then takes the blank line back the same way.
TEST(Reparse, ReturnAtAHeadingsEndKeepsItsBody) {
    std::u16string text = u"* Notes\n";
    for (int k = 0; k < 2000; ++k) text += u"note " + utf8ToUtf16(std::to_string(k)) + u"\nmore\n\n";
    text += u"** Sub\nx\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u'\n'));
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"\n"}, &re));
    OrgTree back = re;
    ASSERT_TRUE(reparsesLikeFullParse(re, TextEdit{{at, at}, u"\n"}.apply(s.text), {{at, at + 1}, u""}, &back));
    for (const OrgTree* t : {&re, &back}) {
        const auto old = allNodes(*s.tree.green());
        std::size_t kept = 0, paragraphs = 0;
        for (const auto* n : allNodes(*t->green()))
            if (n->kind() == SyntaxKind::paragraph) {
                ++paragraphs;
                kept += old.count(n);
            }
        EXPECT_EQ(kept, paragraphs);
        EXPECT_EQ(paragraphs, 2001u);
    }
}

// Return in the middle of a heading parses the heading and the elements its
// new line joins, and keeps the rest of the section: the other paragraphs of
// a long body, or the subsection of a deeply nested file.
TEST(Reparse, ReturnInAHeadingKeepsTheRestOfItsSection) {
    std::u16string notes = u"* Notes\n";
    for (int k = 0; k < 2000; ++k) notes += u"note " + utf8ToUtf16(std::to_string(k)) + u"\nmore\n\n";
    std::u16string nested;
    for (std::size_t level = 1; level <= 300; ++level) nested += std::u16string(level, u'*') + u" Level\ntext\n";
    for (const auto* text : {&notes, &nested}) {
        const Step s = parsed(*text);
        OrgTree re = s.tree;
        ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{4, 4}, u"\n"}, &re));
        const auto old = allNodes(*s.tree.green());
        std::size_t kept = 0, paragraphs = 0;
        for (const auto* n : allNodes(*re.green()))
            if (n->kind() == SyntaxKind::paragraph) {
                ++paragraphs;
                kept += old.count(n);
            }
        // The new line joins the first paragraph; every other one stays.
        EXPECT_EQ(kept, paragraphs - 1);
        if (text == &nested) {
            const auto lastChild = [](const OrgTree& t) {
                const GreenNode& first = *t.green()->childAt(0).node;
                return first.childAt(first.childCount() - 1).node;
            };
            EXPECT_EQ(lastChild(re), lastChild(s.tree)); // the subsection
        }
    }
}

TEST(Reparse, DemotingAHeadingKeepsTheFollowingSections) {
    const std::u16string text = u"* P\np\n* A\na\n* B\nb\n** B2\n* C\nc\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u"* A"));
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"*"}, &re));
    const auto before = s.tree.root().children();
    const auto after = re.root().children();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 3u); // A is now inside P
    EXPECT_TRUE(after[1].green().sameNode(before[2].green()));
    EXPECT_TRUE(after[2].green().sameNode(before[3].green()));
}

TEST(Reparse, SettingsEditsShareNothing) {
    const std::u16string text = u"#+TODO: TODO | DONE\n* TODO A\ntext\n* B\n";
    const Step s = parsed(text);
    for (const TextEdit& e : {TextEdit{{6, 7}, u"X"}, TextEdit{{0, 0}, u"#+STARTUP: overview\n"},
                              TextEdit{{35, 35}, u"<<<t>>>"}}) {
        OrgTree re = s.tree;
        ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, e, &re));
        const auto old = allNodes(*s.tree.green());
        for (const auto* n : allNodes(*re.green())) EXPECT_FALSE(old.count(n)) << describe(text, e);
    }
}

// Radio targets are collected from the whole document: a line that holds
// "<<<" is never re-parsed on its own, even for an edit away from the target.
TEST(Reparse, EditsOnRadioTargetLinesShareNothing) {
    const std::u16string text = u"* A\nsome words <<<radio>>> more\n\n* B\na radio word\n";
    const Step s = parsed(text);
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{10, 10}, u"x"}, &re));
    const auto old = allNodes(*s.tree.green());
    for (const auto* n : allNodes(*re.green())) EXPECT_FALSE(old.count(n));
}

TEST(Reparse, StructuralEditsTakeLocalStrategiesWhenSettingsStay) {
    // A begin line typed far from the document's settings line keeps the
    // sections before it.
    const std::u16string text = u"#+TODO: A | B\n* A one\nx\n* B two\ny\n";
    const Step s = parsed(text);
    const auto at = static_cast<std::int64_t>(text.find(u"y"));
    OrgTree re = s.tree;
    ASSERT_TRUE(reparsesLikeFullParse(s.tree, s.text, {{at, at}, u"#+BEGIN_EXAMPLE\n"}, &re));
    const auto before = s.tree.root().children(), after = re.root().children();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after[0].green().sameNode(before[0].green()));
    EXPECT_TRUE(after[1].green().sameNode(before[1].green()));
}

TEST(Reparse, EditsOutsideTheTextAreRefused) {
    const Step s = parsed(u"abc\n");
    EXPECT_THROW(OrgParser::reparse(s.tree, s.text, {{3, 9}, u""}, defaults()), std::out_of_range);
    EXPECT_THROW(OrgParser::reparse(s.tree, s.text, {{2, 1}, u""}, defaults()), std::out_of_range);
}

TEST(Reparse, ReparseElementTakesExactlyOneElement) {
    const auto& st = defaults();
    EXPECT_TRUE(OrgParser::reparseElement(SyntaxKind::paragraph, u"one\ntwo\n", st));
    EXPECT_FALSE(OrgParser::reparseElement(SyntaxKind::paragraph, u"one\n\ntwo\n", st));
    EXPECT_TRUE(OrgParser::reparseElement(SyntaxKind::heading, u"* A\n", st));
    EXPECT_FALSE(OrgParser::reparseElement(SyntaxKind::heading, u"* A\n* B\n", st));
    EXPECT_FALSE(OrgParser::reparseElement(SyntaxKind::tableRow, u"", st));
    EXPECT_FALSE(OrgParser::reparseElement(SyntaxKind::block, u"\n", st));
    EXPECT_FALSE(OrgParser::reparseElement(SyntaxKind::section, u"* A\n", st));
}

// Random edits over a table of plain cells read from a file just opened
// (whose rows hold their cells in their own blocks), each reparse checked
// against a full parse. The trees before stay alive a few edits longer and
// are freed on another thread while the newest is read, as an editor drops
// its old trees while the agenda's and the index's workers read the new: a
// cell or row of a freed tree read through a tree that shares it, or a
// count of references lost between the threads, is a read of freed memory
// the sanitizers report.
TEST(Reparse, RandomTableEditsAmongSharedRowsMatchFullParsesWhileOldTreesAreFreed) {
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        const std::u16string eol = crlf ? u"\r\n" : u"\n";
        std::u16string text = form(u"* H\n", crlf);
        for (int r = 0; r < 300; ++r)
            text += form(r % 11 == 5 ? u"| *b* | =v= | 7 |\n"
                                     : u"| r" + utf8ToUtf16(std::to_string(r)) + u" | alpha | 42 | x |\n",
                         crlf);
        text += form(u"after\n", crlf);
        std::mt19937 random(crlf ? 2611 : 2610);
        const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const auto rowStarts = [&] {
            std::vector<std::size_t> out;
            for (std::size_t at = 0; at < text.size(); at = text.find(u'\n', at) + 1) {
                if (text[at] == u'|') out.push_back(at);
                if (text.find(u'\n', at) == std::u16string::npos) break;
            }
            return out;
        };
        OrgTree tree = OrgParser::parse(std::make_shared<const std::u16string>(text), defaults());
        std::vector<OrgTree> older;
        std::size_t keptRows = 0;
        for (int step = 0; step < 300; ++step) {
            // Now and then the text is read again as a file just opened, so
            // that most rows are of that kind.
            if (step % 16 == 15) tree = OrgParser::parse(std::make_shared<const std::u16string>(text), defaults());
            const std::vector<std::size_t> rows = rowStarts();
            ASSERT_GE(rows.size(), 3u);
            const std::size_t k = 1 + below(rows.size() - 2);
            const auto row = static_cast<std::int64_t>(rows[k]);
            const auto end = static_cast<std::int64_t>(text.find(u'\n', rows[k])) - (crlf ? 1 : 0);
            const auto inRow = [&] { return end - row < 2 ? end : row + 1 + static_cast<std::int64_t>(below(std::size_t(end - row - 1))); };
            TextEdit e{{0, 0}, u""};
            switch (below(8)) {
            case 0: { const auto at = inRow(); e = {{at, at}, u"q"}; break; }                    // a letter
            case 1: { const auto at = inRow(); e = {{at, at}, u"|"}; break; }                    // a cell split
            case 2: { const auto at = inRow(); e = {{at, at + 1}, u""}; break; }                 // a unit removed
            case 3: { const auto at = inRow(); e = {{at, at}, u"*w*"}; break; }                  // an object begun
            case 4: e = {{row, row}, form(u"| new | row | 1 |\n", crlf)}; break;                // a row made
            case 5: e = {{row, static_cast<std::int64_t>(rows[k + 1])}, u""}; break;            // a row killed
            case 6: e = {{end, end}, eol + u"|"}; break;                                         // Return at its end
            default: e = {{end, end + static_cast<std::int64_t>(eol.size())}, u""}; break;       // joined to the next
            }
            OrgTree re = tree;
            ASSERT_TRUE(reparsesLikeFullParse(tree, text, e, &re)) << "step " << step;
            const auto before = allNodes(*tree.green());
            for (const GreenNode* n : allNodes(*re.green()))
                keptRows += n->kind() == SyntaxKind::tableRow && before.count(n) ? 1 : 0;
            text = e.apply(text);
            older.push_back(std::move(tree));
            tree = std::move(re);
            if (older.size() < 4) continue;
            // The oldest goes on another thread while this one reads the
            // newest; a cell of it is held on here alone, as a view keeps
            // the node under the cursor.
            GreenNodePtr cell;
            for (const GreenNode* n : allNodes(*older.front().green()))
                if (n->kind() == SyntaxKind::tableCell && below(8) == 0) cell = GreenNodePtr(n);
            std::u16string cellText;
            if (cell) cell->write(cellText);
            std::thread freeing([gone = std::optional<OrgTree>(std::move(older.front()))]() mutable { gone.reset(); });
            older.erase(older.begin());
            std::u16string written;
            tree.green()->write(written);
            freeing.join();
            ASSERT_EQ(written, text) << "step " << step;
            if (!cell) continue;
            std::u16string cellAfter;
            cell->write(cellAfter);
            ASSERT_EQ(cellAfter, cellText) << "step " << step;
        }
        // The reparses shared rows with the trees before, as the point is.
        EXPECT_GT(keptRows, 1000u);
    }
}
