#include "ExportTesting.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Support/TextSearch.h"

using namespace quivane;

namespace {

// The vector scans look at eight or sixteen units at a time; every case is
// tried at each offset around two of the wider steps, so that a needle
// straddles a step, starts one, or ends the text.
std::u16string padded(std::size_t before, std::u16string_view middle, std::size_t after) {
    return std::u16string(before, u'.') + std::u16string(middle) + std::u16string(after, u'.');
}

TEST(ExportText, CaselessSearchAgreesWithTheOneUnitAtATimeSearch) {
    struct Case {
        std::u16string_view middle;
        std::u16string_view needle;
    };
    const Case cases[] = {
        {u"#+INCLUDE: \"a.org\"", u"#+INCLUDE:"},
        {u"#+include: \"a.org\"", u"#+INCLUDE:"},
        {u"#+Include \"a.org\"", u"#+INCLUDE:"},  // no colon
        {u"[Cite:@key]", u"[cite"},
        {u"[[cite]] [fn:1]", u"[cite"},
        {u":Header-Args: :results", u"header-args"},
        {u"header args", u"header-args"},
        {u"HEADER-ARGS", u"header-args"},
        {u"#+HEADER:", u"#+header:"},
        {u"#+header", u"#+header:"},                 // cut short by the end
        {u"x", u"x"},                                // one unit: first and last are the same
        {u"X", u"x"},
        {u"\u00C9CITE", u"[cite"},                   // no bracket
        {u"[CITE", u"[cite"},
        {u"[ci\u0165e", u"[cite"},                   // a letter beyond ASCII is not folded
        {u"h\u0048h", u"hh"},
        {u"hh", u"hhh"},
    };
    for (const auto& c : cases)
        for (std::size_t before = 0; before < 40; ++before)
            for (std::size_t after : {0u, 1u, 7u, 9u, 17u}) {
                const auto text = padded(before, c.middle, after);
                EXPECT_EQ(ExportText::containsCaseless(text, c.needle), containsIgnoringASCIICase(text, c.needle))
                    << utf16ToUtf8(text) << " / " << utf16ToUtf8(c.needle);
            }
    EXPECT_FALSE(ExportText::containsCaseless(u"", u"#+a:"));
    EXPECT_FALSE(ExportText::containsCaseless(u"#+a", u"#+a:"));
}

TEST(ExportText, PairSearchFindsTheFirstPairFromTheStart) {
    for (std::size_t before = 0; before < 40; ++before) {
        const auto text = padded(before, u"# #+a #+b", 3);
        EXPECT_EQ(ExportText::findPair(text, u'#', u'+', 0), before + 2);
        EXPECT_EQ(ExportText::findPair(text, u'#', u'+', before + 3), before + 6);
        EXPECT_EQ(ExportText::findPair(text, u'#', u'+', before + 7), std::u16string_view::npos);
        EXPECT_EQ(ExportText::findPair(text, u'{', u'{', 0), std::u16string_view::npos);
    }
    EXPECT_EQ(ExportText::findPair(u"a{{", u'{', u'{', 0), 1u);
    EXPECT_EQ(ExportText::findPair(u"a{", u'{', u'{', 0), std::u16string_view::npos);
    EXPECT_EQ(ExportText::findPair(u"", u'{', u'{', 0), std::u16string_view::npos);
}

TEST(ExportText, KeywordLineCheckLetsThroughEveryLineThePatternsCouldMatch) {
    struct Case {
        std::u16string_view line;
        bool may;
    };
    const Case cases[] = {
        {u"#+TITLE: x", true},          {u"  \t#+options: toc:nil", true}, {u"#+begin_src c", false},
        {u"#+END_SRC", false},          {u"text #+TITLE: x", false},       {u"#+: x", false},
        {u"#+TITLE", false},            {u"#+html_head: <x>", true},       {u"#+K\u212Aey: x", true},
        {u"#+\u017Ftartup: x", true},   {u"# +TITLE: x", false},           {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportText::mayBeKeywordLine(c.line), c.may) << utf16ToUtf8(c.line);
}

// Every replacement at every offset from a step of the vector scan, and the
// text after a surrogate pair that shrinks to one unit moved back by one.
TEST(ExportText, WellFormedPagesReplaceBadUnitsWhereverTheyFall) {
    struct Case {
        std::u16string_view bad;
        std::u16string_view good;
    };
    const Case cases[] = {
        {u"\x01", u"\uFFFD"},       {u"\x7F", u"\uFFFD"},       {u"\u0085", u"\uFFFD"},     {u"\uFDD0", u"\uFFFD"},
        {u"\uFFFE", u"\uFFFD"},     {u"\xD83F\xDFFE", u"\uFFFD"}, {u"\xDC00", u"\uFFFD"},   {u"\xD800", u"\uFFFD"},
        {u"\t\n\r\f", u"\t\n\r\f"}, {u"\u00E9\xD83D\xDE00", u"\u00E9\xD83D\xDE00"},
        {u"\u009F", u"\uFFFD"},     {u"\u00A0\uD7FF", u"\u00A0\uD7FF"}, {u"\xDBFF", u"\uFFFD"},
    };
    for (const auto& c : cases)
        for (std::size_t before = 0; before < 18; ++before) {
            auto html = padded(before, c.bad, 20) + u"\x02";
            HTMLExport::makeWellFormed(html);
            EXPECT_EQ(html, padded(before, c.good, 20) + u"\uFFFD") << before;
        }
    // The same amid letters beyond ASCII, which the scan also passes over.
    const auto amid = [](std::size_t before, std::u16string_view middle) {
        return std::u16string(before, u'\u00E9') + std::u16string(middle) + std::u16string(20, u'\u4E2D');
    };
    for (const auto& c : cases)
        for (std::size_t before = 0; before < 34; ++before) {
            auto html = amid(before, c.bad);
            HTMLExport::makeWellFormed(html);
            EXPECT_EQ(html, amid(before, c.good)) << before;
        }
}

} // namespace

TEST(ExportText, ReplacingEveryMatchShorterLongerOrEqual) {
    struct Case {
        std::u16string text, from, to, want;
    };
    const Case cases[] = {
        {u"a--b--", u"--", u"\u2013", u"a\u2013b\u2013"},
        {u"--a", u"--", u"", u"a"},
        {u"\u0001\n\u0001\nx\u0001\n", u"\u0001\n", u"\n", u"\n\nx\n"},
        {u"aaa", u"aa", u"b", u"ba"},
        {u"xyz", u"q", u"", u"xyz"},
        {u"ab", u"ab", u"cd", u"cd"},
        {u"a.b", u".", u"...", u"a...b"},
        {u"", u"a", u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string s = c.text;
        ExportText::replaceAll(s, c.from, c.to);
        EXPECT_EQ(s, c.want) << utf16ToUtf8(c.text);
    }
}

TEST(ExportText, NamesInMessagesAreCutWithoutSplittingACharacter) {
    const std::u16string eighty(80, u'a');
    EXPECT_EQ(ExportText::shownInMessage(eighty), eighty);
    EXPECT_EQ(ExportText::shownInMessage(eighty + u"b"), std::u16string(79, u'a') + u"\u2026");
    // The 80th unit would be the second half of a pair: the pair goes whole.
    EXPECT_EQ(ExportText::shownInMessage(std::u16string(78, u'a') + u"\U0001F600" + eighty),
              std::u16string(78, u'a') + u"\u2026");
    EXPECT_EQ(ExportText::shownInMessage(std::u16string(77, u'a') + u"\U0001F600" + eighty),
              std::u16string(77, u'a') + u"\U0001F600" + u"\u2026");
}
