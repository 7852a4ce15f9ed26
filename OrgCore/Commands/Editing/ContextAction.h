#pragma once

// C-c C-c: one command that picks the fitting action for what lies under the
// caret (a checkbox, a CLOCK line, a timestamp, a heading's tags, a footnote,
// a property, the in-buffer settings...).

#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

class CtrlCCtrlC final : public OrgCommand {
  public:
    // The failed step when nothing fits.
    static const CommandStep& nothing();
    // Point lies inside a statistics cookie ("[2/5]", "[40%]", "[/]") on its line.
    static bool cookieAtCaret(EmacsBuffer& buffer);

    std::u16string id() const override { return u"org.ctrl-c-ctrl-c"; }
    std::u16string title() const override { return u"Act at Point (C-c C-c)"; }
    // Decided when it runs: a place where nothing fits fails with a message.
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
