#pragma once

// Clojure and Scheme coloured by a scanner of our own, since their grammars
// cannot be had here: literals, comments, keywords and quote tokens, with the
// categories the tree-sitter queries of these languages give them.

#include <string_view>
#include <vector>

#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane::LispHighlighters {

// Numbers, strings and characters, true/false/nil, :keywords, comments and ' ` ~ @ ~@.
std::vector<CodeHighlight> clojure(std::u16string_view code);
// Numbers, strings, characters and booleans, comments (line, block and datum),
// ' ` , ,@ and the define, lambda and let words at the head of a list.
std::vector<CodeHighlight> scheme(std::u16string_view code);

} // namespace quivane::LispHighlighters
