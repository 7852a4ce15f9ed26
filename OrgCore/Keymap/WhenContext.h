#pragma once

// Testing the when-context names of key bindings against the caret of an
// edit context, and the gate the key dispatcher asks before it runs a binding.

#include <functional>
#include <string>

#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Keymap/KeyContext.h"
#include "OrgCore/Keymap/KeyDispatcher.h"

namespace quivane {

namespace KeyContext {

// Whether the named context holds at the caret; false for any other name.
bool holds(const std::u16string& name, const EditContext& context);

} // namespace KeyContext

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
