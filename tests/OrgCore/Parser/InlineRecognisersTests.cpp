/*
 * Pins down which inline objects the scanner recognises and where they end. Table-driven cases
 * pass source text with the expected tree picture to expectTrees, so they cover the path from text
 * to finished tree. Other cases build an InlineScanner and call its recognisers with a start
 * position and an exclusive limit; an empty optional means nothing fits there. Where writing out
 * results would be clumsy, a second reading serves as the reference: a scan under a limit is
 * compared with a scan of the cut text, and the scanner's timestamp ends with those of
 * timestampEnd.
 */
#include "InlineTestSupport.h"

#include "OrgCore/Time/Timestamp.h"

using namespace quivane;
using namespace quivane::inline_test;

// Most rows put a near miss beside the valid forms, because rejected text must survive as plain
// text or fall to another recogniser: "src_{x}" becomes "src" with a subscript, and "<<<x>>"
// becomes "<" with a target. Braces in a script have a depth limit: x^{a{b{c{d}}}} has four nested
// pairs and is a superscript, while a fifth pair leaves the whole text plain.
TEST(InlineRecognisers, EveryObjectKind) {
    expectTrees({
        {u"<2024-03-05 Tue> and [2024-03-05 Tue>",
         "paragraph(timestamp(\"<2024-03-05 Tue>\") \" and \" timestamp(\"[2024-03-05 Tue>\"))"},
        {u"<2024-03-05 Tue>--<2024-03-07 Thu>",
         "paragraph(timestamp(\"<2024-03-05 Tue>--<2024-03-07 Thu>\"))"},
        {u"<%%(diary-float t 4 2)> <%%()>", "paragraph(timestamp(\"<%%(diary-float t 4 2)>\") \" <%%()>\")"},
        {u"[fn:1] [fn:note-a] [fn::inline [x] text] [fn:]",
         "paragraph(footnoteReference(\"[fn:1]\") \" \" footnoteReference(\"[fn:note-a]\") \" \" "
         "footnoteReference(\"[fn::inline [x] text]\") \" [fn:]\")"},
        {u"[%] [/] [33%] [2/5] [a%]",
         "paragraph(statisticsCookie(\"[%]\") \" \" statisticsCookie(\"[/]\") \" \" "
         "statisticsCookie(\"[33%]\") \" \" statisticsCookie(\"[2/5]\") \" [a%]\")"},
        {u"<<<Target>>> <<< Target>>>", "paragraph(radioTarget(\"<<<Target>>>\") \" <<< Target>>>\")"},
        {u"<<x>> <<<x>>", "paragraph(target(\"<<x>>\") \" <\" target(\"<<x>>\"))"},
        {u"{{{title}}} {{{kbd(C-x C-s)}}} {{{1abc}}}",
         "paragraph(macro(\"{{{title}}}\") \" \" macro(\"{{{kbd(C-x C-s)}}}\") \" {{{1abc}}}\")"},
        {u"a\\\\\nb", "paragraph(\"a\" lineBreak(\"\\\\\") NL \"b\")"},
        {u"a\\\\  \r\nb", "paragraph(\"a\" lineBreak(\"\\\\  \") NL \"b\")"},
        {u"\\alpha \\alpha{} \\alphax \\frac12 \\alpha2",
         "paragraph(entity(\"\\alpha\") \" \" entity(\"\\alpha{}\") \" \" latexFragment(\"\\alphax\") \" \" "
         "entity(\"\\frac12\") \" \" entity(\"\\alpha\") \"2\")"},
        {u"\\(a+b\\) \\[x\\] \\(a\nb\\)",
         "paragraph(latexFragment(\"\\(a+b\\)\") \" \" latexFragment(\"\\[x\\]\") \" \" "
         "latexFragment(\"\\(a\" NL \"b\\)\"))"},
        {u"\\textbf{a}{b}[c] \\textbf{a",
         "paragraph(latexFragment(\"\\textbf{a}{b}[c]\") \" \" latexFragment(\"\\textbf\") \"{a\")"},
        {u"$x$ $a+b$, $$x$$", "paragraph(latexFragment(\"$x$\") \" \" latexFragment(\"$a+b$\") \", \" "
                              "latexFragment(\"$$x$$\"))"},
        {u"$$x", "paragraph(\"$$x\")"},
        {u"$ x$ $x $ $x$y", "paragraph(\"$ x$ $x $ $x$y\")"},
        {u"src_sh{echo 1} src_sh[:results output]{ls} src_{x}",
         "paragraph(inlineSourceBlock(\"src_sh{echo 1}\") \" \" "
         "inlineSourceBlock(\"src_sh[:results output]{ls}\") \" src\" subscript(marker\"_{\" \"x\" "
         "marker\"}\"))"},
        {u"call_f() call_f[:x 1](a=1)[:results raw] call_f(a=(1 2)) call_f",
         "paragraph(inlineBabelCall(\"call_f()\") \" \" inlineBabelCall(\"call_f[:x 1](a=1)[:results raw]\") "
         "\" \" inlineBabelCall(\"call_f(a=(1 2))\") \" call\" subscript(\"_f\"))"},
        {u"@@html:<b>@@ @@:x@@",
         "paragraph(exportSnippet(marker\"@@html:\" \"<b>\" marker\"@@\") \" @@:x@@\")"},
        {u"x^{a{b{c{d}}}}", "paragraph(\"x\" superscript(marker\"^{\" \"a{b{c{d}}}\" marker\"}\"))"},
        {u"x^{a{b{c{d{e}}}}}", "paragraph(\"x^{a{b{c{d{e}}}}}\")"},
        {u"x^2, a_{i,j} a_-1.5. b^(x) c_*",
         "paragraph(\"x\" superscript(\"^2\") \", a\" subscript(marker\"_{\" \"i,j\" marker\"}\") \" a\" "
         "subscript(\"_-1.5\") \". b\" superscript(\"^(x)\") \" c\" subscript(\"_*\"))"},
        {u"x^{*b*}",
         "paragraph(\"x\" superscript(marker\"^{\" bold(marker\"*\" \"b\" marker\"*\") marker\"}\"))"},
    });
}

TEST(InlineRecognisers, EntityOfUnderscoreAndSpaces) {
    const std::u16string three = u"\\_   ";
    expectTrees({{three, "paragraph(entity(\"\\_   \"))"}});
    // With 21 blanks the run is too long for the entity. The whole text must then stay plain, not
    // turn into an entity that takes some of the blanks and leaves the rest.
    const std::u16string many = u"\\_" + std::u16string(21, u' ');
    expectTrees({{many, "paragraph(\"" + utf16ToUtf8(many) + "\")"}});
}

// A citation needs at least one key, and a "/" needs a style after it, or the text stays plain.
// Parts between semicolons that hold no key, here "see " and "and more", sit directly under the
// citation rather than in a reference. Blanks just inside the brackets belong to the markers, as
// in "[cite: " and " ]".
TEST(InlineRecognisers, Citations) {
    expectTrees({
        {u"[cite:@key]",
         "paragraph(citation(marker\"[cite:\" citationReference(citationKey\"@key\") marker\"]\"))"},
        {u"[cite:] [cite:no key] [cite/:@a]", "paragraph(\"[cite:] [cite:no key] [cite/:@a]\")"},
        {u"[cite/t:see ;@a p. 2;@b;and more]",
         "paragraph(citation(marker\"[cite/t:\" \"see \" marker\";\" citationReference(citationKey\"@a\" "
         "\" p. 2\" marker\";\") citationReference(citationKey\"@b\" marker\";\") \"and more\" "
         "marker\"]\"))"},
        // Parts of a citation are scanned as link text: emphasis yes, links no.
        {u"[cite: *see* @a [[x]] ]",
         "paragraph(citation(marker\"[cite: \" citationReference(bold(marker\"*\" \"see\" marker\"*\") "
         "\" \" citationKey\"@a\" \" [[x]]\") marker\" ]\"))"},
        // Brackets nest inside a citation.
        {u"[cite:@a [b] c]",
         "paragraph(citation(marker\"[cite:\" citationReference(citationKey\"@a\" \" [b] c\") "
         "marker\"]\"))"},
    });
}

TEST(InlineRecognisers, ReturnEndsAndMatches) {
    // The expected numbers below are half-open ranges in this string: the bracket link fills 0 to
    // 10, the angle link 11 to 22, the citation 23 to 32, the snippet 33 to 40 and the call 41 to
    // 50. Editing the text shifts all that follows.
    InlineScanner s(u"[[a][b c]] <https://x> [cite:@k] @@x:y@@ call_f(1)", {});
    const auto link = s.bracketLink(0, s.count());
    ASSERT_TRUE(link.has_value());
    // In order: the path "a", the description "b c" and the whole link with its brackets. Scanning
    // resumes at the end of the whole.
    EXPECT_EQ(*link, (InlineMatch{InlineMatch::Link{{2, 3}, ScalarRange{5, 8}, {0, 10}}}));
    EXPECT_EQ(link->resume(), 10);
    EXPECT_EQ(s.angleLink(11, s.count()), 22);
    // The closing ">" is at index 21, so a limit of 21 hides it and there is no link.
    EXPECT_FALSE(s.angleLink(11, 21).has_value());
    const auto cite = s.citation(23, s.count());
    ASSERT_TRUE(cite.has_value());
    const auto& c = std::get<InlineMatch::Citation>(cite->value);
    EXPECT_EQ(c.whole, (ScalarRange{23, 32}));
    // The opener is where the opening marker ends: "[cite:" is six scalars from 23, which gives
    // 29.
    EXPECT_EQ(c.opener, 29);
    ASSERT_EQ(c.references.size(), 1u);
    EXPECT_EQ(c.references[0].key, (ScalarRange{29, 31}));
    // The search may start well before the key: from 23 it runs forward to the "@" at 29.
    EXPECT_EQ(s.citationKey(23, 32), (ScalarRange{29, 31}));
    EXPECT_FALSE(s.citationKey(23, 30).has_value()); // "@" needs a key scalar below the end
    EXPECT_EQ(s.exportSnippet(33, s.count()), (InlineMatch{InlineMatch::ExportSnippet{{33, 40}, {37, 38}}}));
    EXPECT_EQ(s.inlineBabelCall(41, s.count()), 50);
    EXPECT_FALSE(s.inlineBabelCall(41, 49).has_value());
}

// Nothing at or beyond the limit is read: scanning a range of a longer text
// gives exactly what scanning the text cut at that point gives.
TEST(InlineRecognisers, NothingBeyondTheLimitIsRead) {
    const std::u16string texts[] = {
        u"*a /b/ c* [[p][d *e*]] [cite:pre;@a s;@b;post] [fn:x:def [y]] <2024-03-05 Tue 9:00>--<2024-03-06 "
        u"Wed>",
        u"\\alpha{} \\frac12 \\_  \\textbf{a}[b] \\(x\\) $a$ $$b$$ src_c[:x]{y {z}} call_f[:h](a (b))[:e]",
        u"x^{a{b}} y_(c) z^-1.5, <<<r>>> <<t>> <%%(d)> {{{m(a,b)}}} {{{n}}} @@html:v@@ https://q.r. [3/4] "
        u"[50%]",
        u"<file:a b> mailto:x@y *s\nt* a\\\\  \nb =v= ~c~ +s+ _u_ [[a\\]b]] [2024-03-05 Tue> my target.",
    };
    for (const auto& text : texts) {
        // Cuts run from the empty prefix to the full text. A cut counts UTF-16 units but is also
        // passed to scan as a scalar index, which works because these texts have no surrogate
        // pairs; one added here would make the two sides cover different text.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            const std::u16string prefix = text.substr(0, cut);
            // A new scanner for each cut keeps anything remembered under a shorter limit out of
            // the comparison.
            InlineScanner whole(text, {u"my target"});
            GreenBuilder a;
            a.start(SyntaxKind::paragraph);
            whole.scan({0, std::int64_t(cut)}, a, false);
            a.finish();
            const auto cutRoot = scanParagraph(prefix, {u"my target"});
            ASSERT_EQ(dump(*a.root()), dump(*cutRoot)) << utf16ToUtf8(prefix);
        }
    }
}

TEST(InlineRecognisers, PositionsOffTheTextFindNothing) {
    InlineScanner s(u"[[a]] *b*", {});
    EXPECT_FALSE(s.bracketLink(-1, 5).has_value());
    EXPECT_FALSE(s.bracketLink(0, 0).has_value());
    EXPECT_TRUE(s.bracketLink(0, 500).has_value()); // the limit is clamped to the text
    EXPECT_FALSE(s.macro(9, 20).has_value());
    EXPECT_FALSE(s.script(100, 200).has_value());
    // The position itself must lie in the text, even when the range given reaches below zero.
    EXPECT_FALSE(s.match(-3, {-5, 9}, false).has_value());
    EXPECT_FALSE(s.match(0, {-5, 0}, false).has_value());
    // A range that starts before the text is no obstacle in itself: the bold at 6 to 9 is still
    // found.
    EXPECT_TRUE(s.match(6, {-5, 9}, false).has_value());
    // The closing "*" is at 8, beyond this limit.
    EXPECT_FALSE(s.emphasisClose(6, 7).has_value());
    EXPECT_FALSE(s.citationKey(-4, 40).has_value());
    EXPECT_EQ(s.start(-1), 0);
    EXPECT_EQ(s.start(99), 9);
}

// The scanner measures ordinary stamps itself and leaves the rest to the
// full scan: for stamps of every shape, cut at every limit, the end it finds
// is the full scan's.
// The date is tested several units at a time: a unit just outside the range
// its place allows ("/" and ":" around the digits, "," and "." around the
// "-"), at each place of the date, makes no stamp.
TEST(InlineRecognisers, ADateWithAnyUnitJustOutsideItsRangeIsNoStamp) {
    const std::u16string stamp = u"<2024-03-05 Tue>";
    {
        // The unchanged stamp must be accepted first, all 16 units of it, or the rejections below
        // would prove nothing about the altered unit.
        InlineScanner scanner(stamp, {});
        ASSERT_EQ(scanner.timestamp(0, scanner.count()), std::optional<std::int64_t>(16));
    }
    // Index 0 is the "<", so the date fills 1 to 10, with its dashes at 5 and 8.
    for (std::size_t at = 1; at <= 10; ++at) {
        const bool dash = at == 5 || at == 8;
        // Both arms are strings, not bare literals, because looping over a literal would also
        // visit its terminating zero.
        for (const char16_t unit : dash ? std::u16string(u",.") : std::u16string(u"/:")) {
            std::u16string text = stamp;
            text[at] = unit;
            SCOPED_TRACE(utf16ToUtf8(text));
            InlineScanner scanner(text, {});
            EXPECT_EQ(scanner.timestamp(0, scanner.count()), std::nullopt);
            EXPECT_EQ(timestampEnd(scanner.chars(), 0, scanner.count()), std::nullopt);
        }
    }
}

TEST(InlineRecognisers, TimestampEndsAgreeWithTheFullScan) {
    // No ends are written out, since timestampEnd supplies them; a new shape needs only its text.
    // Malformed stamps and impossible dates such as 2024-13-45 belong here too, as both readings
    // must treat them alike.
    const std::u16string stamps[] = {
        u"<2024-03-05 Tue>",
        u"[2024-03-05 Tue 9:30]",
        u"<2024-03-05 Tue 10:00-11:30> x",
        u"<2024-03-05 Tue 10:00>--<2024-03-06 Wed 11:00>",
        u"<2024-03-05>--<2024-03-06>",
        u"<2024-03-05 Tue 10:00-11:30>--<2024-03-06 Wed>",
        u"[2024-03-05 Tue>",
        u"<2024-03-05 Tue]",
        u"<2024-03-05 Tue +1w>",
        u"<2024-03-05 Tue 10:00 .+2d/4d -3d>",
        u"<2024-03-05 10:00>",
        u"<2024-03-05 >",
        u"<2024-03-05>",
        u"<2024-03-05 Tue10:00>",
        u"<2024-03-05 Tue 100:00>",
        u"<2024-03-05 Tue 10:0>",
        u"<2024-03-05 Tue 10:00->",
        u"<2024-03-05 Tue 10:00-1:00>",
        u"<2024-03-05 Di. 10:00>",
        u"<2024-03-05 ma\u00e9 10:00>",
        u"<2024-03-05 Tue\t10:00>",
        u"<2024-03-05 Tue 10:00>-",
        u"<2024-03-05 Tue 10:00>--",
        u"<2024-03-05 Tue>\n--<2024-03-06 Wed>",
        u"<2024-13-45 Tue 10:00>",
        u"[2023-02-29 Wed]--[2023-02-30]",
        u"<2024-03-05 Tue 24:61>",
        // Ranges: the second stamp joins the first only when it is of the
        // same kind and has one time at most.
        u"[2024-03-05 Tue 10:00]--[2024-03-05 Tue 11:15] =>  1:15",
        u"[2024-03-05 Tue]--[2024-03-06 Wed 10:00-11:00]",
        u"[2024-03-05 Tue]--<2024-03-06 Wed>",
        u"<2024-03-05 Tue>--[2024-03-06 Wed]",
        u"[2024-03-05 Tue]--[2024-03-06 Wed +1w]",
        u"[2024-03-05 Tue]--[2024-03-0x]",
        u"[2024-03-05 Tue]--[2024-03-06 Wed>",
        u"[2024-03-05 Tue]--x",
        u"[2024-03-05 Tue]--[2024-03-06 Wed]--[2024-03-07 Thu]",
    };
    for (const auto& text : stamps) {
        SCOPED_TRACE(utf16ToUtf8(text));
        InlineScanner scanner(text, {});
        // One scanner answers for all limits in rising order, so a result from a short limit must
        // not stick. In "<2024-03-05 Tue 10:00>--<2024-03-06 Wed 11:00>" the limits 22 to 45 show
        // a complete first stamp and an unfinished second; only 46 shows both.
        for (std::int64_t hi = 0; hi <= scanner.count(); ++hi) {
            const auto full = timestampEnd(scanner.chars(), 0, hi);
            EXPECT_EQ(scanner.timestamp(0, hi), full) << "limit " << hi;
        }
    }
}
