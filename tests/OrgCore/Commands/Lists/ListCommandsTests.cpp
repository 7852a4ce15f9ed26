/*
 * Runs the checkbox and item commands on short texts and compares the whole text that comes out.
 * The bar marks the caret in both fixture and result, so a row checks the caret's place along with
 * the edit. A refusal comes back as a string beginning with "failed: ", which lets successes and
 * failures share a table. Functions that are not commands, such as the cookie recount, work on a
 * buffer directly.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include "OrgCore/Commands/Lists/ListCommands.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

std::string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    return runCommandText(command, fixture, o);
}

std::string body(std::u16string_view fixture, const std::function<void(EmacsBuffer&)>& f) {
    return utf8(runBody(fixture, f));
}

struct Case {
    const char* name;
    std::u16string fixture;
    std::string expected;
};

} // namespace

TEST(Checkboxes, ToggleAndParents) {
    // Changing a child settles its parent: all boxes ticked gives [X], a mix gives [-]. A partial
    // box counts as not ticked, so toggling it ticks it.
    const Case cases[] = {
        {"ticked becomes open", u"- [X] |a\n", "- [ ] |a\n"},
        {"open becomes ticked", u"- [ ] |a\n", "- [X] |a\n"},
        {"partial becomes ticked", u"- [-] |a\n", "- [X] |a\n"},
        {"lower-case x becomes ticked", u"- [x] |a\n", "- [X] |a\n"},
        {"after a counter", u"1. [@3] [ ] |a\n", "1. [@3] [X] |a\n"},
        {"no box adds none", u"- |a\n", "- |a\n"},
        {"last open child ticks the parent", u"- [-] p\n  - [X] a\n  - [ ] |b\n",
         "- [X] p\n  - [X] a\n  - [X] |b\n"},
        {"unticking makes the parent partial", u"- [X] p\n  - [X] |a\n  - [X] b\n",
         "- [-] p\n  - [ ] |a\n  - [X] b\n"},
        {"away from an item", u"te|xt\n", "failed: Not at an item or heading, and no active region"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(ToggleCheckbox(), c.fixture), c.expected) << c.name;
}

TEST(Checkboxes, RadioLists) {
    // In a radio list, ticking one item clears its siblings, and the caret's item gains a box if
    // it has none, which an ordinary list does not do. The attribute applies only when its lines
    // touch the list.
    const Case cases[] = {
        {"ticking one clears the others", u"#+name: x\n#+attr_org: :radio t\n- [X] a\n- |b\n- [ ] c\n",
         "#+name: x\n#+attr_org: :radio t\n- [ ] a\n- |[X] b\n- [ ] c\n"},
        {"ticking the ticked one clears it", u"#+attr_org: :radio t\n- [X] |a\n- [ ] b\n",
         "#+attr_org: :radio t\n- [ ] |a\n- [ ] b\n"},
        {"radio nil is an ordinary list", u"#+attr_org: :radio nil\n- [X] a\n- [ ] |b\n",
         "#+attr_org: :radio nil\n- [X] a\n- [X] |b\n"},
        {"a blank line cuts the keyword off", u"#+attr_org: :radio t\n\n- [X] a\n- [ ] |b\n",
         "#+attr_org: :radio t\n\n- [X] a\n- [X] |b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(ToggleCheckbox(), c.fixture), c.expected) << c.name;

    auto b = bufferFor(u"|#+name: x\n#+attr_org: :radio t\n- a\n");
    // The list begins after both keyword lines, 10 + 21 = 31 units in LF form.
    EXPECT_EQ(lfOffset(b->text(), affiliatedListStart(*b).value_or(-1)), 31);
    auto plain = bufferFor(u"|text\n- a\n");
    EXPECT_EQ(affiliatedListStart(*plain), std::nullopt);
}

TEST(Checkboxes, CookiesAreRecountedForTheEntry) {
    auto count = [](std::u16string_view fixture) { return body(fixture, [](EmacsBuffer& b) { updateCheckboxCount(b); }); };
    // A heading's cookie counts the top-level boxes of its entry: an open parent with two ticked
    // children gives 0/1. With COOKIE_DATA recursive the nested ones count too, so an open parent
    // with one ticked child gives 1/2. A cookie in an item counts that item's children, and one in
    // a drawer the drawer's list. With no boxes the percentage is 0.
    const Case cases[] = {
        {"fraction", u"* H [/]|\n- [X] a\n- [ ] b\n- [ ] c\n", "* H [1/3]|\n- [X] a\n- [ ] b\n- [ ] c\n"},
        {"percent", u"* H [%]|\n- [X] a\n- [ ] b\n- [ ] c\n", "* H [33%]|\n- [X] a\n- [ ] b\n- [ ] c\n"},
        {"no boxes", u"* H [/] [%]|\ntext\n", "* H [0/0] [0%]|\ntext\n"},
        {"two cookies share one count", u"* H [/] [%]|\n- [X] a\n- [X] b\n", "* H [2/2] [100%]|\n- [X] a\n- [X] b\n"},
        {"top level only", u"* H [/]|\n- [ ] a\n  - [X] b\n  - [X] c\n",
         "* H [0/1]|\n- [ ] a\n  - [X] b\n  - [X] c\n"},
        {"recursive", u"* H [/]|\n:PROPERTIES:\n:COOKIE_DATA: recursive\n:END:\n- [ ] a\n  - [X] b\n",
         "* H [1/2]|\n:PROPERTIES:\n:COOKIE_DATA: recursive\n:END:\n- [ ] a\n  - [X] b\n"},
        {"todo cookies are left alone", u"* H [/]|\n:PROPERTIES:\n:COOKIE_DATA: todo\n:END:\n- [X] a\n",
         "* H [/]|\n:PROPERTIES:\n:COOKIE_DATA: todo\n:END:\n- [X] a\n"},
        {"cookie in an item counts its children", u"* H|\n- [ ] a [/]\n  - [X] b\n  - [ ] c\n- [X] d\n",
         "* H|\n- [ ] a [1/2]\n  - [X] b\n  - [ ] c\n- [X] d\n"},
        {"boxes in an example block do not count", u"* H [/]|\n- [X] a\n#+begin_example\n- [ ] b\n#+end_example\n",
         "* H [1/1]|\n- [X] a\n#+begin_example\n- [ ] b\n#+end_example\n"},
        {"cookie in a drawer counts the drawer", u"* H|\n:NOTES:\nlist [/]\n- [X] a\n:END:\n- [ ] b\n",
         "* H|\n:NOTES:\nlist [1/1]\n- [X] a\n:END:\n- [ ] b\n"},
        {"other entries are not touched", u"* A [/]\n* H|\n- [X] a\n", "* A [/]\n* H|\n- [X] a\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(count(c.fixture), c.expected) << c.name;

    // The tags after a cookie stay aligned when it grows.
    std::u16string items;
    for (int i = 0; i < 10; ++i) items += u"- [X] x\n";
    // Ten ticked items turn [0/9] into [10/10], two characters longer. The line is then 11
    // characters, 61 spaces and the 5 of the tag, so the tag ends at column 77.
    const auto aligned = count(u"* H [0/9] :tag:|\n" + items);
    EXPECT_EQ(aligned.substr(0, aligned.find('\n')), "* H [10/10]" + std::string(61, ' ') + ":tag:|");
}

TEST(ItemCommands, InsertItem) {
    // With the caret at the end of the text the new item follows; at the start it goes before and
    // the old one is pushed down. Either way the later numbers are corrected.
    EXPECT_EQ(run(InsertItem(), u"1. a|\n2. b\n"), "1. a\n2. |\n3. b\n");
    EXPECT_EQ(run(InsertItem(), u"1. |a\n2. b\n"), "1. |\n2. a\n3. b\n");
    // The new open box is counted at once, so the cookie becomes [1/2].
    EXPECT_EQ(run(InsertCheckboxItem(), u"* H [/]\n- [X] a|\n"), "* H [1/2]\n- [X] a\n- [ ] |\n");
    EXPECT_EQ(run(InsertItem(), u"- term :: def|\n"), "- term :: def\n- | :: \n");
    // Inside a description tag the new item goes before; in an ordered item
    // the separator does not count as a tag.
    EXPECT_EQ(run(InsertItem(), u"- te|rm :: def\n"), "- | :: \n- term :: def\n");
    EXPECT_EQ(run(InsertItem(), u"1. te|xt :: x\n2. b\n"), "1. te\n2. |xt :: x\n3. b\n");
    EXPECT_EQ(run(InsertItem(), u"te|xt\n"), "failed: Not in an item");
    // applies must refuse where run fails, and a continuation line counts as inside its item.
    EXPECT_FALSE(InsertItem().applies(makeContext(u"te|xt\n")));
    EXPECT_TRUE(InsertItem().applies(makeContext(u"- a\n  b|\n")));
}

TEST(ItemCommands, IndentAndOutdent) {
    struct IndentCase {
        const char* name;
        // Held by reference, so the commands are named objects declared before the table and
        // outliving it.
        const OrgCommand& command;
        std::u16string fixture;
        std::string expected;
    };
    const IndentItem indent;
    const OutdentItem outdent;
    const IndentItemTree indentTree;
    const OutdentItemTree outdentTree;
    // A child is indented by the width of its parent's bullet: 2 columns under "- ", 3 under "1.
    // ". On the first item the tree commands move the whole list, by one column. A star bullet
    // cannot follow to column 0, where it would be a heading, so it turns into a dash.
    const IndentCase cases[] = {
        {"second item becomes a child", indent, u"- a\n- |b\n- c\n", "- a\n  - |b\n- c\n"},
        {"first item of a sub-list", indent, u"- a\n  - |b\n", "failed: Cannot indent the first item of a list"},
        {"first item alone", indent, u"- |a\n- b\n", "failed: At first item: use S-M-<left/right> to move the whole list"},
        {"whole list by one column", indentTree, u"- |a\n  - b\n- c\n", " - |a\n   - b\n - c\n"},
        {"numbered children follow", indent, u"1. a\n2. |b\n3. c\n", "1. a\n   1. |b\n2. c\n"},
        {"indent with children", indentTree, u"- a\n- |b\n  - c\n", "- a\n  - |b\n    - c\n"},
        {"outdent with children refused", outdent, u"- a\n  - |b\n    - c\n",
         "failed: Cannot outdent an item without its children"},
        {"outdent tree", outdentTree, u"- a\n  - |b\n    - c\n", "- a\n- |b\n  - c\n"},
        {"outdent a child", outdent, u"- a\n  - |b\n", "- a\n- |b\n"},
        {"beyond margin", outdentTree, u"- |a\n- b\n", "failed: Cannot outdent beyond margin"},
        {"star bullet reaches the margin", outdentTree, u" * |a\n * b\n", "- |a\n- b\n"},
        {"later top-level item", outdentTree, u"- a\n- |b\n", "failed: Cannot outdent top-level items"},
        {"not at an item", indent, u"te|xt\n", "failed: Not at an item"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.command, c.fixture), c.expected) << c.name;
}

TEST(ItemCommands, MoveUpAndDown) {
    // Siblings swap together with their sub-items, while the numbers stay with the places. A
    // deeper item below is no sibling, so there is nothing to swap with.
    const Case down[] = {
        {"with sub-items and renumbering", u"1. |a\n   - x\n2. b\n", "1. b\n2. |a\n   - x\n"},
        {"last sibling even before a deeper item", u"- a\n- |b\n  - c\n", "failed: Cannot move this item further down"},
        {"keeps the display column", u"- ab|c\n- de\n", "- de\n- ab|c\n"},
    };
    for (const auto& c : down) EXPECT_EQ(run(MoveItemDown(), c.fixture), c.expected) << c.name;
    const Case up[] = {
        {"up", u"1. a\n2. b|b\n", "1. b|b\n2. a\n"},
        {"first item", u"- |a\n- b\n", "failed: Cannot move this item further up"},
        {"shorter line: end of the line", u"- a\n- bcdef|\n", "- bcdef|\n- a\n"},
    };
    for (const auto& c : up) EXPECT_EQ(run(MoveItemUp(), c.fixture), c.expected) << c.name;
    // The other line is only 3 columns wide, yet the caret keeps its column 8, since it travels
    // with the moved item.
    EXPECT_EQ(run(MoveItemDown(), u"- abcdef|\n- b\n"), "- b\n- abcdef|\n");
}
