#pragma once

// Editing a table's formulas or one of its fields in the side editor: the
// command that hands out a field, and the test both editors use. The texts
// handed out and their installation are BlockEdit's (BlockEditing.h); they
// are defined in TableEditors.cpp beside this command.

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

class EmacsBuffer;

namespace Tables {
// Point is inside a data field: on a table line of a table that is no rule
// line, behind the line's indentation and before the blanks after its last
// field. Point stays.
bool insideDataField(EmacsBuffer& buffer);
} // namespace Tables

class TableEditField final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.table.edit-field"; }
    std::u16string title() const override { return u"Edit Table Field"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
