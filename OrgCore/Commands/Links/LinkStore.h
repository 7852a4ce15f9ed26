#pragma once

// The link to remember for the caret of a document: to the file with a
// search option, to the entry's ID, or to the note's Denote identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Links/StoredLink.h"

namespace quivane::Links {

// What a search option from the caret stands for.
struct PreciseTarget {
    std::u16string search;
    std::optional<std::u16string> description;
    std::int64_t position = 0;
    bool operator==(const PreciseTarget&) const = default;
};

// "file:" + path, with "::" and the target under the caret or the precise
// target when there is one.
StoredLink store(const EditContext& context, std::u16string_view path);
// "id:" + the entry's ID (or the file's), described by the heading's title
// (or the file's TITLE, else `fileName`); nothing without an ID.
std::optional<StoredLink> storeID(const EditContext& context, std::u16string_view fileName);
// "denote:" + the note's identifier (and "::#" + the entry's CUSTOM_ID),
// described by the note's title; nothing when the file name carries none.
std::optional<StoredLink> storeDenote(const EditContext& context, std::u16string_view path);

// The name of the "<<target>>" under the caret, not at a line's very start
// or end and never a radio target.
std::optional<std::u16string> targetAtCaret(const EditContext& context);
// The selection, the caret's named element, its heading, or its line.
std::optional<PreciseTarget> preciseTarget(const EditContext& context);
// The "#+NAME:" of the element at a position and the start of its keywords.
std::optional<std::pair<std::u16string, std::int64_t>> namedElement(std::int64_t position, const OrgTree& tree);

} // namespace quivane::Links
