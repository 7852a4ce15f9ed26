/*
 * Drags Org elements past their neighbours and compares the resulting text, caret included.
 * Fixtures carry a `|` for the caret, and `runCommandText` gives back either the marked result or
 * a string starting with "failed: ". The last test leaves the command aside and checks the static
 * helpers that split a parsed document into draggable units and find the unit at an offset.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/ElementDragging.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

std::string forward(std::u16string_view fixture) { return runCommandText(DragElement(true), fixture); }
std::string backward(std::u16string_view fixture) { return runCommandText(DragElement(false), fixture); }

} // namespace

// The blank line between two elements stays between them: "first\n\nsecond\n" becomes
// "second\n\nfirst\n". The caret position decides what moves: inside a quote block it is the
// paragraph, on the block's first or last line the whole block. A source block has no inner
// elements, so a blank line inside it does not split it.
TEST(DragElement, SwapsNeighboursKeepingTheCaretInTheMovedElement) {
    const struct {
        const char* name;
        bool forward;
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {"two paragraphs", true, u"fi|rst\n\nsecond\n", "second\n\nfi|rst\n"},
        {"back again", false, u"second\n\nfi|rst\n", "fi|rst\n\nsecond\n"},
        {"a source block with its NAME and CAPTION lines", true,
         u"#+NAME: code\n#+CAPTION: c\n#+begin_src sh\ne|cho\n#+end_src\n\npara\n",
         "para\n\n#+NAME: code\n#+CAPTION: c\n#+begin_src sh\ne|cho\n#+end_src\n"},
        {"a list with its NAME line backward", false, u"para\n\n#+NAME: l\n- it|em\n",
         "#+NAME: l\n- it|em\n\npara\n"},
        {"a list past a paragraph in a section", true, u"* H\n- |a\n- b\n\ntext\n* Next\n",
         "* H\ntext\n\n- |a\n- b\n* Next\n"},
        {"paragraphs inside a quote block", true, u"#+begin_quote\n|q1\n\nq2\n#+end_quote\n",
         "#+begin_quote\nq2\n\n|q1\n#+end_quote\n"},
        {"the whole quote block from its first line", true, u"#+begin_|quote\nq1\n\nq2\n#+end_quote\n\np\n",
         "p\n\n#+begin_|quote\nq1\n\nq2\n#+end_quote\n"},
        {"the whole quote block from its last line", false, u"p\n\n#+begin_quote\nq\n#+end_|quote\n",
         "#+begin_quote\nq\n#+end_|quote\n\np\n"},
        {"a source block is dragged whole", true, u"#+begin_src\na\n\n|b\n#+end_src\n\np\n",
         "p\n\n#+begin_src\na\n\n|b\n#+end_src\n"},
        {"items inside a drawer", true, u":NOTE:\n|one\n\ntwo\n:END:\n", ":NOTE:\ntwo\n\n|one\n:END:\n"},
        // Without a final line feed the caret still keeps its place.
        {"up to the end of the text", true, u"|ab\n\ncd", "cd\n\n|ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runCommandText(DragElement(c.forward), c.fixture), c.expected) << c.name;
}

// A heading is neither dragged nor accepted as a neighbour, so an element can't leave its section
// this way.
TEST(DragElement, RefusesHeadingsAndMissingNeighbours) {
    const std::string forwardNo = "failed: Cannot drag element forward";
    const std::string backwardNo = "failed: Cannot drag element backward";
    EXPECT_EQ(forward(u"* H|eading\ntext\n"), forwardNo);
    EXPECT_EQ(backward(u"* H|eading\ntext\n"), backwardNo);
    // The subheading after "text" does not count as a following element.
    EXPECT_EQ(forward(u"* H\nte|xt\n** Sub\n"), forwardNo);
    EXPECT_EQ(backward(u"* H\nte|xt\n"), backwardNo);
    EXPECT_EQ(forward(u"only| one\n"), forwardNo);
    EXPECT_EQ(forward(u"|"), forwardNo);
    EXPECT_EQ(backward(u"intro\n* H|\n"), backwardNo);
    ASSERT_TRUE(Commands::command(u"org.element.drag-forward"));
    EXPECT_EQ(Commands::command(u"org.element.drag-backward")->title(), u"Drag Element Backward");
}

TEST(DragElement, UnitsAndGreaterElements) {
    // The offsets below count each line end as one unit.
    QUIVANE_LF_ONLY();
    const std::u16string text = u"#+NAME: x\npara\n\n#+begin_center\nc\n#+end_center\n";
    const auto tree = parseDocument(text);
    const auto units = DragElement::units(tree.root(), text, 0);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].begin, 0);
    // "#+NAME: x\n" takes 10 units and "para" ends at 14. The body stops before its line feed,
    // while `end` also covers that line feed and the blank line, giving 16.
    EXPECT_EQ(units[0].bodyEnd, 14);
    EXPECT_EQ(units[0].end, 16);
    EXPECT_EQ(units[1].begin, 16);
    EXPECT_EQ(units[1].end, std::int64_t(text.size()));
    EXPECT_FALSE(DragElement::isGreater(units[0].node, text));
    EXPECT_TRUE(DragElement::isGreater(units[1].node, text));
    // The centre block starts at 16 and its first line is 15 units long, so 31 is the "c" inside
    // it. The result holds the list of sibling units at that level and the index of the one hit,
    // here the inner paragraph rather than the block.
    const auto located = DragElement::locate(31, tree, text);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->second, 0u);
    EXPECT_EQ(located->first.front().begin, 31);
}
