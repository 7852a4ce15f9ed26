#include "OrgCore/Keymap/KeyDispatcher.h"

namespace quivane {

const KeyChord& KeyDispatcher::quit() {
    static const KeyChord chord(u"g", KeyChord::Modifiers::control);
    return chord;
}

KeyDispatcher::Outcome KeyDispatcher::feed(const KeyChord& chord) {
    // With nothing pending, "C-g" is looked up like any chord, so a keymap may bind it.
    if (!pending_.empty() && chord == quit()) {
        pending_.clear();
        return Cancelled{};
    }
    std::vector<KeyChord> keys = pending_;
    keys.push_back(chord);
    // A sequence that is bound and also starts longer bindings waits for more keys.
    if (keymap.isPrefix(keys, mode)) {
        pending_ = keys;
        return Pending{std::move(keys)};
    }
    pending_.clear();
    auto candidates = keymap.candidates(keys, mode);
    if (!candidates.empty()) return Complete{std::move(keys), std::move(candidates)};
    if (keys.size() > 1) return Undefined{std::move(keys)};
    return Unbound{};
}

std::optional<KeyBinding> KeyDispatcher::choose(const Complete& complete, const KeyBindingGate& gate) {
    for (const auto& candidate : complete.candidates)
        if (gate.runs(candidate)) return candidate;
    if (complete.keys.size() > 1 && !complete.candidates.empty()) return complete.candidates.front();
    return std::nullopt;
}

} // namespace quivane
