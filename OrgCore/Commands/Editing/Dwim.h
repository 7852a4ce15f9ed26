#pragma once

// "Act at Point": one key that does the obvious thing for what lies under the
// caret: follow a link, recalculate or align a table, run a source block,
// toggle a checkbox, or switch a heading between TODO and DONE.

#include <map>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

class OrgDwim final : public OrgCommand {
  public:
    // Switches the keyword of the heading at point between the first active
    // and the first done keyword of its sequence; no keyword, no change.
    static void toggleTodo(EmacsBuffer& buffer, const std::map<std::u16string, std::u16string>& answers);

    std::u16string id() const override { return u"org.dwim"; }
    std::u16string title() const override { return u"Act at Point"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
