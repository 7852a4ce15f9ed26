#pragma once

#include <optional>
#include <string_view>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

namespace OrgParser {

// The tree of `oldText` after one edit, equal to a full parse of the new text
// with `defaults` (the defaults the old tree was parsed with). Only the part
// of the text around the edit is parsed again where that provably gives the
// same tree, and every green node outside it is shared with `tree`. Throws
// std::out_of_range when the edit's range lies outside `oldText`.
OrgTree reparse(const OrgTree& tree, std::u16string_view oldText, const TextEdit& edit,
                const OrgSettings& defaults);

// The text parsed as exactly one element of the given kind with the given
// settings (a heading, planning, property, clock, keyword, rule or table row
// of one line; a paragraph; a block, comment, fixed-width run or footnote
// definition); nothing when the text is not exactly one such element.
std::optional<GreenNodePtr> reparseElement(SyntaxKind kind, std::u16string_view text, const OrgSettings& settings);

} // namespace OrgParser

} // namespace quivane
