#pragma once

// org-sbe: a Lisp table formula takes the result of a named source block, or
// the value of another named element, into a field. Emacs Lisp blocks run in
// the built-in interpreter and JavaScript blocks through a hook the
// application installs; every other construct is refused (Elisp::Unsupported,
// which hands the table to Emacs), and a missing name is a Lisp error.
// Blocks run only in a file the user trusts to run its code: elsewhere the
// call fails with a sentence (UntrustedCode) and nothing runs.

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/Sexp.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::Babel {

// A formula would run a code block of a document whose code the user has
// not trusted; nothing ran. Its own type so that the application can ask
// and run the recalculation again once trusted.
class UntrustedCode : public EmacsBuffer::UserError {
  public:
    using EmacsBuffer::UserError::UserError;
};

// Defines "org-sbe" as a special form of the interpreter. `text` gives the
// document's text at the time of each call.
void defineSbe(Elisp& lisp, std::function<std::u16string()> text, bool trusted);

// One call with its unevaluated arguments: the result as field text.
std::u16string sbe(const std::vector<Sexp>& arguments, std::u16string_view text, bool trusted);
// The value of the named block or element, with the header and variables given.
Sexp sbeReference(const std::u16string& name, std::u16string_view header,
                  const std::vector<std::u16string>& arguments, std::u16string_view text, bool trusted);
// Runs one job in process: Emacs Lisp, or JavaScript through the hook.
BabelOutput sbeRun(const BabelJob& job);
// The value of a planned job as the :results words ask for it.
Sexp sbeValue(const BabelJob& job, bool lexical);
Sexp sbeSexp(const VarValue& value);

} // namespace quivane::Babel

// The one way JavaScript blocks run from a formula. The application installs
// a runner once at start-up; tests install and reset their own.
namespace quivane::TableBlocks {
using JavaScript = std::function<std::optional<BabelOutput>(const BabelJob&)>;
void install(JavaScript hook);
void reset();
// The hook's output; nothing when no hook is installed.
std::optional<BabelOutput> javaScript(const BabelJob& job);
} // namespace quivane::TableBlocks
