/*
 * Checks the per-line layout facts an editor needs: where lines end, how far wrapped text hangs,
 * which prefixes keep a fixed pitch, and which entities and scripts are drawn prettily. Most tests
 * are tables of short lines with expected values, or compare ranges computed from a fixture by
 * searching for its pieces. Offsets count UTF-16 units and ranges are half-open, while indents
 * count columns. Several tests also ask for a small window of the text, since what a window
 * returns at its edges is part of the contract.
 */
#include <gtest/gtest.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgPresentation/Display/LineDecoration.h"
#include "OrgPresentation/Display/LineRange.h"

#include <set>

using namespace quivane;
using namespace quivane::Presentation;

namespace {

OrgTree parse(std::u16string_view text) {
    return OrgParser::parse(text, OrgSettings::defaults());
}

// Gives the first occurrence, so a piece must be written long enough to be unique or come first. A
// missing piece fails the test but does not stop it, because a fatal assertion cannot be used in a
// function that returns a value.
std::int64_t at(std::u16string_view text, std::u16string_view what) {
    const auto p = text.find(what);
    EXPECT_NE(p, std::u16string_view::npos) << "fixture lacks a piece";
    return static_cast<std::int64_t>(p);
}

std::int64_t len(std::u16string_view text) {
    return static_cast<std::int64_t>(text.size());
}

} // namespace

// A line's range includes its terminator, and \r\n counts as one. An offset on either half of it
// still belongs to the line before.
TEST(LineRange, TerminatorsAndTheLastLine) {
    const std::u16string text = u"a\r\nb\rc\u2028d\u0085e\u2029f\n\ng";
    struct Case {
        std::int64_t offset;
        TextRange expected;
    };
    // Offset 13 is the empty line between the two line feeds. Offsets 15 and 99 lie at and beyond
    // the end and give the last line, {14, 15}.
    const Case cases[] = {
        {0, {0, 3}},  {1, {0, 3}},    {2, {0, 3}},    {3, {3, 5}},    {5, {5, 7}},    {7, {7, 9}},
        {9, {9, 11}}, {11, {11, 13}}, {13, {13, 14}}, {14, {14, 15}}, {15, {14, 15}}, {99, {14, 15}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineRange(text, c.offset), c.expected) << c.offset;
    // Behind a final line feed there is one more, empty line.
    EXPECT_EQ(lineRange(u"x\n", 2), (TextRange{2, 2}));
    EXPECT_EQ(lineRange(u"", 0), (TextRange{0, 0}));
}

TEST(LineRange, LongLinesFindEveryTerminatorAndOnlyThose) {
    // Lines longer than a vector step, with the terminator at every position.
    const std::u16string terminators[] = {u"\n", u"\r", u"\r\n", u"\u0085", u"\u2028", u"\u2029"};
    for (const auto& t : terminators) {
        for (std::size_t k = 0; k < 20; ++k) {
            // The seven units before the terminator are near misses: direct neighbours of U+0085
            // and of the pair U+2028 and U+2029, and the controls around \r. A range comparison
            // that is off by one would end the line at one of them.
            const auto text =
                std::u16string(k, u'a') + u"\u2027\u202A\u0084\u0086\u000E\u000B\u000C" + t + u"b";
            // With k = 3 and \r\n this is 3 + 7 + 2 = 12; the final "b" belongs to the next line.
            const auto lineLength = static_cast<std::int64_t>(k + 7 + t.size());
            EXPECT_EQ(lineRange(text, 0), (TextRange{0, lineLength})) << k;
            EXPECT_EQ(lineEndFrom(text, 0), lineLength) << k;
        }
    }
}

// The prefix is the indentation plus a list marker and its checkbox; the columns are its width
// with tabs expanded to stops of eight.
TEST(LineDecoration, HangingColumnsAndPrefix) {
    struct Case {
        std::u16string line;
        std::int64_t columns;
        std::u16string prefix;
    };
    // A tab and "- " make 8 + 2 = 10, and in "  \t x" the tab runs from column 2 to 8, so the
    // blank after it ends at 9. A marker needs a blank behind it, and so does a checkbox: "- [X]"
    // at the line's end hangs by 2 only. A star is a bullet when indented and a heading at the
    // line's start, which hangs by nothing.
    const Case cases[] = {
        {u"\t- text\n", 10, u"\t- "},
        {u"  3) [X] text\n", 9, u"  3) [X] "},
        {u"- ", 2, u"- "},
        {u"-x\n", 0, u""},
        {u"* heading\n", 0, u""},
        {u" * item\n", 3, u" * "},
        {u"12. text\n", 4, u"12. "},
        {u"- [X]\n", 2, u"- "},
        {u"+ [-] half\n", 6, u"+ [-] "},
        {u"   plain\n", 3, u"   "},
        {u"  \t x\n", 9, u"  \t "},
        {u"12 apples\n", 0, u""},
        {u"1.\n", 0, u""},
        {u"", 0, u""},
        {u"  ", 2, u"  "},
    };
    for (const auto& c : cases) {
        const std::string name(c.line.begin(), c.line.end());
        EXPECT_EQ(hangingColumns(c.line), c.columns) << name;
        EXPECT_EQ(hangingPrefix(c.line), c.prefix) << name;
    }
}

TEST(LineDecoration, LineIndentsForHeadingsItemsAndContinuations) {
    // Wide characters and a surrogate pair shift offsets but never columns.
    const std::u16string text = u"Top\n* 日本 \U0001F600\nbody\n- [ ] 項目\n  more\n** Sub\n  1. x\n";
    const auto tree = parse(text);
    const auto h1 = at(text, u"* 日本"), b = at(text, u"body"), item = at(text, u"- [ ]"),
               more = at(text, u"  more"), h2 = at(text, u"** Sub"), sub = at(text, u"  1. x");
    // The two numbers are the indents of a line's first row and of its wrapped rows. Body text
    // starts below its heading's title, at 2 for one star and 3 for two, and its own hanging
    // prefix is added for the wrapped rows. The checkbox item therefore has 2 and 2 + 6, and "  1.
    // x" under two stars has 3 and 3 + 5.
    const std::vector<LineIndent> expected = {
        {{h1, b}, 0, 2},        {{b, item}, 2, 2}, {{item, more}, 2, 2 + 6},
        {{more, h2}, 2, 2 + 2}, {{h2, sub}, 0, 3}, {{sub, len(text)}, 3, 3 + 5},
    };
    EXPECT_EQ(lineIndents(tree, {0, len(text)}), expected);

    // A window gets only what meets it; a heading line is clamped to it, a
    // body line is given whole.
    const std::vector<LineIndent> window = {{{h1 + 2, b}, 0, 2}, {{b, item}, 2, 2}};
    EXPECT_EQ(lineIndents(tree, {h1 + 2, b + 2}), window);
    // Text before the first heading has no indent.
    EXPECT_TRUE(lineIndents(tree, {0, 3}).empty());
}

TEST(LineDecoration, FixedPitchPrefixes) {
    const std::u16string text = u"** Title\n**bold**\n  - item\nplain\n* \n";
    // "**bold**" has no blank after its stars, so it is not a heading and yields nothing, whereas
    // "* " counts even without a title.
    const std::vector<TextRange> expected = {{0, 3},
                                             {at(text, u"  - item"), at(text, u"  - item") + 4},
                                             {at(text, u"* \n"), at(text, u"* \n") + 2}};
    EXPECT_EQ(fixedPitchPrefixes(text, {0, len(text)}), expected);
    // From the middle of a line the whole line's prefix counts, unclamped.
    EXPECT_EQ(fixedPitchPrefixes(text, {1, 2}), (std::vector<TextRange>{{0, 3}}));
    EXPECT_TRUE(fixedPitchPrefixes(u"no final terminator", {0, 5}).empty());
}

TEST(LineDecoration, CommentOrKeywordLines) {
    struct Case {
        std::u16string line;
        bool expected;
    };
    // The number sign must be followed by a blank or a plus, or stand at the very end of the text.
    // That is why "\t#" counts and "#\n" does not.
    const Case cases[] = {{u"# note\n", true}, {u"  #+TITLE: x\n", true}, {u"\t#", true},
                          {u"#tag\n", false},  {u"#\n", false},           {u"x # y\n", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isCommentOrKeyword(c.line), c.expected) << std::string(c.line.begin(), c.line.end());
}

TEST(LineDecoration, PrettyRuns) {
    const std::u16string text =
        u"\\alpha x^2\n# \\beta\n#+K: \\beta\n#x \\beta\n*b_{i}* \\gamma a_{}\ncaret \\pi\n";
    const auto all = TextRange{0, len(text)};
    const auto caret = at(text, u"caret");
    const auto bold = at(text, u"*b_{i}*");
    // The seven units are the whole of "*b_{i}*", markers included.
    const std::vector<TextRange> exclusions = {{bold, bold + 7}};
    const auto runs = prettyRuns(text, all, caret, nullptr, exclusions, false);

    // Line 1: the entity and the script. "# " and "#+" lines: nothing. "#x":
    // its entity. The bold line: its entity only (the script starts in bold,
    // "a_{}" has an empty body). The caret line: nothing.
    std::vector<std::pair<std::int64_t, std::u16string>> seen;
    // Run ranges are relative to their own line, so the line's start is added to get offsets into
    // the text.
    for (const auto& r : runs) {
        if (const auto* e = std::get_if<PrettyEntities::EntityRun>(&r.run))
            seen.emplace_back(r.lineStart + e->range.start, e->display);
        else
            seen.emplace_back(r.lineStart + std::get<PrettyEntities::ScriptRun>(r.run).body.start, u"script");
    }
    const std::vector<std::pair<std::int64_t, std::u16string>> expected = {
        {0, u"α"},
        {at(text, u"2\n"), u"script"},
        {at(text, u"\\beta\n*"), u"β"},
        {at(text, u"\\gamma"), u"γ"},
    };
    EXPECT_EQ(seen, expected);

    // Lines in blocks are skipped; without a revealed line the caret line counts.
    const auto inBlock = [&](std::int64_t lineStart) { return lineStart == 0; };
    // The range covers the first line alone, which the callback reports as inside a block.
    const auto second = prettyRuns(text, {0, at(text, u"#")}, std::nullopt, inBlock, {}, false);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(prettyRuns(text, {caret, caret + 1}, std::nullopt, nullptr, {}, false).size(), 1u);
    // Braces required: "x^2" no longer counts.
    EXPECT_EQ(prettyRuns(text, {0, 3}, std::nullopt, nullptr, {}, true).size(), 1u);
}

// Compares each predicate with a plain list of kinds, so a change to one kind's treatment shows up
// here.
TEST(LineDecoration, StyleRolePredicates) {
    using K = StyleRole::Kind;
    const std::set<K> fixed = {K::syntax,    K::tags,           K::verbatim, K::code,
                               K::timestamp, K::inlineSource,   K::keyword,  K::metadata,
                               K::block,     K::blockDelimiter, K::table,    K::rule};
    const std::set<K> noScripts = {K::bold, K::italic, K::underline,  K::strikeThrough, K::verbatim,
                                   K::code, K::link,   K::linkMarkup, K::keyword};
    auto hiding = EditingOptions::org();
    hiding.hideEmphasisMarkers = true;
    auto showing = hiding;
    showing.hideEmphasisMarkers = false;
    // Relies on syntax being the last kind; a kind added after it would go unchecked.
    for (int k = 0; k <= static_cast<int>(K::syntax); ++k) {
        const auto kind = static_cast<K>(k);
        // Headings and syntax roles are built with an extra value, a level and a category, so they
        // cannot go through the plain constructor.
        const StyleRole role = kind == K::heading  ? StyleRole::heading(2)
                               : kind == K::syntax ? StyleRole::syntax(SyntaxCategory::string)
                                                   : StyleRole(kind);
        EXPECT_EQ(isFixedPitch(role), fixed.count(kind) == 1) << k;
        EXPECT_EQ(excludesScripts(role), noScripts.count(kind) == 1) << k;
        // Link markup hides under both settings; emphasis markup follows the option.
        EXPECT_EQ(hidesWithMarkup(role, hiding), kind == K::linkMarkup || kind == K::markup) << k;
        EXPECT_EQ(hidesWithMarkup(role, showing), kind == K::linkMarkup) << k;
        // Leading stars are skipped only while both flags are false; the next two checks turn on
        // one flag at a time.
        EXPECT_EQ(skipsLeadingStars(role, false, false), kind == K::leadingStars) << k;
        EXPECT_FALSE(skipsLeadingStars(role, true, false));
        EXPECT_FALSE(skipsLeadingStars(role, false, true));
    }
}

TEST(LineIndents, ALargeDocumentSharedOutGivesTheLinesOfItsSections) {
    // Enough sections for the runs to be cut into slices: the whole equals
    // its sections asked one window at a time, each window small enough to
    // be read in one piece.
    std::u16string text = u"Before the first heading.\n";
    std::vector<std::int64_t> starts;
    for (int i = 0; i < 9000; ++i) {
        starts.push_back(len(text));
        text += i % 3 == 0 ? u"** Sub\n" : u"* Head\n";
        text += i % 2 == 0 ? u"- [ ] item\n  more\n\tplain\n" : u"1. one\n";
    }
    const auto tree = parse(text);
    std::vector<LineIndent> windows;
    // The windows meet at heading starts, so no line is cut or returned twice. The text before the
    // first heading lies in no window, which is fine because it has no indent in the whole either.
    for (std::size_t k = 0; k < starts.size(); k += 1000) {
        const std::int64_t end = k + 1000 < starts.size() ? starts[k + 1000] : len(text);
        const auto part = lineIndents(tree, {starts[k], end});
        windows.insert(windows.end(), part.begin(), part.end());
    }
    const auto whole = lineIndents(tree, {0, len(text)});
    // Even sections have a heading and three body lines, odd ones a heading and one: 4500 × 4 +
    // 4500 × 2 = 27000.
    EXPECT_EQ(whole.size(), 9000u / 2 * 4 + 9000u / 2 * 2); // heading lines and body lines
    EXPECT_EQ(whole, windows);
}
