#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "OrgCore/Keymap/Keys.h"

namespace quivane {

// One binding from a key sequence to a command id, optionally limited to a
// when-context and to a Vim mode.
struct KeyBinding {
    std::vector<KeyChord> keys;         // at least one chord
    std::u16string command;             // "none" unbinds
    std::optional<std::u16string> when; // a when-context name; none means always
    std::optional<std::u16string> mode; // "normal", "insert", "visual"; none means non-modal

    bool unbinds() const { return command == u"none"; }

    // The Vim modes a binding may belong to.
    static const std::set<std::u16string>& modes();

    bool operator==(const KeyBinding&) const = default;
};

// A chord that may follow a prefix, with the command it would run, or no
// command when it leads to a further prefix.
struct KeyContinuation {
    KeyChord key;
    std::optional<std::u16string> command;

    bool operator==(const KeyContinuation&) const = default;
};

// An ordered list of bindings, oldest first. Among bindings of the same keys
// and mode a later one takes precedence; "none" removes older ones.
struct Keymap {
    using Mode = std::optional<std::u16string>;
    using CommandSet = std::unordered_set<std::u16string>;

    std::vector<KeyBinding> bindings;

    Keymap() = default;
    explicit Keymap(std::vector<KeyBinding> b) : bindings(std::move(b)) {}

    // Reads keymap text of [[bind]] tables. Each rejected table appends one
    // "line N: ..." problem; with a command set, commands outside it (other
    // than "none") are rejected. Throws TOML::ParseError for unreadable text,
    // adding no problems then.
    Keymap(std::u16string_view toml, std::vector<std::u16string>& problems,
           const std::optional<CommandSet>& commands = std::nullopt);

    // All bindings of the keymaps in order, so later keymaps take precedence.
    static Keymap layered(const std::vector<Keymap>& keymaps);

    // The bindings that may answer exactly this sequence in this mode, newest first.
    std::vector<KeyBinding> candidates(const std::vector<KeyChord>& keys, const Mode& mode) const;
    // Whether some longer binding still in effect starts with these keys.
    bool isPrefix(const std::vector<KeyChord>& keys, const Mode& mode) const;
    // Whether a binding can still be reached (is not shadowed).
    bool isLive(const KeyBinding& binding) const;
    // The keys of the newest unshadowed binding of a command.
    std::optional<std::vector<KeyChord>> keys(std::u16string_view command, const Mode& mode) const;
    // The chords that may follow a prefix, sorted by description; `runs`
    // tells whether a binding would run now.
    std::vector<KeyContinuation> continuations(const std::vector<KeyChord>& prefix, const Mode& mode,
                                               const std::function<bool(const KeyBinding&)>& runs) const;
    // Up to `limit` key texts for a command, best first; speed keys never show.
    std::vector<std::u16string> keyLabels(std::u16string_view command, const std::vector<Mode>& modes,
                                          std::int64_t limit) const;

    bool operator==(const Keymap&) const = default;
};

} // namespace quivane
