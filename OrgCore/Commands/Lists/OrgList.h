#pragma once

// The plain-list engine's reading half and its structural primitives: whether
// a line is an item, which item holds point, the list structure around an item
// (a flat array of items in text order with their indentation, bullet,
// counter, checkbox, tag and end), the relations derived from it, and the
// edits that change text and structure together (inserting an item next to
// another, swapping two siblings).
//
// Items are identified by the offset of their first line; relations are
// computed from indentations and ends, never stored. A lookup by a position
// that is no item answers nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

struct ListItem {
    std::int64_t pos = 0; // start of the item's first line
    std::int64_t ind = 0; // indentation of that line in columns
    std::u16string bullet; // with the blanks after it
    std::optional<std::u16string> counter;
    std::optional<std::u16string> checkbox;
    std::optional<std::u16string> tag;
    std::int64_t end = 0; // where the item ends, its sub-items included

    bool operator==(const ListItem&) const = default;
};

// Items in text order with distinct positions.
using ListStructure = std::vector<ListItem>;

// An indentation and a line start where an item may end.
struct EndCandidate {
    std::int64_t ind = 0;
    std::int64_t pos = 0;
    bool operator==(const EndCandidate&) const = default;
};

struct ListParent {
    std::int64_t item = 0;
    std::optional<std::int64_t> parent;
    bool operator==(const ListParent&) const = default;
};
// One entry per item, in structure order.
using ListParents = std::vector<ListParent>;
// Item position -> position of its previous sibling; first items have none.
using ListPrevs = std::map<std::int64_t, std::int64_t>;

enum class ListType { ordered, descriptive, unordered };

// Where a list around point lives.
struct ListContextKind {
    enum class Kind { none, drawer, block, invalid };
    Kind kind = Kind::none;
    std::u16string blockType; // lower case, for `block`
    bool operator==(const ListContextKind&) const = default;
};

struct ListContext {
    std::int64_t up = 0;   // upward scans stop at the line that starts here or above
    std::int64_t down = 0; // lines starting here or later are outside
    ListContextKind kind;
    bool operator==(const ListContext&) const = default;
};

// --- Patterns ---

// Recognises an item line at a line start; letter bullets only when the
// options allow them.
std::u16string itemPattern(const EmacsBuffer& buffer);
// Reads an item line: group 1 bullet with blanks, 2 counter, 3 checkbox, 4 tag.
extern const std::u16string_view fullItemPattern;
// The match of fullItemPattern at point (folding case), kept as the last
// match. A line without "::" is read without the tag's part, which gives the
// same match and would otherwise run over the whole line: a line of
// megabytes ran the matcher out of time.
std::optional<MatchRanges> lookingAtItem(EmacsBuffer& buffer);

// --- Reading (each keeps point) ---

// Indentation of the line starting at `lineStart`: a space counts one column,
// a tab moves to the next multiple of 8.
std::int64_t lineIndentation(const EmacsBuffer& buffer, std::int64_t lineStart);
// The list context of point's line; the last match is kept too.
ListContext listContext(EmacsBuffer& buffer);
// Point's line is an item line where items count; on success the last match
// holds the item pattern's groups.
bool atItem(EmacsBuffer& buffer);
// The start of the first line of the item that holds point.
std::optional<std::int64_t> inItem(EmacsBuffer& buffer);
// The structure of the whole list around the item on point's line; empty when
// that line is no item line.
ListStructure listStruct(EmacsBuffer& buffer);
// The item line at point read into an item with the given indentation; its end
// is 0. Nothing when the line is no item line.
std::optional<ListItem> assocAtPoint(EmacsBuffer& buffer, std::int64_t ind);
// The end of the item's last non-blank line.
std::int64_t itemEndBeforeBlank(EmacsBuffer& buffer, const ListItem& item);
std::optional<std::int64_t> itemEndBeforeBlank(EmacsBuffer& buffer, std::int64_t pos, const ListStructure& s);
// Sets every item's end from candidates in text order.
void assocEnd(ListStructure& s, const std::vector<EndCandidate>& candidates);

// --- Relations ---
namespace OrgList {

ListParents parents(const ListStructure& s);
ListPrevs prevs(const ListStructure& s);
const ListItem* item(const ListStructure& s, std::int64_t pos);
ListItem* item(ListStructure& s, std::int64_t pos);
std::optional<size_t> indexOf(const ListStructure& s, std::int64_t pos);
std::optional<std::int64_t> parentOf(const ListParents& parents, std::int64_t pos);
std::optional<std::int64_t> previousSibling(const ListPrevs& prevs, std::int64_t pos);
std::vector<std::int64_t> children(const ListStructure& s, std::int64_t pos, const ListParents& parents);
std::vector<std::int64_t> subtree(const ListStructure& s, std::int64_t pos);
std::vector<std::int64_t> allItems(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs);
// The next sibling of the item at `pos`; `prevs` is the sibling map of `s`.
std::optional<std::int64_t> nextItem(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs);
std::optional<std::int64_t> firstSibling(std::int64_t pos, const ListPrevs& prevs);
std::optional<std::int64_t> hasChild(const ListStructure& s, std::int64_t pos);
ListType listType(const ListStructure& s, std::int64_t pos, const ListPrevs& prevs);
std::int64_t bottom(const ListStructure& s);
// Stable sort by position.
void sortByPosition(ListStructure& s);

} // namespace OrgList

// --- Structural edits ---

// The bullet with the blanks after its first non-blank run made one space.
std::u16string bulletString(std::u16string_view bullet);
// How many blank lines separate an item inserted at `pos` from its neighbours;
// point must be at the start of the target item's line.
std::int64_t separatingBlankLines(EmacsBuffer& buffer, std::int64_t pos, const ListStructure& s,
                                  const ListPrevs& prevs);
// Swaps the sibling items at a < b with their sub-items; the structure after.
ListStructure swapItems(EmacsBuffer& buffer, std::int64_t a, std::int64_t b, ListStructure s);
// Inserts a new item next to the item that holds `pos`; point ends at the
// start of the new item's line. The structure after (unchanged, without any
// edit, when pos lies before the list).
ListStructure insertItem(EmacsBuffer& buffer, std::int64_t pos, ListStructure s, const ListPrevs& prevs,
                         bool checkbox, std::optional<std::u16string> afterBullet, bool splitLine);

} // namespace quivane
