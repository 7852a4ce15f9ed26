#pragma once

#include <cstddef>
#include <string_view>

namespace quivane {

// True when `text` contains `needle` with ASCII letters compared without case;
// every other code unit must match exactly. An empty needle is always found.
// Comparing UTF-16 code units gives the same answer as comparing the UTF-8
// forms, since only ASCII letters fold.
bool containsIgnoringASCIICase(std::u16string_view text, std::u16string_view needle);

constexpr char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
constexpr char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool equalsIgnoringASCIICase(std::u16string_view a, std::u16string_view b);

// The first position at or after `from` holding the code unit `c` (npos when
// there is none); vectorised, for the scans that walk a whole document or a
// paragraph of megabytes.
std::size_t findUnit(std::u16string_view text, char16_t c, std::size_t from = 0);
// The last position before `before` holding `c` (npos when there is none);
// vectorised too, for the walks back over many lines.
std::size_t findUnitBackward(std::u16string_view text, char16_t c, std::size_t before);
// The same for the first unit that is either `a` or `b`, in one pass.
std::size_t findEitherUnit(std::u16string_view text, char16_t a, char16_t b, std::size_t from = 0);

// How many units two texts share at their start, and at their end (at most
// `limit`, so that the two runs need not overlap): compared a block at a
// time, since the texts compared are often megabytes that differ in one place.
std::size_t commonPrefix(std::u16string_view a, std::u16string_view b);
std::size_t commonSuffix(std::u16string_view a, std::u16string_view b, std::size_t limit);

// Finds a lower-case marker, ASCII letters without case, in text given a piece
// at a time (a tree's tokens). The marker's first unit must occur in it only
// there, so a mismatch starts the match over at that unit or before it.
class MarkerScan {
  public:
    explicit constexpr MarkerScan(std::u16string_view marker) : marker_(marker) {}
    // Reads one more piece; true once the marker has been seen.
    bool feed(std::u16string_view piece) {
        for (const char16_t c : piece) {
            if (found()) return true;
            const char16_t lower = asciiLower(c);
            if (lower == marker_[matched_])
                ++matched_;
            else
                matched_ = lower == marker_[0] ? 1 : 0;
        }
        return found();
    }
    bool found() const { return matched_ == marker_.size(); }

  private:
    std::u16string_view marker_;
    std::size_t matched_ = 0;
};

// Whether every unit is printable ASCII or a tab. Such lines (nearly all
// begin and end lines of blocks) can be read by hand; patterns, whose case
// folding and white space reach beyond ASCII, stay the rule for the others.
inline bool isPrintableASCII(std::u16string_view text) {
    for (const char16_t c : text)
        if (c != u'\t' && (c < 0x20 || c >= 0x7F)) return false;
    return true;
}

} // namespace quivane
