#pragma once

// Cloning the subtree at the caret a number of times, each copy's timestamps
// moved by a growing shift, with fresh IDs and without clock lines.

#include <functional>
#include <string>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

class CloneSubtree final : public OrgCommand {
public:
    using IDGenerator = std::function<std::u16string()>;

    // A random UUID, lower case, 36 characters.
    static std::u16string randomUUID();

    explicit CloneSubtree(IDGenerator newID = randomUUID) : newID_(std::move(newID)) {}
    std::u16string id() const override { return u"org.subtree.clone"; }
    std::u16string title() const override { return u"Clone Subtree with Time Shift"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    IDGenerator newID_;
};

} // namespace quivane
