#pragma once

// Why the built-in evaluators (table formulas, Lisp, the calculator) hand a
// table or a calc block to Emacs: their short English reasons turned into the
// text the user reads. A recognised reason becomes a localisable string whose
// key holds a placeholder ("%1", "%2") for each variable part; there is no
// catalogue yet, so every text is the English one. Calc blocks run here too.

#include "OrgCore/Compute/BabelJob.h"

#include <optional>
#include <string>
#include <vector>

namespace quivane::TableReason {

struct Localizable {
    std::string key;                    // e.g. "function %1"
    std::vector<std::string> arguments; // the variable parts, in order
    std::string text;                   // the English text
    bool operator==(const Localizable&) const = default;
};

// A recognised reason as a localisable string; nothing otherwise.
std::optional<Localizable> translated(const std::string& reason);
// The explanation to show: the recognised reason's text, else the reason unchanged.
std::string localized(const std::string& reason);
// "This calc block can't be calculated here: " + the explanation + "."
std::string calcRefusal(const std::string& reason);
// A calc block run by the built-in calculator; a construct only Emacs
// computes fails with calcRefusal's sentence (BabelRunner::Failure).
BabelOutput calcBlock(const BabelJob& job);

bool fixed(const std::string& reason);
std::optional<Localizable> lisp(const std::string& rest);

} // namespace quivane::TableReason
