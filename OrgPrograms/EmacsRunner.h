#pragma once

// Short generated Lisp programs run in a fresh batch Emacs (no init files),
// exchanging text only through files in a private work folder: recalculating
// a table, evaluating a form at a position, exporting a document.

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPrograms/ProgramLookup.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace quivane::EmacsRunner {

class Failure : public UserError {
public:
    explicit Failure(const std::string& description) : UserError(description) {}
    std::string description() const { return what(); }
};

using Seconds = std::chrono::duration<double>;

// The text as a Lisp string literal (backslashes doubled, then quotes escaped).
std::u16string lispString(std::u16string_view text);
// 1 plus the number of scalars before a UTF-16 offset (one inside a pair counts the pair's start).
std::int64_t emacsPosition(std::u16string_view text, std::int64_t offset);

// The three programs, from the paths of their files.
std::u16string recalculationProgram(std::u16string_view text, std::u16string_view inputFile,
                                    std::u16string_view directory, std::int64_t point, std::u16string_view form,
                                    std::int64_t tableStart, std::u16string_view outputFile);
std::u16string evaluationProgram(std::u16string_view text, std::u16string_view form, std::u16string_view inputFile,
                                 std::u16string_view directory, std::int64_t point, std::u16string_view outputFile);
std::u16string exportProgram(std::u16string_view path, std::u16string_view snapshotFile,
                             std::optional<std::int64_t> subtree, std::u16string_view function, bool bodyOnly,
                             std::u16string_view outputFile);

// Each throws Failure (no Emacs, the time limit, Emacs's last error line),
// std::filesystem_error for the work files, Cancelled when `stop` is requested.
std::u16string recalculateTable(const std::u16string& text, const std::string& directory, TextRange table,
                                std::int64_t point, const std::u16string& form, Seconds timeout, std::stop_token stop,
                                const ProgramEnvironment& env);
std::u16string evaluate(const std::u16string& form, const std::u16string& text, std::int64_t point,
                        const std::string& directory, Seconds timeout, std::stop_token stop,
                        const ProgramEnvironment& env);
std::u16string exportFile(const std::u16string& text, const std::string& path, const std::u16string& function,
                          std::optional<std::int64_t> subtree, bool bodyOnly, Seconds timeout, std::stop_token stop,
                          const ProgramEnvironment& env);

} // namespace quivane::EmacsRunner
