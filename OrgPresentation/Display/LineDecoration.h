#pragma once

// What the editor's styling pass asks of each line it draws: indents under
// indented display, the prefixes drawn in the fixed-pitch font, and where
// entities and sub- and superscripts are shown typeset.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Semantic/PrettyEntities.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Styles/StyleRole.h"

namespace quivane::Presentation {

struct LineIndent {
    TextRange range;
    std::int64_t firstLine = 0; // columns before the first visual line
    std::int64_t wrapped = 0;   // columns before each continuation line

    bool operator==(const LineIndent&) const = default;
};

// A typeset entity or script of one line; the run's ranges count from
// `lineStart`.
struct PrettyRun {
    std::int64_t lineStart = 0;
    PrettyEntities::Run run;

    bool operator==(const PrettyRun&) const = default;
};

// Heading lines start at the margin and wrap past their stars; body lines
// are indented past their heading's stars, and a list item's continuation
// lines line up under the text after its bullet and checkbox.
std::vector<LineIndent> lineIndents(const OrgTree& tree, TextRange range);

// The columns before the text of a list item's first line (indent, bullet,
// checkbox), or just the indent of any other line. Tabs stop every 8 columns.
std::int64_t hangingColumns(std::u16string_view line);
// The same prefix as text (a tab counts as one character).
std::u16string hangingPrefix(std::u16string_view line);

// For each line of the range, the stars and blank of a heading or the
// hanging prefix of any other line, so that they line up in columns.
std::vector<TextRange> fixedPitchPrefixes(std::u16string_view text, TextRange range);

// The entities and scripts to show typeset in the lines of the range,
// except on the revealed (caret) line, in blocks, and on comment and keyword
// lines. Scripts whose body is empty or starts in an exclusion range (text
// styled as emphasis, code, links or keywords) stay as written.
std::vector<PrettyRun> prettyRuns(std::u16string_view text, TextRange range,
                                  std::optional<std::int64_t> revealedLine,
                                  const std::function<bool(std::int64_t)>& inBlock,
                                  const std::vector<TextRange>& scriptExclusions,
                                  bool subSuperscriptsNeedBraces);

// After leading blanks, "#" followed by a space, a "+" or the end of the text.
bool isCommentOrKeyword(std::u16string_view line);

// Roles drawn in the fixed-pitch font when the body font is proportional.
bool isFixedPitch(const StyleRole& role);
// Roles whose text keeps "_" and "^" as written (no sub- or superscripts).
bool excludesScripts(const StyleRole& role);
// Roles drawn invisible off the caret line while markup is hidden: link
// markup always, emphasis markers when the options hide them.
bool hidesWithMarkup(const StyleRole& role, const EditingOptions& options);
// True for leading stars when neither indented display nor hidden stars
// restyle them: they keep the heading's own style.
bool skipsLeadingStars(const StyleRole& role, bool indented, bool hideStars);

} // namespace quivane::Presentation
