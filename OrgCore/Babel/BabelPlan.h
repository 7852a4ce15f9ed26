#pragma once

// Turning what stands at the caret (a source block, a #+CALL: line, an inline
// call or an inline source block) into a planned job, with the recipe of its
// language. Planning is pure: it reads the text, its tree and model, and never
// runs anything.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quivane::Babel {

using PlanResult = std::variant<BabelJob, Failure>;

// Values already produced for :var references, the plan's options, and the
// blocks whose references are being resolved on the current path.
struct References {
    std::map<std::u16string, VarValue> resolved;
    Options options = Options::defaults();
    std::set<std::u16string> visiting;
};

PlanResult plan(const EditContext& context, const Options& options,
                const std::map<std::u16string, VarValue>& resolved = {});
// Plans the job's caret again with the file's path known.
PlanResult replan(const BabelJob& job, const std::u16string& file, std::shared_ptr<const std::u16string> text,
                  const OrgTree& tree);
// Stores what a needed run produced and plans again.
PlanResult resume(const BabelJob& job, const BabelNeed& need, const BabelOutput& output,
                  std::shared_ptr<const std::u16string> text, const OrgTree& tree);

// True when the caret is on a #+CALL: line, an inline call or an inline source block.
bool atCallOrInline(const EditContext& context);

PlanResult planBlock(const SrcBlockInfo& block, const Params& params, const DocumentModel& model,
                     std::u16string_view text, const Options& options, TextRange location,
                     const std::optional<std::u16string>& name, bool isInline, const References* refs,
                     bool useCache);

struct Call {
    SrcBlockInfo block;
    Params params;
    TextRange location;
    std::optional<std::u16string> name;
};
// Throw Failure when the called block doesn't exist.
std::optional<Call> callAt(std::int64_t position, const DocumentModel& model, std::u16string_view text);
std::optional<Call> inlineCallAt(std::int64_t position, const OrgTree& tree, const DocumentModel& model,
                                 std::u16string_view text);
std::optional<Call> inlineAt(std::int64_t position, const OrgTree& tree, const DocumentModel& model,
                             std::u16string_view text);
std::vector<std::u16string> splitArguments(std::u16string_view text);

// The body every runner starts from: protective commas removed, common indentation removed.
std::u16string normalizedBody(const SrcBlockInfo& block);
// The Python body indented into a function.
std::u16string shiftRight(std::u16string_view code);

const std::set<std::u16string>& shells();

// What the user confirms: the command, the header arguments of every layer,
// the folder, and the exact text and script handed to the program.
std::u16string confirmationText(const BabelJob& job);

} // namespace quivane::Babel
