/*
 * Pins how a document's keyword lines become export options and how fixed phrases are translated.
 * Parsing starts from a preset passed as the second argument and lets the lines found in the text
 * override it, so each expectation is either a preset value that survived or a line that won. The
 * dictionary tests look up a phrase by language and encoding and expect the phrase itself back
 * where there is no entry.
 */
#include "ExportTesting.h"
#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportOptions.h"

using namespace quivane;

TEST(ExportOptions, PresetsAndDepthRule) {
    // With no lines to read, the preset comes back as it was: a depth of 3 from org(), no table of
    // contents from a plain ExportOptions.
    EXPECT_EQ(ExportOptions::parse(u"", ExportOptions::org()).toc, 3);
    EXPECT_EQ(ExportOptions::parse(u"", ExportOptions()).toc, std::nullopt);
    const auto o = ExportOptions::parse(u"#+OPTIONS: H:2 toc:5\n", ExportOptions::org());
    // H caps the depth asked for, so toc:5 under H:2 gives 2, and the numbering depth follows H as
    // well.
    EXPECT_EQ(o.toc, 2);
    EXPECT_EQ(o.num, 2);
    const auto later = ExportOptions::parse(u"#+OPTIONS: toc:t num:nil\n#+OPTIONS: H:4\n", ExportOptions::org());
    EXPECT_EQ(later.toc, 4); // H counts wherever it stands
    EXPECT_EQ(later.num, std::nullopt);
    EXPECT_TRUE(ExportOptions::orgo().priority);
    EXPECT_EQ(ExportOptions::orgo().toc, std::nullopt);
}

TEST(ExportOptions, KeysAndKeywords) {
    // Keyword names are read in either case but the keys inside an options line are not: TOC and
    // toc are two separate items, and only the second sets the depth.
    const auto o = ExportOptions::parse(u"#+options: tags:not-in-toc ^:{} TOC:1 <:active f:t k:v:more x :y\n"
                                        u"#+OPTIONS: toc:1 toc:2 pri:t todo:nil -:nil title:nil\n"
                                        u"#+EXCLUDE_TAGS:\n"
                                        u"#+SELECT_TAGS: a  b\n"
                                        u"#+HTML_HEAD: <meta one>\n"
                                        u"#+HTML_HEAD_EXTRA: <meta two>\n"
                                        u"#+LATEX_COMPILER: xelatex\n#+LATEX_COMPILER: lualatex\n"
                                        u"#+LATEX_CLASS: a\n#+LATEX_CLASS: b\n"
                                        u"#+begin_example\n#+OPTIONS: author:nil\n#+end_example\n",
                                        ExportOptions::org());
    EXPECT_TRUE(o.tags);
    EXPECT_FALSE(o.tagsInTOC);
    EXPECT_EQ(o.scripts, ExportOptions::Scripts::braces);
    // Of toc:1 and toc:2 on one line the later wins, and it stays since it is below the preset's
    // heading depth.
    EXPECT_EQ(o.toc, 2);
    EXPECT_EQ(o.items.at(u"TOC"), u"1");
    EXPECT_EQ(o.items.at(u"toc"), u"2");
    // A value starts after the first colon and may hold more of them.
    EXPECT_EQ(o.items.at(u"k"), u"v:more");
    // A bare word with no colon attached is no item, and neither does it take the ":y" after the
    // space.
    EXPECT_EQ(o.items.count(u"x"), 0u);
    EXPECT_EQ(o.timestamps, u"active");
    EXPECT_TRUE(o.priority);
    EXPECT_FALSE(o.todo);
    EXPECT_FALSE(o.specialStrings);
    EXPECT_FALSE(o.title);
    EXPECT_FALSE(o.author); // a line inside an example block counts
    // An empty line clears the list, which is not the same as having no line.
    EXPECT_TRUE(o.excludeTags.empty());
    // Tags are split at runs of spaces, so the double space adds no empty tag.
    EXPECT_EQ(o.selectTags, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(o.htmlHead, (std::vector<std::u16string>{u"<meta one>", u"<meta two>"}));
    // The first compiler line wins but the last class line does, so the two keywords cannot share
    // one rule for repeats.
    EXPECT_EQ(o.latexCompiler, u"xelatex");
    EXPECT_EQ(o.latexClass, u"b");
    EXPECT_EQ(ExportOptions::parse(u"#+OPTIONS: ^:nil\n", ExportOptions()).scripts, ExportOptions::Scripts::off);
    // A level that is no number leaves the default of 3.
    EXPECT_EQ(ExportOptions::parse(u"#+OPTIONS: ^:x H:abc\n", ExportOptions()).headlineLevels, 3);
    // Names are whole: a longer name that starts like a keyword is another one.
    const auto other = ExportOptions::parse(u"#+TBLFM: x\n#+Select_Tags_X: z\n#+OPTIONS_X: toc:1\n", ExportOptions());
    // The default selection survives because Select_Tags_X was not taken for SELECT_TAGS.
    EXPECT_EQ(other.selectTags, (std::vector<std::u16string>{u"export"}));
    EXPECT_EQ(other.toc, std::nullopt);
}

TEST(ExportDictionary, Translations) {
    using E = ExportDictionary::Encoding;
    using ExportDictionary::translate;
    EXPECT_EQ(translate(u"Table of Contents", u"fr", E::html), u"Table des matières");
    EXPECT_EQ(translate(u"Table of Contents", u"fr", E::ascii), u"Sommaire");
    EXPECT_EQ(translate(u"Table of Contents", u"ru", E::utf8), u"Содержание");
    // There is no falling back from one encoding to another: Russian has a utf8 text, yet asking
    // for ascii gives the English phrase.
    EXPECT_EQ(translate(u"Table of Contents", u"ru", E::ascii), u"Table of Contents");
    EXPECT_EQ(translate(u"Table of Contents", u"ca", E::html), u"&Iacute;ndex");
    EXPECT_EQ(translate(u"Table of Contents", u"ca", E::utf8), u"Table of Contents");
    // The %s is handed back unfilled, here tied to the word by a LaTeX non-breaking space.
    EXPECT_EQ(translate(u"See table %s", u"nl", E::latex), u"Zie tabel~%s");
    EXPECT_EQ(translate(u"See table %s", u"de", E::latex), u"Siehe Tabelle %s");
    EXPECT_EQ(translate(u"Table of Contents", u"pt_BR", E::ascii), u"Indice");
    // The language must match the table's spelling, so pt_BR is found and pt-BR is not.
    EXPECT_EQ(translate(u"Table of Contents", u"pt-BR", E::ascii), u"Table of Contents");
    EXPECT_EQ(translate(u"Footnotes", u"en", E::html), u"Footnotes");
    EXPECT_EQ(translate(u"Footnotes", u"de-CH", E::html), u"Footnotes");
    EXPECT_EQ(ExportDictionary::clockTable(u"Headline", u"de"), u"Kopfzeile");
    // Clock table words come from a separate lookup. There the word's case matters and the
    // language's does not, the reverse of what one might expect from SK and PT-br below.
    EXPECT_EQ(ExportDictionary::clockTable(u"headline", u"de"), u"headline");
    EXPECT_EQ(ExportDictionary::clockTable(u"Total time", u"SK"), u"Celkový čas");
    EXPECT_EQ(ExportDictionary::clockTable(u"Time", u"PT-br"), u"Hora");
    EXPECT_EQ(ExportDictionary::encodingFromRawValue(u"utf-8"), E::utf8);
    EXPECT_EQ(ExportDictionary::encodingFromRawValue(u"UTF-8"), std::nullopt);
}
