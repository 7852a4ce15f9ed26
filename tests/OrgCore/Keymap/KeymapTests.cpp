/*
 * Builds keymaps from TOML text or from binding lists and checks what they answer: parse problems,
 * candidates for a key sequence, prefixes, following keys and the labels shown for a command. The
 * answers rest on list order, since a later binding takes precedence over an earlier one with the
 * same keys, and on the context and mode each binding carries. Layering relies on the same order
 * by placing user bindings after the preset.
 */
#include <gtest/gtest.h>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/TOML.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;

namespace {

// Reduces bindings to their commands in the same order, so the expectations below check precedence
// as well as membership.
std::vector<std::u16string> commandsOf(const std::vector<KeyBinding>& bindings) {
    std::vector<std::u16string> out;
    for (const auto& b : bindings)
        out.push_back(b.command);
    return out;
}

// Parses a keymap. A caller that passes no problems vector gets a test failure if anything is
// reported; otherwise the messages land in the caller's vector, which has to be cleared between
// reads.
Keymap read(std::u16string_view text, std::vector<std::u16string>* problems = nullptr,
            const std::optional<Keymap::CommandSet>& commands = std::nullopt) {
    std::vector<std::u16string> local;
    Keymap keymap(text, problems ? *problems : local, commands);
    if (!problems) {
        EXPECT_TRUE(local.empty());
    }
    return keymap;
}

} // namespace

TEST(Keymap, ReadsBindTablesAndReportsProblemsByLine) {
    std::vector<std::u16string> problems;
    const auto keymap = read(uR"([[bind]]
keys = "C-c C-t"
command = "org.todo.cycle"
extra = 1

[[bind]]
command = "a"

[[bind]]
keys = "C-"
command = "a"

[[bind]]
keys = "a"
command = ""

[[bind]]
keys = "a"
command = "app.nothing"

[[bind]]
keys = "a"
command = "org.cycle"
when = "tabel"

[[bind]]
keys = "a"
command = "org.cycle"
mode = "replace"

[[bind]]
keys = "TAB"
command = "org.cycle"
when = true
mode = "visual"

[bind]
keys = "b"
command = "x"

[[other]]

[[bind]]
keys = "S-<right>"
command = "none"
when = "heading"
)",
                             &problems, Keymap::CommandSet{u"org.todo.cycle", u"org.cycle", u"a"});
    EXPECT_EQ(problems, (std::vector<std::u16string>{
                            u"line 6: bad or missing keys",
                            u"line 9: bad or missing keys",
                            u"line 13: missing command",
                            u"line 17: unknown command app.nothing",
                            u"line 21: unknown context tabel",
                            u"line 26: unknown mode replace",
                            u"line 37: unknown table [bind]",
                            u"line 41: unknown table [other]",
                        }));
    // A table with a problem yields no binding, while the rest of the text is still read. The
    // unknown entry named extra costs nothing: its table is kept and no problem is reported.
    ASSERT_EQ(keymap.bindings.size(), 3u);
    EXPECT_EQ(keymap.bindings[0], binding(u"C-c C-t", u"org.todo.cycle"));
    EXPECT_EQ(keymap.bindings[1],
              binding(u"TAB", u"org.cycle", std::nullopt, u"visual")); // non-string when ignored
    // The command none is accepted although the given command set does not list it, because it
    // marks an unbinding.
    EXPECT_EQ(keymap.bindings[2], binding(u"S-<right>", u"none", u"heading"));
    EXPECT_TRUE(keymap.bindings[2].unbinds());

    problems.clear();
    read(u"keys = \"a\"\n[[bind]]\nkeys = \"a\"\ncommand = \"x\"\n", &problems, Keymap::CommandSet{});
    EXPECT_EQ(problems,
              (std::vector<std::u16string>{u"line 0: unknown table []", u"line 2: unknown command x"}));

    problems.clear();
    // Broken syntax, here a string that is not closed, throws instead of being listed as a
    // problem.
    EXPECT_THROW(read(u"[[bind]]\nkeys = 'a\n", &problems), TOML::ParseError);
    EXPECT_TRUE(problems.empty());
}

TEST(Keymap, LayersUserBindingsOverThePresetAndUnbinds) {
    const Keymap preset({binding(u"C-c C-t", u"org.todo.cycle"), binding(u"C-c C-x C-w", u"org.subtree.cut"),
                         binding(u"S-<right>", u"org.todo.next", u"heading"),
                         binding(u"C-c a", u"app.agenda")});
    const Keymap user({binding(u"C-c C-t", u"none"), binding(u"S-<right>", u"none", u"heading"),
                       binding(u"C-c a", u"app.capture")});
    const auto keymap = Keymap::layered({preset, user});
    // Layering drops nothing: four preset bindings plus three user ones make seven, with the
    // unbindings kept as entries. Their effect appears only when the keymap is queried.
    ASSERT_EQ(keymap.bindings.size(), 7u);

    // An unbinding without a context hides the older binding for the same keys completely.
    EXPECT_TRUE(keymap.candidates(keysOf(u"C-c C-t"), std::nullopt).empty());
    EXPECT_FALSE(keymap.isLive(preset.bindings[0]));
    // An unbinding with a context neither answers nor shadows.
    EXPECT_EQ(commandsOf(keymap.candidates(keysOf(u"S-<right>"), std::nullopt)),
              std::vector<std::u16string>{u"org.todo.next"});
    EXPECT_EQ(commandsOf(keymap.candidates(keysOf(u"C-c a"), std::nullopt)),
              (std::vector<std::u16string>{u"app.capture", u"app.agenda"}));
    // Being a candidate and being live differ: app.agenda still follows app.capture in the
    // candidates, yet it is not live because a newer binding without a context covers the same
    // keys.
    EXPECT_FALSE(keymap.isLive(preset.bindings[3])); // the newer one has no context
    EXPECT_EQ(keymap.keys(u"app.capture", std::nullopt), keysOf(u"C-c a"));
    EXPECT_EQ(keymap.keys(u"app.agenda", std::nullopt), keysOf(u"C-c a")); // still a candidate
    EXPECT_EQ(keymap.keys(u"org.todo.cycle", std::nullopt), std::nullopt);
    // Bindings without a mode are not found when a mode is asked for.
    EXPECT_EQ(keymap.keys(u"app.capture", u"normal"), std::nullopt);

    const auto runsAll = [](const KeyBinding&) { return true; };
    // Of the keys after C-c, C-t is unbound and left out. C-x only leads to a longer sequence, so
    // it has no command, and a shows the newer app.capture.
    const auto next = keymap.continuations(keysOf(u"C-c"), std::nullopt, runsAll);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], (KeyContinuation{keysOf(u"C-x")[0], std::nullopt}));
    EXPECT_EQ(next[1], (KeyContinuation{KeyChord(u"a"), u"app.capture"}));
}

TEST(Keymap, ContextsDecideWhichBindingsStayLive) {
    const auto older = binding(u"S-<right>", u"org.todo.next");
    const auto newer = binding(u"S-<right>", u"org.timestamp.day-later", u"timestamp");
    Keymap keymap({older, newer});
    EXPECT_EQ(commandsOf(keymap.candidates(keysOf(u"S-<right>"), std::nullopt)),
              (std::vector<std::u16string>{u"org.timestamp.day-later", u"org.todo.next"}));
    EXPECT_TRUE(keymap.isLive(older));
    EXPECT_TRUE(keymap.isLive(newer));
    // The newer binding that depended on a context left the older one live. One without a context,
    // added last, shadows both, including the one with a context.
    keymap.bindings.push_back(binding(u"S-<right>", u"org.other"));
    EXPECT_FALSE(keymap.isLive(older));
    EXPECT_FALSE(keymap.isLive(newer));
    // A binding that the keymap does not contain is not live, even though its keys are bound.
    EXPECT_FALSE(keymap.isLive(binding(u"S-<right>", u"never.bound")));
}

TEST(Keymap, PrefixesFollowModesAndUnbindings) {
    Keymap keymap({binding(u"C-c C-t", u"org.todo.cycle")});
    EXPECT_TRUE(keymap.isPrefix(keysOf(u"C-c"), std::nullopt));
    // The empty sequence is a prefix as long as something is bound in the mode asked for; further
    // down it fails for insert, where nothing is bound.
    EXPECT_TRUE(keymap.isPrefix({}, std::nullopt));
    // A sequence is not a prefix of itself: at least one more chord has to follow.
    EXPECT_FALSE(keymap.isPrefix(keysOf(u"C-c C-t"), std::nullopt));
    EXPECT_FALSE(keymap.isPrefix(keysOf(u"C-x"), std::nullopt));
    keymap.bindings[0].mode = u"normal";
    EXPECT_FALSE(keymap.isPrefix(keysOf(u"C-c"), std::nullopt));
    EXPECT_TRUE(keymap.isPrefix(keysOf(u"C-c"), u"normal"));
    EXPECT_FALSE(keymap.isPrefix({}, u"insert"));
    // Once the only sequence starting with C-c is unbound in normal mode, C-c leads nowhere and
    // stops being a prefix.
    keymap.bindings.push_back(binding(u"C-c C-t", u"none", std::nullopt, u"normal"));
    EXPECT_FALSE(keymap.isPrefix(keysOf(u"C-c"), u"normal"));
}

TEST(Keymap, ContinuationsListFollowingKeysSorted) {
    const Keymap keymap({
        binding(u"C-c a", u"app.agenda"),
        binding(u"C-c C-x C-w", u"org.subtree.cut"),
        binding(u"C-c C-a", u"org.plain"),
        binding(u"C-c C-a", u"org.in-table", u"table"),
        binding(u"C-c C-x C-y", u"org.subtree.paste"),
        binding(u"C-c C-z", u"none"),
        binding(u"C-x C-s", u"app.save"),
    });
    const auto inTable = [](const KeyBinding& b) { return b.when == u"table"; };
    const auto nothingRuns = [](const KeyBinding&) { return false; };
    // Seven bindings give three entries: the two C-a bindings merge, as do the two sequences
    // through C-x, C-z is unbound, and C-x C-s starts with another key.
    auto next = keymap.continuations(keysOf(u"C-c"), std::nullopt, inTable);
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[0], (KeyContinuation{keysOf(u"C-a")[0], u"org.in-table"}));
    EXPECT_EQ(next[1], (KeyContinuation{keysOf(u"C-x")[0], std::nullopt}));
    // The predicate refuses app.agenda as well, since it has no context, but it is named as the
    // first candidate.
    EXPECT_EQ(next[2], (KeyContinuation{keysOf(u"a")[0], u"app.agenda"}));
    next = keymap.continuations(keysOf(u"C-c"), std::nullopt, nothingRuns);
    EXPECT_EQ(next[0].command, u"org.in-table"); // the first candidate when none runs
    EXPECT_TRUE(keymap.continuations(keysOf(u"C-c"), u"normal", nothingRuns).empty());
}

TEST(Keymap, KeyLabelsRankModesContextsAndLength) {
    const Keymap keymap({
        binding(u"C-c C-t", u"org.todo.cycle"),
        binding(u"t", u"org.todo.cycle", u"speed"),
        binding(u"C-u C-c C-t", u"org.todo.cycle"),
        binding(u"<f5>", u"org.todo.cycle", u"heading"),
        binding(u"SPC m t", u"org.todo.cycle", std::nullopt, u"normal"),
        binding(u"C-c t", u"org.todo.cycle"),
        binding(u"C-c t", u"org.todo.cycle", std::nullopt, u"insert"),
    });
    EXPECT_EQ(keymap.keyLabels(u"org.todo.cycle", {std::nullopt}, 2),
              (std::vector<std::u16string>{u"C-c t", u"C-c C-t"}));
    // A binding without a context ranks ahead of one with a context even when it is longer: C-u
    // C-c C-t has three chords and still precedes the single key <f5>. The speed binding is left
    // out.
    EXPECT_EQ(keymap.keyLabels(u"org.todo.cycle", {std::nullopt}, 10),
              (std::vector<std::u16string>{u"C-c t", u"C-c C-t", u"C-u C-c C-t", u"<f5>"}));
    // Labels follow the order of the modes given. C-c t is bound both for insert and without a
    // mode; the repeat does not use up the limit of three, so C-c C-t still fits.
    EXPECT_EQ(keymap.keyLabels(u"org.todo.cycle", {u"normal", u"insert", std::nullopt}, 3),
              (std::vector<std::u16string>{u"SPC m t", u"C-c t", u"C-c C-t"})); // repeated text dropped
    EXPECT_TRUE(keymap.keyLabels(u"org.todo.cycle", {std::nullopt}, 0).empty());

    const Keymap speedOnly(
        {binding(u"C-c C-t", u"org.todo.cycle"), binding(u"t", u"org.todo.cycle", u"speed")});
    // The limit leaves room for a second label, but the speed binding is still not offered.
    EXPECT_EQ(speedOnly.keyLabels(u"org.todo.cycle", {std::nullopt}, 2),
              std::vector<std::u16string>{u"C-c C-t"});
}
