#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/Board.h"

// The board's table rules without Qt: rows over the entries of the last load,
// their comparators and stable sort, the header clicks that reorder them, the
// property columns and titles, and the entries a drop of ids moves. The board
// window shows what these give.
namespace quivane {

// One row of the board's table: an entry of the last load and the position
// of its keyword. The row borrows the entry, so it lives no longer than the
// list of entries it was made from.
struct BoardRow {
    const BoardEntry* entry = nullptr;
    // The keyword's index in the keyword list; entries without a listed
    // keyword sort after every keyword.
    std::int64_t todoOrder = 0;
    // The tags joined with single spaces, made once so sorting allocates nothing.
    std::u16string tags;

    std::u16string id() const { return entry->id(); }
    std::u16string_view title() const { return entry->title; }
    std::u16string_view priority() const {
        return entry->priority ? std::u16string_view(*entry->priority) : u"";
    }
    std::u16string_view scheduled() const {
        return entry->scheduled ? std::u16string_view(*entry->scheduled) : u"";
    }
    std::u16string_view deadline() const {
        return entry->deadline ? std::u16string_view(*entry->deadline) : u"";
    }
    // The last component of the entry's path.
    std::u16string_view file() const;
};

// What a table column sorts by.
enum class BoardKey { todoOrder, priority, title, tags, scheduled, deadline, file };

struct BoardComparator {
    BoardKey key = BoardKey::todoOrder;
    bool ascending = true;
    bool operator==(const BoardComparator&) const = default;
    // Whether `a` sorts before `b`; text compares by code point, case and
    // locale playing no part.
    bool less(const BoardRow& a, const BoardRow& b) const;
};

using BoardSortOrder = std::vector<BoardComparator>;

namespace BoardRows {

// By keyword position, then by title.
BoardSortOrder initialOrder();

// The entries as rows, sorted by the comparators in turn; rows that tie on
// all of them keep the entries' order.
std::vector<BoardRow> rows(const std::vector<BoardEntry>& entries,
                           const std::vector<std::u16string>& keywords, const BoardSortOrder& order);

// A click on a column's header: its comparator moves to the front with its
// direction flipped; a key not yet sorted by comes first, ascending.
BoardSortOrder clicked(BoardSortOrder order, BoardKey key);

// The property names of the columns text: split at commas, each piece
// trimmed of spaces and tabs and upper-cased, empty pieces dropped; order and
// repeats as typed.
std::vector<std::u16string> propertyColumns(std::u16string_view text);

// A property column's title: the name with each word capitalised (EFFORT
// shows as Effort), independent of the user's locale.
std::u16string columnTitle(std::u16string_view name);

// The first entry, in the entries' order, whose id is among `ids`.
const BoardEntry* first(const std::vector<BoardEntry>& entries, const std::set<std::u16string>& ids);

// The answer to "Property (NAME value):": the name before the first space
// exactly as typed, the value after it trimmed of spaces and tabs; nothing
// for an answer without a space.
std::optional<std::pair<std::u16string, std::u16string>> propertyAnswer(std::u16string_view answer);

// The entries a drop of `text` onto the column of `keyword` moves, in the
// order of the dropped ids (one per line): for each id the first entry with
// it, skipped when there is none or it already has that keyword.
std::vector<const BoardEntry*> dropped(const std::vector<BoardEntry>& entries, std::u16string_view text,
                                       std::u16string_view keyword);

} // namespace BoardRows
} // namespace quivane
