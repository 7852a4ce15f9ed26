#include "OrgCore/Commands/Tangle/TangleCommand.h"

#include "OrgCore/Commands/Editing/CaretContexts.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane {

std::u16string TangleCommand::id() const {
    switch (scope_) {
    case Scope::all:
        return u"org.babel.tangle";
    case Scope::block:
        return u"org.babel.tangle-block";
    case Scope::target:
        return u"org.babel.tangle-target";
    }
    return {};
}

std::u16string TangleCommand::title() const {
    switch (scope_) {
    case Scope::all:
        return u"Tangle File";
    case Scope::block:
        return u"Tangle Block";
    case Scope::target:
        return u"Tangle Block's Target";
    }
    return {};
}

bool TangleCommand::applies(const EditContext& context) const {
    if (scope_ == Scope::all) return !DocumentModel(context.tree()).srcBlocks.empty();
    return KeyContext::holds(u"src", context);
}

CommandStep TangleCommand::run(const EditContext& context) const {
    const std::int64_t caret = context.selection().empty() ? 0 : context.selection().front().start;
    Tangle::Scope scope = Tangle::Scope::all();
    if (scope_ == Scope::block) scope = Tangle::Scope::block(caret);
    if (scope_ == Scope::target) scope = Tangle::Scope::target(caret);
    return CommandStep::external(ExternalRequest{ExternalRequest::TangleBlocks{scope}});
}

} // namespace quivane
