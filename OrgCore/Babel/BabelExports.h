#pragma once

// What an exporter shows of a code element or object: its code, its results,
// both or neither. Export never runs code here; it only reads header arguments.

#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::Babel {

// The :exports choice of languages whose output is the point of the block.
const std::map<std::u16string, std::u16string>& languageExports();

// The effective :exports choice of the source block, #+CALL: line, inline
// call or inline source block starting at `offset`; none when nothing
// executable starts there. `languages` lets a language's own choice apply.
std::optional<std::u16string> exports(std::int64_t offset, const OrgTree& tree, const DocumentModel& model,
                                      std::u16string_view text, bool languages);

} // namespace quivane::Babel
