/*
 * Checks the lookup of the syntax element at a text offset: its kind, range, parent, block type
 * and first list item, and the two functions that narrow its range, one skipping the keyword lines
 * before it and the other the blank lines after it. Fixtures mark the offset with "^^"; `probe`
 * removes the mark and builds a buffer whose point stays at 0, apart from the offset looked up.
 * The tests can thus also tell whether a lookup moved the point. `elementIn` is the short form for
 * tests that need only the element.
 */
#include <gtest/gtest.h>

#include "tests/OrgCore/Commands/CommandTesting.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"

namespace quivane {
namespace {

using testing::utf8;

// Fixtures mark the offset with "^^" (tables use "|").
struct Probe {
    std::unique_ptr<EmacsBuffer> buffer;
    std::int64_t at = 0;
};

Probe probe(std::u16string_view fixture) {
    std::u16string text(fixture);
    const auto mark = text.find(u"^^");
    EXPECT_NE(mark, std::u16string::npos);
    text.erase(mark, 2);
    Probe p;
    // The offset is passed separately and the buffer's own point is 0, so a lookup that used the
    // point instead of its argument would give wrong results here.
    p.at = static_cast<std::int64_t>(mark);
    p.buffer = std::make_unique<EmacsBuffer>(text, 0, OrgSettings::defaults());
    return p;
}

// The buffer is destroyed on return, so tests that go on to call `contentsEnd` or
// `postAffiliated`, which need it, use `probe` instead.
std::optional<Element> elementIn(std::u16string_view fixture) {
    auto p = probe(fixture);
    return elementAt(*p.buffer, p.at);
}

// Gives the first match, so a needle must not occur earlier in the fixture; one that is missing
// gives -1.
std::int64_t offsetOf(std::u16string_view text, std::u16string_view needle) {
    return static_cast<std::int64_t>(text.find(needle));
}

TEST(ElementAtPoint, KindsRangesAndParents) {
    struct Case {
        const char16_t* fixture;
        SyntaxKind kind;
        const char16_t* from; // the element's text starts here
        const char16_t* to;   // and ends just before this (nullptr: the end of the text)
        // Empty when no parent is to be reported. The cases expect one for table rows, node
        // properties, items and the paragraphs of an item or a drawer, but none for a paragraph
        // directly under a heading or in a quote block.
        std::optional<SyntaxKind> parent;
        // The text at the parent's start, or nullptr when there is no parent.
        const char16_t* parentFrom;
    };
    // Where the offset lies within a block decides the result: on the opening line of a quote
    // block it is the block, on its text the paragraph inside. A source block's lines are not
    // parsed further, so the block itself comes back there too. Likewise the offset on a #+TBLFM
    // line gives the table, on a cell its row. A heading's range is its own line, without the body
    // below.
    const Case cases[] = {
        {u"* Head^^ing :tag:\nBody\n", SyntaxKind::heading, u"* Head", u"Body", {}, nullptr},
        {u"Intro\n* H\nPara ^^one\nline two\n** Next\nx\n", SyntaxKind::paragraph, u"Para", u"** Next", {}, nullptr},
        {u"***not a heading^^\n", SyntaxKind::paragraph, u"***", nullptr, {}, nullptr},
        {u"- first\n  cont^^inued\n- second\n", SyntaxKind::paragraph, u"first", u"- second", SyntaxKind::item,
         u"- first"},
        {u"- fi^^rst\n  continued\n- second\n", SyntaxKind::paragraph, u"first", u"- second", SyntaxKind::item,
         u"- first"},
        {u"| a | b^^ |\n|---+---|\n#+TBLFM: $2=1\n", SyntaxKind::tableRow, u"| a", u"|---", SyntaxKind::table,
         u"| a"},
        {u"| a | b |\n#+TBLFM: ^^$2=1\n", SyntaxKind::table, u"| a", nullptr, {}, nullptr},
        {u"* H\n:PROPERTIES:\n:A: ^^b\n:END:\n", SyntaxKind::nodeProperty, u":A:", u":END:",
         SyntaxKind::propertyDrawer, u":PROPERTIES:"},
        {u"* H\n:LOGBOOK:\nno^^te\n:END:\n", SyntaxKind::paragraph, u"note", u":END:", SyntaxKind::drawer,
         u":LOGBOOK:"},
        {u"#+begin_quote\nQuo^^ted text.\n#+end_quote\n", SyntaxKind::paragraph, u"Quoted", u"#+end", {}, nullptr},
        {u"#+begin_^^quote\nQuoted text.\n#+end_quote\n", SyntaxKind::block, u"#+begin", nullptr, {}, nullptr},
        {u"#+BEGIN_SRC emacs-lisp\n(+ 1 ^^2)\n#+END_SRC\n", SyntaxKind::block, u"#+BEGIN", nullptr, {}, nullptr},
        {u"#+begin_center\n- a^^\n#+end_center\n", SyntaxKind::paragraph, u"a\n", u"#+end", SyntaxKind::item,
         u"- a"},
        {u"# one\n# t^^wo\n", SyntaxKind::comment, u"# one", nullptr, {}, nullptr},
        {u"* H\nSCHEDULED: <2024-01-01 ^^Mon>\n", SyntaxKind::planning, u"SCHED", nullptr, {}, nullptr},
        {u"#+TITLE: ^^x\n", SyntaxKind::keyword, u"#+TITLE", nullptr, {}, nullptr},
        {u"a\n-----^^\nb\n", SyntaxKind::horizontalRule, u"-----", u"b", {}, nullptr},
        {u": fix^^ed\n", SyntaxKind::fixedWidth, u": fixed", nullptr, {}, nullptr},
        {u"[fn:1] Def^^ text\n", SyntaxKind::footnoteDefinition, u"[fn:1]", nullptr, {}, nullptr},
        {u"#+BEGIN: clocktable\nx^^\n#+END:\n", SyntaxKind::dynamicBlock, u"#+BEGIN", nullptr, {}, nullptr},
        {u"* H\nCLOCK: [2024-01-01 Mon 10:00]^^\n", SyntaxKind::clock, u"CLOCK", nullptr, {}, nullptr},
        {u"First par.\n\nSecond ^^par.", SyntaxKind::paragraph, u"Second", nullptr, {}, nullptr},
        // A blank line inside an item belongs to the item, inside its list.
        {u"- a\n^^\n- b\n", SyntaxKind::item, u"- a", u"- b", SyntaxKind::plainList, u"- a"},
        {u"* H\n:PROPERTIES^^:\n:A: b\n:END:\n", SyntaxKind::propertyDrawer, u":PROP", nullptr, {}, nullptr},
        {u"* H\n:LOG^^BOOK:\nnote\n:END:\n", SyntaxKind::drawer, u":LOG", nullptr, {}, nullptr},
        {u"First par.\n\nSecond par.^^", SyntaxKind::paragraph, u"Second", nullptr, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.fixture));
        auto p = probe(c.fixture);
        const auto text = p.buffer->text();
        // The offset may equal the length of the text, as in the last case, and still finds the
        // final paragraph.
        const auto e = elementAt(*p.buffer, p.at);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->range.start, offsetOf(text, c.from));
        EXPECT_EQ(e->range.end, c.to ? offsetOf(text, c.to) : p.buffer->length());
        EXPECT_EQ(e->parentKind, c.parent);
        if (c.parentFrom)
            EXPECT_EQ(e->parentStart, offsetOf(text, c.parentFrom));
        else
            EXPECT_EQ(e->parentStart, std::nullopt);
        // The lookup must leave the buffer's point where it was.
        EXPECT_EQ(p.buffer->point(), 0);
    }
}

TEST(ElementAtPoint, NothingOnBlankLinesAndAffiliatedKeywords) {
    EXPECT_EQ(elementIn(u"First par.\n^^\nSecond par.\n"), std::nullopt);
    // A #+NAME line belongs to the element below it and gives nothing, unlike #+TITLE above, which
    // is a keyword element of its own.
    EXPECT_EQ(elementIn(u"#+NAME: ^^tbl\n| a |\n"), std::nullopt);
    // A blank line between the paragraphs of a block gives nothing either, whereas one inside a
    // list item gives the item.
    EXPECT_EQ(elementIn(u"#+begin_quote\na\n^^\nb\n#+end_quote\n"), std::nullopt);
}

TEST(ElementAtPoint, BlockTypesAndFirstItem) {
    // The type comes back in lower case, however the block was written.
    EXPECT_EQ(elementIn(u"#+BEGIN_SRC C\nint x^^;\n#+END_SRC\n")->blockType, u"src");
    EXPECT_EQ(elementIn(u"#+begin_^^quote\nx\n#+end_quote\n")->blockType, u"quote");
    EXPECT_EQ(elementIn(u"#+begin_^^quote\nx\n#+end_quote\n")->firstItem, std::nullopt);
    EXPECT_EQ(elementIn(u"Para^^\n")->blockType, std::nullopt);

    // At the end of the text the descent follows the last children: here it
    // ends at the list itself, past its last item.
    const auto list = elementIn(u"Intro\n\n- a\n- b\n\n^^");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->kind, SyntaxKind::plainList);
    // "Intro" and two line feeds take offsets 0 to 6, so the first item starts at 7. The field is
    // set for the list; the block and the paragraph tested here leave it empty.
    EXPECT_EQ(list->firstItem, 7);
    EXPECT_EQ(elementIn(u"Para^^\n")->firstItem, std::nullopt);
}

// The search has to go down through two blocks, and the offsets must still count from the start of
// the whole text: "Deep" is at 4 + 14 + 15 = 33, after the heading and the two opening lines.
TEST(ElementAtPoint, NestedSearchedBlocks) {
    const std::u16string nested = u"* H\n#+begin_quote\n#+begin_center\nDeep ^^text\n#+end_center\n#+end_quote\n";
    auto p = probe(nested);
    const auto e = elementAt(*p.buffer, p.at);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, SyntaxKind::paragraph);
    EXPECT_EQ(e->range.start, offsetOf(p.buffer->text(), u"Deep"));
    EXPECT_EQ(e->range.end, offsetOf(p.buffer->text(), u"#+end_center"));
}

TEST(ElementAtPoint, ContentsEndAndPostAffiliated) {
    auto p = probe(u"#+NAME: t\n#+caption: c\n| a^^ |\n\n\nAfter\n");
    const auto e = elementAt(*p.buffer, p.at);
    ASSERT_TRUE(e.has_value());
    // Taking the larger offset lets the check hold whether the element's range starts at the
    // keyword lines or at the row.
    const auto text = p.buffer->text();
    // The table's own node starts after the keyword lines here.
    EXPECT_EQ(postAffiliated(*p.buffer, *e), std::max(e->range.start, offsetOf(text, u"| a")));

    auto q = probe(u"Para^^graph\n\n\nNext\n");
    const auto para = elementAt(*q.buffer, q.at);
    ASSERT_TRUE(para.has_value());
    // The contents end just past the paragraph's own line feed, at 10, so the blank lines that
    // follow are left out.
    EXPECT_EQ(contentsEnd(*q.buffer, *para), offsetOf(q.buffer->text(), u"\n\n") + 1);
    // Without keyword lines before it, the element's own start comes back.
    EXPECT_EQ(postAffiliated(*q.buffer, *para), 0);

    // Every line from the start to the end is an affiliated keyword line.
    EmacsBuffer only(std::u16string(u"#+NAME: a\n#+ATTR_HTML: :width 3"), 5, OrgSettings::defaults());
    // Built by hand, since a lookup gives nothing on such lines. The skipping has to stop at the
    // element's end, although the last line has no line feed.
    Element whole{SyntaxKind::paragraph, {0, only.length()}, {}, {}, {}, {}};
    EXPECT_EQ(postAffiliated(only, whole), only.length());
    // The point was set to 5 above, so a function that moved it and failed to put it back would
    // show here; at 0 a reset to the start could go unnoticed.
    EXPECT_EQ(only.point(), 5);
    EXPECT_EQ(contentsEnd(only, whole), only.length());
}

} // namespace
} // namespace quivane
