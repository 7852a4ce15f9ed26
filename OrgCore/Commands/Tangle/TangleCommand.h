#pragma once

#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

// "org.babel.tangle", "org.babel.tangle-block" and "org.babel.tangle-target":
// hand the blocks to tangle to the application, which calls Tangle::run and
// writes the files after its review.
class TangleCommand final : public OrgCommand {
  public:
    enum class Scope { all, block, target };

    explicit TangleCommand(Scope scope) : scope_(scope) {}

    Scope scope() const { return scope_; }
    std::u16string id() const override;
    std::u16string title() const override;
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

  private:
    Scope scope_;
};

} // namespace quivane
