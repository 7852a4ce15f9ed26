/*
 * Checks the built-in keymap presets, from their generated text to the commands a typed key
 * finally offers. Each preset's text is read into a Keymap, whose bindings are counted and
 * compared with the known command ids. The tests then ask that keymap for candidates, prefixes and
 * labels, and feed chords one at a time to a KeyDispatcher. The dispatcher remembers the keys
 * typed so far, so the order of feed calls within a test matters. Expected lists are written in
 * full because the order of candidates is part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "OrgCore/Keymap/CommandIds.h"
#include "OrgCore/Keymap/KeyDispatcher.h"
#include "OrgCore/Keymap/Presets.h"
#include "tests/OrgCore/Keymap/Printing.h"

using namespace quivane;
using D = KeyDispatcher;
using Mode = Keymap::Mode;

namespace {

// Writes a binding as "command (when)", or as the bare command when it has no condition. The order
// is kept, so comparing the result also checks which candidate comes first.
std::vector<std::u16string> commandsOf(const std::vector<KeyBinding>& bindings) {
    std::vector<std::u16string> out;
    for (const auto& b : bindings)
        out.push_back(b.command + (b.when ? u" (" + *b.when + u")" : u""));
    return out;
}

// The modes in which a sequence is bound to a command.
std::vector<Mode> modesOf(const Keymap& keymap, std::u16string_view keys, std::u16string_view command) {
    // Modes come out in binding order and repeats are kept, so an equality check also notices a
    // binding that is present twice.
    std::vector<Mode> out;
    for (const auto& b : keymap.bindings)
        if (b.keys == keysOf(keys) && b.command == command) out.push_back(b.mode);
    return out;
}

// The search resumes one position after the start of the last hit, so overlapping hits count: "aa"
// is found twice in "aaa".
size_t countOf(std::u16string_view text, std::u16string_view piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::u16string_view::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(KeymapPreset, NamesTitlesAndModality) {
    const auto all = KeymapPreset::allCases();
    // Has to stop the test on failure, because the next lines index three elements.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(KeymapPreset(all[0]).rawValue(), u"emacs");
    EXPECT_EQ(KeymapPreset(all[1]).rawValue(), u"mac");
    EXPECT_EQ(KeymapPreset(all[2]).rawValue(), u"doom");
    EXPECT_EQ(KeymapPreset(KeymapPreset::emacs).title(), u"Emacs");
    EXPECT_EQ(KeymapPreset(KeymapPreset::mac).title(), u"Mac");
    EXPECT_EQ(KeymapPreset(KeymapPreset::doom).title(), u"Doom (Vim keys)");
    EXPECT_FALSE(KeymapPreset(KeymapPreset::emacs).isModal());
    EXPECT_FALSE(KeymapPreset(KeymapPreset::mac).isModal());
    EXPECT_TRUE(KeymapPreset(KeymapPreset::doom).isModal());
    EXPECT_EQ(KeymapPreset::fromRawValue(u"emacs"), KeymapPreset(KeymapPreset::emacs));
    EXPECT_EQ(KeymapPreset::fromRawValue(u"mac"), KeymapPreset(KeymapPreset::mac));
    // The lookup is case-sensitive, and an unknown name gives no preset rather than a default one.
    EXPECT_EQ(KeymapPreset::fromRawValue(u"Emacs"), std::nullopt);
    EXPECT_EQ(KeymapPreset::fromRawValue(u""), std::nullopt);
}

TEST(KeymapPreset, TextsReadCleanlyWithTheirCountsAndKnownCommands) {
    struct Case {
        KeymapPreset preset;
        size_t bindings;
    };
    // The totals agree with the part counts at the end of this test plus the 35 speed keys: 8 +
    // 231 + 35 = 274, 8 + 176 + 35 = 219 and 672 + 147 + 35 = 854. Adding a binding to a part
    // means changing both numbers.
    const Case cases[] = {{KeymapPreset::emacs, 274}, {KeymapPreset::mac, 219}, {KeymapPreset::doom, 854}};
    std::unordered_set<std::u16string> used;
    for (const auto& c : cases) {
        // A fresh list for each preset, so that a problem is reported under the preset it came
        // from.
        std::vector<std::u16string> problems;
        // Reading against the known ids also checks that every bound id is one of them.
        const Keymap keymap(c.preset.toml(), problems, knownCommandIds());
        // The message is evaluated only when the check fails, so problems.at(0) is not reached
        // with an empty list.
        EXPECT_TRUE(problems.empty())
            << utf16ToUtf8(c.preset.rawValue()) << ": " << utf16ToUtf8(problems.at(0));
        EXPECT_EQ(keymap.bindings.size(), c.bindings) << utf16ToUtf8(c.preset.rawValue());
        // Ties the text to the ready-made keymap: both ways of getting a preset must give equal
        // bindings.
        EXPECT_EQ(keymap, c.preset.keymap());
        for (const auto& b : keymap.bindings)
            used.insert(b.command);
    }
    // Every bound id is a known one (the registry's tests check the reverse).
    for (const auto& id : used)
        EXPECT_TRUE(knownCommandIds().count(id)) << utf16ToUtf8(id);

    // Each part must also read without problems on its own, not just as a piece of a joined
    // preset.
    for (std::u16string_view text :
         {PresetTexts::common, PresetTexts::emacs, PresetTexts::mac, PresetTexts::doomLeader}) {
        std::vector<std::u16string> problems;
        Keymap(text, problems, knownCommandIds());
        EXPECT_TRUE(problems.empty());
    }
    std::vector<std::u16string> problems;
    EXPECT_EQ(Keymap(PresetTexts::common, problems).bindings.size(), 8u);
    EXPECT_EQ(Keymap(PresetTexts::emacs, problems).bindings.size(), 231u);
    EXPECT_EQ(Keymap(PresetTexts::mac, problems).bindings.size(), 176u);
    EXPECT_EQ(Keymap(PresetTexts::doomLeader, problems).bindings.size(), 147u);
    // The leader keys are kept as a separate term, since they are the 147 bindings counted just
    // above.
    EXPECT_EQ(Keymap(KeymapPreset::doomToml(), problems).bindings.size(), 672u + 147u);
}

TEST(KeymapPreset, SpeedKeys) {
    const auto& speed = KeymapPreset::speedCommands();
    ASSERT_EQ(speed.size(), 35u);
    EXPECT_EQ(speed.front(), (std::pair<std::u16string, std::u16string>{u"n", u"org.heading.next"}));
    EXPECT_EQ(speed.back(), (std::pair<std::u16string, std::u16string>{u"o", u"org.link.open"}));
    // These 73 characters are the whole first entry, 64 long, and the 9 of the next header. The
    // header following directly after the condition shows that no mode line is written when no
    // mode is given.
    EXPECT_EQ(KeymapPreset::speedBindings(std::nullopt).substr(0, 73),
              u"[[bind]]\nkeys = \"n\"\ncommand = \"org.heading.next\"\nwhen = \"speed\"\n[[bind]]\n");
    // With a mode given, each of the 35 entries carries its own mode line.
    EXPECT_EQ(countOf(KeymapPreset::speedBindings(u"insert"), u"mode = \"insert\"\n"), 35u);

    const auto emacs = KeymapPreset(KeymapPreset::emacs).keymap();
    const auto doom = KeymapPreset(KeymapPreset::doom).keymap();
    // A speed binding must be the first candidate for its key, ahead of whatever else the key is
    // bound to. The emacs keymap is asked without a mode, the modal one in insert mode.
    for (const auto& [key, command] : speed) {
        const auto candidates = emacs.candidates(keysOf(key), std::nullopt);
        ASSERT_FALSE(candidates.empty()) << utf16ToUtf8(key);
        EXPECT_EQ(candidates.front().command, command);
        EXPECT_EQ(candidates.front().when, u"speed");
        EXPECT_EQ(doom.candidates(keysOf(key), u"insert").front().command, command);
    }
    // In normal state the modal preset's speed keys do not apply.
    EXPECT_TRUE(doom.candidates(keysOf(u"t"), u"normal").empty());
    // Speed keys never show as a command's keys.
    EXPECT_EQ(emacs.keyLabels(u"org.todo.cycle", {std::nullopt}, 2), std::vector<std::u16string>{u"C-c C-t"});
    // With speed keys left out, nothing remains to show for this command, so the list is empty.
    EXPECT_EQ(emacs.keyLabels(u"org.priority.remove", {std::nullopt}, 2), std::vector<std::u16string>{});
}

TEST(KeymapPreset, EmacsCandidatesAndDispatch) {
    const auto emacs = KeymapPreset(KeymapPreset::emacs).keymap();
    // One chord can serve several commands, each under its own condition.
    EXPECT_EQ(
        commandsOf(emacs.candidates(keysOf(u"S-<right>"), std::nullopt)),
        (std::vector<std::u16string>{u"org.timestamp.day-later (timestamp)", u"org.todo.next (heading)",
                                     u"org.property.next-value (property)", u"org.item.bullet-next (item)"}));

    // This one dispatcher is used for most of the test. Each group of feeds has to end with
    // nothing pending, or its keys would become the start of the next group's sequence.
    D dispatcher(emacs);
    EXPECT_EQ(dispatcher.feed(keysOf(u"C-c")[0]), D::Outcome(D::Pending{keysOf(u"C-c")}));
    const auto done = dispatcher.feed(keysOf(u"C-t")[0]);
    ASSERT_TRUE(std::holds_alternative<D::Complete>(done));
    EXPECT_EQ(std::get<D::Complete>(done).keys, keysOf(u"C-c C-t"));
    EXPECT_EQ(commandsOf(std::get<D::Complete>(done).candidates),
              std::vector<std::u16string>{u"org.todo.cycle"});
    // Completing a sequence clears the stored keys, so the next chord starts afresh.
    EXPECT_TRUE(dispatcher.pending().empty());

    dispatcher.feed(keysOf(u"C-c")[0]);
    const auto cc = dispatcher.feed(keysOf(u"C-c")[0]);
    ASSERT_TRUE(std::holds_alternative<D::Complete>(cc));
    // The entry without a condition stands last, behind the ones tied to a context. Were it
    // earlier, a caller taking the first match would not get to the specific commands.
    EXPECT_EQ(commandsOf(std::get<D::Complete>(cc).candidates),
              (std::vector<std::u16string>{u"org.babel.execute (src)", u"org.table.recalc-all (tblfm)",
                                           u"org.ctrl-c-ctrl-c (table)", u"org.ctrl-c-ctrl-c (item)",
                                           u"org.dblock.update (dblock)", u"org.ctrl-c-ctrl-c"}));

    // The quit chord has two outcomes. After a prefix it cancels and yields no command; with
    // nothing pending it completes like an ordinary binding and offers edit.keyboard-quit.
    dispatcher.feed(keysOf(u"C-c")[0]);
    EXPECT_EQ(dispatcher.feed(D::quit()), D::Outcome(D::Cancelled{}));
    EXPECT_TRUE(dispatcher.pending().empty());
    const auto quit = dispatcher.feed(D::quit());
    ASSERT_TRUE(std::holds_alternative<D::Complete>(quit));
    EXPECT_EQ(commandsOf(std::get<D::Complete>(quit).candidates),
              std::vector<std::u16string>{u"edit.keyboard-quit"});

    dispatcher.feed(keysOf(u"C-c")[0]);
    // A dead end after a prefix is Undefined and reports the whole sequence, while a lone key with
    // no binding is Unbound. The second feed also shows that the failed sequence was dropped, as
    // "%" is judged by itself.
    EXPECT_EQ(dispatcher.feed(keysOf(u"C-z")[0]), D::Outcome(D::Undefined{keysOf(u"C-c C-z")}));
    EXPECT_EQ(dispatcher.feed(keysOf(u"%")[0]), D::Outcome(D::Unbound{}));

    const auto tab = dispatcher.feed(keysOf(u"TAB")[0]);
    ASSERT_TRUE(std::holds_alternative<D::Complete>(tab));
    // The same command may appear twice under different conditions; the entries are not merged.
    EXPECT_EQ(
        commandsOf(std::get<D::Complete>(tab).candidates),
        (std::vector<std::u16string>{u"org.table-el.next-cell (table-el)", u"org.table.next-field (table)",
                                     u"org.cycle (fold-line)", u"org.cycle (heading)"}));

    // Unbinding everything below "C-c C-x" makes it undefined rather than pending.
    std::vector<Keymap> layers{emacs};
    // The user layer repeats the keys of each longer sequence with the command "none", which takes
    // the binding away when the layers are joined.
    Keymap user;
    for (const auto& b : emacs.bindings) {
        const auto prefix = keysOf(u"C-c C-x");
        // The size test must come first: std::equal reads two chords from b.keys without checking
        // its length. Asking for more than two also leaves out a binding on the bare prefix.
        if (b.keys.size() > 2 && std::equal(prefix.begin(), prefix.end(), b.keys.begin()))
            user.bindings.push_back({b.keys, u"none", std::nullopt, std::nullopt});
    }
    // Added after the emacs layer, so that its entries act on the bindings beneath.
    layers.push_back(user);
    D unbound(Keymap::layered(layers));
    // "C-c" itself is still a prefix, since sequences such as "C-c C-t" are untouched.
    unbound.feed(keysOf(u"C-c")[0]);
    EXPECT_EQ(unbound.feed(keysOf(u"C-x")[0]), D::Outcome(D::Undefined{keysOf(u"C-c C-x")}));
}

TEST(KeymapPreset, ModalPresetCarriesEmacsKeysIntoVimModes) {
    const auto doom = KeymapPreset(KeymapPreset::doom).keymap();
    // The order matters, because modesOf returns modes in the order of the bindings.
    const std::vector<Mode> all{u"normal", u"insert", u"visual"};
    EXPECT_EQ(modesOf(doom, u"C-c C-t", u"org.todo.cycle"), all);
    // Not every Emacs key is carried over: this plain movement key reaches none of the modes.
    EXPECT_TRUE(modesOf(doom, u"C-f", u"edit.forward-char").empty());
    EXPECT_EQ(modesOf(doom, u"M-h", u"org.heading.promote"), all);
    EXPECT_EQ(modesOf(doom, u"M-H", u"org.subtree.promote"), all);
    // These two chords carry the heading commands in insert mode alone.
    EXPECT_EQ(modesOf(doom, u"C-d", u"org.heading.promote"), std::vector<Mode>{u"insert"});
    EXPECT_EQ(modesOf(doom, u"C-t", u"org.heading.demote"), std::vector<Mode>{u"insert"});
    EXPECT_EQ(modesOf(doom, u"C-H", u"org.todo.previous"), (std::vector<Mode>{u"normal", u"insert"}));
    EXPECT_EQ(modesOf(doom, u"M-x", u"app.palette"), all);
    EXPECT_EQ(modesOf(doom, u"C-RET", u"org.heading.insert-after-subtree"), all);
    // The condition must survive the copy into each mode. The loop would pass if nothing matched,
    // but the check of "M-h" above has already found three such bindings.
    for (const auto& b : doom.bindings) {
        if (b.keys == keysOf(u"M-h") && b.command == u"org.heading.promote") {
            EXPECT_EQ(b.when, u"heading");
        }
    }
    // The quote in the keys is escaped in the generated text and reads back as the same chords.
    const std::vector<KeyChord> plot{KeyChord(u"c", KeyChord::Modifiers::control), KeyChord(u"\""),
                                     KeyChord(u"g")};
    EXPECT_EQ(commandsOf(doom.candidates(plot, u"visual")), std::vector<std::u16string>{u"app.plot"});
    EXPECT_NE(KeymapPreset::doomToml().find(u"keys = \"C-c \\\" g\""), std::u16string::npos);

    // "SPC" alone is bound nowhere; it is a prefix only in normal mode.
    for (Mode mode : {Mode{}, Mode{u"normal"}, Mode{u"insert"}, Mode{u"visual"}})
        EXPECT_TRUE(doom.candidates(keysOf(u"SPC"), mode).empty());
    EXPECT_TRUE(doom.isPrefix(keysOf(u"SPC"), u"normal"));
    EXPECT_FALSE(doom.isPrefix(keysOf(u"SPC"), u"insert"));
    EXPECT_EQ(modesOf(doom, u"RET", u"org.dwim"), std::vector<Mode>{u"normal"});
    // In insert mode the table binding is offered first, whereas "org.dwim" on this key belongs to
    // normal mode.
    EXPECT_EQ(doom.candidates(keysOf(u"RET"), u"insert").front().when, u"table");

    // The mode is given at construction. "SPC" and "SPC w" are both only prefixes, so the
    // dispatcher has to stay pending twice before "v" completes the sequence.
    D dispatcher(doom, u"normal");
    EXPECT_EQ(dispatcher.feed(keysOf(u"SPC")[0]), D::Outcome(D::Pending{keysOf(u"SPC")}));
    EXPECT_EQ(dispatcher.feed(keysOf(u"w")[0]), D::Outcome(D::Pending{keysOf(u"SPC w")}));
    const auto split = dispatcher.feed(keysOf(u"v")[0]);
    ASSERT_TRUE(std::holds_alternative<D::Complete>(split));
    EXPECT_EQ(std::get<D::Complete>(split).candidates.front().command, u"app.split-right");
}

TEST(KeymapPreset, MacPresetUsesCommandChords) {
    const auto mac = KeymapPreset(KeymapPreset::mac).keymap();
    EXPECT_EQ(commandsOf(mac.candidates(keysOf(u"C-s-t"), std::nullopt)),
              std::vector<std::u16string>{u"org.todo.cycle"});
    EXPECT_EQ(
        commandsOf(mac.candidates(
            {KeyChord(u"\\", KeyChord::Modifiers::control | KeyChord::Modifiers::command)}, std::nullopt)),
        std::vector<std::u16string>{u"org.table.create"});
    EXPECT_EQ(commandsOf(mac.candidates(keysOf(u"M-s-`"), std::nullopt)),
              std::vector<std::u16string>{u"app.pane-next"});
    // The second label is control, shift and t: shift has been folded into the capital letter.
    EXPECT_EQ(mac.keyLabels(u"org.todo.cycle", {std::nullopt}, 2), (std::vector<std::u16string>{u"C-s-t", u"C-T"}));
}
