#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Keymap/Keys.h"
#include "OrgCore/Keymap/Vim/VimBuffer.h"

namespace quivane::Vim {

enum class Mode { normal, insert, visual, visualLine, visualBlock, replace };

// Where a motion leads and how an operator shapes the range to it.
struct MotionResult {
    enum class Kind { exclusive, inclusive, linewise, pending, invalid };
    Kind kind = Kind::invalid;
    std::int64_t target = 0;

    static MotionResult exclusive(std::int64_t t) { return {Kind::exclusive, t}; }
    static MotionResult inclusive(std::int64_t t) { return {Kind::inclusive, t}; }
    static MotionResult linewise(std::int64_t t) { return {Kind::linewise, t}; }
    static MotionResult pending() { return {Kind::pending, 0}; }
    static MotionResult invalid() { return {Kind::invalid, 0}; }
    bool operator==(const MotionResult&) const = default;
};

struct RepeatKeys {
    KeyChord forward;
    KeyChord backward;
    bool operator==(const RepeatKeys&) const = default;
};

// The last f/F/t/T/s/S, for ";" and "," and for pressing the key again.
struct Snipe {
    bool forward = true;
    std::u16string chars;
    std::int64_t count = 1;
    bool consume = true; // the target is the found text itself (f, s), not beside it (t)
    RepeatKeys keys{KeyChord(u"f"), KeyChord(u"F")};
};

struct LastSearch {
    std::u16string pattern;
    bool forward = true;
};

// The part of the modal state that motions read and update.
struct State {
    Mode mode = Mode::normal;
    std::optional<std::int64_t> goalColumn;
    std::optional<Snipe> lastSnipe;
    std::optional<RepeatKeys> snipeRepeatKeys;
    std::optional<LastSearch> lastSearch;
    std::int64_t contextHalfPage = 10;
    std::optional<Range> contextVisible;
    bool contextOrg = false;
    std::map<char16_t, std::int64_t> currentMarks;
};

// Finds lastSnipe's characters near the caret (the current line, or on to
// the visible end when repeating).
MotionResult snipe(State& state, bool forward, std::int64_t count, const Buffer& buffer, std::int64_t caret,
                   bool operatorPending, bool repeating);

// The target of the motion whose keys start `chords` (the register and count
// prefix already taken off); updates the goal column, last snipe and last
// search. `pending` asks for more keys, `invalid` cancels. `countTyped` says
// that the user typed the count: "G" then goes to that line even for 1, and
// without one it goes to the last line whatever keys follow the motion's own.
MotionResult motion(State& state, const std::vector<KeyChord>& chords, const Buffer& buffer, std::int64_t caret,
                    std::int64_t count, bool operatorPending, bool countTyped = false);

namespace CharFold {
// An ICU pattern matching the character (one grapheme cluster) and its
// accented, compatibility and styled variants, built from the Unicode
// decomposition data; characters without variants match themselves.
std::u16string regexp(std::u16string_view character);
} // namespace CharFold

} // namespace quivane::Vim
