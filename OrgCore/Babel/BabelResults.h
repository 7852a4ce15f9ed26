#pragma once

// A finished run's output read into a value, and the value written back under
// the block as its #+RESULTS (or behind an inline block), as text edits.

#include "OrgCore/Babel/BabelValue.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Syntax/TextEdit.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quivane::Babel {

std::u16string rawResult(const BabelJob::Finish& finish, const BabelOutput& output);
Value rawValue(const BabelJob::Finish& finish, const BabelOutput& output);
Value value(const BabelJob::Finish& finish, const BabelOutput& output);
Value importTable(std::u16string_view text);
std::vector<std::u16string> csvFields(std::u16string_view line);
Value pythonValue(std::u16string_view text, std::u16string_view none, bool braces);
Value jsValue(std::u16string_view text);
// The value of a finished run for a :var that referred to it.
VarValue varValue(const BabelJob::Finish& finish, const BabelOutput& output);

using FinishResult = std::variant<std::vector<TextEdit>, Failure>;
// The edits that write the run's results into the current text; a failure
// leaves the text as it was.
FinishResult finish(const BabelJob& job, const BabelOutput& output, std::u16string_view text,
                    const OrgSettings& settings);

struct FileResult {
    std::u16string path;
    std::u16string contents;
};
// The result file the application must write itself, when there is one.
std::optional<FileResult> fileResult(const BabelJob& job, const BabelOutput& output);

std::optional<std::int64_t> existingResults(const std::optional<std::u16string>& name, TextRange block,
                                            std::u16string_view text);
std::optional<std::u16string> resultsHash(std::int64_t at, std::u16string_view text);
std::int64_t resultEnd(EmacsBuffer& buffer);
void insertResult(const Value& value, const BabelJob::Finish& finish, TextRange block, EmacsBuffer& buffer);
void insertInlineResult(const Value& value, const BabelJob::Finish& finish, TextRange at, EmacsBuffer& buffer);

} // namespace quivane::Babel
