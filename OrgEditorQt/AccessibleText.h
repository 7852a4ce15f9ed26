#pragma once

// The text of an editor as it reads on screen, for assistive technologies:
// collapsed (hidden) units left out, each entity's display in place of the
// one unit that carries it, and a map from every shown unit back to the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class EditorText;

struct AccessibleText {
    // A stretch as assistive clients pass it: a location and a length.
    struct Span {
        std::int64_t location = 0;
        std::int64_t length = 0;
        bool operator==(const Span&) const = default;
    };

    std::u16string string;
    // For each unit of `string` the text offset it stands for, then the text's length.
    std::vector<std::int64_t> model{0};

    AccessibleText() = default;
    // `hidden` in any order; `entities` (carrying offset, display) ascending.
    AccessibleText(std::u16string_view text, std::vector<TextRange> hidden,
                   const std::vector<std::pair<std::int64_t, std::u16string>>& entities);
    // From an editor's text and the attributes it is shown with.
    static AccessibleText of(const EditorText& text);

    std::int64_t length() const { return static_cast<std::int64_t>(string.size()); }
    // The first shown unit standing for text at or after `offset` (the length when none).
    std::int64_t lowerBound(std::int64_t offset) const;
    // A stretch of the text as shown, and back.
    Span visible(Span text) const;
    Span buffer(Span shown) const;
    // The number of line feeds before a shown offset.
    std::int64_t line(std::int64_t offset) const;
    // The line holding the caret at this text offset.
    std::int64_t insertionPointLine(std::int64_t textOffset) const { return line(lowerBound(textOffset)); }
    // Line `number` (from 0) with its line feed; past the last: empty at the end.
    Span lineRange(std::int64_t number) const;
    // The composed character (a surrogate pair, a base with its marks) at a shown offset.
    Span character(std::int64_t offset) const;
    // The shown string of a stretch, or nothing when it leaves the text.
    std::optional<std::u16string> substring(Span shown) const;
};

} // namespace quivane
