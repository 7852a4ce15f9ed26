#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {
// Code references: the switches of a source or example block's begin line
// (labels, their format, line numbers continued from block to block) and the
// lines and numbers they give, read the same way by link search and by
// every exporter.
namespace Coderef {

inline constexpr std::u16string_view defaultFormat = u"(ref:%s)";

// The switches of a block's begin line that govern labels and line numbers.
struct Switches {
    struct Numbering {
        bool continued = false; // "+n" goes on from the previous numbered block
        std::int64_t before = 0; // the first number minus one
        bool operator==(const Numbering&) const = default;
    };
    std::optional<Numbering> numberLines;
    bool retainLabels = true;
    bool useLabels = true;
    std::u16string labelFormat = std::u16string(defaultFormat);
    bool preserveIndent = false;

    Switches() = default;
    explicit Switches(const std::optional<std::u16string>& text);
    bool operator==(const Switches&) const = default;
};

struct Block {
    Switches switches;
    std::vector<std::u16string> body;
};

struct Unravelled {
    std::vector<std::u16string> code;
    std::map<std::int64_t, std::u16string> refs; // 1-based line to label
};

// A source or example block from its lines (begin line first); nothing for
// any other block.
std::optional<Block> block(const std::vector<std::u16string>& lines);
// The switches of a source or example block from its begin line alone;
// nothing for any other line. What `block` answers, without its body.
std::optional<Switches> switchesOf(std::u16string_view beginLine);
// The lines of every block of the document, at any depth, in order.
std::vector<std::vector<std::u16string>> blocks(const OrgTree& tree);
// The line-number offset of each block; nothing for unnumbered blocks.
std::vector<std::optional<std::int64_t>> locs(const std::vector<Block>& blocks);

// The first line number of each numbered block, handed out in the order a
// renderer reaches the blocks. Blocks are known by their text, so blocks
// written alike take their numbers in turn.
class BlockStarts {
public:
    BlockStarts() = default;
    // The blocks' lines in document order; lines that make no source or
    // example block are passed over.
    explicit BlockStarts(const std::vector<std::vector<std::u16string>>& blocks);
    // The offset kept for the next block with these lines (itself nothing
    // for an unnumbered block), or nothing once every such block had its own.
    std::optional<std::optional<std::int64_t>> take(const std::vector<std::u16string>& lines);

private:
    std::unordered_map<std::u16string, std::deque<std::optional<std::int64_t>>> queues_;
};

// The number shown on line `index` (from 0) of a listing numbered after
// `before`, in decimal. Listings numbered from the edge of the 64-bit range
// go past it, so the sum is taken wider and never wraps.
std::u16string lineNumber(std::int64_t before, std::size_t index);

// What a link to the label shows: the label or its line number.
std::optional<std::u16string> resolve(std::u16string_view label, const std::vector<std::vector<std::u16string>>& blocks);
std::optional<std::u16string> resolve(std::u16string_view label, const OrgTree& tree);
Unravelled unravel(const std::vector<std::u16string>& code, std::u16string_view format);
// Whether any line may hold a label of the format: a label holds the
// format's text before its "%s", and most listings hold none, so their lines
// need no label pattern at all.
bool mayHoldLabel(const std::vector<std::u16string>& code, std::u16string_view format);
bool mayHoldLabel(const std::vector<std::u16string_view>& code, std::u16string_view format);
// The offset of the label as written in the document.
std::optional<std::int64_t> search(std::u16string_view label, std::u16string_view text, const OrgTree& tree);
Regex regex(std::u16string_view format, const std::optional<std::u16string>& label);
std::u16string linkText(std::u16string_view reference, const std::optional<std::u16string>& description);

// The text as a regular-expression literal.
std::u16string escapeLiteral(std::u16string_view text);

} // namespace Coderef
} // namespace quivane
