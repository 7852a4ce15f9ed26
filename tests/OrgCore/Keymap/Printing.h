/*
 * Gives the keymap tests a readable print of a chord and shortcuts from key text to chords and
 * bindings.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Support/Utf.h"

// Readable failures for chords, and short ways to write keys and bindings.
namespace quivane {
// GoogleTest finds this by argument-dependent lookup, so it must stay in KeyChord's namespace.
inline void PrintTo(const KeyChord& c, std::ostream* os) {
    *os << utf16ToUtf8(c.description());
}

// Text that does not parse gives an empty vector without failing, so indexing the result needs
// valid text.
inline std::vector<KeyChord> keysOf(std::u16string_view text) {
    auto keys = KeySequence::parse(text);
    return keys ? *keys : std::vector<KeyChord>{};
}

inline KeyBinding binding(std::u16string_view keys, std::u16string command,
                          std::optional<std::u16string> when = {}, std::optional<std::u16string> mode = {}) {
    return KeyBinding{keysOf(keys), std::move(command), std::move(when), std::move(mode)};
}
} // namespace quivane
