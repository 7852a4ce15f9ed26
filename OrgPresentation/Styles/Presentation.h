#pragma once

// The display-neutral styling of a parsed document: what each stretch of text
// is (style runs), how outline sections indent, which blocks sit on a shaded
// band and which ranges folded headings and wrappers hide. Nothing here knows
// fonts or colours; the editor's theme turns roles into attributes.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane::Presentation {

// The style runs of the document parts that meet `range`, in document
// pre-order: a node's own run, then its tokens' runs, then its children's.
// Runs nest and are not clipped to the range. Without a highlighter, source
// blocks get their block and delimiter runs only.
std::vector<StyleRun> styles(const OrgTree& tree, TextRange range, CodeHighlighter* highlighter);

// The walk behind styles(), from any node: appends to `runs`.
void visit(const SyntaxNode& node, TextRange range, const OrgSettings& settings, CodeHighlighter* highlighter,
           std::vector<StyleRun>& runs);

// The role a node's kind carries by itself.
std::optional<StyleRole> roleOf(const SyntaxNode& node);

// The runs of the code tokens of a source block, shifted into document offsets.
std::vector<StyleRun> sourceRuns(const SyntaxNode& block, CodeHighlighter& highlighter);

// The indentation runs of the outline sections that meet `range`, in document
// order: each heading line (0, level + 1), then its body up to the first
// sub-section (level + 1, level + 1). Text before the first heading has none.
std::vector<IndentRun> indents(const OrgTree& tree, TextRange range);
void collectIndents(const OrgTree& tree, TextRange range, std::vector<IndentRun>& runs);

// Blocks, dynamic blocks and fixed-width areas of the whole document without
// their trailing white space, in document order; blocks inside drawers,
// paragraphs or tables are not shaded. The last tree asked for is remembered.
std::vector<TextRange> shadedBlocks(const OrgTree& tree);

// The shaded blocks (as shadedBlocks gives them) of the top-level parts that
// share a position with `range`, and the stretch those parts span. A block
// never reaches past its part, so an edit changes the blocks of the parts
// around it only: the others' blocks just move with the text.
struct ShadedNear {
    TextRange span;
    std::vector<TextRange> blocks;
};
ShadedNear shadedBlocksNear(const OrgTree& tree, TextRange range);

// The ranges hidden by folded headings (`folds`: the whole subtree below the
// heading line; `bodyFolds`: the heading's own body) and folded wrappers,
// given by the starts of their first lines. Sorted; a range nested in an
// earlier one is dropped.
std::vector<TextRange> hiddenRanges(const OrgTree& tree, const std::set<std::int64_t>& folds,
                                    const std::set<std::int64_t>& bodyFolds,
                                    const std::set<std::int64_t>& wrapperFolds);
// The same with the wrappers' hidden ranges given directly.
std::vector<TextRange> hiddenRangesWithWrapperRanges(const OrgTree& tree, const std::set<std::int64_t>& folds,
                                                     const std::set<std::int64_t>& bodyFolds,
                                                     std::vector<TextRange> wrapperRanges);
// The same for the top-level parts of the document that overlap `window`
// only, whose starts and end are where its ranges are looked for: an edit
// that changed those parts alone redoes its ranges there. The fold starts
// come ascending.
std::vector<TextRange> hiddenRangesIn(const OrgTree& tree, TextRange window, const std::vector<std::int64_t>& folds,
                                      const std::vector<std::int64_t>& bodyFolds,
                                      std::vector<TextRange> wrapperRanges);

// The start of every heading, in document order. (The heading whose line
// holds an offset is `headingContaining`, beside the outline walk.)
std::vector<std::int64_t> headings(const OrgTree& tree);

} // namespace quivane::Presentation
