#pragma once

#include <string>
#include <string_view>

namespace quivane::EmacsRegex {

// Rewrites a user-written Emacs regular expression into ICU syntax,
// leniently: constructs it does not know pass through to the compiler as
// written. `search` (the agenda text search) makes the apostrophe a non-word
// character.
std::u16string translate(std::u16string_view pattern, bool search);

} // namespace quivane::EmacsRegex
