#pragma once

// Runs one planned code-block job outside the application: a command line
// through /bin/sh, batch Emacs, or (handed on) an interpreter session. Every
// run has a private run folder that is gone when the call returns.

#include "OrgCore/Compute/BabelJob.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <stop_token>
#include <string>

namespace quivane::BabelRunner {

using Seconds = std::chrono::duration<double>;

// Throws Failure for what it reports in words, std::filesystem_error for the
// run folder's files, Cancelled when `stop` is requested.
BabelOutput run(const BabelJob& job, const std::string& fileDirectory, Seconds timeout, std::stop_token stop,
                const ProgramEnvironment& env);

// "The block took longer than 300.0 seconds and was stopped."
std::string timeoutSentence(Seconds timeout);
// The sentence for the first group of `programs` with nothing installed, or nothing.
std::optional<std::string> missingProgram(const std::vector<std::vector<std::u16string>>& programs,
                                          const std::u16string& language, const ProgramEnvironment& env);
// Every occurrence of `token` replaced.
std::u16string replacing(std::u16string text, std::u16string_view token, std::u16string_view by);
// Bytes as text; invalid UTF-8 is decoded with U+FFFD and `stream` is noted in `invalid`.
std::u16string decodeNoting(const std::string& bytes, std::u16string_view stream, std::vector<std::u16string>& invalid);

} // namespace quivane::BabelRunner
