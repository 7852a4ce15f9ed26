#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"

namespace quivane {

// What the key layer needs to ask of the editor and its commands before it
// runs a binding. The command layer implements it over an edit context; the
// key layer itself never runs a command.
class KeyBindingGate {
  public:
    virtual ~KeyBindingGate() = default;
    // Whether the named when-context holds at the caret now.
    virtual bool contextHolds(const std::u16string& name) const = 0;
    // Whether the command with this id exists and applies now.
    virtual bool commandApplies(const std::u16string& command) const = 0;

    // A binding runs now when it has no context or its context holds, and its command applies.
    bool runs(const KeyBinding& binding) const {
        return (!binding.when || contextHolds(*binding.when)) && commandApplies(binding.command);
    }
};

// Turns a stream of chords into outcomes: collects the chords of a sequence
// while they start longer bindings, then hands back the candidates of a
// complete sequence or says it is not bound.
struct KeyDispatcher {
    struct Pending {
        std::vector<KeyChord> keys;
        bool operator==(const Pending&) const = default;
    };
    struct Complete {
        std::vector<KeyChord> keys;
        std::vector<KeyBinding> candidates; // newest first
        bool operator==(const Complete&) const = default;
    };
    struct Undefined {
        std::vector<KeyChord> keys; // two or more chords
        bool operator==(const Undefined&) const = default;
    };
    struct Unbound {
        bool operator==(const Unbound&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Outcome = std::variant<Pending, Complete, Undefined, Unbound, Cancelled>;

    // "C-g": abandons a pending sequence.
    static const KeyChord& quit();

    Keymap keymap;
    Keymap::Mode mode;

    KeyDispatcher(Keymap keymap = {}, Keymap::Mode mode = std::nullopt)
        : keymap(std::move(keymap)), mode(std::move(mode)) {}

    const std::vector<KeyChord>& pending() const { return pending_; }

    Outcome feed(const KeyChord& chord);
    void reset() { pending_.clear(); }

    // The binding to run for a complete sequence: the first candidate that
    // runs now; when none does, a sequence of two or more chords still runs
    // its first candidate, and a single chord runs nothing (it is typed).
    static std::optional<KeyBinding> choose(const Complete& complete, const KeyBindingGate& gate);

  private:
    std::vector<KeyChord> pending_;
};

} // namespace quivane
