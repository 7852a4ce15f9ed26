#pragma once

#include <ostream>
#include <string>

#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Support/Utf.h"

// Readable failures for chords.
namespace quivane {
inline void PrintTo(const KeyChord& c, std::ostream* os) {
    *os << utf16ToUtf8(c.description());
}

inline std::vector<KeyChord> keysOf(std::u16string_view text) {
    auto keys = KeySequence::parse(text);
    return keys ? *keys : std::vector<KeyChord>{};
}
} // namespace quivane
