#pragma once

// Whether a change of the TODO state of the entry at point must be refused
// because the entry still depends on unfinished work, and the command that
// makes the children of an entry depend on each other in order. Every
// operation keeps point.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The refusal for a change from keyword `from` to `to`, or nothing when the
// change may go ahead.
std::optional<std::u16string> todoBlockedMessage(EmacsBuffer& buffer, const std::optional<std::u16string>& from,
                                                 const std::optional<std::u16string>& to);
// The text of the first unfinished entry the entry at point depends on: an
// unfinished child at any depth, an earlier sibling under an ORDERED parent,
// or the same for an unfinished ancestor.
std::optional<std::u16string> hierarchyBlocker(EmacsBuffer& buffer);
// The entry at point holds an empty or partly checked box outside example,
// verse, source and export blocks.
bool hasOpenCheckbox(EmacsBuffer& buffer);
// The heading text without stars: keyword, priority cookie, title and tags
// joined by single spaces; empty without a heading.
std::u16string orgGetHeading(EmacsBuffer& buffer);
// A pattern for a heading line whose keyword is not done; nothing when no
// such keyword is configured.
std::optional<std::u16string> notDoneHeadingPattern(const EmacsBuffer& buffer);
// Point lies inside a block of one of the named kinds.
bool inBlock(EmacsBuffer& buffer, const std::vector<std::u16string>& names);

// The block kinds inside which checkboxes do not count.
const std::vector<std::u16string>& forbiddenBlocks();

// Sets or removes the ORDERED property of the entry (and the tracking tag,
// when one is configured).
class ToggleOrderedProperty final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.property.toggle-ordered"; }
    std::u16string title() const override { return u"Toggle ORDERED Property"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
