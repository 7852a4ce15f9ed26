#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Config/ElispSyntax.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

// One Emacs regular expression, translated into ICU's syntax with the same
// meaning and compiled with and without case folding. A construct that ICU
// cannot express with the same meaning is refused (Elisp::Unsupported), never
// approximated. Positions are Unicode-scalar indices, as Lisp strings count.
class ElispRegex {
public:
    // Half-open ranges of scalar indices: the whole match, then each group;
    // a group that took no part is absent.
    using Range = std::pair<std::int64_t, std::int64_t>;
    using Groups = std::vector<std::optional<Range>>;

    // Translates and compiles; throws Elisp::Unsupported naming the construct.
    ElispRegex(std::u16string pattern, const ElispSyntax& syntax);

    std::u16string pattern;     // the Emacs pattern as given
    std::u16string translation; // the ICU pattern compiled
    std::int64_t groups = 0;    // capturing groups, in order of their opening
    bool foldable = false;      // case folding can change what matches
    bool asciiClasses = false;  // uses a class whose translation covers ASCII only
    bool nonASCIILetters = false;

    // The first match at or after `start` (0 to the text's scalar count);
    // the text before `start` stays visible to look-behind. Throws
    // Elisp::Unsupported when the text needs what the translation cannot
    // give, and Elisp::Signal when the match runs past ICU's limits.
    std::optional<Groups> firstMatch(std::u16string_view text, std::int64_t start, bool caseFold) const;

    // A letter: ASCII letters, and from U+0080 on every scalar that changes
    // under case mapping or case folding.
    static bool isLetter(char32_t c);
    // A bracket set listing the code points as escapes.
    static std::u16string set(const std::vector<std::uint32_t>& codes, bool negated);

private:
    std::optional<Regex> plain_;
    std::optional<Regex> folded_;
};

// Scalar counting and slicing of Lisp strings held as UTF-16 (a lone
// surrogate counts as one scalar).
std::int64_t scalarCount(std::u16string_view text);
// UTF-16 offset of a scalar index (clamped to the text).
std::size_t scalarOffset(std::u16string_view text, std::int64_t index);

} // namespace quivane
