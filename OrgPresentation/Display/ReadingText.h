#pragma once

// A stretch of a document rendered for reading rather than editing: a flat
// list of segments, each a piece of display text with the style roles that
// cover it, the link it belongs to, a sub- or superscript flag and the fold
// it toggles. Markup can be left out, entities and scripts shown typeset,
// and folded sections collapse to one ellipsis. The roles come from the same
// style runs as the editor's, so a reading view and the editor agree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Links/OrgLink.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane::ReadingText {

struct Display {
    // Markup stays visible and nothing is typeset.
    bool showMarkup = false;
    // Only hideEmphasisMarkers, prettyEntities and subSuperscriptsNeedBraces are read.
    EditingOptions options = EditingOptions::org();
    // Colours source-block bodies through the style runs, when given.
    std::shared_ptr<CodeHighlighter> highlighter;
};

struct Segment {
    std::u16string text; // a slice of the document, an entity's typeset text, or "…"
    std::unordered_set<StyleRole> roles;
    std::optional<OrgLink> link;         // only with the `link` role
    std::int64_t offset = 0;             // where the text begins (an ellipsis: the first hidden offset)
    std::optional<bool> superscript;     // true: a superscript's body; false: a subscript's
    std::optional<std::int64_t> toggles; // the fold key a click here toggles

    bool operator==(const Segment&) const = default;
};

// Renders [range.start, range.end) of the tree's text. A fold range's start
// is its key (the offset after the line that carries it); `folded` ranges
// are hidden behind an ellipsis, `open` ones only make their line clickable.
std::vector<Segment> segments(const OrgTree& tree, TextRange range, const std::vector<TextRange>& folded,
                              const std::vector<TextRange>& open, const Display& display = {});

} // namespace quivane::ReadingText
