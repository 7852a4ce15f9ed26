/*
 * Exports short Org texts to HTML and compares the result, whole or in pieces, with the expected
 * markup. Most tests go through exportPage, which fills in a fixed fallback title and default
 * settings, and bodyOf, which cuts away the head so that a test need not repeat the style sheet.
 * Others call HTMLExport::body or HTMLRenderer::slugOnly directly, to see the text without page
 * options or an id without its collision suffix. Several pages are also handed to xmllint through
 * EXPECT_WELL_FORMED. The last test exports a text of several hundred thousand characters, where
 * the order in which the page takes things from its renderer matters.
 */
#include "HTMLTesting.h"
#include "OrgCore/Export/HTMLRenderer.h"

using namespace quivane;
using namespace std::string_view_literals;

namespace {
// The exact start of a page with no head keywords and no mathematics, up to and including the body
// tag. The language and the title come from the arguments exportPage passes. A change to the
// built-in style sheet has to be repeated here, character for character.
const std::u16string head =
    u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
    u"content=\"width=device-width, initial-scale=1\">\n<title>Fallback</title>\n<style>\n"
    u"body { font: 16px/1.55 -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif; max-width: 46em; "
    u"margin: 2em auto; padding: 0 1em; color: #222; }\n"
    u"@media (prefers-color-scheme: dark) { body { background: #1d1d1f; color: #ddd; } a { color: #6cb6ff; } }\n"
    u"pre { background: rgba(127, 127, 127, 0.12); padding: 0.75em; overflow-x: auto; }\n"
    u"code { font: 0.9em ui-monospace, Menlo, monospace; }\n"
    u"table { border-collapse: collapse; } th, td { border: 1px solid rgba(127, 127, 127, 0.4); padding: 0.25em 0.6em; "
    u"}\n"
    u"blockquote { margin-left: 0; padding-left: 1em; border-left: 3px solid rgba(127, 127, 127, 0.4); }\n"
    u".tag { font-size: 0.75em; padding: 0 0.3em; border-radius: 3px; background: rgba(127, 127, 127, 0.18); }\n"
    u".todo { color: #c33; } .done { color: #393; } .byline { color: #888; } .center { text-align: center; }\n"
    u"figure { margin: 1em 0; } img { max-width: 100%; }\n"
    u"#table-of-contents ul { list-style: none; padding-left: 1.2em; } #table-of-contents > div > ul { padding-left: "
    u"0; }\n"
    u"</style>\n</head>\n<body>\n";
} // namespace

TEST(HTMLPage, EmptyDocumentByteForByte) {
    // Even without any text the page carries a title heading, taken from the fallback, but no
    // byline and no table of contents.
    const auto page = exportPage(u"");
    EXPECT_EQ(page, head + u"<h1 class=\"title\">Fallback</h1>\n</body>\n</html>\n");
    EXPECT_WELL_FORMED(page);
}

TEST(HTMLPage, TitleBylineHeadAndMath) {
    const auto page = exportPage(u"#+TITLE: A *bold* <title>\n#+AUTHOR: Me & you\n#+DATE: today\n#+LANGUAGE: de\n"
                                 u"#+HTML_HEAD: <meta name=\"a\">\n#+HTML_HEAD_EXTRA: <meta name=\"b\">\n"
                                 u"* Eins\nA \\(x\\) fragment.[fn:1]\n\n[fn:1] Note.\n");
    EXPECT_NE(page.find(u"<html lang=\"de\">"), std::u16string::npos);
    // The head's title is plain text, so the asterisks stay and the angle brackets are escaped.
    // The h1 checked further down renders the same keyword as markup, with a strong element.
    EXPECT_NE(page.find(u"<title>A *bold* &lt;title&gt;</title>"), std::u16string::npos);
    // One search over the joined string fixes the order as well as the presence: style sheet,
    // HTML_HEAD, HTML_HEAD_EXTRA, MathJax settings, MathJax script. The settings have to come
    // before the script, because MathJax reads window.MathJax when it starts.
    EXPECT_NE(page.find(u"</style>\n<meta name=\"a\">\n<meta name=\"b\">\n<script>window.MathJax = { tex: { inlineMath: "
                        u"[['\\\\(', '\\\\)']], displayMath: [['\\\\[', '\\\\]'], ['$$', '$$']] } };</script>\n" +
                        std::u16string(HTMLExport::mathJaxScript) + u"\n</head>"),
              std::u16string::npos);
    EXPECT_EQ(HTMLExport::mathJaxScript,
              u"<script id=\"MathJax-script\" async "
              u"src=\"https://cdn.jsdelivr.net/npm/mathjax@3/es5/tex-mml-chtml.js\"></script>");
    // Author and date share one byline, joined by a middle dot, and the heading of the contents
    // follows the LANGUAGE keyword.
    EXPECT_NE(page.find(u"<h1 class=\"title\">A <strong>bold</strong> &lt;title&gt;</h1>\n<p class=\"byline\">Me &amp; "
                        u"you \u00B7 today</p>\n<div id=\"table-of-contents\" role=\"doc-toc\">\n<h2>Inhaltsverzeichnis</h2>"),
              std::u16string::npos);
    EXPECT_NE(page.find(u"aria-label=\"Fu&szlig;noten\""), std::u16string::npos);
    EXPECT_WELL_FORMED(page);

    // With title:nil the h1 goes and with date:nil the byline keeps the author alone. The second
    // dollar sign follows a space, so it cannot close a formula, and without a formula the MathJax
    // script is left out.
    const auto plain = exportPage(u"#+OPTIONS: title:nil date:nil\n#+AUTHOR: Me\n#+DATE: d\nNo math, $5 and $6.\n");
    EXPECT_EQ(plain.find(u"MathJax"), std::u16string::npos);
    EXPECT_EQ(bodyOf(plain), u"<p class=\"byline\">Me</p>\n<p>No math, $5 and $6.</p>\n");
    // An AUTHOR keyword without a value gives no byline at all, not an empty paragraph. A
    // first-level heading becomes h2, since h1 is kept for the page title.
    EXPECT_EQ(bodyOf(exportPage(u"#+AUTHOR:\n#+OPTIONS: toc:nil\n* H\n")), u"<h1 class=\"title\">Fallback</h1>\n<h2 "
                                                                          u"id=\"h\"><span "
                                                                          u"class=\"section-number-2\">1.</span> "
                                                                          u"H</h2>\n");
    // A body-only export begins with the contents, without a title block, and adds no MathJax
    // script although the text has a formula. The rfind with position 0 tests that the string
    // starts with the div.
    const auto bodyOnly = exportPage(u"* H\n$x$\n", std::nullopt, true);
    EXPECT_EQ(bodyOnly.rfind(u"<div id=\"table-of-contents\"", 0), 0u);
    EXPECT_EQ(bodyOnly.find(u"<html"), std::u16string::npos);
    EXPECT_EQ(bodyOnly.find(u"MathJax"), std::u16string::npos);
}

TEST(HTMLPage, BodyIgnoresOptions) {
    // The text asks for contents and numbers and gets neither. The priority cookie is written
    // here, while the full page in HeadingsNumbersAndIds leaves its [#B] out.
    EXPECT_EQ(HTMLExport::body(u"#+OPTIONS: toc:t num:t\n* TODO [#A] H\n", OrgSettings::defaults()),
              u"<h2 id=\"h\"><span class=\"todo TODO\">TODO</span> <span class=\"priority\">[#A]</span> H</h2>\n");
}

// Keywords alternate between open and done states from heading to heading,
// and a custom id is found among other properties.
TEST(HTMLPage, KeywordStatesAndCustomIds) {
    EXPECT_EQ(HTMLExport::body(u"* TODO a\n* DONE b\n* TODO c\n:PROPERTIES:\n:ID: 7\n:CUSTOM_ID: own\n:Z: 1\n:END:\n",
                               OrgSettings::defaults()),
              u"<h2 id=\"a\"><span class=\"todo TODO\">TODO</span> a</h2>\n"
              u"<h2 id=\"b\"><span class=\"todo done DONE\">DONE</span> b</h2>\n"
              u"<h2 id=\"own\"><span class=\"todo TODO\">TODO</span> c</h2>\n");
}

TEST(HTMLPage, HeadingsNumbersAndIds) {
    // Ids are made unique in document order: three titles that reduce to "intro" become intro,
    // intro-1 and intro-2. A custom id takes part too, so the heading "Setup" after CUSTOM_ID
    // "setup" becomes setup-1, and a heading called "Table of Contents" has to give way to the id
    // of the contents block. The seven-star heading is held at h6 and gets no number.
    const auto page = exportPage(u"* Intro\n* Intro\n* intro!\n** Café: été 2024\n** ?!\n:PROPERTIES:\n"
                                 u":CUSTOM_ID: setup\n:END:\n*** Setup\n******* Deep\n* Table of Contents\n"
                                 u"* DONE [#B] Ship it :work:\n");
    const auto body = bodyOf(page);
    // The pieces are looked up separately, so a failure names the heading that differs instead of
    // printing two whole bodies.
    for (const auto* want :
         {u"<h2 id=\"intro\"><span class=\"section-number-2\">1.</span> Intro</h2>",
          u"<h2 id=\"intro-1\"><span class=\"section-number-2\">2.</span> Intro</h2>",
          u"<h2 id=\"intro-2\"><span class=\"section-number-2\">3.</span> intro!</h2>",
          u"<h3 id=\"café-été-2024\"><span class=\"section-number-3\">3.1.</span> Café: été 2024</h3>",
          u"<h3 id=\"setup\"><span class=\"section-number-3\">3.2.</span> ?!</h3>",
          u"<h4 id=\"setup-1\"><span class=\"section-number-4\">3.2.1.</span> Setup</h4>",
          u"<h6 id=\"deep\">Deep</h6>", u"<h2 id=\"table-of-contents-1\">",
          u"<h2 id=\"ship-it\"><span class=\"section-number-2\">5.</span> <span class=\"todo done DONE\">DONE</span> "
          u"Ship it <span class=\"tag\">work</span></h2>"})
        EXPECT_NE(body.find(want), std::u16string::npos) << utf16ToUtf8(want);
    EXPECT_WELL_FORMED(page);
    // A document that starts at the second level counts the absent first level as zero.
    EXPECT_NE(bodyOf(exportPage(u"** Two\n")).find(u"<span class=\"section-number-3\">0.1.</span>"), std::u16string::npos);
    // num:1 numbers the first level alone. B loses its number, and C still counts on from A to 2.
    const auto one = bodyOf(exportPage(u"#+OPTIONS: num:1\n* A\n** B\n* C\n"));
    EXPECT_NE(one.find(u"<h3 id=\"b\">B</h3>"), std::u16string::npos);
    EXPECT_NE(one.find(u"<span class=\"section-number-2\">2.</span> C"), std::u16string::npos);
    // Plain ASCII, Latin letters and text that needs grapheme segmentation
    // each take their own path; all keep letters and digits and fold gaps.
    const struct {
        const char16_t* title;
        const char16_t* slug;
    } slugs[] = {{u"Hello, World!  2", u"hello-world-2"},
                 {u"  -- Étude à Noël --", u"étude-à-noël"},
                 {u"ÀÉÎ Ÿ-Ąż ½", u"àéî-ÿ-ąż-½"},
                 {u"ŁÓDŹ ŒUVRE ß Ĳssel ŉ ſtar", u"łódź-œuvre-ß-ĳssel-ŉ-ſtar"},
                 {u"Ǆemal İz", u"ǆemal-i̇z"},
                 {u"Cafe\u0301 — ΑΒΓ 3", u"cafe\u0301-αβγ-3"},
                 {u"!!!", u""}};
    // Characters between words become a single hyphen and those at either end vanish, so "  --
    // Étude à Noël --" gives "étude-à-noël". Lowering can lengthen the text: İ turns into an i
    // followed by a combining dot. A title without letters or digits gives an empty slug.
    for (const auto& c : slugs) EXPECT_EQ(HTMLRenderer::slugOnly(c.title), c.slug) << utf16ToUtf8(c.title);
}

TEST(HTMLPage, TableOfContents) {
    // A jump of two levels keeps every list inside an item, and links inside
    // titles stay out of the table of contents.
    const auto page = exportPage(u"#+OPTIONS: toc:3 tags:not-in-toc num:nil\n* A [[https://x.org][x]][fn:1] :t:\n"
                                 u"*** C\n** B\n* D <<<radio>>>\n\n[fn:1] n\n");
    // C is two levels below A, so an item without a link is opened to hold its list; B then closes
    // that item and becomes its sibling. The link and the note are absent from the entry "A x",
    // yet the id is built from the heading's source and still contains the address and the note
    // label.
    EXPECT_NE(page.find(u"<div id=\"text-table-of-contents\" role=\"doc-toc\">\n\n<ul>\n"
                        u"<li><a href=\"#a-https-x-org-x-fn-1\">A x</a>\n<ul>\n<li>\n<ul>\n<li><a href=\"#c\">C</a></li>\n</ul>\n</li>\n"
                        u"<li><a href=\"#b\">B</a></li>\n</ul>\n</li>\n<li><a href=\"#d-radio\">D radio</a></li>\n</ul>\n"
                        u"</div>\n</div>\n"),
              std::u16string::npos)
        << utf16ToUtf8(page);
    EXPECT_WELL_FORMED(page);
    const auto shallow = exportPage(u"#+OPTIONS: toc:2\n** B\n*** C\n");
    EXPECT_NE(shallow.find(u"<li><a href=\"#b\"><span class=\"section-number-3\">0.1.</span> B</a>"), std::u16string::npos);
    EXPECT_EQ(shallow.find(u"href=\"#c\""), std::u16string::npos);
    // The search string runs on into the role attribute because the style sheet in the head also
    // mentions table-of-contents and would match a shorter one.
    EXPECT_EQ(exportPage(u"#+OPTIONS: toc:nil\n* A\n").find(u"table-of-contents\" role"), std::u16string::npos);
}

TEST(HTMLPage, SectionRules) {
    // Switches contents and numbers off in front of every sample, so that the expected strings
    // hold nothing but the title and the sections under test.
    auto body = [](std::u16string_view text) { return bodyOf(exportPage(u"#+OPTIONS: toc:nil num:nil\n" + std::u16string(text))); };
    const auto b = body(u"* COMMENT Notes\nhidden\n* COMMENTARY\nshown\n* Secret :noexport:\nx\n** Under\ny\n"
                        u"* Old :ARCHIVE:\nold text\n");
    // COMMENT and noexport remove a section with everything below it, as "Under" shows, while an
    // archived section keeps its heading and loses its text.
    EXPECT_EQ(b, u"<h1 class=\"title\">Fallback</h1>\n<h2 id=\"commentary\">COMMENTARY</h2>\n<p>shown</p>\n"
                 u"<h2 id=\"old\">Old <span class=\"tag\">ARCHIVE</span></h2>\n");
    const auto s = body(u"* Top\ntop text\n** Other\nother\n** Chosen :export:\nchosen\n*** Below\nbelow\n* Out\nout\n");
    // Once a heading has the select tag, the rest of the document is left out except for its
    // ancestors and its own subtree. Top therefore stays with its text, and its other child and
    // the section Out go.
    EXPECT_EQ(s, u"<h1 class=\"title\">Fallback</h1>\n<h2 id=\"top\">Top</h2>\n<p>top text</p>\n"
                 u"<h3 id=\"chosen\">Chosen <span class=\"tag\">export</span></h3>\n<p>chosen</p>\n"
                 u"<h4 id=\"below\">Below</h4>\n<p>below</p>\n");
    // B has both a select and an exclude tag, and the exclusion wins for B and its child C. The
    // select tag still counts for the ancestor, so A is kept, and D is dropped as not selected.
    const auto pub = body(u"#+SELECT_TAGS: pub\n* A\n** B :pub:noexport:\n*** C\n** D\n");
    EXPECT_EQ(pub, u"<h1 class=\"title\">Fallback</h1>\n<h2 id=\"a\">A</h2>\n");
    // Only "COMMENT" itself, alone or before a space, after blanks are trimmed.
    const struct {
        // The ideographic space is trimmed like other blanks, so that heading is a comment. A tab
        // after the word does not end it, so that section is shown.
        std::u16string_view heading;
        bool shown;
    } comments[] = {{u"* COMMENT", false},      {u"*   COMMENT  ", false}, {u"* COMMENT *b*", false},
                    {u"* COMMENT\tx", true},   {u"* Comment x", true},    {u"* *COMMENT* x", true},
                    {u"* \u3000COMMENT", false}, {u"* xCOMMENT", true}};
    for (const auto& c : comments)
        EXPECT_EQ(body(std::u16string(c.heading) + u"\ntext\n").find(u"<p>text</p>"sv) != std::u16string::npos, c.shown)
            << utf16ToUtf8(c.heading);
}

TEST(HTMLPage, LargeDocumentKeepsWhatItsRendererFound) {
    // A document this large has its renderer freed on another thread once
    // the body is written: what the page still needs of it (the language,
    // the mathematics, the contents and the notes) must be taken first, and
    // a second export right after reads nothing the first one left.
    std::u16string text = u"#+LANGUAGE: de\n";
    // One round adds 54 characters, so 6000 rounds give 324,000, above the 262,144 asserted below.
    // Fewer than about 4,860 rounds would fail that assertion.
    constexpr int sections = 6000;
    for (int i = 0; i < sections; ++i) text += u"* Part\nSome words about the part, with a note[fn:1].\n\n";
    text += u"* Last \\(x\\)\n\n[fn:1] The note.\n";
    ASSERT_GT(text.size(), std::size_t(1) << 18);
    const auto page = exportPage(text);
    EXPECT_NE(page.find(u"<html lang=\"de\">"), std::u16string::npos);
    EXPECT_NE(page.find(HTMLExport::mathJaxScript), std::u16string::npos);
    // The first "Part" has the bare id "part" and the second "part-1", so the 6000th is
    // "part-5999".
    const std::u16string last = u"part-" + utf8ToUtf16(std::to_string(sections - 1));
    EXPECT_NE(page.find(u"<li><a href=\"#" + last + u"\">"), std::u16string::npos);
    EXPECT_NE(page.find(u"<li id=\"fn-1\"><p>The note.</p>"), std::u16string::npos);
    // All 6000 references name the same note, which must be listed once and not once for each
    // reference.
    EXPECT_EQ(page.find(u"fn-2"), std::u16string::npos);
    EXPECT_EQ(exportPage(text), page);
    const auto body = exportPage(text, std::nullopt, true);
    EXPECT_EQ(body.find(u"<html"), std::u16string::npos);
    EXPECT_NE(body.find(u"<li id=\"fn-1\">"), std::u16string::npos);
}
