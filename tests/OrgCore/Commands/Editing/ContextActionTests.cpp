/*
 * Runs the C-c C-c command on small texts and compares its outcome as one string. The helper at
 * builds a context from a marked text, act runs the command and renders whichever kind of step
 * comes back, and table-driven tests go through clocks, cookies, lists, footnotes, tables and
 * code. Many cases place the caret where two actions could apply, so together they fix the
 * precedence between them. Two tests go past act, to the command's registration and to the
 * cookieAtCaret predicate.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/ContextAction.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Fixtures mark the caret with "^" (tables need "|"): the context at that
// caret, and text with "^" put back where a commit leaves the caret.
EditContext at(std::u16string_view fixture) {
    std::u16string text(fixture);
    // Every fixture needs a "^". The first one is taken as the caret and removed before parsing,
    // so the tree and the offsets belong to the clean text.
    const auto caret = static_cast<std::int64_t>(text.find(u'^'));
    text.erase(static_cast<size_t>(caret), 1);
    return EditContext(1, std::make_shared<const std::u16string>(text), parseDocument(text),
                       {TextRange{caret, caret}}, fixedNow(), CalendarContext::utc(), {}, {},
                       EditingOptions::org());
}

// What C-c C-c does at the caret of a fixture: the text after its commit
// (caret marked where the commit puts it) followed by its effects, or the
// failure, the prompt's key, or "external".
std::string act(std::u16string_view fixture) {
    const auto context = at(fixture);
    const auto step = CtrlCCtrlC().run(context);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    if (auto p = step.promptValue()) return "prompt: " + utf8(p->key);
    if (step.isExternal()) return "external";
    // Failure, prompt and external steps have returned by now, so what is left carries an edit
    // result and the pointer can be followed.
    const auto* result = step.editResult();
    std::u16string text = applyEdits(context.text(), result->edits);
    // The selection is in offsets of the edited text, so the mark goes in after the edits are
    // applied. A commit without a selection leaves the output unmarked, which is why some expected
    // strings have no "^".
    if (result->selection && !result->selection->empty())
        text.insert(static_cast<size_t>(result->selection->front().start), u"^");
    std::string out = utf8(text);
    // Just messages and setup refreshes are rendered; another kind of effect would pass unnoticed
    // in these strings.
    for (const auto& effect : result->effects) {
        if (auto m = effect.as<Effect::Message>()) out += " {" + utf8(m->text) + "}";
        if (effect.as<Effect::RefreshSetup>()) out += " {refresh}";
    }
    return out;
}

struct Case {
    const char* name;
    std::u16string_view fixture;
    std::string expected;
};

} // namespace

TEST(CtrlCCtrlC, IsRegisteredUnderItsIdAndTitle) {
    const auto command = Commands::command(u"org.ctrl-c-ctrl-c");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->title(), u"Act at Point (C-c C-c)");
    // The command applies even in an empty text. Having nothing to do is reported by running it,
    // as a failure.
    EXPECT_TRUE(command->applies(at(u"^")));
    EXPECT_EQ(*CtrlCCtrlC::nothing().failureMessage(), u"`C-c C-c' can do nothing useful here");
}

constexpr const char* nothing = "failed: `C-c C-c' can do nothing useful here";

TEST(CtrlCCtrlC, TimeAndCookies) {
    const Case cases[] = {
        {"closed clock gets its duration", u"CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:30] =>  0:00^",
         "CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 10:30]^ =>  1:30"},
        {"indented clock", u"  CLOCK: [2024-05-02 Fri 09:00]--[2024-05-02 Thu 09:05]^",
         "  CLOCK: [2024-05-02 Thu 09:00]--[2024-05-02 Thu 09:05]^ =>  0:05"},
        {"open clock is an empty commit", u"CLOCK: [2024-05-02 Thu 09:00]^",
         "CLOCK: [2024-05-02 Thu 09:00]^"},
        {"day name normalised", u"Due <2024-05-02 Fr^i>\n", "Due <2024-05-02 Th^u>\n"},
        {"cookie wins over the heading", u"* Tasks [^0/3] <2024-05-02 Thu>\n** DONE a\n** TODO b\n",
         "* Tasks [^1/2] <2024-05-02 Thu>\n** DONE a\n** TODO b\n"},
        {"on the cookie's bracket", u"* Tasks ^[%]\n** DONE a\n", "* Tasks ^[100%]\n** DONE a\n"},
        {"timestamp wins over the heading", u"* Tasks [0/3] <2024-05-02 Fr^i>\n** DONE a\n",
         "* Tasks [0/3] <2024-05-02 Th^u>\n** DONE a\n"},
        {"elsewhere on the heading: tags", u"* Ta^sks [0/3] <2024-05-02 Thu>\n", "prompt: tags"},
        {"just after the cookie: tags", u"* Tasks [0/3]^\n", "prompt: tags"},
        {"emphasis at line start is no heading", u"*bold*^ text\n", nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.fixture), c.expected) << c.name;
}

TEST(CtrlCCtrlC, CookieAtCaret) {
    // A cookie spans from just before its "[" to just before its "]", so "[2/5^]" counts and
    // "[2/5]^" doesn't. Empty forms such as [/] and [%] count, while [2], with neither slash nor
    // percent sign, is plain text. The caret must be on the cookie itself, but it may be the
    // second one on its line.
    const struct {
        std::u16string_view fixture;
        bool expected;
    } cases[] = {
        {u"* A ^[2/5]", true},    {u"* A [2/5^]", true},    {u"* A [2/5]^", false},   {u"* A [^/]", true},
        {u"* A [4^0%]", true},    {u"* A [%^]", true},      {u"* A [2^] b", false},   {u"^* A [1/2]", false},
        {u"x [1/2] [^3%]", true}, {u"[1/2]\n^[1/2]", true}, {u"[1/2^]\n[1/2]", true},
    };
    for (const auto& c : cases) {
        auto context = at(c.fixture);
        // The predicate is asked directly on a buffer over the same text and caret, without
        // running the command.
        EmacsBuffer buffer(context.sharedText(), context.caret(), OrgSettings::defaults());
        EXPECT_EQ(CtrlCCtrlC::cookieAtCaret(buffer), c.expected) << utf8(c.fixture);
    }
}

TEST(CtrlCCtrlC, CheckboxesAndLists) {
    // A parent's box follows its children: it can't be toggled while they all agree, and becomes
    // [-] when they are mixed. Ticking the one child ticks the parent too, yet the heading's
    // cookie reads [1/1], since it counts the top-level item and not the child. On a keyword line
    // above a list the list is repaired, and if nothing needed repair a message says so.
    const Case cases[] = {
        {"partial box becomes ticked", u"- [-] ^a\n", "- [X] ^a\n"},
        {"open box becomes ticked", u"- [ ] a^\n", "- [X] a^\n"},
        {"ticked box opens and the cookie follows", u"* H [1/1]\n- [X] ^a\n", "* H [0/1]\n- [ ] ^a\n"},
        {"an item without a box is only repaired", u"- ^a\n -  b\n", "- ^a\n  - b\n"},
        {"parent whose children are all ticked", u"- [X] ^p\n  - [X] a\n  - [X] b\n",
         "failed: Cannot toggle this checkbox: all subitems checked"},
        {"parent whose children are all open", u"- [ ] ^p\n  - [ ] a\n  - [ ] b\n",
         "failed: Cannot toggle this checkbox: unchecked subitems"},
        {"parent of mixed children becomes partial", u"- [ ] ^p\n  - [ ] a\n  - [X] b\n",
         "- [-] ^p\n  - [ ] a\n  - [X] b\n"},
        {"child ticks its parent", u"* H [/]\n- [ ] p\n  - [ ] ^a\n", "* H [1/1]\n- [X] p\n  - [X] ^a\n"},
        {"radio button", u"#+attr_org: :radio t\n- [X] a\n- [ ] ^b\n",
         "#+attr_org: :radio t\n- [ ] a\n- [X] ^b\n"},
        {"keywords above a sound list", u"#+attr_org: :radio t^\n- [X] a\n- [ ] b\n",
         "#+attr_org: :radio t\n- [X] a\n- [ ] b\n {Cannot update this checkbox}"},
        {"keywords above a list that needs repair", u"#+name: l^\n- [ ] a\n  - [X] b\n",
         "#+name: l^\n- [X] a\n  - [X] b\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.fixture), c.expected) << c.name;
}

TEST(CtrlCCtrlC, KeywordsPropertiesAndFootnotes) {
    // A keyword line refreshes the setup, and so does #+NAME when no list follows it. The end of a
    // LOGBOOK drawer prompts for a property action just when the entry also has properties.
    // Footnotes work in both directions, from reference to definition and from the definition's
    // label back, but not from the definition's text.
    const Case cases[] = {
        {"in-buffer keyword", u"#+TITLE: x^\n", "#+TITLE: x\n {refresh} {Local setup has been refreshed}"},
        {"name keyword not above a list", u"#+NAME: foo^\nText\n",
         "#+NAME: foo\nText\n {refresh} {Local setup has been refreshed}"},
        {"property line", u"* H\n:PROPERTIES:\n:ID: ^1\n:END:\n", "prompt: action"},
        {"property drawer start", u"* H\n:PROPERTIES:^\n:ID: 1\n:END:\n", "prompt: action"},
        {"end of another drawer of an entry with properties",
         u"* H\n:PROPERTIES:\n:ID: 1\n:END:\n:LOGBOOK:\n- x\n:END:^\n", "prompt: action"},
        {"drawer end in an entry without properties", u"* H\n:LOGBOOK:\n- x\n:END:^\n", nothing},
        {"footnote reference goes to its definition", u"Text [fn:^1].\n\n[fn:1] Note.\n",
         "Text [fn:1].\n\n[fn:1]^ Note.\n {Edit definition and go back with `C-c C-c' or `C-c C-x f' on its "
         "label.}"},
        {"definition label goes back to the reference", u"Text [fn:1].\n\n[fn:^1] Note.\n",
         "Text ^[fn:1].\n\n[fn:1] Note.\n"},
        {"definition text is no footnote place", u"Text [fn:1].\n\n[fn:1] No^te.\n", nothing},
        {"blank line", u"* H\n  ^\n", nothing},
        {"empty text", u"^", nothing},
        {"plain text", u"Just te^xt\n", nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.fixture), c.expected) << c.name;
}

// Tables align, take up a typed formula and recalculate; on a formula line
// the table above is recalculated with that line's formulas.
TEST(CtrlCCtrlC, Tables) {
    // "=$1+$2" typed in the third cell is computed as 1+2 and kept as "$3=$1+$2" on a new formula
    // line. With two formula lines the one under the caret counts: $2=$1+1 gives 2, and the $2=9
    // below is ignored. At the table's start all rows are recalculated, 1*3 and 2*3. A footnote
    // inside a cell wins over aligning.
    const Case cases[] = {
        {"table row aligns", u"| a | ^b |\n| ccc | d |\n", "| a   | ^b |\n| ccc | d |\n"},
        {"footnote in a table cell", u"| a | [fn:^1] |\n\n[fn:1] x\n", "| a | ^[fn:1] |\n\n[fn:1] x\n"},
        {"typed formula", u"| 1 | 2 | =$1+$2^ |\n", "| 1 | 2 | ^3 |\n#+TBLFM: $3=$1+$2\n"},
        {"marked row", u"| # | 2 | ^ |\n#+TBLFM: $3=$2*2\n", "| # | 2 | ^4 |\n#+TBLFM: $3=$2*2\n"},
        {"table start recalculates all", u"^| 1 |  |\n| 2 |  |\n#+TBLFM: $2=$1*3\n",
         "^| 1 | 3 |\n| 2 | 6 |\n#+TBLFM: $2=$1*3\n"},
        {"formula line", u"| 1 |  |\n#+TBLFM: $2=$1+1^\n#+TBLFM: $2=9\n",
         "| 1 | 2 |\n#+TBLFM: $2=$1+1^\n#+TBLFM: $2=9\n"},
        {"formula error", u"| 1 |\n#+TBLFM: @3$1=^2\n", "failed: Invalid row number in @3$1"},
        {"refused formula", u"| 1 |  |\n#+TBLFM: $2=^'(org-sbe 3)\n", "external"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.fixture), c.expected) << c.name;
}

// Code blocks and calls are planned and handed to the application; other
// places that can't be acted on say so.
TEST(CtrlCCtrlC, CodeIsPlannedAndOtherPlacesFailWithASentence) {
    // Both call forms look up the name before anything is handed over, so an unknown "f" fails
    // here instead of coming back as external.
    const std::string missing = "failed: Reference 'f' not found in this buffer";
    // "external" shows just that the step was handed on; no code runs in these cases.
    const Case cases[] = {
        {"table.el", u"+---+---+\n| ^a     |\n+---+---+\n",
         "failed: Can't align a table.el table with merged cells"},
        {"source block", u"#+begin_src sh\necho ^hi\n#+end_src\n", "external"},
        {"call line", u"#+call: f^()\n", missing},
        {"inline source", u"Run src_sh{ec^ho} now\n", "external"},
        {"inline call", u"Run call_f(^) now\n", missing},
        {"dynamic block", u"#+BEGIN: myblock :scope file^\n#+END:\n",
         "failed: Dynamic blocks named myblock aren't supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.fixture), c.expected) << c.name;
}
