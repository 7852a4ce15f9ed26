#pragma once

// SQLite blocks run in process through the SQLite library, in place of the
// sqlite3 shell: the shell's options from the job's command line, its output
// modes, and the dot commands blocks use (.mode, .headers, .separator,
// .nullvalue, .import, .echo, .bail). Extension loading stays off, the
// connection is defensive and distrusts its schema, and a progress handler
// stops a statement at the time limit or when the caller cancels.

#include "OrgCore/Compute/BabelJob.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace quivane::SqliteBlocks {

using Seconds = std::chrono::duration<double>;

// The run of an sqlite job in `fileDirectory` (the document's folder; the job's
// :dir is taken from there); nothing for a job without an sqlite command line.
// Throws BabelRunner::Failure for what it reports in words, Cancelled when
// `stop` is requested.
std::optional<BabelOutput> run(const BabelJob& job, const std::string& fileDirectory, Seconds timeout,
                               std::stop_token stop);

} // namespace quivane::SqliteBlocks
