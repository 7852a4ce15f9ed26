#pragma once

// Calc blocks: a small stack-calculator program, one formula, variable name or
// stack command per line. The job carries both the form the built-in
// calculator evaluates and the batch Emacs script for what it can't; both
// print the same JSON object ({"value": ...} or {"rows": [[...]]}).

#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Compute/CalcValue.h"

#include <map>
#include <string>

namespace quivane::Babel {

// Precision 12, floats written in full, angles in degrees, no fractions.
const Calc::Modes& calcModes();

// The job of a calc block; `job` holds the values every recipe shares. Throws
// Failure for a variable name calc can't take, and the calculator's own
// errors met while converting a number variable.
BabelJob calcJob(const std::u16string& body, const Variables& vars, const Params& params, BabelJob job);
// One variable as a calculator value; throws Calc::Unsupported naming the construct.
Calc::Value calcValue(const VarValue& value, const std::u16string& name);
// The batch Emacs program that runs the block through Emacs's own calc support.
std::u16string calcScript(const std::u16string& body, const Variables& vars, const Params& params,
                          const BabelJob::Finish& finish);
// The job's block evaluated in process. Throws Calc::Unsupported for what only
// Emacs can compute, Failure for what fails.
BabelOutput evaluateCalc(const BabelJob& job);
BabelOutput calc(const CalcBlock& block);
// The value itself, or Calc::Unsupported "dates in calc blocks".
Calc::Value checked(const Calc::Value& value);
// The formula with every variable that has a value replaced by that value.
Calc::Node substituting(const Calc::Node& node, const std::map<std::u16string, Calc::Value>& values);

} // namespace quivane::Babel
