#include "InlineTestSupport.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

using namespace quivane;
using namespace quivane::inline_test;

namespace {

// Pieces that open, close or belong to inline objects, so that random texts
// hit the recognisers' edges far more often than random letters would.
const std::vector<std::u16string>& pieces() {
    static const std::vector<std::u16string> all{u"*",
                                                 u"/",
                                                 u"_",
                                                 u"+",
                                                 u"=",
                                                 u"~",
                                                 u"[",
                                                 u"]",
                                                 u"<",
                                                 u">",
                                                 u"{",
                                                 u"}",
                                                 u"(",
                                                 u")",
                                                 u"$",
                                                 u"@",
                                                 u"\\",
                                                 u"^",
                                                 u":",
                                                 u";",
                                                 u"-",
                                                 u".",
                                                 u",",
                                                 u"!",
                                                 u"?",
                                                 u"'",
                                                 u"\"",
                                                 u"%",
                                                 u"#",
                                                 u"|",
                                                 u"&",
                                                 u" ",
                                                 u" ",
                                                 u"\t",
                                                 u"\n",
                                                 u"\r",
                                                 u"\r\n",
                                                 u"a",
                                                 u"b",
                                                 u"c",
                                                 u"f",
                                                 u"h",
                                                 u"m",
                                                 u"s",
                                                 u"x",
                                                 u"0",
                                                 u"12",
                                                 u"[[",
                                                 u"]]",
                                                 u"][",
                                                 u"[cite:",
                                                 u"[cite/t:",
                                                 u"[fn:",
                                                 u"[fn::",
                                                 u"<<",
                                                 u"<<<",
                                                 u">>",
                                                 u">>>",
                                                 u"{{{",
                                                 u"}}}",
                                                 u")}}}",
                                                 u"src_",
                                                 u"call_",
                                                 u"@@",
                                                 u"@@html:",
                                                 u"https://",
                                                 u"file:",
                                                 u"mailto:",
                                                 u"<2024-03-05 Tue>",
                                                 u"[2024-03-05 Tue 10:00-11:00]",
                                                 u"--",
                                                 u"<2024-03-05",
                                                 u" +1w",
                                                 u"<%%(",
                                                 u"\\alpha",
                                                 u"\\_ ",
                                                 u"\\frac12",
                                                 u"\\(",
                                                 u"\\)",
                                                 u"\\[",
                                                 u"\\]",
                                                 u"\\\\",
                                                 u"$$",
                                                 u"^{",
                                                 u"_{",
                                                 u"[50%]",
                                                 u"[1/3]",
                                                 u"my target",
                                                 u"My\nTarget",
                                                 u"ΟΔΟΣ",
                                                 u"😀",
                                                 u"é",
                                                 u"三",
                                                 u"\u00A0",
                                                 u"\u2028",
                                                 std::u16string(1, char16_t(0xDC00))};
    return all;
}

std::u16string randomText(std::mt19937& rng, int maxPieces) {
    const auto& all = pieces();
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    std::uniform_int_distribution<int> length(0, maxPieces);
    std::u16string text;
    for (int n = length(rng); n > 0; --n)
        text += all[pick(rng)];
    return text;
}

} // namespace

// Whatever the text, the tokens spell it exactly, no token is empty, node
// lengths add up, and a range of a text scans as the text cut there would.
TEST(InlineRandom, AnyTextScansLosslessly) {
    const std::vector<std::u16string> radioTargets{u"my target", u"οδοσ", u"a"};
    std::mt19937 rng(20240305);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = randomText(rng, 60);
        const auto root = scanParagraph(text, radioTargets);
        ASSERT_TRUE(isLossless(*root, text)) << utf16ToUtf8(text);

        InlineScanner scanner(text, radioTargets);
        std::uniform_int_distribution<std::int64_t> at(0, scanner.count());
        const std::int64_t cut = at(rng);
        GreenBuilder part;
        part.start(SyntaxKind::paragraph);
        scanner.scan({0, cut}, part, false);
        part.finish();
        const std::u16string prefix = text.substr(0, size_t(scanner.start(cut)));
        ASSERT_EQ(dump(*part.root()), dump(*scanParagraph(prefix, radioTargets))) << utf16ToUtf8(text);
    }
}

// A long stretch without surrogates is read in its own code units, one with
// a surrogate pair as scalars: random markup before and after a
// long plain middle, the stretch a slice of a document that goes on, scans
// the same either way.
TEST(InlineRandom, LongStretchesReadInPlaceScanAsTheirScalars) {
    std::u16string middle;
    while (middle.size() < 70'000)
        middle += u"plain words and more\n";
    std::mt19937 rng(7741);
    const auto withoutSurrogates = [&] {
        std::u16string t = randomText(rng, 40);
        std::erase_if(t, [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
        return t;
    };
    // The pair stands in a line of the middle, away from the markup.
    std::u16string paired = middle;
    paired.insert(paired.find(u"words", 1000), u"😀");
    for (int round = 0; round < 150; ++round) {
        const std::u16string head = withoutSurrogates(), tail = withoutSurrogates();
        const std::u16string text = head + middle + tail;
        const std::u16string document = text + u"*]>}";
        const std::string inPlace = dump(*scanParagraph(std::u16string_view(document).substr(0, text.size())));
        std::string asScalars = dump(*scanParagraph(head + paired + tail));
        asScalars.erase(asScalars.find("😀"), std::string_view("😀").size());
        ASSERT_EQ(inPlace, asScalars) << utf16ToUtf8(text.substr(0, 40)) << " ... "
                                      << utf16ToUtf8(text.substr(text.size() - 40));
    }
}

// Without radio targets the scan skips to the candidates and emits plain
// emphasis contents, link descriptions, snippets and scripts in place; a
// radio target the text never holds makes it try every scalar and scan every
// nested range instead. Both walks must build the same tree.
TEST(InlineRandom, ShortcutsAgreeWithTheFullWalk) {
    // Contents that open with an object, hold one later, or hold none.
    for (const std::u16string text :
         {u"/*a* b/ c", u"*a =b= c*", u"+~x~+", u"_a_ and *b*", u"*[[l]] x*", u"/x https://e.org y/", u"*a\nb*",
          u"=*a*=", u"*a_{b}*", u"[[a][b c]] d", u"[[a][*b*]]", u"[[a][b *c*]]", u"[[a][b\r\nc]]", u"[[a][]]",
          u"x^{ab} y", u"x^{*b*}", u"x_{a b\nc}", u"@@html:<b>@@ x", u"[[a]][[b][c]]"})
        EXPECT_EQ(dump(*scanParagraph(text)), dump(*scanParagraph(text, {u"qqq"}))) << utf16ToUtf8(text);
    std::mt19937 rng(1231);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = randomText(rng, 60);
        ASSERT_EQ(dump(*scanParagraph(text)), dump(*scanParagraph(text, {u"qqq"}))) << utf16ToUtf8(text);
    }
}

// Nesting deeper than any call stack could hold is scanned with a work list.
// Objects nest only so deep, since every reader of the tree recurses over
// them; past that depth the markers stay text, and the scan neither exhausts
// the stack nor loses a scalar.
TEST(InlineRandom, DeepNestingStopsAtItsBound) {
    const auto alternating = [](int pairs) {
        std::u16string text;
        for (int i = 0; i < pairs; ++i)
            text += u"*/";
        text += u"a";
        for (int i = 0; i < pairs; ++i)
            text += u"/*";
        return text;
    };
    // The outermost object is bold, holding an italic, and so on.
    const auto levels = [](const GreenNode& root) {
        int count = 0;
        for (const GreenNode* node = &root; node;) {
            const GreenNode* next = nullptr;
            for (const auto child : node->children())
                if (child.isNode()) next = child.node;
            node = next;
            count += next ? 1 : 0;
        }
        return count;
    };
    const auto text = alternating(100000);
    const auto root = scanParagraph(text);
    EXPECT_TRUE(isLossless(*root, text));
    EXPECT_EQ(levels(*root), InlineScanner::maxNesting);
    // Up to the bound every level is an object.
    EXPECT_EQ(levels(*scanParagraph(alternating(InlineScanner::maxNesting / 2))), InlineScanner::maxNesting);
}

// Long runs of openers without closers, each of which once made every opener
// search to the end of the paragraph, still scan to plain text.
TEST(InlineRandom, OpenersWithoutClosersStayText) {
    const std::u16string units[] = {u"*a ",  u"[[a][", u"[cite:[", u"\\(",     u"$$x ",   u"@@b:",
                                    u"<%%(", u"{{{m(", u"src_a{",  u"call_f(", u"src_a[", u"[fn::"};
    for (const auto& unit : units) {
        std::u16string text;
        for (int i = 0; i < 2000; ++i)
            text += unit;
        const auto root = scanParagraph(text);
        EXPECT_TRUE(isLossless(*root, text)) << utf16ToUtf8(unit);
    }
}

// Searches remember what they found and bracket pairs are matched once per
// scanner; none of that may change an answer. A scanner asked many questions
// in random order answers each as a fresh scanner asked only that one would.
TEST(InlineRandom, AnswersDoNotDependOnEarlierQuestions) {
    std::mt19937 rng(77);
    using Ask = std::function<std::string(InlineScanner&, std::int64_t, std::int64_t)>;
    auto end = [](std::optional<std::int64_t> e) { return e ? std::to_string(*e) : std::string("-"); };
    auto whole = [](const std::optional<InlineMatch>& m) {
        return m ? std::to_string(m->resume()) : std::string("-");
    };
    const std::vector<Ask> asks{
        [&](InlineScanner& s, auto p, auto hi) { return end(s.emphasisClose(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return whole(s.bracketLink(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return whole(s.citation(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.footnoteReference(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.diaryTimestamp(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.macro(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.latexFragment(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.dollarFragment(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.inlineSourceBlock(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return end(s.inlineBabelCall(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) { return whole(s.exportSnippet(p, hi)); },
        [&](InlineScanner& s, auto p, auto hi) {
            const auto k = s.citationKey(p, hi);
            return k ? std::to_string(k->lower) + ".." + std::to_string(k->upper) : std::string("-");
        },
        [&](InlineScanner& s, auto p, auto hi) {
            return whole(s.match(p, {p, hi}, false));
        },
    };
    for (int round = 0; round < 200; ++round) {
        // Long texts, so that bracket walks outgrow their direct budget.
        const std::u16string text = randomText(rng, 400);
        InlineScanner shared(text, {});
        const std::int64_t n = shared.count();
        if (n == 0) continue;
        std::uniform_int_distribution<std::int64_t> pos(0, n - 1);
        std::uniform_int_distribution<size_t> which(0, asks.size() - 1);
        for (int q = 0; q < 60; ++q) {
            // Mostly at scalars that start something, where the answers differ.
            std::int64_t p = pos(rng);
            while (p + 1 < n && q % 4 != 0 &&
                   std::u32string_view(U"*/_+=~[<{\\$@sc").find(shared.chars()[size_t(p)]) ==
                       std::u32string_view::npos)
                ++p;
            const std::int64_t hi = std::uniform_int_distribution<std::int64_t>(p + 1, n)(rng);
            const auto& ask = asks[which(rng)];
            InlineScanner fresh(text, {});
            ASSERT_EQ(ask(shared, p, hi), ask(fresh, p, hi))
                << utf16ToUtf8(text) << " at " << p << " to " << hi;
        }
    }
}

// The closer of an emphasis as its rule reads: the first marker after the
// opener's next scalar with no space before it and a space, a closing
// punctuation or the text's end after it; else, at the range's end, its last
// scalar; and only within the opener's line and the next. A shared scanner
// asked in random order over texts of many short lines (where the search
// stops at the second line feed) and a few long ones answers so.
TEST(InlineRandom, EmphasisClosersFollowTheirRule) {
    auto plainClose = [](std::u32string_view ch, std::int64_t p, std::int64_t hi) -> std::optional<std::int64_t> {
        const auto n = std::int64_t(ch.size());
        hi = std::min(hi, n);
        if (p < 0 || p + 1 >= hi || isSpace(ch[size_t(p + 1)])) return std::nullopt;
        const char32_t m = ch[size_t(p)];
        if (std::u32string_view(U"*/_+=~").find(m) == std::u32string_view::npos) return std::nullopt;
        auto closes = [&](std::int64_t j) {
            if (ch[size_t(j)] != m || isSpace(ch[size_t(j - 1)])) return false;
            return j + 1 == n || isSpace(ch[size_t(j + 1)]) ||
                   std::u32string_view(U"-.,:!?;'\")}\\[").find(ch[size_t(j + 1)]) != std::u32string_view::npos;
        };
        std::int64_t close = p + 2;
        while (close < n && !closes(close)) ++close;
        if (close >= hi - 1) {
            close = hi - 1;
            if (close < p + 2 || ch[size_t(close)] != m || isSpace(ch[size_t(close - 1)])) return std::nullopt;
        }
        if (std::count(ch.begin() + p + 1, ch.begin() + close, U'\n') > 1) return std::nullopt;
        return close;
    };
    const std::u16string pieces[] = {u"*", u"/", u"+", u"a", u"b7", u" ", u"\n", u"\r\n", u".", u"😀", u"é"};
    std::mt19937 rng(2027);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 300; ++round) {
        // Every tenth text has lines of hundreds of scalars.
        const bool longLines = round % 10 == 0;
        std::u16string text;
        for (int k = 0; k < 600; ++k) {
            const auto& piece = pieces[pick(rng)];
            if (longLines && (piece == u"\n" || piece == u"\r\n") && rng() % 40 != 0) continue;
            text += piece;
        }
        InlineScanner shared(text, {});
        const std::int64_t n = shared.count();
        const std::u32string_view ch = shared.chars();
        std::uniform_int_distribution<std::int64_t> pos(0, n - 1);
        for (int q = 0; q < 80; ++q) {
            std::int64_t p = pos(rng);
            while (p + 1 < n && std::u32string_view(U"*/+").find(ch[size_t(p)]) == std::u32string_view::npos) ++p;
            const std::int64_t hi = std::uniform_int_distribution<std::int64_t>(p + 1, n)(rng);
            ASSERT_EQ(shared.emphasisClose(p, hi), plainClose(ch, p, hi))
                << utf16ToUtf8(text) << " at " << p << " to " << hi;
        }
    }
}
