#pragma once

// The shared pieces of the commands that change one heading line: finding the
// entry's heading, the parts of its line, editing a copy of the line with a
// caret, and aligning the tags at the end of a line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The heading node of the innermost entry containing `offset` (offsets at or
// past the end count as the last character); nothing before the first
// heading and in an empty text.
std::optional<SyntaxNode> entryHeading(std::int64_t offset, const OrgTree& tree);

// The parts of one heading line, as absolute offsets.
struct HeadingLine {
    std::int64_t start = 0;
    std::int64_t contentEnd = 0; // before the line feed
    TextRange stars;
    std::optional<SyntaxToken> todo;
    std::optional<SyntaxToken> priority;
    std::optional<SyntaxToken> tags;
    std::int64_t titleStart = 0;

    explicit HeadingLine(const SyntaxNode& heading);

    bool operator==(const HeadingLine&) const = default;
};

// One heading line being edited, with the caret relative to it (absent when
// the caret is elsewhere). Edits go through the two replace operations.
struct LineBuffer {
    std::u16string text;
    std::optional<std::int64_t> point;

    // A caret at the start of the range stays before the new text; one inside
    // it moves to its start; one at its end or after follows the text.
    void replace(TextRange range, std::u16string_view s);
    // A caret at or inside the range ends after the new text.
    void replaceBeforeMarkers(TextRange range, std::u16string_view s);
};

// Runs `body` on a copy of the heading line and commits the edited line as
// one text edit, with the caret moved along (no edit when nothing changed).
CommandStep commitHeadingLine(const HeadingLine& line, const EditContext& context,
                              const std::function<void(LineBuffer&)>& body);

// Moves the tag string at the end of the line to the options' tags column
// (display columns from 0; a negative column is where the tags end), always
// leaving at least one space after the title. With `preservingColumn`, a caret
// between title and tags keeps its display column; otherwise it moves to the
// end of the title.
void alignTags(LineBuffer& line, const EditingOptions& options, bool preservingColumn = false);

// The same on the line of a buffer containing `offset`, keeping point and
// markers right; an aligned line is not touched.
void alignTagsOnLine(EmacsBuffer& buffer, std::int64_t offset);

} // namespace quivane
