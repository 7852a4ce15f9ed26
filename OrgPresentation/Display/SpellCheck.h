#pragma once

// The parts of an Org document that spell checking leaves alone: markup, code
// and data rather than prose.

#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::SpellCheck {

// The skipped ranges in the order the walk finds them; they may overlap and repeat.
std::vector<TextRange> skipped(const OrgTree& tree);
// The parts of `range` outside every skipped range, in ascending order.
std::vector<TextRange> checkable(TextRange range, const std::vector<TextRange>& skipped);

} // namespace quivane::SpellCheck
