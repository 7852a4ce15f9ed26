#pragma once
// Small helpers shared by the engine's source files.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Keymap/Vim/Engine.h"

namespace quivane::Vim::parts {

// The chord is one of the keys, without modifiers.
inline bool is(const KeyChord& chord, std::initializer_list<std::u16string_view> keys) {
    return chord.modifiers.isEmpty() && std::find(keys.begin(), keys.end(), chord.key) != keys.end();
}
inline bool isKey(const std::vector<KeyChord>& chords, size_t i,
                  std::initializer_list<std::u16string_view> keys) {
    return i < chords.size() && is(chords[i], keys);
}
// The key with exactly the control modifier.
inline bool control(const KeyChord& chord, std::u16string_view key) {
    return chord.key == key && chord.modifiers == KeyModifiers::control;
}
// ESC, C-[ and C-g end insert and replace mode.
inline bool isLeave(const KeyChord& chord) {
    return is(chord, {u"ESC"}) || control(chord, u"[") || control(chord, u"g");
}

// A key naming one user-perceived character.
bool oneCharacter(std::u16string_view key);
// A key of one UTF-16 unit, or one code point for a surrogate pair.
bool onePoint(std::u16string_view key);

// Upper case becomes lower, everything else upper, one code point at a time.
std::u16string toggleCase(std::u16string_view text);
std::u16string lower(std::u16string_view text);
std::u16string upper(std::u16string_view text);

inline std::int64_t len(std::u16string_view s) {
    return static_cast<std::int64_t>(s.size());
}
inline TextEdit edit(std::int64_t start, std::int64_t end, std::u16string text) {
    return TextEdit{TextRange{start, end}, std::move(text)};
}
inline TextEdit insertion(std::int64_t at, std::u16string text) {
    return edit(at, at, std::move(text));
}

// n code points forward from p, not past limit; and backward, not before it.
std::int64_t pointsForward(const Buffer& b, std::int64_t p, std::int64_t n, std::int64_t limit);
std::int64_t pointsBackward(const Buffer& b, std::int64_t p, std::int64_t n, std::int64_t limit);
// One past p, over a whole surrogate pair, at most the text length.
inline std::int64_t past(const Buffer& b, std::int64_t p) {
    return std::min(b.length(), b.nextPoint(b.snap(p)));
}
// A range end moved forward off the middle of a surrogate pair.
inline std::int64_t snapEnd(const Buffer& b, std::int64_t p) {
    auto s = b.snap(p);
    return s == p ? p : b.nextPoint(s);
}
// Number of code points in a range.
std::int64_t pointCount(std::u16string_view text);

// a × b, held at maxCount.
inline std::int64_t timesCount(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r) || r > maxCount) return maxCount;
    return r;
}
// Whether `copies` copies of `units` units stay inside the generated-text bounds.
inline bool fits(std::int64_t copies, std::int64_t units, std::int64_t edits = 1) {
    std::int64_t total, totalEdits;
    if (__builtin_mul_overflow(copies, units, &total) || __builtin_mul_overflow(copies, edits, &totalEdits))
        return false;
    return total <= maxGeneratedUnits && totalEdits <= maxGeneratedEdits;
}

// Trims spaces and tabs from both ends.
std::u16string trimBlanks(std::u16string_view s);
inline bool isSpaceTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The line number of p counting every line break the buffer knows (the
// numbering `Buffer::lineOffset` reads back).
std::int64_t lineIndex(const Buffer& b, std::int64_t p);

// The line break the engine writes for a new line near p: CR LF where p's
// line (or, on a last line without one, the line before) ends in CR LF, so a
// CR LF document keeps its line ends; a line feed otherwise.
std::u16string lineBreak(const Buffer& b, std::int64_t p);

// Applies edits whose ranges refer to the same text, from the last one back.
std::u16string applyAll(std::u16string text, std::vector<TextEdit> edits);

} // namespace quivane::Vim::parts
