/*
 * Feeds key chords one at a time to a dispatcher built over a small keymap and compares each
 * outcome, then checks how one binding is picked once a sequence is complete. The two parts meet
 * in the Complete outcome: feeding fills it with candidate bindings, and choosing walks them in
 * order, asking a gate which can run. The dispatcher remembers pending chords between feeds, so
 * the scripted steps depend on their order.
 */
#include <gtest/gtest.h>

#include <set>

#include "OrgCore/Keymap/KeyDispatcher.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;
using D = KeyDispatcher;

namespace {

// Keeps just the first chord of the text, so a longer sequence passed here would lose its tail.
KeyChord chord(std::u16string_view text) {
    return keysOf(text).at(0);
}

// Answers from two sets that the test fills in. Both start empty, so a fresh gate refuses every
// context and command.
struct FixedGate : KeyBindingGate {
    std::set<std::u16string> contexts;
    std::set<std::u16string> commands;
    bool contextHolds(const std::u16string& name) const override { return contexts.count(name) > 0; }
    bool commandApplies(const std::u16string& id) const override { return commands.count(id) > 0; }
};

} // namespace

TEST(KeyDispatcher, TurnsAScriptedChordStreamIntoOutcomes) {
    // The script below refers to these bindings by index, so inserting or reordering entries
    // changes what its steps expect.
    const Keymap keymap({
        binding(u"C-c C-t", u"org.todo.cycle"),
        binding(u"C-c C-x C-w", u"org.subtree.cut"),
        binding(u"C-c C-c", u"org.ctrl-c-ctrl-c"),
        binding(u"C-c C-c", u"org.table.recalc", u"table"),
        binding(u"C-g", u"edit.keyboard-quit"),
        binding(u"C-x", u"edit.bound-and-prefix"),
        binding(u"C-x u", u"edit.undo"),
        binding(u"j", u"vim.down", std::nullopt, u"normal"),
    });
    D dispatcher(keymap);
    struct Step {
        std::u16string chord;
        D::Outcome outcome;
    };
    // One dispatcher runs through all steps. A chord that leads nowhere gives Undefined with the
    // whole sequence after a prefix, but Unbound when it comes first.
    const Step script[] = {
        {u"C-c", D::Pending{keysOf(u"C-c")}},
        {u"C-t", D::Complete{keysOf(u"C-c C-t"), {keymap.bindings[0]}}},
        {u"C-c", D::Pending{keysOf(u"C-c")}},
        {u"C-x", D::Pending{keysOf(u"C-c C-x")}},
        {u"C-w", D::Complete{keysOf(u"C-c C-x C-w"), {keymap.bindings[1]}}},
        {u"C-c", D::Pending{keysOf(u"C-c")}},
        {u"C-z", D::Undefined{keysOf(u"C-c C-z")}},
        {u"C-c", D::Pending{keysOf(u"C-c")}},
        {u"C-x", D::Pending{keysOf(u"C-c C-x")}},
        {u"C-g", D::Cancelled{}},
        {u"C-g", D::Complete{keysOf(u"C-g"), {keymap.bindings[4]}}}, // nothing pending: looked up
        {u"C-c", D::Pending{keysOf(u"C-c")}},
        {u"C-c", D::Complete{keysOf(u"C-c C-c"), {keymap.bindings[3], keymap.bindings[2]}}},
        {u"a", D::Unbound{}},
        {u"j", D::Unbound{}},                 // a modal binding does not answer without a mode
        {u"C-x", D::Pending{keysOf(u"C-x")}}, // bound, but also a prefix
        {u"u", D::Complete{keysOf(u"C-x u"), {keymap.bindings[6]}}},
    };
    for (const auto& step : script) {
        EXPECT_EQ(dispatcher.feed(chord(step.chord)), step.outcome) << utf16ToUtf8(step.chord);
        // Chords stay stored only while the outcome is Pending; every other outcome in the script
        // must leave the dispatcher empty for the next sequence.
        const bool pending = std::holds_alternative<D::Pending>(step.outcome);
        EXPECT_EQ(dispatcher.pending().empty(), !pending) << utf16ToUtf8(step.chord);
    }

    dispatcher.feed(chord(u"C-c"));
    dispatcher.reset();
    EXPECT_TRUE(dispatcher.pending().empty());

    // With a mode set, the bindings without a mode stop answering, so even C-c is no longer a
    // prefix.
    D modal(keymap, u"normal");
    EXPECT_EQ(modal.feed(chord(u"j")), D::Outcome(D::Complete{keysOf(u"j"), {keymap.bindings[7]}}));
    EXPECT_EQ(modal.feed(chord(u"C-c")), D::Outcome(D::Unbound{}));
    EXPECT_EQ(D::quit(), chord(u"C-g"));
}

TEST(KeyDispatcher, ChoosesTheFirstCandidateThatRuns) {
    const auto plain = binding(u"C-c C-c", u"org.ctrl-c-ctrl-c");
    const auto table = binding(u"C-c C-c", u"org.table.recalc", u"table");
    const D::Complete sequence{keysOf(u"C-c C-c"), {table, plain}};
    FixedGate gate;
    gate.commands = {u"org.ctrl-c-ctrl-c", u"org.table.recalc"};
    // The table binding comes first and its command applies, but its context does not hold, so the
    // choice moves on to the plain one.
    EXPECT_EQ(D::choose(sequence, gate), plain); // not in a table
    gate.contexts = {u"table"};
    EXPECT_EQ(D::choose(sequence, gate), table);
    gate.commands.clear();
    EXPECT_EQ(D::choose(sequence, gate), table); // a longer sequence runs its first candidate anyway

    // The gate still holds only the table context and no commands. A sequence of one chord has no
    // fallback to its first candidate, so nothing is chosen.
    const auto tab = binding(u"TAB", u"org.cycle", u"heading");
    EXPECT_EQ(D::choose(D::Complete{keysOf(u"TAB"), {tab}}, gate), std::nullopt); // typed as text
}
