#pragma once

#include <string>
#include <string_view>

namespace quivane::Tangle {

// The Emacs Lisp an Org configuration file tangles to, with every body line
// on the line it has in the Org file and every other line empty, so that a
// position in the Lisp is a position in the Org file. Never fails.
std::u16string literateLisp(std::u16string_view text);

} // namespace quivane::Tangle
