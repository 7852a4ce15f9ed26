#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "OrgCore/Support/SharedUnits.h"

namespace quivane {

// An immutable UTF-16 text held as a balanced tree of chunks of a few
// thousand units, so that an edit makes a new version in time that does not
// grow with the text: it copies the one chunk it changes and the short path
// of inner nodes above it, and shares every other chunk with the version it
// was made from. Versions are values: copying one costs a count, and any
// number of readers on any thread keep theirs while others are made.
//
// A text made from shared units holds no copy of them: its chunks are views
// into them, each holding them alive, until an edit copies the one chunk it
// changes into a chunk of its own; the units are freed when the last chunk
// that points into them goes.
//
// Offsets are UTF-16 units. A chunk may end between the two units of a
// surrogate pair or between the CR and LF of a line break; readers that care
// read across chunks (read, at, find) rather than chunk by chunk.
class ChunkedText {
public:
    static constexpr std::size_t npos = std::u16string_view::npos;

    ChunkedText() = default;
    explicit ChunkedText(std::u16string_view text);
    // The same text, its chunks pointing into `units` instead of copies.
    explicit ChunkedText(const SharedUnits& units);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The unit at `index`, which is below size().
    char16_t at(std::size_t index) const;
    // Appends the units [from, to) to `out`; both within size().
    void read(std::size_t from, std::size_t to, std::u16string& out) const;
    // The units [from, from + length), cut at the end like std::u16string::substr.
    std::u16string substr(std::size_t from, std::size_t length = npos) const;
    // The whole text as one string: a copy.
    std::u16string flat() const;
    // The longest run of units held together that begins at `at` (below
    // size()), and where in the text it begins (at or before `at`).
    std::u16string_view chunkAt(std::size_t at, std::size_t& chunkStart) const;

    // The first `unit` at or after `from`, before `limit`; npos when none.
    std::size_t find(char16_t unit, std::size_t from, std::size_t limit = npos) const;
    // The last `unit` at or before `pos` (as std::u16string::rfind); npos when none.
    std::size_t rfind(char16_t unit, std::size_t pos = npos) const;

    // The version with [from, to) replaced by `replacement`. Throws
    // std::out_of_range when the range is reversed or reaches past the end.
    ChunkedText replaced(std::size_t from, std::size_t to, std::u16string_view replacement) const;

    // Whether two versions are one: made from each other by no edit.
    bool sameVersion(const ChunkedText& other) const { return root_ == other.root_; }
    // Whether two texts hold the same units, compared a run at a time
    // without a copy of either.
    bool sameUnits(const ChunkedText& other) const;
    // How many units at the start the two texts hold alike, counted up to
    // `limit` at most. The parts of the trees one version shares with the
    // other are passed whole, so after an edit far along a huge text this
    // reads about a chunk of units, not the units before the edit.
    std::size_t commonPrefix(const ChunkedText& other, std::size_t limit) const;

    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

private:
    explicit ChunkedText(NodePtr root) : root_(std::move(root)) {}
    NodePtr root_; // null for the empty text
};

} // namespace quivane
