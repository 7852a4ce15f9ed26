#pragma once

#include <optional>
#include <string_view>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// Incremental parsing, so that a key press costs the lines it touched and not
// the document. The strategies are tried in turn: letters typed among the
// words of a paragraph spliced into its text (InlineSplice, which reads only
// those words, so that a line of megabytes costs no more), a blank line
// typed or removed at a paragraph's end or between two of its lines (the
// paragraph's children kept on either side), the lines of a long paragraph
// around the edit (a few lines each side), one element
// re-parsed on its own, a run of a section's elements, then whole top-level
// sections. Each must give exactly the tree a full parse would, so a strategy
// that can't be sure declines: an edit that may change the settings (settings
// keyword lines, radio targets, the pairing of begin and end lines between the
// headings around it) goes to a full parse, and the element and region
// strategies also decline when the edit changes things past its own lines (a
// pairing outside them, a run of "+"/"|" lines holding a grid rule, a first
// ":PROPERTIES:" drawer of the file). The new text is never copied whole.
namespace OrgParser {

// The tree of `oldText` after one edit, equal to a full parse of the new text
// with `defaults` (the defaults the old tree was parsed with). Only the part
// of the text around the edit is parsed again where that provably gives the
// same tree, and every green node outside it is shared with `tree`. Throws
// std::out_of_range when the edit's range lies outside `oldText`.
OrgTree reparse(const OrgTree& tree, std::u16string_view oldText, const TextEdit& edit,
                const OrgSettings& defaults);
// The same for a text held as chunks, which is read only around the edit.
OrgTree reparse(const OrgTree& tree, const ChunkedText& oldText, const TextEdit& edit,
                const OrgSettings& defaults);

// The text parsed as exactly one element of the given kind with the given
// settings (a heading, planning, property, clock, keyword, rule or table row
// of one line; a paragraph; a block, comment, fixed-width run or footnote
// definition); nothing when the text is not exactly one such element.
std::optional<GreenNodePtr> reparseElement(SyntaxKind kind, std::u16string_view text, const OrgSettings& settings);

} // namespace OrgParser

} // namespace quivane
