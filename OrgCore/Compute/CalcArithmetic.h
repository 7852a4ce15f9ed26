#pragma once

// The number layer: exact integers and fractions on 64-bit values with
// overflow checks, decimal floats rounded once to the working precision on
// 128-bit intermediates, and the rounding, conversion and integer operations
// the built-in functions share. Failures are Unsupported with a short reason.

#include <optional>
#include <utility>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

// Number of decimal digits of |m| (1 for 0).
std::int64_t digitCount(Int128 m);

// Working precision and the float normal form.
Value makeFloat(Int128 mantissa, std::int64_t exponent);
// Runs body at `digits` more precision and rounds its result back.
template <typename Body>
Value extra(std::int64_t digits, Body&& body);
Value roundBack(const Value& v);
// f applied to the float x through a double (working precision at most 16).
Value emacs(double (*f)(double), const Value& x);
std::int64_t compare(const Value& a, const Value& b);
Value absolute(const Value& x);
std::int64_t floorInt(const Value& x);

// Representation.
Int128 power10(std::int64_t n);
Int128 scaleRounding(Int128 m, std::int64_t k);
std::pair<Int128, std::int64_t> parts(const Value& v);
Value toFloat(const Value& v); // the design's Calc.float
double toDouble(const Value& v); // the design's Calc.double
std::int64_t sign(const Value& v);
std::int64_t trunc(const Value& v);
Value fraction(std::int64_t n, std::int64_t d);
bool nearlyEqual(const Value& a, const Value& b);
std::pair<bool, std::int64_t> integerRoot(std::int64_t a, std::int64_t n);

// Arithmetic.
Value add(const Value& a, const Value& b);
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);
Value negate(const Value& v);
Value divide(const Value& a, const Value& b, bool fractions);
std::pair<Int128, std::int64_t> align(Int128 big, std::int64_t shift, Int128 small);
Value integerPower(const Value& x, std::int64_t n, bool fractions);
Value power(const Value& x, const Value& y, bool fractions);
std::optional<std::int64_t> quarter(const Value& v);
Value squareRoot(const Value& v);

// Rounding and conversion.
Value round(const Value& v, bool even, bool away);
Value scale(const Value& v, std::int64_t n, bool fractions);
Value toFraction(const Value& v);

// Integer operations.
Value gcd(const Value& a, const Value& b);
std::int64_t choose(std::int64_t n, std::int64_t k);

template <typename Body>
Value extra(std::int64_t digits, Body&& body) {
    Value result;
    {
        std::int64_t raised = 0;
        if (__builtin_add_overflow(precision(), digits, &raised)) throw Unsupported("calc precision");
        BindPrecision binding(raised);
        result = body();
    }
    return roundBack(result);
}

} // namespace quivane::Calc
