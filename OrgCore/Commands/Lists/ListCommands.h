#pragma once

// Checkboxes, radio lists and checkbox cookies, and the commands that edit
// plain-list items as items: insert, indent, outdent, move and toggle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Lists/OrgList.h"

namespace quivane {

// An affiliated keyword line (#+name:, #+attr_...: and their kin).
extern const std::u16string_view affiliatedKeywordPattern;

// Toggles the box of the item on point's line (or, in a radio list, its radio
// button), brings parent boxes in line and recounts the entry's cookies.
void toggleCheckbox(EmacsBuffer& buffer);
// Point's item belongs to a list marked ":radio" on an attr_org line.
bool atRadioList(EmacsBuffer& buffer);
// Ticks the item's box and clears those of its siblings.
void toggleRadioButton(EmacsBuffer& buffer);
// The start of the item line below the affiliated keyword lines at point.
std::optional<std::int64_t> affiliatedListStart(EmacsBuffer& buffer);
// Rewrites every checkbox cookie ([n/m], [n%]) of the entry at point.
void updateCheckboxCount(EmacsBuffer& buffer);
// (ticked, total) over the given structures: the children (or, recursive, all
// descendants) of `item`, or without an item the top level (or every item).
std::pair<std::int64_t, std::int64_t> countBoxes(std::optional<std::int64_t> item,
                                                 const std::vector<ListStructure>& structures, bool recursive);

// Point's line, at the caret of the context, is an item line.
bool atItemLine(const EditContext& context);
// Inserts an item next to the one holding point; false when point is in none.
bool insertListItem(EmacsBuffer& buffer, bool checkbox);
// Indents (1) or outdents (-1) the item on point's line, with its sub-items
// when `subtree`. Point stays where it was.
void indentItem(EmacsBuffer& buffer, int direction, bool subtree);
// Swaps the item on point's line with its next or previous sibling; point
// follows the item at the same display column.
void moveItem(EmacsBuffer& buffer, bool down);

class InsertItem final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.insert"; }
    std::u16string title() const override { return u"Insert Item"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class InsertCheckboxItem final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.insert-checkbox"; }
    std::u16string title() const override { return u"Insert Checkbox Item"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class IndentItem final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.indent"; }
    std::u16string title() const override { return u"Indent Item"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class OutdentItem final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.outdent"; }
    std::u16string title() const override { return u"Outdent Item"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class IndentItemTree final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.indent-tree"; }
    std::u16string title() const override { return u"Indent Item and Children"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class OutdentItemTree final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.outdent-tree"; }
    std::u16string title() const override { return u"Outdent Item and Children"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class MoveItemUp final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.up"; }
    std::u16string title() const override { return u"Move Item Up"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class MoveItemDown final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.item.down"; }
    std::u16string title() const override { return u"Move Item Down"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

class ToggleCheckbox final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.checkbox.toggle"; }
    std::u16string title() const override { return u"Toggle Checkbox"; }
    bool applies(const EditContext& context) const override { return atItemLine(context); }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
