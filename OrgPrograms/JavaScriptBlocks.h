#pragma once

// JavaScript blocks without node: each run goes to the program quivane-jsrun
// (JavaScriptCore with a shim that behaves like node or refuses), speaking
// one JSON line each way over pipes. A process-runner block gets a process of
// its own; a node session keeps one process per block folder and session name
// until a run of it times out or is cancelled. A run that passes its limit is
// killed at once, so no block outlives its caller's wait.

#include "OrgCore/Compute/BabelJob.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace quivane::JavaScriptBlocks {

using Seconds = std::chrono::duration<double>;

// A run given up at its time limit.
class Stopped : public BabelRunner::Failure {
  public:
    using BabelRunner::Failure::Failure;
};

// The job of a "js" or "javascript" block with a process runner or a node
// session, run in `directory` (the block's file's folder; the job's :dir is
// taken from there) within `timeout`; nothing for any other job. Throws
// Failure for a refusal or a missing folder, Stopped at the time limit,
// Cancelled on a stop request (a session is then ended and forgotten).
std::optional<BabelOutput> run(const BabelJob& job, const std::string& directory, Seconds timeout,
                               std::stop_token stop = {});
// A process-runner job run synchronously, for table formulas. A block given
// up once stays refused for the rest of the process.
std::optional<BabelOutput> runHere(const BabelJob& job, Seconds timeout);

// "300.0 seconds", "0.25 seconds".
std::string durationText(Seconds duration);
// The program that runs blocks: $QUIVANE_JSRUN, else quivane-jsrun beside
// the running program, else the one this build made.
std::string program();
// Ends every session process.
void dropSessions();
std::size_t sessionCount();

} // namespace quivane::JavaScriptBlocks
