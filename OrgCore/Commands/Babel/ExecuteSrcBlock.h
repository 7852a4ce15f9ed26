#pragma once

#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

// "org.babel.execute": plans the source block, #+CALL: line, inline call or
// inline source block at the caret and hands the job to the application.
class ExecuteSrcBlock final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.babel.execute"; }
    std::u16string title() const override { return u"Run Source Block"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // The planned job as the external request, or the planning failure.
    static CommandStep planAtCaret(const EditContext& context);
};

} // namespace quivane
