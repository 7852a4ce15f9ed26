#pragma once

// The gate the key dispatcher asks before it runs a binding: when-contexts
// tested at the caret of an edit context (their tests live with the commands).

#include <functional>
#include <string>

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Keymap/KeyContext.h"
#include "OrgCore/Keymap/KeyDispatcher.h"

namespace quivane {

// The gate over one edit context: contexts tested with KeyContext::holds,
// commands asked through the function given (no command applies without one).
class EditContextKeyGate final : public KeyBindingGate {
  public:
    using CommandTest = std::function<bool(const std::u16string& command, const EditContext& context)>;

    EditContextKeyGate(const EditContext& context, CommandTest commandApplies)
        : context_(context), commandApplies_(std::move(commandApplies)) {}

    bool contextHolds(const std::u16string& name) const override { return KeyContext::holds(name, context_); }
    bool commandApplies(const std::u16string& command) const override {
        return commandApplies_ && commandApplies_(command, context_);
    }

  private:
    const EditContext& context_;
    CommandTest commandApplies_;
};

} // namespace quivane
