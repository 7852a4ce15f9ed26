/*
 * Runs the single "act at point" command on marked texts and compares the outcome as a string. The
 * helper dwim builds a context, runs the command and returns the edited text, or a word for a
 * failure, prompt or external step. The cases fix which action wins when the caret is in several
 * things at once.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/Dwim.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Fixtures mark the caret with "^" (tables and lists need "|").
std::string dwim(std::u16string_view fixture) {
    std::u16string text(fixture);
    const auto caret = static_cast<std::int64_t>(text.find(u'^'));
    // The mark is removed before parsing, so tree and caret describe the same text.
    text.erase(static_cast<size_t>(caret), 1);
    const EditContext context(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                              {TextRange{caret, caret}}, fixedNow(), CalendarContext::utc(), {}, {},
                              EditingOptions::org());
    const auto step = OrgDwim().run(context);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    if (auto p = step.promptValue()) return "prompt: " + utf8(p->key);
    if (step.isExternal()) return "external";
    // The other kinds of step have returned above. Caret and effects are left out, so these cases
    // compare text alone.
    auto out = applyEdits(context.text(), step.editResult()->edits);
    return utf8(out);
}

} // namespace

TEST(OrgDwim, Registered) {
    const auto command = Commands::command(u"org.dwim");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->title(), u"Act at Point");
}

TEST(OrgDwim, PrecedenceBySituation) {
    const struct {
        const char* name;
        std::u16string_view fixture;
        std::string expected;
    } cases[] = {
        {"link inside a table cell", u"| [[https://x.org][l^ink]] |\n", "external"},
        {"table cell beside a link", u"| [[https://x.org][link]] | ^x |\n", "| [[https://x.org][link]] | x |\n"},
        {"link on a heading", u"* TODO see [[fi^le:a.org]]\n", "external"},
        {"formula line", u"| 1 |\n#+TBLFM: ^$1=2\n", "| 2 |\n#+TBLFM: $1=2\n"},
        {"source block", u"#+begin_src sh\nec^ho\n#+end_src\n", "external"},
        {"table aligns", u"|  a^ |   bb|\n", "| a | bb |\n"},
        {"table with formulas recalculates", u"| 1^ |\n#+TBLFM: $1=5\n", "| 5 |\n#+TBLFM: $1=5\n"},
        {"item line toggles", u"- [ ] a^b\n", "- [X] ab\n"},
        {"item continuation is no item line", u"- [ ] a\n  mo^re\n", "failed: Nothing to do here"},
        {"TODO to DONE", u"* TODO ta^sk\n", "* DONE task\n"},
        {"DONE to TODO", u"* DONE ^task\n", "* TODO task\n"},
        {"no keyword still commits", u"* ta^sk\n", "* task\n"},
        {"body text", u"* TODO a\nbo^dy\n", "failed: Nothing to do here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dwim(c.fixture), c.expected) << c.name;
    }
}
