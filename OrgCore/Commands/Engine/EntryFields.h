#pragma once

// Reading and writing the fields of an entry in place: its property drawer and
// property lines, in-buffer keywords, tags with inheritance and the outline
// path. Each operation leaves point where it was unless it says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The content range of the property drawer of the heading starting at
// `position`, or of the file's drawer when `position` is 0 and no heading
// begins there; the drawer is made when missing. The range runs from the line
// after ":PROPERTIES:" to the start of the ":END:" line.
TextRange propertyBlock(EmacsBuffer& buffer, std::int64_t position);

// Makes sure the entry at point (or the file, before the first heading) has a
// property drawer: after the heading line and its planning line, or after the
// file's leading comment lines.
void insertPropertyDrawer(EmacsBuffer& buffer);

// Sets a property in the drawer of the entry at point (or of the file before
// the first heading). An existing line of that key, in any letter case, is
// replaced; the key is written as given.
void entryPut(EmacsBuffer& buffer, std::u16string_view key, std::u16string_view value);

// The value of one property of the entry at point (callers put point on the
// heading line), or of the file before the first heading: read from the
// drawer right after the heading and at most one planning line, or after the
// file's leading comment lines; no inheritance. A property line with an
// empty value does not count. Point is unchanged.
std::optional<std::u16string> entryProperty(EmacsBuffer& buffer, std::u16string_view name);

// Rewrites the property line at point in the written form: the key with its
// colons left-justified in 10 units, one space, the value, no indentation.
// Point ends at the line's end when it was rewritten.
void alignNodeProperty(EmacsBuffer& buffer);

// The trimmed value of the first "#+NAME:" line of the buffer, else of the
// last one among the setup-file keywords, else nothing.
std::optional<std::u16string> keyword(EmacsBuffer& buffer, std::u16string_view name);

struct EntryTags {
    std::vector<std::u16string> local;
    std::vector<std::u16string> inherited;
    bool operator==(const EntryTags&) const = default;
};

// The tags of the entry at point: its own, and those it inherits from the
// FILETAGS keyword and its ancestors (outermost first) under the settings'
// inheritance rule. Both empty before the first heading.
EntryTags tags(EmacsBuffer& buffer);
// The same with the FILETAGS keyword's value given (nothing: no such
// keyword), for a buffer that holds only the entry's top-level section.
EntryTags tags(EmacsBuffer& buffer, const std::optional<std::u16string>& fileTags);

// The titles of the ancestors of the entry at point, outermost first, with
// statistics cookies removed and links shown as their descriptions.
std::vector<std::u16string> outlinePath(EmacsBuffer& buffer);

} // namespace quivane
