#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// A range of the document model's text in 32 bits an end, where a TextRange
// takes 64: a text the program opens has fewer than 2^31 units, and the
// model holds two ranges a heading and one a table or block for as long as
// its document is open. A text grown past that by edits is refused as too
// long, not given ranges that wrap. It reads as the TextRange it stands for:
// the same members and questions, a TextRange where one is asked for, and
// equality with either.
struct CompactRange {
    std::int32_t start = 0;
    std::int32_t end = 0;

    CompactRange() = default;
    CompactRange(std::int64_t start, std::int64_t end)
        : start(static_cast<std::int32_t>(start)), end(static_cast<std::int32_t>(end)) {
        if (std::max(start, end) > std::numeric_limits<std::int32_t>::max()) [[unlikely]]
            throw TextTooLong();
    }
    CompactRange(const TextRange& r) : CompactRange(r.start, r.end) {}
    operator TextRange() const { return {start, end}; }

    std::int64_t length() const { return std::int64_t{end} - start; }
    bool empty() const { return end <= start; }
    bool contains(std::int64_t p) const { return p >= start && p < end; }
    bool overlaps(const TextRange& o) const { return TextRange(*this).overlaps(o); }

    friend bool operator==(const CompactRange& a, const CompactRange& b) {
        return a.start == b.start && a.end == b.end;
    }
    friend bool operator==(const CompactRange& a, const TextRange& b) { return a.start == b.start && a.end == b.end; }
};

} // namespace quivane
