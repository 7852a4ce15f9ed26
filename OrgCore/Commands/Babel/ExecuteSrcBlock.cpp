/*
 * Asks the Babel planner for a job for the code at the caret and either fails with the planner's
 * message or wraps the job, shared and immutable, in an external request, so no block runs here.
 */
#include "OrgCore/Commands/Babel/ExecuteSrcBlock.h"

#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Commands/Editing/CaretContexts.h"

namespace quivane {

bool ExecuteSrcBlock::applies(const EditContext& context) const {
    return KeyContext::holds(u"src", context) || Babel::atCallOrInline(context);
}

CommandStep ExecuteSrcBlock::planAtCaret(const EditContext& context) {
    auto planned = Babel::plan(context, Babel::Options::defaults());
    if (auto failure = std::get_if<Babel::Failure>(&planned)) return CommandStep::failed(failure->message());
    ExternalRequest request{ExternalRequest::Babel{std::make_shared<const BabelJob>(std::get<BabelJob>(planned))}};
    return CommandStep::external(std::move(request));
}

CommandStep ExecuteSrcBlock::run(const EditContext& context) const { return planAtCaret(context); }

} // namespace quivane
