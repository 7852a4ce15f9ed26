#include "InlineTestSupport.h"

#include <algorithm>

using namespace quivane;
using namespace quivane::inline_test;

TEST(InlineScanner, EmptyAndPlainText) {
    expectTrees({
        {u"", "paragraph()"},
        {u"plain words", "paragraph(\"plain words\")"},
        {u"a\nb", "paragraph(\"a\" NL \"b\")"},
        {u"x\r\ny", "paragraph(\"x\" NL \"y\")"},
        {u"x\ry\n\n", "paragraph(\"x\ry\" NL NL)"},
        {u"\n", "paragraph(NL)"},
    });
    // A carriage return and line feed form one newline token.
    const auto root = scanParagraph(u"x\r\ny");
    std::vector<std::u16string> texts;
    for (const auto child : root->children())
        texts.emplace_back(child.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"x", u"\r\n", u"y"}));
}

TEST(InlineScanner, EmphasisNeedsFittingNeighbours) {
    expectTrees({
        {u"*b*", "paragraph(bold(marker\"*\" \"b\" marker\"*\"))"},
        {u"a*b*", "paragraph(\"a*b*\")"},
        {u"(*b*)", "paragraph(\"(\" bold(marker\"*\" \"b\" marker\"*\") \")\")"},
        {u"*b*c", "paragraph(\"*b*c\")"},
        {u"* b*", "paragraph(\"* b*\")"},
        {u"*b *", "paragraph(\"*b *\")"},
        {u"x /i/, _u_. +s+! =v=? ~c~;",
         "paragraph(\"x \" italic(marker\"/\" \"i\" marker\"/\") \", \" underline(marker\"_\" \"u\" "
         "marker\"_\") \". \" strikeThrough(marker\"+\" \"s\" marker\"+\") \"! \" verbatim(marker\"=\" "
         "\"v\" marker\"=\") \"? \" code(marker\"~\" \"c\" marker\"~\") \";\")"},
        // One line feed inside is fine, a second one ends the search.
        {u"*a\nb*", "paragraph(bold(marker\"*\" \"a\" NL \"b\" marker\"*\"))"},
        {u"*a\nb\nc*", "paragraph(\"*a\" NL \"b\" NL \"c*\")"},
        // The first fitting marker closes; same markers do not nest.
        {u"*a *b* c*", "paragraph(bold(marker\"*\" \"a *b\" marker\"*\") \" c*\")"},
        // Verbatim and code hold plain text; the others are scanned again.
        {u"=a *b* c=", "paragraph(verbatim(marker\"=\" \"a *b* c\" marker\"=\"))"},
        {u"/a *b* c/",
         "paragraph(italic(marker\"/\" \"a \" bold(marker\"*\" \"b\" marker\"*\") \" c\" marker\"/\"))"},
        // Contents that begin with a word are plain only if nothing after
        // the word starts an object.
        {u"*word2*", "paragraph(bold(marker\"*\" \"word2\" marker\"*\"))"},
        {u"*ab[fn:1]*",
         "paragraph(bold(marker\"*\" \"ab\" footnoteReference(\"[fn:1]\") marker\"*\"))"},
        {u"*ab\\alpha*", "paragraph(bold(marker\"*\" \"ab\" entity(\"\\alpha\") marker\"*\"))"},
        {u"_ab src_sh{x}_",
         "paragraph(underline(marker\"_\" \"ab \" inlineSourceBlock(\"src_sh{x}\") marker\"_\"))"},
        // A marker right before the end of the scanned range closes.
        {u"**a**", "paragraph(bold(marker\"*\" bold(marker\"*\" \"a\" marker\"*\") marker\"*\"))"},
        {u" _bar_ ", "paragraph(\" \" underline(marker\"_\" \"bar\" marker\"_\") \" \")"},
        {u"foo_bar", "paragraph(\"foo\" subscript(\"_bar\"))"},
    });
}

// Emphasis on every word, the markers each a blank from the last object or
// from the end of a line, nested or left without a closer: the trees are
// those of the scan before its shortcuts for them, and a text whose lines
// end in CR LF gives the same ones (its newline tokens hold both units).
TEST(InlineScanner, EmphasisOnEveryWordAndMarkersWithoutClosers) {
    const std::vector<Case> cases{
        // Objects a blank or a line feed apart, each marker's own way in.
        {u"*a* /b/ _c_ +d+ =e= ~f~",
         "paragraph(bold(marker\"*\" \"a\" marker\"*\") \" \" italic(marker\"/\" \"b\" marker\"/\") \" \" "
         "underline(marker\"_\" \"c\" marker\"_\") \" \" strikeThrough(marker\"+\" \"d\" marker\"+\") \" "
         "\" verbatim(marker\"=\" \"e\" marker\"=\") \" \" code(marker\"~\" \"f\" marker\"~\"))"},
        {u"*a*\n/b/\n_c_\n+d+",
         "paragraph(bold(marker\"*\" \"a\" marker\"*\") NL italic(marker\"/\" \"b\" marker\"/\") NL "
         "underline(marker\"_\" \"c\" marker\"_\") NL strikeThrough(marker\"+\" \"d\" marker\"+\"))"},
        // Nested, the inner ones scanned from the outer ones' contents.
        {u"*a /b _c_ b/ a* d",
         "paragraph(bold(marker\"*\" \"a \" italic(marker\"/\" \"b \" underline(marker\"_\" \"c\" "
         "marker\"_\") \" b\" marker\"/\") \" a\" marker\"*\") \" d\")"},
        {u"/*b* _c_/ =*d*=",
         "paragraph(italic(marker\"/\" bold(marker\"*\" \"b\" marker\"*\") \" \" underline(marker\"_\" "
         "\"c\" marker\"_\") marker\"/\") \" \" verbatim(marker\"=\" \"*d*\" marker\"=\"))"},
        {u"*a b\n/c* d/", "paragraph(bold(marker\"*\" \"a b\" NL \"/c\" marker\"*\") \" d/\")"},
        // Markers that find no closer stay text, and what follows is scanned on.
        {u"*a /b/ c", "paragraph(\"*a \" italic(marker\"/\" \"b\" marker\"/\") \" c\")"},
        {u"_a *b* c", "paragraph(\"_a \" bold(marker\"*\" \"b\" marker\"*\") \" c\")"},
        {u"*a\nb\nc* /d/", "paragraph(\"*a\" NL \"b\" NL \"c* \" italic(marker\"/\" \"d\" marker\"/\"))"},
        // Markers at a line's end, and closers a line on or two lines on.
        {u"a *\n*b*", "paragraph(\"a *\" NL bold(marker\"*\" \"b\" marker\"*\"))"},
        {u"*a*\n", "paragraph(bold(marker\"*\" \"a\" marker\"*\") NL)"},
        {u"x /a/\n/b\n", "paragraph(\"x \" italic(marker\"/\" \"a\" marker\"/\") NL \"/b\" NL)"},
        {u"a _\nb_ c", "paragraph(\"a _\" NL \"b_ c\")"},
        // A "_" after anything but a blank may begin a script instead.
        {u"(_a_) x_b_ y -_c_- \"_d_\"",
         "paragraph(\"(\" subscript(\"_a\") \"_) x\" subscript(\"_b\") \"_ y -\" subscript(\"_c\") \"_- "
         "\"\" subscript(\"_d\") \"_\"\")"},
        // Blanks around the markers, closers at the range's end, markers side by side.
        {u"* a* *b * *c*", "paragraph(\"* a* \" bold(marker\"*\" \"b * *c\" marker\"*\"))"},
        {u"*a*b *c*", "paragraph(bold(marker\"*\" \"a*b *c\" marker\"*\"))"},
        {u"x *ab* *", "paragraph(\"x \" bold(marker\"*\" \"ab\" marker\"*\") \" *\")"},
        {u"*/a/* ~/c/~ +_d_+",
         "paragraph(bold(marker\"*\" italic(marker\"/\" \"a\" marker\"/\") marker\"*\") \" \" "
         "code(marker\"~\" \"/c/\" marker\"~\") \" \" strikeThrough(marker\"+\" underline(marker\"_\" "
         "\"d\" marker\"_\") marker\"+\"))"},
        {u"*a* ", "paragraph(bold(marker\"*\" \"a\" marker\"*\") \" \")"},
        {u"*a* *b* *c*",
         "paragraph(bold(marker\"*\" \"a\" marker\"*\") \" \" bold(marker\"*\" \"b\" marker\"*\") \" \" "
         "bold(marker\"*\" \"c\" marker\"*\"))"},
        {u"**a** *", "paragraph(bold(marker\"*\" bold(marker\"*\" \"a\" marker\"*\") marker\"*\") \" *\")"},
        {u"/a/ /b", "paragraph(italic(marker\"/\" \"a\" marker\"/\") \" /b\")"},
        // An object right after a closer, with no blank between them.
        {u"*a*[[x]] /b/-\\alpha *c*",
         "paragraph(bold(marker\"*\" \"a\" marker\"*\") link(marker\"[[\" linkPath\"x\" marker\"]]\") \" \" "
         "italic(marker\"/\" \"b\" marker\"/\") \"-\" entity(\"\\alpha\") \" \" "
         "bold(marker\"*\" \"c\" marker\"*\"))"},
        // Pairs of surrogates, whose text the scan reads as scalars.
        {u"\U0001F600 *a* /b/\n_c_ *d =e=",
         "paragraph(\"\U0001F600 \" bold(marker\"*\" \"a\" marker\"*\") \" \" italic(marker\"/\" \"b\" "
         "marker\"/\") NL underline(marker\"_\" \"c\" marker\"_\") \" *d \" verbatim(marker\"=\" \"e\" "
         "marker\"=\"))"},
        {u"*\U0001F600* /\u00e9 *x*/",
         "paragraph(bold(marker\"*\" \"\U0001F600\" marker\"*\") \" \" italic(marker\"/\" \"\u00e9 \" "
         "bold(marker\"*\" \"x\" marker\"*\") marker\"/\"))"},
    };
    std::vector<Case> withCrLf = cases;
    for (const Case& c : cases) {
        std::u16string text;
        for (char16_t u : c.text)
            text += u == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, u);
        if (text != c.text) withCrLf.push_back({text, c.tree});
    }
    expectTrees(withCrLf);
}

TEST(InlineScanner, LinksAndTheirDescriptions) {
    expectTrees({
        {u"[[a]]", "paragraph(link(marker\"[[\" linkPath\"a\" marker\"]]\"))"},
        {u"[[a][b]]",
         "paragraph(link(marker\"[[\" linkPath\"a\" marker\"][\" linkDescription(\"b\") marker\"]]\"))"},
        {u"[[a][]]", "paragraph(\"[[a][]]\")"},
        {u"[[a[b]]", "paragraph(\"[[a[b]]\")"},
        {u"[[a\\]b]]", "paragraph(link(marker\"[[\" linkPath\"a\\]b\" marker\"]]\"))"},
        {u"[[a\nb][c\n[d]]",
         "paragraph(link(marker\"[[\" linkPath\"a\nb\" marker\"][\" linkDescription(\"c\" NL \"[d\") "
         "marker\"]]\"))"},
        // No links, citations or timestamps inside a description.
        {u"[[x][see file:y]]",
         "paragraph(link(marker\"[[\" linkPath\"x\" marker\"][\" linkDescription(\"see file:y\") "
         "marker\"]]\"))"},
        {u"[[x][<2024-03-05 Tue> [fn:1] [50%] y]]",
         "paragraph(link(marker\"[[\" linkPath\"x\" marker\"][\" linkDescription(\"<2024-03-05 Tue> \" "
         "footnoteReference(\"[fn:1]\") \" \" statisticsCookie(\"[50%]\") \" y\") marker\"]]\"))"},
        {u"[[x][*bold*]]",
         "paragraph(link(marker\"[[\" linkPath\"x\" marker\"][\" linkDescription(bold(marker\"*\" "
         "\"bold\" marker\"*\")) marker\"]]\"))"},
        {u"<file:x> <HTTPS:x> <foo:bar> <http:>",
         "paragraph(link(\"<file:x>\") \" \" link(\"<HTTPS:x>\") \" <foo:bar> <http:>\")"},
        {u"see file:notes.txt.", "paragraph(\"see \" link(\"file:notes.txt\") \".\")"},
        {u"FILE:x xfile:y", "paragraph(\"FILE:x xfile:y\")"},
        {u"(https://a.org/b?c=d)", "paragraph(\"(\" link(\"https://a.org/b?c=d\") \")\")"},
        {u"mailto:a@b.c, http://x", "paragraph(link(\"mailto:a@b.c\") \", \" link(\"http://x\"))"},
    });
}

TEST(InlineScanner, RadioLinks) {
    expectTrees(
        {
            {u"my  target", "paragraph(link(\"my  target\"))"},
            {u"My\nTarget.", "paragraph(link(\"My\" NL \"Target\") \".\")"},
            {u"my targets", "paragraph(\"my targets\")"},
            {u"(my target)", "paragraph(\"(\" link(\"my target\") \")\")"},
            {u"amy target", "paragraph(\"amy target\")"},
            {u"[[my target]]", "paragraph(link(marker\"[[\" linkPath\"my target\" marker\"]]\"))"},
        },
        {u"My Target"});
    // Targets are tried in their order (longest first), and a target ending in
    // a capital sigma still matches its own text.
    expectTrees({{u"ΟΔΟΣ x", "paragraph(link(\"ΟΔΟΣ\") \" x\")"}}, {u"ΟΔΟΣ"});
    expectTrees({{u"ab c", "paragraph(link(\"ab c\"))"}, {u"ab", "paragraph(link(\"ab\"))"}},
                {u"ab c", u"ab"});
    // An empty target is ignored rather than matching nothing forever.
    expectTrees({{u"a", "paragraph(\"a\")"}}, {u""});
}

TEST(InlineScanner, ScansOnlyTheGivenRange) {
    // The range's lower bound is the start of the text: emphasis may open there
    // although a letter stands before it.
    const std::u16string text = u"ab*c* d";
    InlineScanner scanner(text, {});
    GreenBuilder builder;
    builder.start(SyntaxKind::title);
    scanner.scan({2, 5}, builder, false);
    builder.finish();
    EXPECT_EQ(dump(*builder.root()), "title(bold(marker\"*\" \"c\" marker\"*\"))");
    // Objects whose closing lies beyond the range are not recognised.
    EXPECT_FALSE(scanner.match(2, {2, 4}, false).has_value());
    // An empty range emits nothing, and a range outside the text is clamped.
    GreenBuilder empty;
    empty.start(SyntaxKind::title);
    scanner.scan({3, 3}, empty, false);
    scanner.scan({50, 60}, empty, false);
    empty.finish();
    EXPECT_EQ(dump(*empty.root()), "title()");
}

TEST(InlineScanner, TokensAreSlicesOfTheSourceAcrossSurrogatePairs) {
    // Scalar indices and UTF-16 offsets differ after a character outside the
    // Basic Multilingual Plane; tokens must still cut the right text.
    const std::u16string text = u"😀 *b😀* [[😀][x]] \\alpha 😀";
    const auto root = scanParagraph(text);
    EXPECT_EQ(dump(*root), "paragraph(\"😀 \" bold(marker\"*\" \"b😀\" marker\"*\") \" \" "
                           "link(marker\"[[\" linkPath\"😀\" marker\"][\" linkDescription(\"x\") "
                           "marker\"]]\") \" \" entity(\"\\alpha\") \" 😀\")");
    EXPECT_TRUE(isLossless(*root, text));
    InlineScanner scanner(text, {});
    EXPECT_EQ(scanner.count(), std::int64_t(text.size()) - 4);
    EXPECT_EQ(scanner.start(1), 2);
    EXPECT_EQ(scanner.start(scanner.count()), std::int64_t(text.size()));
    // A lone surrogate is one scalar of its own and stays in the text.
    const std::u16string lone = u"a" + std::u16string(1, char16_t(0xD800)) + u"*b*";
    const auto loneRoot = scanParagraph(lone);
    EXPECT_TRUE(isLossless(*loneRoot, lone));
}

TEST(InlineScanner, LinesAreCutAtEveryLineFeedWhereverItFalls) {
    // The line feeds are noted while the text is read, thirty-two, sixteen,
    // eight or one unit at a time and as the overlapping last sixteen or
    // eight: a feed at any offset, after or before a surrogate pair (which
    // stops the wide steps where it falls) or not, is a newline token of its
    // own, and two of them bound an emphasis.
    for (const auto& [lead, tail] : {std::pair<std::u16string, std::u16string>{u"", u""}, {u"😀", u""}, {u"", u"😀"}}) {
        for (std::size_t length = 1; length <= 70; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string text = lead + std::u16string(length, u'x') + tail;
                text[lead.size() + at] = u'\n';
                const std::string picture = dump(*scanParagraph(text));
                EXPECT_EQ(picture.find('\n'), std::string::npos) << utf16ToUtf8(text);
                EXPECT_NE(picture.find("NL"), std::string::npos) << utf16ToUtf8(text);
                EXPECT_EQ(picture.find("NL"), picture.rfind("NL")) << utf16ToUtf8(text);
            }
            const std::u16string pad = lead + std::u16string(length, u'x') + u" ";
            EXPECT_EQ(dump(*scanParagraph(pad + u"*a\r\nb*")),
                      "paragraph(\"" + utf16ToUtf8(pad) + "\" bold(marker\"*\" \"a\" NL \"b\" marker\"*\"))");
            EXPECT_EQ(dump(*scanParagraph(pad + u"*a\nb\nc*")),
                      "paragraph(\"" + utf16ToUtf8(pad) + "*a\" NL \"b\" NL \"c*\")");
        }
    }
}

TEST(InlineScanner, AStretchOfManyLinesOutgrowsTheFeedsTable) {
    // The table of line feeds starts with room for a few hundred and grows
    // while the text is read, wherever the step that fills it falls, with
    // and without surrogate pairs; a scanner that grew it for one stretch
    // reads the next, shorter, one the same as a fresh scanner.
    for (const bool pair : {false, true}) {
        for (const std::size_t lines : {255, 256, 257, 300, 1000}) {
            std::u16string text;
            for (std::size_t k = 0; k < lines; ++k) {
                // A surrogate pair halfway sends the rest of the reading one unit at a time.
                if (pair && k == lines / 2) text += u"😀";
                text += k % 3 == 0 ? u"ab\n" : k % 3 == 1 ? u"a long line of words\r\n" : u"\n";
            }
            text += u"*c\nd* e";
            const std::string picture = dump(*scanParagraph(text));
            std::size_t newlines = 0;
            for (std::size_t at = picture.find("NL"); at != std::string::npos; at = picture.find("NL", at + 1))
                ++newlines;
            EXPECT_EQ(newlines, lines + 1) << lines;
            EXPECT_NE(picture.find("bold(marker\"*\" \"c\" NL \"d\" marker\"*\")"), std::string::npos) << lines;

            InlineScanner reused(text, {});
            reused.load(u"x\n*y\nz*");
            GreenBuilder builder;
            builder.start(SyntaxKind::paragraph);
            reused.scan({0, reused.count()}, builder, false);
            builder.finish();
            EXPECT_EQ(dump(*builder.root()), dump(*scanParagraph(u"x\n*y\nz*")));
        }
    }
}

TEST(InlineScanner, ALoadedScannerScansAsAFreshOne) {
    // The block parser loads one scanner with stretch after stretch: what it
    // remembered of one text (closer searches, bracket pairs, scalar offsets
    // after surrogate pairs) must not leak into the next.
    const std::vector<std::u16string> texts = {
        u"*a b c d e f g*",
        u"*a* x",
        u"😀 *b😀* [[😀][x]] 😀",
        u"[[a][b]] and *c*",
        u"[[x]] *y* line\nfeed",
        u"a\nb *c\nd* e",
        std::u16string(300, u'[') + u"]",
        u"[[p][q]]",
        u"src_sh{ls} call_f() http://a.b mailto:x@y file:z cat sx fun hat map",
        u"",
        u"plain",
        // Timestamps, dates cut short and entities, after and before
        // stretches with surrogate pairs.
        u"😀 <2024-03-05 Tue> [2024-03-05]",
        u"<2024-03-05 Tue 10:00>--<2024-03-06 Wed> [1/2] [x] <2024-03-05",
        u"[2024-03-0 [2024-03-05]x [2024-03-05 Tue>",
        u"\\alpha \\beta2 \\_  x",
    };
    for (const std::vector<std::u16string>& radio : {std::vector<std::u16string>{}, {u"b c"}}) {
        InlineScanner reused(texts.front(), radio);
        for (const auto& text : texts) {
            reused.load(text);
            GreenBuilder builder;
            builder.start(SyntaxKind::paragraph);
            reused.scan({0, reused.count()}, builder, false);
            builder.finish();
            EXPECT_EQ(dump(*builder.root()), dump(*scanParagraph(text, radio))) << utf16ToUtf8(text);
        }
    }
}

TEST(InlineScanner, ALongStretchReadInPlaceScansAsItsScalars) {
    // A long stretch without surrogates is read in its own code units; a
    // surrogate pair in front of the same text has it read as scalars. The
    // objects after the long filler, the last of them ending the stretch
    // (whose recognisers read one past its end), and the timestamps and
    // entities that need the scalars as a string partway, give the same
    // tree either way, with LF and CR LF lines.
    const std::vector<std::u16string> tails = {
        u"*a\nb* /c/ [[x][y]] [fn:1] src_sh{ls} call_f() http://a.b <<t>> {{{m(1)}}} x^{2} *e*",
        u"<2024-03-05 Tue 10:00>--<2024-03-06 Wed> *a\nb* \\alpha [1/2] [[p]]",
        u"=v= ~c~ \\alpha{} $x$ \\(y\\) @@html:<b>@@ [cite:@k] *a\nb\nc* [2024-03-05 Tue>",
        u"[[a][b]] and *c*",
        u"\\alpha",
        u"*b*",
        u"<2024-03-05",
        u"[[x]",
    };
    for (const std::u16string_view eol : {u"\n", u"\r\n"}) {
        std::u16string filler;
        while (filler.size() < 70'000)
            (filler += u"filler words, plain + text") += eol;
        for (std::u16string tail : tails) {
            for (std::size_t at = tail.find(u'\n'); at != std::u16string::npos; at = tail.find(u'\n', at + eol.size()))
                tail.replace(at, 1, eol);
            const std::u16string text = filler + tail;
            // The stretch is a slice of the document, which goes on after it.
            const std::u16string document = text + u"x*]>}";
            const std::string inPlace = dump(*scanParagraph(std::u16string_view(document).substr(0, text.size())));
            std::string asScalars = dump(*scanParagraph(u"😀" + text));
            asScalars.erase(asScalars.find("😀"), std::string_view("😀").size());
            EXPECT_EQ(inPlace, asScalars) << utf16ToUtf8(tail);
            // A surrogate pair far on has the units read as scalars after all,
            // and the line feeds noted before it are noted once.
            const std::u16string late = text + u" 😀";
            const auto lateRoot = scanParagraph(late);
            EXPECT_TRUE(isLossless(*lateRoot, late)) << utf16ToUtf8(tail);
            const std::string latePicture = dump(*lateRoot);
            std::size_t newlines = 0;
            for (std::size_t at = latePicture.find("NL"); at != std::string::npos; at = latePicture.find("NL", at + 1))
                ++newlines;
            EXPECT_EQ(newlines, std::size_t(std::count(late.begin(), late.end(), u'\n'))) << utf16ToUtf8(tail);
            // The scanner goes on to read a short stretch, and a long one
            // again, as fresh scanners do.
            InlineScanner reused(text, {});
            for (const std::u16string* next : std::initializer_list<const std::u16string*>{&tail, &text}) {
                reused.load(*next);
                GreenBuilder builder;
                builder.start(SyntaxKind::paragraph);
                reused.scan({0, reused.count()}, builder, false);
                builder.finish();
                EXPECT_EQ(dump(*builder.root()), dump(*scanParagraph(*next))) << utf16ToUtf8(tail);
            }
            EXPECT_EQ(reused.chars(), toScalars(text));
        }
    }
}

TEST(InlineScanner, PredicatesAndPrefixes) {
    EXPECT_TRUE(isSpace(U'\t') && isSpace(U'\v') && isSpace(U'\r') && isSpace(U' '));
    EXPECT_TRUE(isSpace(U'\u00A0') && isSpace(U'\u2028') && isSpace(U'\u3000'));
    EXPECT_FALSE(isSpace(U'\x1C') || isSpace(U'a') || isSpace(U'\u200B'));
    EXPECT_TRUE(isWordScalar(U'a') && isWordScalar(U'Z') && isWordScalar(U'7'));
    EXPECT_FALSE(isWordScalar(U'_') || isWordScalar(U'-') || isWordScalar(U'\u00B7'));
    EXPECT_TRUE(isWordScalar(U'é') && isWordScalar(U'三') && isWordScalar(U'½') && isWordScalar(U'٣'));
    EXPECT_EQ(emphasisKind(U'*'), SyntaxKind::bold);
    EXPECT_EQ(emphasisKind(U'~'), SyntaxKind::code);
    EXPECT_FALSE(emphasisKind(U'^').has_value());

    InlineScanner scanner(u"abc", {});
    EXPECT_TRUE(scanner.hasPrefix(U"", 3, 3));
    EXPECT_TRUE(scanner.hasPrefix(U"bc", 1, 3));
    EXPECT_FALSE(scanner.hasPrefix(U"bc", 1, 2));
    EXPECT_FALSE(scanner.hasPrefix(U"Bc", 1, 3));
    EXPECT_FALSE(scanner.hasPrefix(U"cd", 2, 3));
}

// The search for the next place an object may start reads sixteen units at
// a time: candidates on either side of a block's edge, the unit before the
// first one, a start letter whose second letter lies in the next block or
// at `to`, the short last stretch, and units that only look like a trigger
// in their low byte (U+0163 ends in the byte of "c", U+015B in that of "[",
// U+10024 in that of "$", U+0172 in that of "r") must all agree with the
// plain definition.
TEST(InlineScanner, ObjectCandidatesAgreeWithTheirDefinitionInEveryRange) {
    auto expected = [](std::u32string_view s, std::size_t from, std::size_t to) {
        return definedCandidate(s.data(), from, to);
    };
    auto expectedPastWords = [](std::u32string_view s, std::size_t from, std::size_t to) {
        return definedPastWords(s.data(), from, to);
    };
    const std::u16string texts[] = {
        u"plain words here and there without any starts at all...",
        u"abcdefghijklmno c abcdefghijklmno*bold* 0123456789012345[x] tail",
        u"word\u0163 \u0163word \u015Bx \u0124y \U00010024z \U0001F600 c\u00e9c \u00e9s the end",
        u"                 x\n\n\t\t                 =y=",
        u"xxxxxxxxxxxxxxxhxxxxxxxxxxxxxxx hxxxxxxxxxxxxxx/x",
        u"a $",
        u"ab",
        u"ca fi ht ma sr cb fx hh m sr\u0161 s\u0172 xcall (*x) -/y/ {=z= '~q~ \"+w+ a*b\u00e9*c\u4e00/d\tcaxfi",
        u"ca             sr              hh             ht              c",
        // Long enough for the thirty-two-unit steps, with every kind of
        // candidate and of neighbour where the steps and their halves meet.
        u"xxxxxxxxxxxxxxx(*x* xxxxxxxxxxxxcaxfi ht,ma\u00e9sr xxxxxxxxxxx ca  \u4e00~q~ xxxxxxxxxxxxxx_[x] h"
        u"txxxxxxxxxxxxx\tma xxxxxxxxxxxx{ s",
        // Word starts and object starts side by side, several in one block
        // and across the blocks' edges, some cut by `to` before their third.
        u"can cal fix fil hat htt make mail src sra cal_ call file: http mai\u00e9caxmaisrc xxxxxxxxxcafile"
        u" xxxxxxxxxxxxxxxxxxxxxxxxxxxxxcan htt xxxxxxxxxxxxxxxxxxxxxxxxxxmai",
        // Words that share three letters with an object's start, some cut by
        // `to` before their fourth, some across the blocks' edges.
        u"calm call_ filx file srcx src_ httx http mais mail xxxxxxxxxxxxxxxxxcall_ xxxxxxxxxxxxxxxxxxxxxxxxxsrc_"
        u" xxxxxxxxxxxxxxxxxxxxxxxxxxfile call",
        // "call" is an inline call's start only with its "_" and a unit after that.
        u"call_ calls callx_ xxxxxxxxxxxxxxxxxxxxxxxxxxxxcall_x(y) call_",
    };
    for (const auto& text : texts) {
        // Units one by one (a surrogate is neither a trigger nor a word unit).
        const std::u32string units(text.begin(), text.end());
        const std::u32string scalars = toScalars(text);
        SCOPED_TRACE(utf16ToUtf8(text));
        for (std::size_t from = 1; from <= text.size(); ++from)
            for (std::size_t to = from; to <= text.size(); ++to) {
                ASSERT_EQ(nextObjectCandidate(text.data(), from, to), expected(units, from, to))
                    << "units " << from << ".." << to;
                ASSERT_EQ(nextObjectCandidatePastWords(text.data(), from, to),
                          expectedPastWords(units, from, to))
                    << "units past words " << from << ".." << to;
            }
        for (std::size_t from = 1; from <= scalars.size(); ++from)
            for (std::size_t to = from; to <= scalars.size(); ++to) {
                ASSERT_EQ(nextObjectCandidate(scalars.data(), from, to), expected(scalars, from, to))
                    << "scalars " << from << ".." << to;
                ASSERT_EQ(nextObjectCandidatePastWords(scalars.data(), from, to),
                          expectedPastWords(scalars, from, to))
                    << "scalars past words " << from << ".." << to;
            }
    }
}
