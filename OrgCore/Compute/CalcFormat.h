#pragma once

// Values written in the notation of Emacs Calc: fractions with a colon,
// vectors in brackets, dates in angle brackets, floats in one of four formats.

#include <string>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

std::u16string format(const Value& value, const FloatFormat& floatFormat);

} // namespace quivane::Calc
