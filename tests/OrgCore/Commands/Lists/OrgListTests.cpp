/*
 * Tests how a plain list in a buffer is read into a ListStructure, changed and written back.
 * listStruct yields the items in text order, and parents and prevs are derived from them.
 * fixBullets and fixItemEnds change the structure alone, while applyStruct and repairAndApply
 * write it into the text, given the old structure to compare with. Positions fit only the text
 * they were read from, so insertItem and swapItems return a new structure. Expected offsets are
 * mostly those of LF text, for which inLF converts.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include "OrgCore/Commands/Lists/OrgList.h"
#include "OrgCore/Commands/Lists/OrgListIndent.h"
#include "OrgCore/Syntax/LineEnds.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

EditingOptions alphabetical() {
    EditingOptions o = EditingOptions::org();
    o.listAllowAlphabetical = true;
    return o;
}

// A structure's positions counted in the LF form of the buffer's text.
ListStructure inLF(const EmacsBuffer& b, ListStructure s) {
    for (auto& item : s) {
        item.pos = lfOffset(b.text(), item.pos);
        item.end = lfOffset(b.text(), item.end);
    }
    return s;
}

std::optional<std::int64_t> inLF(const EmacsBuffer& b, std::optional<std::int64_t> position) {
    if (!position) return position;
    return lfOffset(b.text(), *position);
}

ListStructure structAt(std::u16string_view fixture, const EditingOptions& options = EditingOptions::org()) {
    auto b = bufferFor(fixture, OrgSettings::defaults(), options);
    const auto before = b->point();
    auto s = listStruct(*b);
    EXPECT_EQ(b->point(), before) << "listStruct keeps point";
    return inLF(*b, std::move(s));
}

// Compact view of a structure: "pos ind 'bullet' end" per item.
std::vector<std::string> shape(const ListStructure& s) {
    std::vector<std::string> out;
    for (const auto& i : s)
        out.push_back(std::to_string(i.pos) + " " + std::to_string(i.ind) + " '" + utf8(i.bullet) + "' " +
                      std::to_string(i.end));
    return out;
}

std::optional<std::int64_t> inItemAt(std::u16string_view fixture) {
    auto b = bufferFor(fixture);
    return inLF(*b, inItem(*b));
}

bool atItemAt(std::u16string_view fixture) {
    auto b = bufferFor(fixture);
    return atItem(*b);
}

} // namespace

TEST(ListStructure, NestedMixedAndDescriptionItemsWithTheirFields) {
    // a(0) b(2) c(4) d(2) e(0)
    const std::u16string text = u"* H\n|- a\n  - b\n    - c\n  - d\n- e\n\ntext";
    // Each position is the start of the item's line, not of its bullet: b is at 8 with indentation
    // 2. An end reaches past the sub-items, so b, holding c, ends at 22 where d begins.
    const auto s = structAt(text);
    EXPECT_EQ(shape(s), (std::vector<std::string>{"4 0 '- ' 28", "8 2 '- ' 22", "14 4 '- ' 22",
                                                  "22 2 '- ' 28", "28 0 '- ' 32"}));
    const auto parents = OrgList::parents(s);
    ASSERT_EQ(parents.size(), 5u);
    EXPECT_EQ(parents[0].parent, std::nullopt);
    EXPECT_EQ(parents[1].parent, 4);
    EXPECT_EQ(parents[2].parent, 8);
    EXPECT_EQ(parents[3].parent, 4);
    EXPECT_EQ(parents[4].parent, std::nullopt);
    // Only items with an earlier sibling have an entry: d at 22 follows b at 8, and e at 28
    // follows a at 4. The others each begin a level and are left out.
    const auto prevs = OrgList::prevs(s);
    EXPECT_EQ(prevs, (ListPrevs{{22, 8}, {28, 4}}));
    // children gives direct sub-items only, so c at 14 is missing; subtree leaves out the item
    // itself; allItems, asked from d, still starts at b.
    EXPECT_EQ(OrgList::children(s, 4, parents), (std::vector<std::int64_t>{8, 22}));
    EXPECT_EQ(OrgList::subtree(s, 8), (std::vector<std::int64_t>{14}));
    EXPECT_EQ(OrgList::allItems(s, 22, prevs), (std::vector<std::int64_t>{8, 22}));
    EXPECT_EQ(OrgList::nextItem(s, 4, prevs), 28);
    EXPECT_EQ(OrgList::hasChild(s, 8), 14);
    EXPECT_EQ(OrgList::hasChild(s, 14), std::nullopt);
    EXPECT_EQ(OrgList::bottom(s), 32);
    // Lookups of positions that are no item answer nothing.
    EXPECT_EQ(OrgList::item(s, 5), nullptr);
    EXPECT_TRUE(OrgList::subtree(s, 5).empty());
    EXPECT_EQ(OrgList::nextItem(s, 5, prevs), std::nullopt);

    const auto fields = structAt(u"|1. [@start:3] [x] first\n2. [@b] two :: x\n- term :: definition\n"
                                 u"- a :: b :: c\n- two  :: blanks\n",
                                 alphabetical());
    // The "start:" of a counter is dropped. A tag runs to the last separator, so "a :: b :: c" has
    // the tag "a :: b", and just one blank before the separator is removed, which leaves "two "
    // its other one.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].counter, u"3");
    EXPECT_EQ(fields[0].checkbox, u"[x]");
    EXPECT_EQ(fields[0].tag, std::nullopt);
    EXPECT_EQ(fields[1].counter, u"b");
    EXPECT_EQ(fields[1].tag, std::nullopt) << "ordered items never have a tag";
    EXPECT_EQ(fields[2].tag, u"term");
    EXPECT_EQ(fields[3].tag, u"a :: b");
    EXPECT_EQ(fields[4].tag, u"two ");
    const auto fieldPrevs = OrgList::prevs(fields);
    EXPECT_EQ(OrgList::listType(fields, fields[1].pos, fieldPrevs), ListType::ordered);
    // The first item decides the type of its level, and a tag on a later one changes nothing. Item
    // 0 is already the first, so prevs can be empty.
    EXPECT_EQ(OrgList::listType(structAt(u"|- term :: x\n- y\n"), 0, {}), ListType::descriptive);
    EXPECT_EQ(OrgList::listType(structAt(u"|- x\n- term :: y\n"), 0, {}), ListType::unordered);
}

TEST(ListStructure, WhereListsStartAndEnd) {
    struct Case {
        const char* name;
        std::u16string fixture;
        std::vector<std::string> shape;
        EditingOptions options = EditingOptions::org();
    };
    // The caret's line selects the list that is read. With one blank line between, a runs to 5
    // where b starts; with two, the lists are separate and b at 6 stands alone. Text at the column
    // of a sub-item ends that sub-item at 10 but still belongs to the parent, which goes on to 17.
    const Case cases[] = {
        {"first line of the text", u"|- a\n- b", {"0 0 '- ' 4", "4 0 '- ' 7"}},
        {"one blank line keeps one list", u"- a\n\n|- b\n", {"0 0 '- ' 5", "5 0 '- ' 9"}},
        {"two blank lines end it", u"- a\n\n\n|- b\n", {"6 0 '- ' 10"}},
        {"text at column 0 ends the list, trailing blanks excluded", u"|- a\n\n\ntext", {"0 0 '- ' 4"}},
        {"text at indentation of a sub-item ends it", u"|- a\n  - b\n  text\n- c\n",
         {"0 0 '- ' 17", "4 2 '- ' 10", "17 0 '- ' 21"}},
        {"star at column 0 is a heading", u"|- a\n* b\n", {"0 0 '- ' 4"}},
        {"indented star is a bullet", u"|- a\n * b\n", {"0 0 '- ' 9", "4 1 '* ' 9"}},
        {"letters off: a line 'a.' ends the list", u"|- a\nb. x\n", {"0 0 '- ' 4"}},
        {"letters on: an ordered item", u"|a. x\nb. y\n", {"0 0 'a. ' 5", "5 0 'b. ' 10"}, alphabetical()},
        {"non-item line gives nothing", u"|text\n- a\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(structAt(c.fixture, c.options)), c.shape) << c.name;
}

TEST(ListStructure, ContextsDrawersAndBlocks) {
    EXPECT_FALSE(atItemAt(u"#+begin_src\n|- a\n#+end_src\n"));
    EXPECT_EQ(inItemAt(u"#+begin_example\n|- a\n#+end_example\n"), std::nullopt);
    EXPECT_TRUE(atItemAt(u"#+begin_quote\n|- a\n#+end_quote\n"));
    EXPECT_FALSE(atItemAt(u"#+begin_comment\n|- a\n#+end_comment\n"));
    // The two questions differ in a comment block: the line is not at an item, yet inItem finds
    // one at 16, right after the opening line.
    EXPECT_EQ(inItemAt(u"#+begin_comment\n|- a\n#+end_comment\n"), 16);
    EXPECT_TRUE(atItemAt(u"#+begin_src\n|- a\n")) << "a block without end line is no block";

    auto b = bufferFor(u"* H\n:LOGBOOK:\n|- a\n:END:\n");
    const auto context = listContext(*b);
    EXPECT_EQ(context.kind.kind, ListContextKind::Kind::drawer);
    // The bounds enclose the content only: up is the start of the line after :LOGBOOK:, 4 + 10 =
    // 14, and down is the end of the last line before :END:, 17, short of its line break.
    EXPECT_EQ(lfOffset(b->text(), context.up), 14);
    EXPECT_EQ(lfOffset(b->text(), context.down), 17);
    auto q = bufferFor(u"#+BEGIN_QUOTE\n|- a\n#+END_QUOTE\n");
    EXPECT_EQ(listContext(*q).kind, (ListContextKind{ListContextKind::Kind::block, u"quote"}));
    auto onDrawerLine = bufferFor(u"* H\n|:LOGBOOK:\n- a\n:END:\n");
    EXPECT_EQ(listContext(*onDrawerLine).kind.kind, ListContextKind::Kind::none);
}

TEST(ListStructure, InItemFindsTheHoldingItem) {
    EXPECT_EQ(inItemAt(u"- a\n  co|ntinued\n- b\n"), 0);
    EXPECT_EQ(inItemAt(u"- a\n|\n- b\n"), 0);
    // A blank line after the last item still belongs to it, even the second of two, although the
    // item's recorded end leaves such lines out.
    EXPECT_EQ(inItemAt(u"- a\n\n|\ntext\n"), 0);
    EXPECT_EQ(inItemAt(u"- a\n|\n\ntext\n"), 0);
    EXPECT_EQ(inItemAt(u"- a\n  - b\n    |x\n"), 4);
    EXPECT_EQ(inItemAt(u"te|xt\n"), std::nullopt);
    EXPECT_EQ(inItemAt(u"* H\n|text\n- a\n"), std::nullopt);
}

TEST(ListInsertion, BulletStringAndBlankLines) {
    // Blanks after the bullet become exactly one, and the indentation before it is kept.
    EXPECT_EQ(bulletString(u"-   "), u"- ");
    EXPECT_EQ(bulletString(u"-"), u"- ");
    EXPECT_EQ(bulletString(u"  1."), u"  1. ");
    EXPECT_EQ(bulletString(u"   "), u"   ");

    auto count = [](std::u16string_view fixture, std::int64_t pos) {
        // The fixture must start with the caret mark, because substr(1) below drops its first unit
        // before the LF position is converted to one in the buffer.
        auto b = bufferFor(fixture);
        const auto s = listStruct(*b);
        return separatingBlankLines(*b, crlfOffset(fixture.substr(1), pos), s, OrgList::prevs(s));
    };
    EXPECT_EQ(count(u"|- a\n\n- b\n", 1), 1);
    EXPECT_EQ(count(u"|- a\n", 1), 0);
    EXPECT_EQ(count(u"|- a\n\n\nx", 6), 2) << "lone item, pos two blank lines below";
}

TEST(ListInsertion, InsertItemPlacesTheNewItem) {
    struct Case {
        const char* name;
        std::u16string fixture; // caret = pos
        bool split;
        bool checkbox;
        std::u16string expected; // caret = point after
    };
    // Without a split the new item goes after the whole item, sub-items included; with one, what
    // follows the caret moves into the new item, sub-items too. Siblings set apart by a blank line
    // get one on both sides of the new item.
    const Case cases[] = {
        {"inside the bullet: before", u"-| a\n  - sub\n", false, false, u"|- \n- a\n  - sub\n"},
        {"end of the first line, no split: after the sub-tree", u"- a|\n  - sub\n- b\n", false, false,
         u"- a\n  - sub\n|- \n- b\n"},
        {"end of the first line, split: sub-items move", u"- a|\n  - sub\n- b\n", true, false,
         u"- a\n|- \n  - sub\n- b\n"},
        {"middle of the line, split", u"- one |two\n", true, false, u"- one\n|- two\n"},
        {"middle of the line, no split", u"- one |two\n", false, false, u"- one two\n|- \n"},
        {"with checkbox", u"- a|\n", false, true, u"- a\n|- [ ] \n"},
        {"blank line between siblings", u"- a|\n\n- b\n", false, false, u"- a\n\n|- \n\n- b\n"},
    };
    for (const auto& c : cases) {
        auto b = bufferFor(c.fixture);
        const auto pos = b->point();
        // The structure must be read from an item's own line, as a continuation line would give an
        // empty one. saveExcursion then brings point back to the insertion place.
        const auto s = [&] {
            auto start = inItem(*b);
            return b->saveExcursion([&] {
                b->setPoint(*start);
                return listStruct(*b);
            });
        }();
        // Copied before the edit, since the line ends of the old text decide how the new line is
        // ended.
        const std::u16string before(b->text());
        const auto result = insertItem(*b, pos, s, OrgList::prevs(s), c.checkbox, std::nullopt, c.split);
        // Compared as the commit leaves it, which ends the new line like the others.
        std::int64_t point = b->point();
        const auto committed = endLinesInCRLF(before, b->text(), usesCRLF(before), &point);
        EXPECT_EQ(utf8(resultText(mark(committed, point))), utf8(c.expected)) << c.name;
        // The structure handed back describes the text.
        EmacsBuffer check(std::u16string(b->text()), result.front().pos, OrgSettings::defaults());
        // Both sides are in the buffer's own offsets, so a returned position or end that is off by
        // even one unit shows up.
        EXPECT_EQ(shape(listStruct(check)), shape(result)) << c.name;
    }
}

TEST(ListInsertion, SwapItemsKeepsTrailingBlanksBetween) {
    auto b = bufferFor(u"|- a\n  - sub\n\n- b\n");
    const auto s = listStruct(*b);
    // The blank line keeps its place between the items instead of travelling with a. So b now ends
    // at 5, taking in that line, and a starts there; the returned structure is already in the new
    // order.
    const auto swapped = swapItems(*b, 0, static_cast<std::int64_t>(b->text().find(u"- b")), s);
    EXPECT_EQ(utf8(resultText(b->text())), "- b\n\n- a\n  - sub\n");
    EXPECT_EQ(shape(inLF(*b, swapped)),
              (std::vector<std::string>{"0 0 '- ' 5", "5 0 '- ' 17", "9 2 '- ' 17"}));
}

TEST(ListRepair, BulletsAreRenumbered) {
    auto fixed = [](std::u16string_view fixture, const EditingOptions& options = EditingOptions::org()) {
        return utf8(runBody(
            fixture,
            [](EmacsBuffer& b) {
                // One structure is passed as both new and old, so any change in the text comes
                // from the repair itself.
                const auto old = listStruct(b);
                repairAndApply(b, old, old);
            },
            {.options = options}));
    };
    EXPECT_EQ(fixed(u"|1. a\n1. b\n1. c\n"), "|1. a\n2. b\n3. c\n");
    EXPECT_EQ(fixed(u"|a) x\nx) y\n", alphabetical()), "|a) x\nb) y\n");
    {
        // Letters not allowed: a level read with letter bullets is numbered.
        auto b = bufferFor(u"|a) x\nx) y\n");
        // Made by hand, as reading this text with letters off would find no items.
        ListStructure s{{0, 0, u"a) ", {}, {}, {}, 6}, {6, 0, u"x) ", {}, {}, {}, 11}};
        fixBullets(*b, s, OrgList::prevs(s));
        EXPECT_EQ(s[0].bullet, u"1) ");
        EXPECT_EQ(s[1].bullet, u"2) ");
    }
    // A lone item goes back to the first letter, in the case it had. Rewriting the caret's own
    // bullet puts the caret behind it, while an unchanged bullet leaves it at the line start.
    EXPECT_EQ(fixed(u"|b. x\n", alphabetical()), "a. |x\n");
    EXPECT_EQ(fixed(u"|B. x\n", alphabetical()), "A. |x\n");
    // A counter sets the item's number and later items go on from it: 1, 5, 6. A letter counter
    // works in a lettered list, but [@c] in a numbered one is ignored and the item stays 2.
    EXPECT_EQ(fixed(u"|1. a\n2. [@5] b\n3. c\n"), "|1. a\n5. [@5] b\n6. c\n");
    EXPECT_EQ(fixed(u"|3. [@10] a\n"), "10. |[@10] a\n");
    EXPECT_EQ(fixed(u"|c) [@e] a\n", alphabetical()), "e) |[@e] a\n");
    EXPECT_EQ(fixed(u"|1. a\n2. [@c] b\n", alphabetical()), "|1. a\n2. [@c] b\n");
    EXPECT_EQ(fixed(u"|- a\n+   b\n"), "|- a\n- b\n");
    // 27 items are one more than the alphabet has letters, so the whole list, not only its last
    // item, goes over to numbers.
    std::u16string many;
    for (int i = 0; i < 27; ++i) many += u"a. x\n";
    const auto renumbered = fixed(u"|" + many, alphabetical());
    EXPECT_NE(renumbered.find("27. x"), std::string::npos);
    EXPECT_EQ(renumbered.find("a."), std::string::npos);
    // Body lines follow a shorter bullet, never onto the bullet column.
    EXPECT_EQ(fixed(u"|10. a\n    body\n"), "1. |a\n   body\n");
    EXPECT_EQ(fixed(u"|10. a\n body\n"), "1. |a\n body\n");
    // A number too large to grow is left as it is.
    EXPECT_EQ(incrementBullet(u"9223372036854775807."), u"9223372036854775807.");
    EXPECT_EQ(incrementBullet(u"99999999999999999999)"), u"99999999999999999999)");
    EXPECT_EQ(incrementBullet(u"09."), u"10.");
}

TEST(ListRepair, CheckboxesSettleFromTheDeepestParent) {
    // Children without boxes leave a parent's box alone, and a parent without a box gets none. The
    // last row needs the deepest level settled first: q takes [X] from a before p takes it from q.
    auto settle = [](std::u16string_view fixture) {
        return utf8(runBody(fixture, [](EmacsBuffer& b) {
            const auto old = listStruct(b);
            repairAndApply(b, old, old);
        }));
    };
    EXPECT_EQ(settle(u"|- [ ] p\n  - [X] a\n  - [ ] b\n"), "|- [-] p\n  - [X] a\n  - [ ] b\n");
    EXPECT_EQ(settle(u"|- [ ] p\n  - [X] a\n  - [X] b\n"), "|- [X] p\n  - [X] a\n  - [X] b\n");
    EXPECT_EQ(settle(u"|- [X] p\n  - a\n"), "|- [X] p\n  - a\n");
    EXPECT_EQ(settle(u"|- p\n  - [X] a\n"), "|- p\n  - [X] a\n");
    EXPECT_EQ(settle(u"|- [ ] p\n  - [ ] q\n    - [X] a\n"), "|- [X] p\n  - [X] q\n    - [X] a\n");
}

TEST(ListRepair, OutdentParentsAndErrors) {
    auto b = bufferFor(u"|- p\n  - a\n  - b\n  - c\n");
    const auto s = inLF(*b, listStruct(*b));
    const auto parents = OrgList::parents(s);
    // The range 10 to 16 covers just b, its end being where c starts. In the parents that come
    // back, b has lost p, and c, which stood below b, is now its child.
    const auto out = structOutdent(10, 16, s, parents);
    EXPECT_EQ(out[2].parent, std::nullopt);
    EXPECT_EQ(out[3].parent, 10) << "the third child follows the outdented one";
    try {
        // The item at 0 has no parent to leave, so the call must throw; reaching the next line is
        // the failure.
        structOutdent(0, 1, s, parents);
        ADD_FAILURE() << "expected an error";
    } catch (const EmacsBuffer::UserError& e) {
        EXPECT_EQ(utf8(e.message()), "Cannot outdent top-level items");
    }
}

TEST(ListRepair, WritingBackShiftsBodiesAndKeepsTheCursor) {
    // Indenting the whole list by two columns moves bullets, bodies, lines
    // after sub-lists and block contents alike.
    const auto indented = runBody(u"|- a\n  text\n  #+begin_src\nx\n  #+end_src\n  - b\n  after\n", [](EmacsBuffer& b) {
        const auto old = listStruct(b);
        auto next = old;
        for (auto& i : next) i.ind += 2;
        applyStruct(b, next, old);
    });
    // The x at column 0 in the block ends at column 3 rather than 2, one past the bullet's new
    // column, while the other lines move by two.
    EXPECT_EQ(utf8(indented), "|  - a\n    text\n    #+begin_src\n   x\n    #+end_src\n    - b\n    after\n");

    auto renumber = [](std::u16string_view fixture) {
        return utf8(runBody(fixture, [](EmacsBuffer& b) {
            const auto old = listStruct(b);
            repairAndApply(b, old, old);
        }));
    };
    EXPECT_EQ(renumber(u"1. a\n1.| b\n"), "1. a\n2. | b\n");
    EXPECT_EQ(renumber(u"1. a\n1. |b\n"), "1. a\n2. |b\n");
    // A caret before the bullet ends up behind the new one, and a caret at the start of the item's
    // text stays there.
    EXPECT_EQ(renumber(u"1. a\n|1. b\n"), "1. a\n2. |b\n");
    EXPECT_EQ(renumber(u"1. a\n1.|   b\n"), "1. a\n2. |   b\n");
    // A continuation line after a sub-list moves to the sub-list's column.
    EXPECT_EQ(renumber(u"|- a\n  - b\n text\n- c\n"), "|- a\n  - b\n  text\n- c\n");
    const auto context = makeContext(u"|- a\n  - b\n  text\n- c\n");
    const auto step = commitBuffer(context, [](EmacsBuffer& b) {
        const auto old = listStruct(b);
        repairAndApply(b, old, old);
    });
    // Repairing a list that needs nothing still ends in a commit, only with no edits in it.
    ASSERT_TRUE(step.isCommit());
    EXPECT_TRUE(step.editResult()->edits.empty());
}

TEST(ListRepair, ItemEndsFollowNewIndentation) {
    auto b = bufferFor(u"|- a\n- b\n- c\n");
    auto s = inLF(*b, listStruct(*b));
    s[1].ind = 2; // b indented under a
    // Ends are worked out from the indentations, without touching the text: once b is deeper, a's
    // end moves from 4 to 8 to take it in.
    fixItemEnds(s);
    EXPECT_EQ(shape(s), (std::vector<std::string>{"0 0 '- ' 8", "4 2 '- ' 8", "8 0 '- ' 12"}));
}
