#pragma once

// C-c C-c: one command that picks the fitting action for what lies under the
// caret (a checkbox, a CLOCK line, a timestamp, a heading's tags, a footnote,
// a property, the in-buffer settings...).

#include <cstdint>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Outline/SectionWindow.h"

namespace quivane {

class CtrlCCtrlC final : public OrgCommand {
  public:
    // On a checkbox item of a text of at least `windowFrom` units the toggle
    // runs on the caret's top-level section (see SectionWindow.h).
    explicit CtrlCCtrlC(std::int64_t windowFrom = sectionWindowFrom) : windowFrom_(windowFrom) {}

    // The failed step when nothing fits.
    static const CommandStep& nothing();
    // Point lies inside a statistics cookie ("[2/5]", "[40%]", "[/]") on its line.
    static bool cookieAtCaret(EmacsBuffer& buffer);

    std::u16string id() const override { return u"org.ctrl-c-ctrl-c"; }
    std::u16string title() const override { return u"Act at Point (C-c C-c)"; }
    // Decided when it runs: a place where nothing fits fails with a message.
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    // The action at the caret; `itemsOnly`: any action but an item's toggle
    // fails, so that a run on a window gives way to the whole text.
    CommandStep act(const EditContext& context, bool itemsOnly) const;

    std::int64_t windowFrom_;
};

} // namespace quivane
