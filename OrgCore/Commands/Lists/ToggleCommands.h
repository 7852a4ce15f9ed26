#pragma once

// Bullet cycling of a list level, and the toggles that change what kind of
// line a text is: headings, list items and plain lines, the COMMENT word of a
// heading, and marking a subtree.

#include <cstdint>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// Moves the bullet style of the level at point to the next (or previous) one
// of "-", "+", "*", "1.", "1)", "a.", "A.", "a)", "A)" that fits the item,
// renumbers the level and keeps the cursor by the bullet or the text. Throws
// EmacsBuffer::UserError "Not at an item".
void cycleListBullet(EmacsBuffer& buffer, bool previous);
// The display column of the first character of point's line that is neither
// a space nor a tab.
std::int64_t currentIndentation(EmacsBuffer& buffer);

struct ToggleBounds {
    std::int64_t begin = 0;      // a line start
    EmacsBuffer::MarkerRef end;  // registered; the caller releases it
};
// The lines a toggle covers for a range (empty: the caret's line).
ToggleBounds toggleBounds(EmacsBuffer& buffer, TextRange range, bool skipComments);
// With point at a heading line's start, deletes its tags, planning line and
// property drawer and the blank lines after them. Point keeps its place.
void deleteMetadata(EmacsBuffer& buffer);
// Re-indents the lines from point to `end` as one block so that the least
// indented one starts at `column`; point ends at the first line start at or
// after `end`.
void shiftText(EmacsBuffer& buffer, std::int64_t column, std::int64_t end);

class ToggleComment final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.toggle-comment"; }
    std::u16string title() const override { return u"Toggle COMMENT"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class ToggleHeading final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.heading.toggle"; }
    std::u16string title() const override { return u"Toggle Heading"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class ToggleItem final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.toggle"; }
    std::u16string title() const override { return u"Toggle Item"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class MarkSubtree final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.subtree.mark"; }
    std::u16string title() const override { return u"Mark Subtree"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
