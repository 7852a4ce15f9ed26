#pragma once

// Inserting a block from a structure template: a one-key menu of the
// templates in force, then "#+begin_TYPE" ... "#+end_NAME" around the region
// or at the caret.

#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

class InsertStructureTemplate final : public OrgCommand {
  public:
    struct Group {
        char32_t letter = 0;
        std::vector<StructureTemplate> templates;
        bool operator==(const Group&) const = default;
    };
    // Templates by the first character of their key, in order of first
    // appearance; empty keys are skipped.
    static std::vector<Group> groups(const std::vector<StructureTemplate>& templates);
    // The second key of every template of one group, in list order; nothing
    // when no unique set exists. A one-character key's second key is a TAB.
    static std::optional<std::vector<char32_t>> secondKeys(const std::vector<StructureTemplate>& templates);

    std::u16string id() const override { return u"org.structure-template"; }
    std::u16string title() const override { return u"Insert Structure Template"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

// Inserts the block of `type` at point, or around `region`, and leaves point
// where the user goes on typing.
void insertStructureTemplate(EmacsBuffer& buffer, std::u16string_view type, std::optional<TextRange> region);
// Adds one comma in front of every line between the offsets that Org would
// otherwise read as a heading or a keyword ("*", "#+", after optional commas).
void escapeCode(EmacsBuffer& buffer, std::int64_t from, std::int64_t to);

} // namespace quivane
