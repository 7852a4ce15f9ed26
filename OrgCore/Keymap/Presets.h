#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"

namespace quivane {

// The three built-in key presets. The active keymap is the chosen preset's
// keymap with the user's keymap.toml layered over it; a modal preset turns
// the Vim layer on.
class KeymapPreset {
  public:
    enum Case { emacs, mac, doom };

    constexpr KeymapPreset(Case c) : value(c) {}

    // "emacs", "mac", "doom"; no case folding. On Linux the "mac" preset's
    // "s-" chords are Super, and the raw value stays "mac" so configuration
    // files move between systems.
    static std::optional<KeymapPreset> fromRawValue(std::u16string_view raw);
    static constexpr std::array<Case, 3> allCases() { return {emacs, mac, doom}; }

    std::u16string rawValue() const;
    std::u16string title() const;
    bool isModal() const { return value == doom; }

    // The 35 single-key commands at the start of a heading line, in order.
    static const std::vector<std::pair<std::u16string, std::u16string>>& speedCommands();
    // Keymap text binding every speed key under the "speed" context.
    static std::u16string speedBindings(const std::optional<std::u16string>& mode);
    // The Emacs bindings carried into the three Vim modes, then the leader text.
    static std::u16string doomToml();

    // The whole keymap text, and the keymap read from it; both built anew on every use.
    std::u16string toml() const;
    Keymap keymap() const;

    Case value;
    bool operator==(const KeymapPreset&) const = default;
};

// The fixed binding texts the presets are composed from.
namespace PresetTexts {
extern const std::u16string_view common;
extern const std::u16string_view emacs;
extern const std::u16string_view mac;
extern const std::u16string_view doomLeader;
} // namespace PresetTexts

} // namespace quivane
