#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QKeyEvent>
#include <QString>

#include "OrgCore/Keymap/Keys.h"

namespace quivane {

// Which physical Alt keys act as Meta when a key press becomes a chord.
struct OptionAsMeta {
    std::int64_t rawValue = 1;
    static constexpr std::int64_t left = 1;
    static constexpr std::int64_t right = 2;
    bool contains(std::int64_t side) const { return (rawValue & side) != 0; }
    bool operator==(const OptionAsMeta&) const = default;
};

// Turning Qt key presses into key chords.
namespace KeyEvents {

enum class AltSide { left, right };

// What a key press says, separated from the event so that the rule can be
// tested as a table: the Qt key code, the modifiers, the event's text and
// which Alt key is down (left when unknown).
struct KeyInput {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    AltSide alt = AltSide::left;
};

// The name of a key that has one ("TAB", "RET", "<left>", "<f5>"...), or nothing.
std::optional<std::u16string> namedKey(int key);
// The other way: the Qt key code of such a name (Return for "RET"), or nothing.
std::optional<int> namedCode(std::u16string_view name);

// The chord of a key press, or nothing when the press is no chord: an Alt
// that is not Meta without Control or Super, a modifier key alone, or a key
// whose characters (ignoring modifiers) are not exactly one grapheme. Control
// is "C-", Super is "s-", Alt is "M-" (either side once Control or Super is
// held too); Shift is kept only on named keys, letters fold it into case.
std::optional<KeyChord> chord(const KeyInput& input, OptionAsMeta optionAsMeta);
std::optional<KeyChord> chord(const QKeyEvent& event, OptionAsMeta optionAsMeta, AltSide alt);

} // namespace KeyEvents
} // namespace quivane
