/*
 * Checks how citations are parsed, matched to bibliography files and written out. The static
 * parsers of CiteProcessor come first, on literal strings. Then make builds a processor from a
 * document and the folder holding its bibliography files, next hands out the pieces for one
 * citation at a time, and bibliography holds the finished entries. The last test runs the same
 * path through a whole HTML page.
 */
#include "HTMLTesting.h"
#include "OrgCore/Export/CiteProcessor.h"

using namespace quivane;
using P = CiteProcessor::Piece;

TEST(Citations, Syntax) {
    // The first word after "cite" is the style and the second its variant. Text around a key keeps
    // its blanks, since it is joined to the output as it stands.
    const auto c = CiteProcessor::parse(u"[cite/t/b:See @a p. 3; @b]");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->style, u"t");
    EXPECT_EQ(c->variant, u"b");
    ASSERT_EQ(c->references.size(), 2u);
    EXPECT_EQ(c->references[0], (CiteProcessor::Reference{u"See ", u"a", u" p. 3"}));
    EXPECT_EQ(c->references[1], (CiteProcessor::Reference{u" ", u"b", std::nullopt}));
    // A first or last part without a key becomes the prefix or suffix of the whole citation. The
    // empty part between the two semicolons is no reference.
    const auto common = CiteProcessor::parse(u"[cite:Compare;@a;;@b; and more]");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->prefix, u"Compare");
    EXPECT_EQ(common->suffix, u" and more");
    EXPECT_EQ(common->references.size(), 2u);
    // Only the first key of a part makes a reference; a second one is left in the suffix.
    EXPECT_EQ(CiteProcessor::parse(u"[cite:@a @b]")->references[0].suffix, u" @b");
    // Without a key there is no citation, and "cite" must be in lower case.
    EXPECT_FALSE(CiteProcessor::parse(u"[cite:see]"));
    EXPECT_FALSE(CiteProcessor::parse(u"[cite:]"));
    EXPECT_FALSE(CiteProcessor::parse(u"[CITE:@a]"));
    EXPECT_EQ(CiteProcessor::parse(u"[cite/t/:@a]")->variant, u"");

    // The later line replaces the earlier one, and words past the third are ignored.
    EXPECT_EQ(CiteProcessor::exportSettings(u"#+CITE_EXPORT: csl\n#+cite_export: basic plain numeric x\n"),
              (CiteProcessor::ExportSettings{u"basic", u"plain", u"numeric"}));
    // One blank before the removed citation goes too, so no gap is left before the full stop.
    // Indentation at the start of a line stays.
    EXPECT_EQ(CiteProcessor::removingNocite(u"Some text [cite/n:@a].\n  [cite/n:@b]\n[cite:@c]"),
              u"Some text.\n  \n[cite:@c]");
    // The third word sets the default style, here n/b, so even a citation without a style of its
    // own is removed.
    EXPECT_EQ(CiteProcessor::removingNocite(u"#+CITE_EXPORT: basic x n/b\nA [cite:@a] B"), u"#+CITE_EXPORT: basic x n/b\nA B");
    // Three or more numbers in a row become a range. A pair is listed, and repeated numbers are
    // neither merged nor joined.
    EXPECT_EQ(CiteProcessor::compact({1, 2, 3, 5}), u"1-3, 5");
    EXPECT_EQ(CiteProcessor::compact({1, 2}), u"1, 2");
    EXPECT_EQ(CiteProcessor::compact({4, 4}), u"4, 4");
    // Counts as spreadsheet columns do, with no zero digit: 26 one-letter labels and 26 * 26
    // two-letter ones make 702, so 701 is the last of these, "zz".
    EXPECT_EQ(CiteProcessor::suffix(0), u"a");
    EXPECT_EQ(CiteProcessor::suffix(26), u"aa");
    EXPECT_EQ(CiteProcessor::suffix(701), u"zz");
    EXPECT_EQ(CiteProcessor::suffix(702), u"aaa");
    EXPECT_EQ(CiteProcessor::shortenNames(u"Smith, John and John Doe and X"), u"Smith, John Doe, ");
}

TEST(Citations, BibliographyReaders) {
    // Covers entries in parentheses, a @string name used in another case, values joined with #, a
    // quote shielded by braces, and an unclosed final entry. For a repeated key the first entry
    // wins, so "Other" must not replace the title.
    const auto bib = CiteProcessor::parseBibTeX(u"junk @string{pub = {ACM}}\n@Article(Key, title = {{The} Title},\n"
                                                u"  publisher = PUB # { Press}, year = 2020, note = \"a {\"} b\",\n"
                                                u"  abstract = {one\n     two})\n@book{Key, title = {Other}}\n"
                                                u"@comment{ignored @book{x, title={y}} }\n@misc{open, title = {Cut");
    ASSERT_EQ(bib.count(u"Key"), 1u);
    const auto& e = bib.at(u"Key");
    EXPECT_EQ(e.at(u"type"), u"article");
    // Only the outer pair of braces is removed here; the inner pair is kept for the bibliography
    // styles to deal with.
    EXPECT_EQ(e.at(u"title"), u"{The} Title");
    EXPECT_EQ(e.at(u"publisher"), u"ACM Press");
    EXPECT_EQ(e.at(u"year"), u"2020");
    EXPECT_EQ(e.at(u"note"), u"a {\"} b");
    EXPECT_EQ(e.at(u"abstract"), u"one two");
    EXPECT_EQ(bib.count(u"x"), 0u);
    EXPECT_EQ(bib.at(u"open").at(u"title"), u"Cut");

    // In JSON the last entry with the same id wins, the reverse of BibTeX. The entry whose id is a
    // number is skipped, leaving "l" and "d", and a literal date gives its four-digit year.
    const auto json = CiteProcessor::parseJSON(R"([{"id": "d", "author": [{"family": "Doe", "given": "Jane"}],
        "issued": {"date-parts": [[2019, 5]]}, "title": "T", "page": 12, "flag": true},
        {"id": 7, "title": "skipped"}, {"id": "l", "issued": {"literal": "in 1999 or so"}},
        {"id": "d", "title": "Later wins"}])");
    EXPECT_EQ(json.at(u"l").at(u"year"), u"1999");
    EXPECT_EQ(json.at(u"d").at(u"title"), u"Later wins");
    EXPECT_EQ(json.size(), 2u);
    // Parsed again without the later "d", which would hide the fields of the first. Numbers and
    // true are turned into text.
    const auto first = CiteProcessor::parseJSON(R"([{"id": "d", "author": [{"family": "Doe", "given": "Jane"}],
        "issued": {"date-parts": [[2019, 5]]}, "page": 12, "flag": true}])");
    EXPECT_EQ(first.at(u"d").at(u"author"), u"Doe Jane");
    EXPECT_EQ(first.at(u"d").at(u"year"), u"2019");
    EXPECT_EQ(first.at(u"d").at(u"page"), u"12");
    EXPECT_EQ(first.at(u"d").at(u"flag"), u"1");
    EXPECT_TRUE(CiteProcessor::parseJSON("not json").empty());
    EXPECT_TRUE(CiteProcessor::parseJSON("{\"id\": \"x\"}").empty());
}

TEST(Citations, StylesAndBibliography) {
    TempFolder dir;
    dir.write("refs.bib", "@book{a, author = {Smith, John}, title = {A {T}itle}, publisher = {Some Press}, year = 2020}\n"
                          "@book{b, author = {Smith, John}, title = {B}, year = 2020}\n"
                          "@book{c, author = {van der berg}, title = {C}, year = {2001}}\n");
    // The blank in this file name is why the document puts the name in quotes.
    dir.write("my refs.json", R"([{"id": "j", "author": [{"family": "Doe", "given": "Jane"}], "title": "J",
                                  "issued": {"date-parts": [[2019]]}}])");
    const std::u16string doc = u"#+BIBLIOGRAPHY: refs.bib\n#+BIBLIOGRAPHY: \"my refs.json\"\n"
                               u"[cite:see @a p. 3; @b] [cite/t:@a] [cite/a/c:@c] [cite/na/b:@a] [cite/n:@j] "
                               u"[cite/nb:@b;@a;@c] [cite:@missing]\n";
    auto p = CiteProcessor::make(doc, dir.u16());
    ASSERT_TRUE(p);
    // Entries a and b share author and year, so the second is marked 2020a. Prefixes and suffixes
    // come back as Org pieces, to be rendered later, while names and years are plain text.
    EXPECT_EQ(p->next(u"[cite:see @a p. 3; @b]"),
              (CiteProcessor::Pieces{P::text(u"("), P::org(u"see "), P::text(u"Smith, John, 2020"), P::org(u" p. 3"),
                                     P::text(u", "), P::org(u" "), P::text(u"Smith, John, 2020a"), P::text(u")")}));
    // A citation is answered once. Asking again gives nothing, and the failed call does not
    // disturb the ones that follow.
    EXPECT_EQ(p->next(u"[cite:see @a p. 3; @b]"), std::nullopt);
    EXPECT_EQ(p->next(u"[cite/t:@a]"), (CiteProcessor::Pieces{P::text(u"Smith, John (2020)")}));
    EXPECT_EQ(p->next(u"[cite/a/c:@c]"), (CiteProcessor::Pieces{P::text(u"Van Der Berg")}));
    EXPECT_EQ(p->next(u"[cite/na/b:@a]"), (CiteProcessor::Pieces{P::text(u"2020")}));
    // An empty list means the citation prints nothing, unlike nullopt for no match. It still
    // brings j into the bibliography.
    EXPECT_EQ(p->next(u"[cite/n:@j]"), CiteProcessor::Pieces{});
    // Sorted by author: Doe (j), nil (missing), Smith (a, b), van der berg (c).
    EXPECT_EQ(p->next(u"[cite/nb:@b;@a;@c]"), (CiteProcessor::Pieces{P::text(u"("), P::text(u"3-5"), P::text(u")")}));
    EXPECT_EQ(p->next(u"[cite:@missing]"), (CiteProcessor::Pieces{P::text(u"("), P::text(u"??, ????"), P::text(u")")}));
    // The missing key holds number 2 but gets no entry, which leaves j, a, b and c.
    ASSERT_EQ(p->bibliography.size(), 4u);
    EXPECT_EQ(p->bibliography[0], (CiteProcessor::Pieces{P::text(u"Doe Jane (2019). "), P::italic(u"J"), P::text(u".")}));
    EXPECT_EQ(p->bibliography[1],
              (CiteProcessor::Pieces{P::text(u"Smith, John (2020). "), P::italic(u"A Title"), P::text(u", Some Press.")}));
    EXPECT_EQ(p->bibliography[2], (CiteProcessor::Pieces{P::text(u"Smith, John (2020a). "), P::italic(u"B"), P::text(u".")}));

    auto numeric = CiteProcessor::make(u"#+CITE_EXPORT: basic numeric\n#+BIBLIOGRAPHY: refs.bib\n[cite:@b] [cite:@a]\n", dir.u16());
    // Here b is cited first and takes number 1. The year moves to the end, so it needs no letter.
    EXPECT_EQ(numeric->bibliography[0],
              (CiteProcessor::Pieces{P::text(u"[1] Smith, John, "), P::italic(u"B"), P::text(u", 2020.")}));
    auto plain = CiteProcessor::make(u"#+CITE_EXPORT: basic plain\n#+BIBLIOGRAPHY: refs.bib\n[cite:@a]\n", dir.u16());
    // The plain style shortens the author to the family name and keeps the title's inner braces.
    EXPECT_EQ(plain->bibliography[0], (CiteProcessor::Pieces{P::text(u"Smith. A {T}itle, Some Press, 2020.")}));
    // No processor is made when the settings name csl, or when the text has no citation.
    EXPECT_FALSE(CiteProcessor::make(u"#+CITE_EXPORT: csl\n[cite:@a]\n", dir.u16()));
    EXPECT_FALSE(CiteProcessor::make(u"#+BIBLIOGRAPHY: refs.bib\nno citations\n", dir.u16()));
    // A citation in the title alone is enough to make a processor, but it gives no output and no
    // entry.
    auto titled = CiteProcessor::make(u"#+TITLE: [cite:@a]\n#+BIBLIOGRAPHY: refs.bib\n", dir.u16());
    EXPECT_TRUE(titled->outputs.empty());
    EXPECT_TRUE(titled->bibliography.empty());

    auto notes = CiteProcessor::make(u"#+CITE_EXPORT: basic x note\n#+BIBLIOGRAPHY: refs.bib\nas shown [cite:@a].\n", dir.u16());
    // The note moves behind the full stop and the blank before the citation goes. The text passed
    // in has no bibliography line, as the entries were loaded by make.
    EXPECT_EQ(notes->inliningNotes(u"#+CITE_EXPORT: basic x note\nas shown [cite:@a]."),
              u"#+CITE_EXPORT: basic x note\nas shown.[fn:: Smith, John (2020)]");
}

TEST(Citations, InThePage) {
    TempFolder dir;
    dir.write("refs.bib", "@book{a, author = {Smith, John}, title = {A *T*}, publisher = {P & Q}, year = 2020}\n");
    // The document's path lies in the temporary folder so that the relative name refs.bib is found
    // beside it.
    const auto page = exportPage(u"#+TITLE: On [cite:@a]\n#+BIBLIOGRAPHY: refs.bib\n#+OPTIONS: toc:nil\n"
                                 u"Text [cite:see  *this*  @a] and [cite/n:@a] [cite/ft:@a].\n\n#+print_bibliography:\n",
                                 dir.file("doc.org"));
    // The title element keeps the citation's source text, while the visible heading drops it.
    EXPECT_NE(page.find(u"<title>On [cite:@a]</title>"), std::u16string::npos);
    EXPECT_NE(page.find(u"<h1 class=\"title\">On</h1>"), std::u16string::npos);
    // Markup in the prefix is rendered, but stars in a title from the bibliography stay as they
    // are and its ampersand is escaped. The cite/n citation leaves no gap, and cite/ft becomes a
    // footnote placed after the full stop.
    EXPECT_NE(bodyOf(page).find(u"<p>Text (see  <strong>this</strong>  Smith, John, 2020) and."
                                u"<sup class=\"footnote-ref\"><a id=\"fnr-1\" href=\"#fn-1\">1</a></sup></p>\n"
                                u"<p>Smith, John (2020). <i>A *T*</i>, P &amp; Q.</p>\n"),
              std::u16string::npos)
        << utf16ToUtf8(page);
    EXPECT_NE(page.find(u"<li id=\"fn-1\">Smith, John (2020)\n"), std::u16string::npos);
    EXPECT_WELL_FORMED(page);
}
