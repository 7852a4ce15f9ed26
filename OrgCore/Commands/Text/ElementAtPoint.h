#pragma once

// Which Org element holds an offset of a buffer. The lookup parses only the
// section window around the offset from the buffer's current text, so it
// stays right after any edits the running command has made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Syntax/SyntaxKind.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The element holding an offset. Offsets are buffer offsets.
struct Element {
    SyntaxKind kind = SyntaxKind::paragraph;
    TextRange range;
    // The directly enclosing node, only when it is an element itself.
    std::optional<SyntaxKind> parentKind;
    std::optional<std::int64_t> parentStart;
    // Blocks only: the lower-cased word after "#+begin_".
    std::optional<std::u16string> blockType;
    // The start of the first child item (plain lists).
    std::optional<std::int64_t> firstItem;

    bool operator==(const Element&) const = default;
};

// The node kinds that count as elements.
bool isElementKind(SyntaxKind kind);

// The innermost element at `position` (clamped to the text), or nothing on a
// blank line between elements or an affiliated keyword line. Point, markers
// and the last match are untouched.
std::optional<Element> elementAt(EmacsBuffer& buffer, std::int64_t position);

// The offset just after the line feed of the element's last non-blank line.
std::int64_t contentsEnd(EmacsBuffer& buffer, const Element& element);

// The start of the first line, from the element's start on, that is not an
// affiliated keyword line ("#+NAME:", "#+CAPTION:", ...).
std::int64_t postAffiliated(EmacsBuffer& buffer, const Element& element);

} // namespace quivane
