#pragma once

// SQLite blocks: the sqlite3 command line and the SQL text with the block's
// variables put in (tables as CSV data files the runner writes), and the
// shell's output read back into a value.

#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelValue.h"
#include "OrgCore/Compute/BabelJob.h"

#include <optional>
#include <string>
#include <vector>

namespace quivane::Babel {

// The job of an sqlite block; `job` holds the values every recipe shares.
// Throws Failure for a variable the block can't take.
BabelJob sqliteJob(const std::u16string& body, const Variables& vars, const Params& params, BabelJob job);
// The CSV text of a table variable; throws Failure for a cell the exporter may change.
std::u16string csvFile(const std::vector<std::optional<std::vector<Cell>>>& rows, const std::u16string& name);
Value sqliteValue(std::u16string_view output, bool csv, bool headers, bool scalar);
// The sentence for output that can't be read as rows, or nothing.
std::optional<std::u16string> sqliteFailure(const BabelJob::Finish& finish, const BabelOutput& output);
// The rows of delimited text; nothing when the text ends on an empty line.
std::optional<std::vector<std::vector<std::u16string>>> convertRegion(std::u16string_view text, bool csv);
// A cell as a number's normal form or an unquoted string.
std::u16string babelRead(std::u16string_view cell);

} // namespace quivane::Babel
