#pragma once

// Return typed in a heading's title in front of its tags: the tags stay on
// the heading, realigned, and the rest of the title, if any, goes to a new
// line below the heading (below its planning line and property drawer, so
// that those still belong to it), with the caret at that line's start.
// A plain line break there would carry the tags into the body, where no tag
// search finds the entry any more.

#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

// The editor offers a typed Return (and C-j) to this command and types the
// line break itself when it does not apply: anywhere but between a heading's
// stars and its tags, with no selection.
class HeadingReturn final : public OrgCommand {
public:
    std::u16string id() const override { return u"internal.heading-return"; }
    std::u16string title() const override { return u"Return in Heading"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::optional<EditResult> edit(const EditContext& context) const;
};

} // namespace quivane
