#pragma once

// :var values: literal texts and numbers, Lisp forms evaluated in process,
// tables and lists under a #+name: line, and the results of other named
// blocks (read from a current cached result, or asked for as a run that must
// come first). Also the shaping of tables by :colnames, :rownames and :hlines.

#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::Babel {

// Thrown by :var resolution when a value can only come from running another
// block first; planning turns it into a job with that need. Never shown.
struct Needed {
    BabelNeed need;
};

// A table variable's header row or row names, taken off before the block runs.
struct NamedCells {
    std::u16string name;
    std::vector<Cell> names;
    bool operator==(const NamedCells&) const = default;
};

struct Tables {
    Variables vars;
    std::vector<NamedCells> colnames;
    std::vector<NamedCells> rownames;
    bool operator==(const Tables&) const = default;

    // The names to put back on a result for ":colnames" or ":rownames".
    static std::optional<std::vector<std::u16string>> picked(const std::vector<NamedCells>& entries,
                                                             const std::u16string& key, const Params& params);
};

// The value of one :var argument. Throws Failure or Needed. A chain of block
// references is followed with a work list, however long it is.
VarValue resolve(std::u16string_view value, const DocumentModel& model, std::u16string_view text,
                 const References& refs);

struct BlockReference {
    const SrcBlockInfo* block = nullptr;
    std::optional<std::u16string> arguments; // the text between the parentheses
};
// The block a reference names (name, or name(arguments)), first in document order.
std::optional<BlockReference> referencedBlock(std::u16string_view reference, const DocumentModel& model);
// A block pulled in by a reference, with the header arguments it runs with
// (none when its header can't be read).
struct ReferencedBlock {
    SrcBlockInfo block;
    std::optional<Params> params;
};
// Every block the :var and :stdin values pull in, directly or through those
// blocks' own references, depth first, each once per name and arguments.
std::vector<ReferencedBlock> referencedBlocks(const Params& params, const DocumentModel& model,
                                              std::u16string_view text, std::set<std::u16string>& seen);

// A Lisp form evaluated in process into a value. Throws Failure.
VarValue lispValue(std::u16string_view text);
std::optional<std::vector<std::u16string>> lispNames(const Sexp& value);

// Header rows, row names and rules taken off table variables. Throws Failure.
Tables disassemble(const Variables& vars, const Params& params);

} // namespace quivane::Babel
