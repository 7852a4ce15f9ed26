/*
 * Checks the list, heading and comment toggles by comparing text before and after. A "|" in a
 * fixture is the caret, a pair of them spans a selection, and the result carries the markers too,
 * so one string comparison covers both the edit and the caret. Bullet cycling is called straight
 * on a buffer, while the toggles run as commands through run(). Refusals come back as text
 * starting with "failed: ", which lets a table row expect an error like any other outcome.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

#include "OrgCore/Commands/Lists/ToggleCommands.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

std::string run(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    return runCommandText(command, fixture, o);
}

std::string cycle(std::u16string_view fixture, bool previous, const EditingOptions& options = EditingOptions::org()) {
    return utf8(runBody(fixture, [&](EmacsBuffer& b) { cycleListBullet(b, previous); }, {.options = options}));
}

// One table row. The name is streamed into the assertion message, since the loops would otherwise
// not show which row failed.
struct Case {
    const char* name;
    std::u16string fixture;
    std::string expected;
};

} // namespace

TEST(BulletCycling, SequenceForwardAndBackward) {
    EditingOptions letters = EditingOptions::org();
    letters.listAllowAlphabetical = true;
    // Follow the whole sequence from "-" forward, one step at a time.
    auto follow = [&](std::u16string start, int steps, const EditingOptions& options) {
        std::vector<std::string> seen;
        std::u16string text = start;
        for (int i = 0; i < steps; ++i) {
            const auto next = cycle(text, false, options);
            seen.push_back(next.substr(0, next.find('\n')));
            text = utf8ToUtf16(next);
        }
        return seen;
    };
    // The fourth step wraps round to "-". The indented list below also passes through "*", which
    // at column zero would read as a heading.
    EXPECT_EQ(follow(u"- |a\n- b\n", 4, EditingOptions::org()),
              (std::vector<std::string>{"+ |a", "1. |a", "1) |a", "- |a"}));
    EXPECT_EQ(follow(u"  - |a\n  - b\n", 3, EditingOptions::org()),
              (std::vector<std::string>{"  + |a", "  * |a", "  1. |a"}));
    // Allowing letters puts four more bullets between "1)" and the wrap to "-".
    EXPECT_EQ(follow(u"1) |a\n2) b\n", 5, letters),
              (std::vector<std::string>{"a. |a", "A. |a", "a) |a", "A) |a", "- |a"}));
    // Items with "::" go back and forth between "-" and "+", skipping the numbered bullets.
    EXPECT_EQ(follow(u"- |t :: d\n- u :: e\n", 2, EditingOptions::org()),
              (std::vector<std::string>{"+ |t :: d", "- |t :: d"}));
    EXPECT_EQ(cycle(u"- |a\n", true), "1) |a\n");
    // A numbered description item is not in its sequence: one past the end.
    EXPECT_EQ(cycle(u"1. a\n- |t :: d\n", false), "+ a\n+ |t :: d\n");
    // Backward meets forward here: from index 2 of the two bullets "-" and "+", forward gives 3
    // mod 2 = 1 and backward gives 2 - 1 = 1, both "+".
    EXPECT_EQ(cycle(u"1. a\n- |t :: d\n", true), "+ a\n+ |t :: d\n");
    EXPECT_EQ(cycle(u"te|xt\n", false), "failed: Not at an item");
}

TEST(BulletCycling, RenumbersAndKeepsTheCursor) {
    EXPECT_EQ(cycle(u"- a\n  - x\n- |b\n- c\n", false), "+ a\n  - x\n+ |b\n+ c\n");
    // "1. " is one column wider than "+ ", so the child moves from two to three spaces to stay
    // nested. Its own bullet is untouched, as it belongs to another list.
    EXPECT_EQ(cycle(u"+ a\n  - x\n+ |b\n+ c\n", false), "1. a\n   - x\n2. |b\n3. c\n");
    EXPECT_EQ(cycle(u"+ te|xt\n", false), "1. te|xt\n");
    // A caret inside the bullet or, two cases down, in the indentation keeps its column instead of
    // jumping to the item text.
    EXPECT_EQ(cycle(u"1|. a\n", false), "1|) a\n");
    EXPECT_EQ(cycle(u"+ a\n  co|nt\n", false), "1. a\n   co|nt\n");
    EXPECT_EQ(cycle(u" | - a\n", false), " | + a\n");
    // Indentation is measured in columns, not characters: the tab reaches column 8 and two spaces
    // make 10.
    EXPECT_EQ(currentIndentation(*bufferFor(u"\t  x|")), 10);
}

TEST(ToggleComment, AddsAndRemovesTheWord) {
    const ToggleComment toggle;
    // The word goes after the keyword and priority but before the title, and counts as present
    // only when it stands as a whole word. From body text the heading above is the one edited.
    const Case cases[] = {
        {"after the keyword", u"* TODO Ta|sk\n", "* TODO COMMENT Ta|sk\n"},
        {"removed again", u"* TODO COMMENT Ta|sk\n", "* TODO Ta|sk\n"},
        {"after the priority", u"* [#A] Task|\n", "* [#A] COMMENT Task|\n"},
        {"a longer word is no comment", u"* COMMENTARY|\n", "* COMMENT COMMENTARY|\n"},
        {"the word alone", u"* COMMENT|\n", "* |\n"},
        {"an empty title", u"* |\n", "* |COMMENT\n"},
        {"from the body", u"* A\nbo|dy\n", "* COMMENT A\nbo|dy\n"},
        {"before any heading", u"te|xt\n* A\n", "failed: Before first headline"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(toggle, c.fixture), c.expected) << c.name;
    // applies() must agree with the last row: where running would fail, the command isn't offered.
    EXPECT_FALSE(toggle.applies(makeContext(u"te|xt\n* A\n")));
}

TEST(ToggleHeading, HeadingsItemsAndLines) {
    const ToggleHeading toggle;
    const Case cases[] = {
        {"heading to line", u"** Ti|tle\n", "Ti|tle\n"},
        {"three headings", u"|* a\n** b\n*** c|\n", "a\nb\nc|\n"},
        {"one space only", u"* |  x\n", "|  x\n"},
        {"items to headings", u"* H\n|- a\n  - b\n- [X] c|\n\n",
         "* H\n|** a\n*** b\n** DONE c\n\n"},
        {"open box", u"* H\n- [ ] |a\n", "* H\n|** TODO a\n"},
        {"counter dropped", u"* H\n3. [@3] te|xt\n", "* H\n|** text\n"},
        {"line under a level-2 heading", u"** H\nte|xt\n", "** H\n*** te|xt\n"},
        {"line before any heading", u"te|xt\n", "* te|xt\n"},
        {"comment lines are left alone", u"|a\n# c\nb|\n", "* a\n# c\n* b|\n"},
        {"blank caret line", u"|\ntext\n", "failed: Cannot toggle heading from here"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(toggle, c.fixture), c.expected) << c.name;
}

TEST(ToggleItem, ItemsHeadingsAndLines) {
    const ToggleItem toggle;
    // Without a selection on an item this cycles its bullet; the other rows use a selection. Body
    // text is indented by two to stay inside its new item, and planning lines and drawers are
    // dropped. When items become lines, "[ ]" stays as plain text.
    const Case cases[] = {
        {"cycles the bullet without selection", u"- |a\n", "+ |a\n"},
        {"headings become items", u"|* A\nbody\n** B|\n", "- A\n  body\n  - B|\n"},
        {"keywords become boxes", u"|* TODO A\n* DONE B|\n", "- [ ] A\n- [X] B|\n"},
        {"metadata goes", u"|* A :tag:\nSCHEDULED: <2024-03-05 Tue>\n:PROPERTIES:\n:X: 1\n:END:\ntext|\n",
         "- A\n  text|\n"},
        {"lines become items", u"|a\n\nb|\n", "- a\n\n- b|\n"},
        {"items become lines", u"|- a\n- [ ] b\ntext|\n", "a\n[ ] b\ntext|\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(toggle, c.fixture), c.expected) << c.name;
}

TEST(MarkSubtree, SelectsTheSubtree) {
    const MarkSubtree mark;
    const auto context = makeContext(u"* A\n** B\nbo|dy\n** C\n* D\n");
    const auto step = mark.run(context);
    ASSERT_TRUE(step.isCommit());
    // Marking changes the selection and must leave the text alone.
    EXPECT_TRUE(step.editResult()->edits.empty());
    const TextRange selected = step.editResult()->selection->front();
    // Without the caret marker, "* A" and its newline fill offsets 0 to 4, "** B" runs to 9 and
    // "body" to 14, so the range ends just before "** C".
    EXPECT_EQ((TextRange{lfOffset(context.text(), selected.start), lfOffset(context.text(), selected.end)}),
              (TextRange{4, 14}));
    EXPECT_EQ(run(mark, u"te|xt\n* A\n"), "failed: Not in a subtree");
}
