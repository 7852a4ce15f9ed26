#pragma once

// A block's variables written into its script in the syntax of its language,
// the generic layout with :prologue and :epilogue, and the wrappers that make
// Ruby and JavaScript blocks hand back their value.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Compute/BabelJob.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quivane::Babel {

using Variables = std::vector<std::pair<std::u16string, VarValue>>;

// Backslashes doubled, then double quotes escaped, in double quotes.
std::u16string quotedString(std::u16string_view text);
// The text as one shell word in single quotes.
std::u16string shellQuote(std::u16string_view text);

std::u16string pythonLiteral(const VarValue& value);
std::u16string rubyLiteral(const VarValue& value);
std::u16string jsLiteral(const VarValue& value);
std::u16string lispLiteral(const VarValue& value);
std::u16string shellString(const VarValue& value, const std::optional<std::u16string>& separator,
                           const std::optional<std::u16string>& hline);
std::vector<std::u16string> shellAssignments(const Variables& vars, std::u16string_view shell, const Params& params);
std::u16string rAssignment(const std::u16string& name, const VarValue& value,
                           const std::optional<std::vector<Cell>>& colnames, bool colnamesYes, bool rownames);
std::u16string awkCommand(const Variables& vars, const Params& params);
std::u16string expandGeneric(std::u16string_view body, const std::vector<std::u16string>& lines, const Params& params);
std::u16string rubyWrapper(std::u16string_view body, bool pp);
std::u16string jsWrapper(std::u16string_view body);

} // namespace quivane::Babel
