#pragma once

// The text of an editor as it reads on screen, for assistive technologies:
// collapsed (hidden) units left out, each entity's display in place of the
// one unit that carries it, and a map from every shown unit back to the text.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class EditorText;

struct AccessibleText {
    // For each unit of the shown text the text offset it stands for, then the
    // text's length. Kept as stretches, not one number per unit: the shown
    // text is mostly copied runs, each mapping to consecutive offsets.
    class OffsetMap {
      public:
        OffsetMap() = default;
        // Units [shown, shown + length) standing for consecutive offsets from `text`.
        void appendRun(std::int64_t text, std::int64_t length);
        // `length` units all standing for the one offset `text`.
        void appendRepeat(std::int64_t text, std::int64_t length);
        // The final element: the text's length.
        void finish(std::int64_t textLength) { end_ = textLength; }

        // The shown length plus one.
        std::size_t size() const { return static_cast<std::size_t>(length_) + 1; }
        std::int64_t operator[](std::size_t index) const;
        // The first shown index below the final one whose offset is at least
        // `offset`; the shown length when none is.
        std::int64_t lowerBound(std::int64_t offset) const;
        std::vector<std::int64_t> values() const;
        bool operator==(const std::vector<std::int64_t>& values) const { return this->values() == values; }

      private:
        struct Stretch {
            std::int64_t shown; // first shown index
            std::int64_t text;  // offset of the first unit
            bool repeated;      // every unit stands for `text`
        };
        std::int64_t last(std::size_t k) const; // the offset of stretch k's last unit
        std::vector<Stretch> stretches_;
        std::int64_t length_ = 0;
        std::int64_t end_ = 0;
    };

    // A stretch as assistive clients pass it: a location and a length.
    struct Span {
        std::int64_t location = 0;
        std::int64_t length = 0;
        bool operator==(const Span&) const = default;
    };

    std::u16string string;
    OffsetMap model;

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
    // The same without a copy, valid while this text lives.
    std::optional<std::u16string_view> part(Span shown) const;
};

void PrintTo(const AccessibleText::OffsetMap& map, std::ostream* out);

} // namespace quivane
