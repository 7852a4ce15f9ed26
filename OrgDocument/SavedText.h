#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/ChunkedText.h"

namespace quivane {

// The text of a document's file as last read or written, kept as the
// stretches where it differs from the document's current text. Everything
// between those stretches is the current text itself, so an open document
// holds one whole text however it was edited since: typing in one place
// keeps one short stretch of what the file had there.
class SavedText {
public:
    // The saved text equal to the current one.
    SavedText() = default;
    // `saved` as it differs from `current`: one stretch between their common
    // start and end.
    static SavedText between(std::u16string_view current, std::u16string_view saved);

    // No stretch differs. A saved text with stretches may still equal the
    // current one (a change and its opposite), so callers compare.
    bool isEmpty() const { return stretches_.empty(); }
    void clear() {
        stretches_.clear();
        growth_ = 0;
    }

    // Follows an edit of the current text: `removed`, which stood at
    // `start`, became `inserted` units.
    void edited(std::size_t start, std::u16string_view removed, std::size_t inserted);
    // Joins the closest stretches (with the current text between them) while
    // there are more than a few hundred, so that an edit's bookkeeping stays
    // short whatever was edited.
    void compact(const ChunkedText& current);

    // The saved text's length, for a current text of `currentSize` units.
    std::size_t size(std::size_t currentSize) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(currentSize) - growth_);
    }
    // A piece of the saved text: a kept stretch (`kept`, not empty), or
    // else the current text's units [from, to).
    struct Piece {
        std::u16string_view kept;
        std::size_t from = 0, to = 0;
        std::size_t size() const { return kept.empty() ? to - from : kept.size(); }
    };
    // The longest piece of the saved text that begins at `at` (before its
    // end), for a current text of `currentSize` units.
    Piece pieceAt(std::size_t currentSize, std::size_t at) const;
    // The longest piece that ends at `end` (past its start).
    Piece pieceBefore(std::size_t currentSize, std::size_t end) const;
    // Calls `visit(std::u16string_view)` for the pieces of the saved text in order.
    template <typename Visit> void forEachPiece(std::u16string_view current, Visit&& visit) const;
    // The same pieces without the current text at hand: `shared(from, to)`
    // for a stretch of the current text (of `currentSize` units), `own(view)`
    // for one the saved text keeps.
    template <typename Shared, typename Own>
    void forEachPart(std::size_t currentSize, Shared&& shared, Own&& own) const;
    // The saved text as one string.
    std::u16string text(std::u16string_view current) const;

    std::size_t stretchCount() const { return stretches_.size(); }
    std::size_t unitsKept() const;

private:
    struct Stretch {
        std::size_t start = 0;      // in the current text
        std::size_t length = 0;     // in the current text
        std::size_t savedStart = 0; // in the saved text
        std::u16string saved;       // what the saved text has there
        std::size_t end() const { return start + length; }
    };
    // Where a current offset outside every stretch lies in the saved text,
    // given the stretches before it end at `before` (an index).
    std::size_t savedOffset(std::size_t at, std::size_t before) const;
    // The last stretch whose saved start is at or before `at`, or npos.
    std::size_t stretchAtSaved(std::size_t at) const;

    std::vector<Stretch> stretches_; // ascending, neither overlapping nor touching
    std::ptrdiff_t growth_ = 0;      // the current length less the saved one
};

template <typename Visit> void SavedText::forEachPiece(std::u16string_view current, Visit&& visit) const {
    std::size_t at = 0;
    for (const Stretch& s : stretches_) {
        if (s.start > at) visit(current.substr(at, s.start - at));
        if (!s.saved.empty()) visit(std::u16string_view(s.saved));
        at = s.end();
    }
    if (at < current.size()) visit(current.substr(at));
}

template <typename Shared, typename Own>
void SavedText::forEachPart(std::size_t currentSize, Shared&& shared, Own&& own) const {
    std::size_t at = 0;
    for (const Stretch& s : stretches_) {
        if (s.start > at) shared(at, s.start);
        if (!s.saved.empty()) own(std::u16string_view(s.saved));
        at = s.end();
    }
    if (at < currentSize) shared(at, currentSize);
}

} // namespace quivane
