#pragma once

// Roots, logarithms, exponentials and trigonometry on calculator values, in
// radians. Up to 16 working digits they go through the C mathematics library
// on doubles; above that they run decimal series or Newton's method where one
// exists and otherwise refuse with "calc precision".

#include <optional>
#include <utility>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

// Constants held to 36 digits, rounded to the working precision at each use.
Value pi();
Value halfPi();
Value quarterPi();
Value twoPi();
Value ln2();
Value ln10();
Value piOver180();

// Whether x is negligible next to unreduced at the working precision.
bool nearlyZero(const Value& x, const Value& unreduced);

// The integer square root of a perfect square n >= 0, or nothing.
std::optional<std::int64_t> exactSquareRoot(std::int64_t n);
Value squareRootRaw(const Value& x);
Value nthRoot(const Value& x, std::int64_t n);
Value floatRoot(const Value& x, std::int64_t n, std::optional<Value> guess);
Value rootPower(const Value& x, std::int64_t n);

Value lnRaw(const Value& x);
Value lnRaw2(const Value& x);
Value expRaw(const Value& x);
// The largest n with base^n <= x, and whether base^n equals x.
std::pair<bool, std::int64_t> integerLog(const Value& x, const Value& base);

Value arctanRaw(const Value& x);
Value arctan2Raw(const Value& y, const Value& x);
Value arcsinRaw(const Value& x);
Value sinRaw(const Value& x, std::optional<Value> unreduced = std::nullopt);
Value sinRaw2(const Value& x, const Value& unreduced);
Value cosRaw2(const Value& x, const Value& unreduced);

} // namespace quivane::Calc
