#pragma once

// The candidate search of the inline scanner: where in a stretch of inline
// text an object may begin, judged by each unit and its neighbours alone,
// and the character sets it is made of, which the scanning loop tests as
// well. For Inline.cpp and InlineCandidates.cpp only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quivane {
namespace inline_detail {

// The three units that follow a letter at which an object can start:
// "call_", "src_", "http", "mailto:", "file:"; zeros for any other letter.
struct NextLetters {
    char32_t second = 0, third = 0, fourth = 0;
};
// Looked up in a table: the search asks for them in its inner loop, where
// a switch was compiled into a call of its own.
constexpr std::array<NextLetters, 128> nextLettersTable = [] {
    std::array<NextLetters, 128> t{};
    t[U'c'] = {U'a', U'l', U'l'};
    t[U's'] = {U'r', U'c', U'_'};
    t[U'h'] = {U't', U't', U'p'};
    t[U'm'] = {U'a', U'i', U'l'};
    t[U'f'] = {U'i', U'l', U'e'};
    return t;
}();
[[gnu::always_inline]] inline constexpr NextLetters nextLetters(char32_t first) {
    return first < 128 ? nextLettersTable[first] : NextLetters{};
}
[[gnu::always_inline]] inline constexpr char32_t secondLetter(char32_t first) { return nextLetters(first).second; }

constexpr std::u32string_view emphasisPre = U"-({'\"";
constexpr std::u32string_view emphasisPost = U"-.,:!?;'\")}\\[";

// Candidates for nextObjectCandidate: a unit of `always` may begin an object
// anywhere; an emphasis-only marker only after a blank, an opening
// punctuation of `emphasisBefore` or a unit above ASCII (whose White_Space
// property the scanner asks); a letter only after anything but an ASCII
// letter or digit and before its second letter ("call_", "src_", "http",
// "mailto:", "file:"). Word-initial letters are a fifth of ordinary prose,
// and each was a trip through the scanning loop to be turned down there.
constexpr std::string_view alwaysStarts = "$<@[\\^_{";
constexpr std::string_view emphasisOnly = "*+/=~";
constexpr std::string_view startLetters = "cfhms";
constexpr std::string_view emphasisBefore = "\t\n\v\f\r -({'\"";
constexpr std::string_view asciiWordUnits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

constexpr std::array<bool, 128> asciiTable(std::string_view members) {
    std::array<bool, 128> t{};
    for (char c : members)
        t[size_t(c)] = true;
    return t;
}
constexpr auto alwaysTable = asciiTable(alwaysStarts);
constexpr auto emphasisOnlyTable = asciiTable(emphasisOnly);
constexpr auto startLetterTable = asciiTable(startLetters);
constexpr auto emphasisBeforeTable = asciiTable(emphasisBefore);
constexpr auto asciiWordTable = asciiTable(asciiWordUnits);

// The scalars at which match() is tried at all, the candidates whatever
// comes around them; any other scalar (that is not the start of a radio
// target) is plain text at once.
constexpr std::array<bool, 128> triggerTable = [] {
    std::array<bool, 128> t{};
    for (size_t c = 0; c < 128; ++c)
        t[c] = alwaysTable[c] || emphasisOnlyTable[c] || startLetterTable[c];
    return t;
}();

template <typename Unit> bool isAsciiWordUnit(Unit c) {
    return c < 128 && asciiWordTable[c];
}

#if defined(__SSE2__)

// How far the machine can search at once. The answer is a bit the runtime
// found at start-up, read without the guard of a static, whose slow path
// made every search save registers first.
enum class VectorLevel { none, ssse3, avx2 };
inline VectorLevel vectorLevel() {
    return __builtin_cpu_supports("avx2")    ? VectorLevel::avx2
           : __builtin_cpu_supports("ssse3") ? VectorLevel::ssse3
                                             : VectorLevel::none;
}
#endif

} // namespace inline_detail
} // namespace quivane
