#pragma once

// Emacs-Lisp blocks: the batch Emacs script, and the same run in process with
// the built-in interpreter where it can.

#include "OrgCore/Compute/BabelJob.h"

#include <optional>
#include <string>

namespace quivane::Babel {

// The batch program: prints what the form printed, then the value object.
std::u16string emacsScript(std::u16string_view form);
// The run in process; nothing when the form needs Emacs. Throws Failure when it fails.
std::optional<BabelOutput> evaluateNatively(const BabelJob& job);

} // namespace quivane::Babel
