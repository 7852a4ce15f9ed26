#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OrgCore/Syntax/SyntaxKind.h"

namespace quivane {

// The pieces a long run of plain text is held in. A paragraph without
// markup on one line of megabytes would be one text token, which every key
// typed in it copies whole; held as tokens of a few thousand units each, a
// key makes only its own piece again (and the group of tokens around it).
//
// A run shorter than `cutFrom` units stays one token, so the trees of
// ordinary text are what they always were. A longer run is cut before a
// unit p when:
// - p is at least `window` units after the run's start;
// - the unit before p is an ASCII space, letter or digit and p's own is an
//   ASCII letter or digit: a cut never falls inside a surrogate pair, a
//   CR LF, a grapheme or a "--" or a quote that a reader of tokens could
//   take apart;
// - a hash of the `window` units before p (nothing else) has its top bits
//   clear, which happens about once in 2,048 such places.
// So whether a cut falls before p depends only on the units near p and on
// where the run starts: an edit changes the cuts from where it begins to
// `window` units past its end, and the reparse of a key cuts only the
// pieces that hold those positions again. Nothing bounds a piece's length
// (a run of units that offer no place to cut stays whole): a bound would
// make each cut depend on the one before it, and an edit move every cut
// after it.
namespace TextPieces {

constexpr std::size_t cutFrom = 65536;
constexpr std::size_t window = 64;

namespace detail {

constexpr std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> g{};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& v : g) {
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
    return g;
}
inline constexpr std::array<std::uint64_t, 256> gear = makeGear();

// Each step shifts the hash by one bit, so after `window` (64) steps a unit
// no longer counts: the hash at p is a function of the 64 units before it.
[[gnu::always_inline]] inline std::uint64_t roll(std::uint64_t h, char16_t c) {
    return (h << 1) + gear[(c ^ (c >> 8)) & 0xFF];
}
[[gnu::always_inline]] inline bool isAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}
[[gnu::always_inline]] inline bool cutsBefore(std::uint64_t h, char16_t before, char16_t at) {
    return (h >> 53) == 0 && isAsciiAlnum(at) && (before == u' ' || isAsciiAlnum(before));
}

} // namespace detail

// Calls cut(p) for every p in [from, units.size()) before which a run cuts,
// in order, where `units` begins `runOffset` units after the run's start
// (0 when it is the run itself) and from >= 1. The hash reads the units
// before each p from `units` alone: from must be at least `window` past
// units' start, or units must begin where the run does.
template <typename F>
void cuts(std::u16string_view units, std::size_t runOffset, std::size_t from, F&& cut) {
    const std::size_t n = units.size();
    const std::size_t warm = from > window ? from - window : 0;
    // Positions before `window` past the run's start never cut.
    const std::size_t first = runOffset >= window ? from : std::max(from, window - runOffset);
    std::uint64_t h = 0;
    std::size_t p = warm;
    for (; p < std::min(first, n); ++p)
        h = detail::roll(h, units[p]);
    // The hash's top bits are clear about once in 2,048 places: the units
    // around are read only then.
    for (; p < n; ++p) {
        if ((h >> 53) == 0 && detail::cutsBefore(h, units[p - 1], units[p])) [[unlikely]]
            cut(p);
        h = detail::roll(h, units[p]);
    }
}

// Calls piece(view) for each piece of a run, in order.
template <typename F>
void each(std::u16string_view run, F&& piece) {
    if (run.size() < cutFrom) return piece(run);
    std::size_t at = 0;
    cuts(run, 0, 1, [&](std::size_t p) {
        piece(run.substr(at, p - at));
        at = p;
    });
    piece(run.substr(at));
}

// The pieces of a long run given to a builder, out of line: the parse's
// loops that give it text keep their code small for the short runs nearly
// all text is.
template <typename Builder>
[[gnu::noinline, gnu::cold]] void emitPieces(Builder& builder, std::u16string_view run) {
    each(run, [&](std::u16string_view piece) { builder.token(SyntaxKind::text, piece); });
}

// A run of plain text given to a builder as its text tokens.
template <typename Builder>
[[gnu::always_inline]] inline void emit(Builder& builder, std::u16string_view run) {
    if (run.size() < cutFrom) [[likely]]
        return builder.token(SyntaxKind::text, run);
    emitPieces(builder, run);
}

} // namespace TextPieces

} // namespace quivane
