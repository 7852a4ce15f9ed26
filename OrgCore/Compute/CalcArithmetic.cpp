/*
 * Does the calculator's arithmetic on integers, fractions, decimal floats, dates and symbolic
 * terms. Integers and fractions stay exact in 64 bits; floats are a mantissa times a power of ten,
 * worked out in 128 bits and passed through makeFloat, which rounds them to the precision in
 * force. Each operation settles symbolic, nan and date operands first, then the exact kinds, and
 * falls back to parts and float arithmetic last, so the order of the cases matters. What can't be
 * represented or isn't supported is thrown as Unsupported through fail rather than wrapped or cut
 * off.
 */
#include "OrgCore/Compute/CalcArithmetic.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "OrgCore/Compute/CalcElementary.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcSymbolic.h"
#include "OrgCore/Support/Numbers.h"

namespace quivane::Calc {
namespace {

[[noreturn]] void fail(const char* reason) { throw Unsupported(reason); }

constexpr Int128 int64Max = INT64_MAX;
constexpr Int128 int64Min = INT64_MIN;

// Powers of ten up to 10^38, which fits only the unsigned type.
struct PowerTable {
    UInt128 values[39];
    constexpr PowerTable() : values() {
        UInt128 p = 1;
        for (int i = 0; i < 39; ++i) {
            values[i] = p;
            // The product after the last entry exceeds 128 bits and wraps, which is defined for
            // unsigned types; it is not stored.
            p *= 10;
        }
    }
};
constexpr PowerTable powers;

// Subtracting in the unsigned type gives the right magnitude even for the most negative value,
// whose signed negation would overflow.
UInt128 magnitude(Int128 m) { return m < 0 ? UInt128(0) - UInt128(m) : UInt128(m); }

bool fits64(Int128 m) { return m >= int64Min && m <= int64Max; }

std::int64_t addOrFail(std::int64_t a, std::int64_t b, const char* reason) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) fail(reason);
    return r;
}

std::int64_t subOrFail(std::int64_t a, std::int64_t b, const char* reason) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) fail(reason);
    return r;
}

std::int64_t mulOrFail(std::int64_t a, std::int64_t b, const char* reason) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) fail(reason);
    return r;
}

// Euclid's algorithm: 12 and 18 go through (18, 12), (12, 6) and (6, 0) to 6. A zero operand gives
// the other's magnitude, and two zeros give 0, which a caller must not divide by.
std::int64_t gcd64(std::int64_t a, std::int64_t b) {
    // Callers exclude the most negative integer, so the magnitudes fit.
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The numerator and denominator of an int or frac.
std::pair<std::int64_t, std::int64_t> ratio(const Value& v) {
    return v.isFrac() ? std::pair{v.numerator(), v.denominator()} : std::pair{v.intValue(), std::int64_t(1)};
}

bool isRational(const Value& v) { return v.isInt() || v.isFrac(); }

// Floats are kept without trailing zeros in the mantissa, so the exponent alone tells: 1200 is
// 12e2 and whole, 2.5 is 25e-1 and not.
bool isIntegralFloat(const Value& v) { return v.isFloat() && v.exponent() >= 0; }

// Reads an optionally signed run of digits as a 128-bit integer.
std::optional<Int128> readInt128(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // The number is built up below zero, since the negative range reaches one further than the
    // positive: "12" goes 0, -1, -12 and is turned round at the end. Anything but digits after the
    // sign, or no digit at all, gives nothing.
    Int128 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, Int128(10), &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, Int128(c - '0'), &value)) return std::nullopt;
    }
    if (!negative) {
        if (value == -Int128(~UInt128(0) >> 1) - 1) return std::nullopt; // the most negative has no positive
        value = -value;
    }
    return value;
}

// Reads m × 10^e as the nearest double without the C library's inexact exp10.
double decimalToDouble(std::int64_t m, std::int64_t e, bool* ok) {
    const std::string text = std::to_string(m) + "e" + std::to_string(e);
    double d = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    *ok = ec == std::errc() && ptr == text.data() + text.size();
    // from_chars leaves d untouched when the number is out of range, so infinity or zero is put in
    // by the direction of the exponent, with the sign of m. ok stays false in that case.
    if (ec == std::errc::result_out_of_range) {
        d = e > 0 ? HUGE_VAL : 0.0;
        if (m < 0) d = -d;
    }
    return d;
}

} // namespace

// Zero counts as one digit. The limit of 39 is both the longest a 128-bit magnitude gets and the
// end of the table.
std::int64_t digitCount(Int128 m) {
    const UInt128 u = magnitude(m);
    std::int64_t d = 1;
    while (d < 39 && u >= powers.values[d]) ++d;
    return d;
}

Int128 power10(std::int64_t n) {
    if (n < 0 || n > 37) fail("number size");
    return Int128(powers.values[n]);
}

// Multiplies by 10^k. For negative k it divides by one power less, so that one digit to be dropped
// is left to round on: 12350 with k = -2 becomes 1235, then (1235 + 5) / 10 = 124. The sign is put
// back last, so negative numbers round as their mirror image.
Int128 scaleRounding(Int128 m, std::int64_t k) {
    if (k >= 0) {
        const Int128 p = power10(k);
        Int128 r = 0;
        if (__builtin_mul_overflow(m, p, &r)) fail("number size");
        return r;
    }
    // Here the quotient is below one half for every 128-bit m, and the table has no entry for most
    // such k.
    if (k < -38) return 0;
    // Only the first dropped digit decides, so halves round away from zero.
    const UInt128 q = magnitude(m) / powers.values[-k - 1];
    const Int128 r = Int128((q + 5) / 10);
    return m < 0 ? -r : r;
}

// Brings a float into its one normal form: at most precision() digits, no trailing zeros, zero as
// 0e0. Equality tests and isIntegralFloat rely on that form. At precision 3, 9996e0 rounds to
// 1000e1 and is then stripped to 1e4.
Value makeFloat(Int128 mantissa, std::int64_t exponent) {
    if (mantissa == 0) return Value::ofFloat(0, 0);
    const std::int64_t p = std::max<std::int64_t>(precision(), 1);
    const std::int64_t d = digitCount(mantissa);
    if (d > p) {
        mantissa = scaleRounding(mantissa, -(d - p));
        exponent = addOrFail(exponent, d - p, "number size");
        if (mantissa == 0) return Value::ofFloat(0, 0);
    }
    // A zero mantissa would keep this loop going for ever, so zero has to be returned before it.
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        exponent = addOrFail(exponent, 1, "number size");
    }
    // The range limit is on the power of ten of the leading digit, not on the stored exponent:
    // 123e5 has lead 7.
    const std::int64_t lead = addOrFail(exponent, digitCount(mantissa) - 1, "number size");
    if (lead < -3999999 || lead > 3999999) fail("number size");
    if (!fits64(mantissa)) fail("calc precision");
    return Value::ofFloat(std::int64_t(mantissa), exponent);
}

// Fits a value to the precision now in force, for results that were worked out at another one.
// Exact kinds, vectors and nan come back as they are.
Value roundBack(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::float_: return makeFloat(v.mantissa(), v.exponent());
    case Value::Kind::date:
        if (v.dayNumber().isFloat())
            return Value::ofDate(makeFloat(v.dayNumber().mantissa(), v.dayNumber().exponent()));
        return v;
    case Value::Kind::symbolic: return value(Symbolic::normalize(v.term()));
    default: return v;
    }
}

// Applies a double function to a float and turns the result back into decimal. A double carries
// about 16 digits, so higher precisions are refused, and the bound of 300 on the leading power
// keeps the input well inside the range of a double.
Value emacs(double (*f)(double), const Value& x) {
    if (precision() > 16) fail("calc precision");
    if (!x.isFloat()) fail("number size");
    const std::int64_t lead = addOrFail(x.exponent(), digitCount(x.mantissa()) - 1, "number size");
    if (lead < -300 || lead > 300) fail("number size");
    bool ok = false;
    const double in = decimalToDouble(x.mantissa(), x.exponent(), &ok);
    if (!ok) fail("number size");
    const double r = f(in);
    if (!std::isfinite(r)) fail("infinite result");

    // The shortest text that reads back as r, taken apart into digits and exponent.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r);
    if (ec != std::errc()) fail("number");
    const std::string_view text(buf, size_t(end - buf));
    const size_t ePos = text.find_first_of("eE");
    std::string_view mantissaText = text.substr(0, ePos);
    std::int64_t exponent = 0;
    if (ePos != std::string_view::npos) {
        const auto parsed = parseInt64(text.substr(ePos + 1));
        if (!parsed) fail("number");
        exponent = *parsed;
    }
    // The point is taken out and its place moved into the exponent: 0.25 gives digits "025" and
    // two places, so 25e-2; 1.5e-07 gives 15 with exponent -7 - 1 = -8.
    std::string digits;
    std::int64_t afterPoint = 0;
    const size_t point = mantissaText.find('.');
    if (point != std::string_view::npos) {
        afterPoint = std::int64_t(mantissaText.size() - point - 1);
        digits = std::string(mantissaText.substr(0, point)) + std::string(mantissaText.substr(point + 1));
    } else {
        digits = std::string(mantissaText);
    }
    const auto m = readInt128(digits);
    if (!m) fail("number");
    return makeFloat(*m, subOrFail(exponent, afterPoint, "number"));
}

// Gives -1, 0 or 1. Fractions are multiplied out by their denominators, which fraction keeps
// positive, so the order isn't reversed: 1/3 against 1/2 becomes 2 against 3. After that no
// fraction is left and the recursion ends.
std::int64_t compare(const Value& a, const Value& b) {
    if (a.isDate() && b.isDate()) return compare(a.dayNumber(), b.dayNumber());
    if (a.isNan() || b.isNan()) fail("comparison with nan");
    if (a.isInt() && b.isInt()) return a.intValue() < b.intValue() ? -1 : a.intValue() > b.intValue() ? 1 : 0;
    if (a.isNumber() && b.isNumber() && (a.isFrac() || b.isFrac())) {
        // Cross-multiplying keeps the comparison exact.
        if (a.isFrac() && b.isFrac())
            return compare(multiply(Value::ofInt(a.numerator()), Value::ofInt(b.denominator())),
                           multiply(Value::ofInt(b.numerator()), Value::ofInt(a.denominator())));
        if (a.isFrac()) return compare(Value::ofInt(a.numerator()), multiply(b, Value::ofInt(a.denominator())));
        return compare(multiply(a, Value::ofInt(b.denominator())), Value::ofInt(b.numerator()));
    }
    // The sign of the difference decides. A date against a plain number leaves a date here, and
    // parts refuses it.
    const Int128 m = parts(add(a, negate(b))).first;
    return m < 0 ? -1 : m > 0 ? 1 : 0;
}

Value absolute(const Value& x) {
    if (!x.isNumber()) fail("arguments");
    return sign(x) < 0 ? negate(x) : x;
}

// trunc goes towards zero, so only negative values with a fraction need one less: -2.5 truncates
// to -2 and becomes -3, while -3.0 compares equal to -3 and stays.
std::int64_t floorInt(const Value& x) {
    const std::int64_t t = trunc(x);
    if (!x.isNumber()) fail("arguments");
    if (sign(x) >= 0) return t;
    if (compare(x, Value::ofInt(t)) == 0) return t;
    return subOrFail(t, 1, "integer size");
}

// Gives the mantissa and exponent that float arithmetic works on. Integers are rounded to the
// working precision on the way, so the exact cases of a caller have to come before this call. The
// division for a fraction has integer operands, so it doesn't lead back to the fraction case.
std::pair<Int128, std::int64_t> parts(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_: {
        const Value f = makeFloat(v.intValue(), 0);
        return {f.mantissa(), f.exponent()};
    }
    case Value::Kind::float_: return {v.mantissa(), v.exponent()};
    case Value::Kind::frac: {
        const Value q = divide(Value::ofInt(v.numerator()), Value::ofInt(v.denominator()), false);
        return parts(q);
    }
    case Value::Kind::vector: fail("vector arithmetic");
    case Value::Kind::symbolic: fail("symbolic arithmetic");
    default: fail("date arithmetic");
    }
}

Value toFloat(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_: return makeFloat(v.intValue(), 0);
    case Value::Kind::float_: return v;
    case Value::Kind::frac:
        // The numerator is made a float first; with two integers divide could take its exact path
        // and return an integer.
        return divide(makeFloat(v.numerator(), 0), Value::ofInt(v.denominator()), false);
    default: fail("arguments");
    }
}

double toDouble(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_: return double(v.intValue());
    case Value::Kind::float_: {
        bool ok = false;
        // ok isn't looked at, so a float beyond the range of a double comes out as infinity or
        // zero instead of failing.
        return decimalToDouble(v.mantissa(), v.exponent(), &ok);
    }
    case Value::Kind::frac: return double(v.numerator()) / double(v.denominator());
    case Value::Kind::vector: fail("vector arithmetic");
    case Value::Kind::symbolic: fail("symbolic arithmetic");
    default: fail("date arithmetic");
    }
}

std::int64_t sign(const Value& v) {
    if (!v.isNumber()) fail("arguments");
    const std::int64_t n = v.isFrac() ? v.numerator() : v.intValue();
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

// Drops the fraction towards zero, so -2.5 gives -2. Only integers, fractions and floats are
// taken.
std::int64_t trunc(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_: return v.intValue();
    case Value::Kind::frac: return v.numerator() / v.denominator(); // never the most negative over -1
    case Value::Kind::float_: {
        if (v.exponent() < 0) {
            // A 64-bit mantissa has at most 19 digits, so the value is far below 1; power10 would
            // also throw on such an exponent.
            if (v.exponent() < -37) return 0;
            return std::int64_t(Int128(v.mantissa()) / power10(-v.exponent()));
        }
        const Int128 whole = scaleRounding(v.mantissa(), v.exponent());
        if (!fits64(whole)) fail("integer size");
        return std::int64_t(whole);
    }
    default: fail("arguments");
    }
}

// Puts a fraction into its normal form: lowest terms, positive denominator, and an integer when
// the denominator comes to 1. 6 over -4 becomes 3 over -2 and then -3/2; 0 over anything but 0
// becomes the integer 0. The most negative integer is refused because neither gcd64 nor the sign
// change could negate it.
Value fraction(std::int64_t n, std::int64_t d) {
    if (d == 0) fail("division by zero");
    if (n == INT64_MIN || d == INT64_MIN) fail("integer size");
    const std::int64_t g = gcd64(n, d);
    n /= g;
    d /= g;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    if (d == 1) return Value::ofInt(n);
    return Value::ofFrac(n, d);
}

// True when two floats are equal or differ by at most 9 units in the last place while the finer
// one uses all working digits. Stripped zeros can set the exponents one apart, so the coarser
// mantissa is multiplied by 10: at precision 4, 1234e-3 and 123e-2 differ by 4 and match, but at
// precision 12 they don't.
bool nearlyEqual(const Value& a, const Value& b) {
    if (!a.isFloat() || !b.isFloat()) return false;
    const Int128 ma = a.mantissa(), mb = b.mantissa();
    const std::int64_t ea = a.exponent(), eb = b.exponent();
    Int128 difference = 0;
    std::int64_t d = 0;
    if (ea == eb) {
        if (ma == mb) return true;
        difference = ma - mb;
        d = digitCount(ma);
    } else if (ea < eb && eb - ea == 1) {
        difference = 10 * mb - ma;
        d = digitCount(ma);
    } else if (ea > eb && ea - eb == 1) {
        difference = 10 * ma - mb;
        d = digitCount(mb);
    } else {
        return false;
    }
    if (difference < -9 || difference > 9) return false;
    return d == precision();
}

namespace {
// x^n in 128 bits, or nothing on overflow.
std::optional<Int128> checkedPower(Int128 x, std::int64_t n) {
    Int128 result = 1;
    Int128 base = x;
    while (n > 0) {
        if (n & 1)
            if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
        n >>= 1;
        // The base is squared only while bits of n remain; one more squaring could overflow and
        // reject a power that fits.
        if (n > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
    return result;
}
} // namespace

// Gives the n-th root rounded down and whether it is exact, by Newton's method in integers. For a
// = 10 and n = 2, x goes 10, 5, 3 and the next step gives 3 again, so the result is 3 and not
// exact.
std::pair<bool, std::int64_t> integerRoot(std::int64_t a, std::int64_t n) {
    if (a < 0 || n < 1) fail("arguments");
    if (a == 0) return {true, 0};
    const std::int64_t i = digitCount(a);
    // The start must not be below the root, since the loop takes the first step that fails to go
    // down as the end. a has i digits, so 10 to the power i / n, rounded up, is large enough.
    Int128 x = power10((i + n - 1) / n);
    for (;;) {
        const auto y = checkedPower(x, n - 1);
        if (!y) fail("integer size");
        const Int128 q = Int128(a) / *y;
        const Int128 next = ((n - 1) * x + q) / n;
        if (next >= x) break;
        x = next;
    }
    const auto xn = checkedPower(x, n);
    return {xn && *xn == a, std::int64_t(x)};
}

Value add(const Value& a, const Value& b) {
    if (a.isSymbolic() || b.isSymbolic()) return value(Symbolic::add(term(a), term(b)));
    if ((a.isVector() && b.isNan()) || (a.isNan() && b.isVector())) fail("vector arithmetic");
    if (a.isNan()) return a;
    if (b.isDate()) {
        // negate turns a date into a date with a negative day number, so subtracting two dates
        // arrives here and gives a plain number of days.
        if (a.isDate()) return add(a.dayNumber(), b.dayNumber());
        return Value::ofDate(add(a, b.dayNumber()));
    }
    if (b.isNan()) return b;
    if (a.isDate()) return Value::ofDate(add(a.dayNumber(), b));
    if (a.isInt() && b.isInt()) return Value::ofInt(addOrFail(a.intValue(), b.intValue(), "integer size"));
    if (isRational(a) && isRational(b)) {
        const auto [r, s] = ratio(a);
        const auto [t, u] = ratio(b);
        // 1/2 + 1/3 becomes (1 × 3 + 1 × 2) / (2 × 3) = 5/6. Any product that leaves 64 bits fails
        // instead of turning into a float.
        const std::int64_t left = mulOrFail(r, u, "integer size");
        const std::int64_t right = mulOrFail(t, s, "integer size");
        return fraction(addOrFail(left, right, "integer size"), mulOrFail(s, u, "integer size"));
    }
    const auto [m1, e1] = parts(a);
    const auto [m2, e2] = parts(b);
    if (m1 == 0) return makeFloat(m2, e2);
    if (m2 == 0) return makeFloat(m1, e1);
    // "Big" means the larger exponent, not the larger value; the shift below must not be negative.
    const bool firstBig = e1 >= e2;
    const Int128 big = firstBig ? m1 : m2;
    const Int128 small = firstBig ? m2 : m1;
    const std::int64_t eBig = firstBig ? e1 : e2;
    const std::int64_t eSmall = firstBig ? e2 : e1;
    const std::int64_t s = subOrFail(eBig, eSmall, "number size");
    // An operand 2p or more places below the other cannot change the rounded sum.
    if (s >= 2 * precision()) return makeFloat(big, eBig);
    const auto [sum, adjust] = align(big, s, small);
    return makeFloat(sum, addOrFail(eSmall, adjust, "number size"));
}

// Adds big × 10^shift and small, and returns the sum with the amount to add to the smaller
// exponent. The sum is exact while the shifted operand has at most 37 digits.
std::pair<Int128, std::int64_t> align(Int128 big, std::int64_t shift, Int128 small) {
    const std::int64_t i = digitCount(big);
    if (shift + i <= 37) {
        Int128 r = 0;
        if (__builtin_mul_overflow(big, power10(shift), &r) || __builtin_add_overflow(r, small, &r))
            fail("number size");
        return {r, 0};
    }
    // Keep the big operand with guard digits and one sticky digit that records
    // whether anything of the small operand was dropped, and with which sign.
    const std::int64_t l = std::max<std::int64_t>(0, precision() - i + 2);
    const std::int64_t t = shift - l;
    Int128 q = 0;
    Int128 r = small;
    // From 38 places on, power10 has no value; all of small then counts as dropped and only its
    // sign is kept.
    if (t < 38) {
        const Int128 p = power10(t);
        q = small / p;
        r = small % p;
    }
    Int128 sum = 0;
    if (__builtin_mul_overflow(big, power10(l + 1), &sum)) fail("number size");
    const Int128 low = 10 * q + (r > 0 ? 1 : r < 0 ? -1 : 0);
    if (__builtin_add_overflow(sum, low, &sum)) fail("number size");
    return {sum, t - 1};
}

Value subtract(const Value& a, const Value& b) { return add(a, negate(b)); }

Value multiply(const Value& a, const Value& b) {
    if (a.isSymbolic() || b.isSymbolic()) {
        const Term x = term(a), y = term(b);
        const bool xNumber = x.kind == Term::Kind::number, yNumber = y.kind == Term::Kind::number;
        // An operand may be symbolic in kind yet hold a plain number as its term; two of those go
        // back to ordinary multiplication. A zero factor is handed over first, whichever side it
        // was on.
        if (xNumber && yNumber) return multiply(x.number, y.number);
        if (xNumber && x.number.isZero()) return value(Symbolic::mulZero(x, y));
        if (yNumber && y.number.isZero()) return value(Symbolic::mulZero(y, x));
        return value(Symbolic::mulFancy(x, y));
    }
    // A vector beside a nan isn't answered with nan; it falls through to parts, which throws.
    if (!a.isVector() && !b.isVector() && (a.isNan() || b.isNan())) return Value::nan();
    if (a.isInt() && b.isInt()) return Value::ofInt(mulOrFail(a.intValue(), b.intValue(), "integer size"));
    if (isRational(a) && isRational(b)) {
        const auto [r, s] = ratio(a);
        const auto [t, u] = ratio(b);
        return fraction(mulOrFail(r, t, "integer size"), mulOrFail(s, u, "integer size"));
    }
    const auto [m1, e1] = parts(a);
    const auto [m2, e2] = parts(b);
    Int128 product = 0;
    if (__builtin_mul_overflow(m1, m2, &product)) fail("number size");
    return makeFloat(product, addOrFail(e1, e2, "number size"));
}

Value negate(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_:
        if (v.intValue() == INT64_MIN) fail("integer size");
        return Value::ofInt(-v.intValue());
    case Value::Kind::float_:
        // The magnitude of this mantissa is one too large for 64 bits, so it is negated in 128
        // bits and makeFloat rounds it or refuses it.
        if (v.mantissa() == INT64_MIN) return makeFloat(-Int128(v.mantissa()), v.exponent());
        return Value::ofFloat(-v.mantissa(), v.exponent());
    case Value::Kind::frac:
        if (v.numerator() == INT64_MIN) fail("integer size");
        return Value::ofFrac(-v.numerator(), v.denominator());
    case Value::Kind::date: return Value::ofDate(negate(v.dayNumber()));
    case Value::Kind::symbolic: return value(Symbolic::neg(v.term()));
    case Value::Kind::nan: return v;
    case Value::Kind::vector: break;
    }
    fail("vector arithmetic");
}

Value divide(const Value& a, const Value& b, bool fractionsWanted) {
    if (a.isSymbolic() || b.isSymbolic() || (b.isZero() && a.isNumber())) {
        // A finite quotient by zero goes the same way: the symbolic layer declines it.
        BindFractions binding(fractionsWanted);
        return value(Symbolic::div(term(a), term(b)));
    }
    if (!a.isVector() && !b.isVector() && (a.isNan() || b.isNan())) return Value::nan();
    if ((fractionsWanted || a.isFrac() || b.isFrac()) && isRational(a) && isRational(b)) {
        const auto [r, s] = ratio(a);
        const auto [t, u] = ratio(b);
        return fraction(mulOrFail(r, u, "integer size"), mulOrFail(s, t, "integer size"));
    }
    if (a.isInt() && b.isInt()) {
        // The most negative integer over -1 has no 64-bit quotient.
        if (b.intValue() == -1) return negate(a);
        if (a.intValue() % b.intValue() == 0) return Value::ofInt(a.intValue() / b.intValue());
    }
    const auto [m1, e1] = parts(a);
    const auto [m2, e2] = parts(b);
    if (m2 == 0) fail("division by zero");
    const std::int64_t i = digitCount(m1), j = digitCount(m2);
    // Scales the dividend so that the quotient has at least one digit more than the precision, for
    // makeFloat to round on. For 1 / 3 at precision 12, w is 13, q is thirteen threes, and the
    // result is 333333333333e-12.
    const std::int64_t w = std::max<std::int64_t>(0, precision() + j - i + 1);
    // q = (m1 × 10^w) ÷ m2 truncated; by long division when the scaled
    // dividend would not fit 128 bits.
    const UInt128 num = magnitude(m1), den = magnitude(m2);
    UInt128 q = 0;
    if (w <= 38 && num <= (~UInt128(0) >> 1) / powers.values[w]) {
        q = num * powers.values[w] / den;
    } else {
        q = num / den;
        UInt128 r = num % den;
        for (std::int64_t k = 0; k < w; ++k) {
            if (q > (~UInt128(0) >> 1) / 10) fail("number size");
            // Brings down one decimal digit each turn. The remainder is smaller than den, which is
            // at most 2^63, so ten times it fits easily.
            q = q * 10 + (r * 10) / den;
            r = (r * 10) % den;
        }
    }
    if (q > (~UInt128(0) >> 1)) fail("number size");
    const Int128 signedQ = ((m1 < 0) != (m2 < 0)) ? -Int128(q) : Int128(q);
    return makeFloat(signedQ, subOrFail(subOrFail(e1, w, "number size"), e2, "number size"));
}

// Works by repeated squaring: x^5 is x × (x²)². A negative n inverts x once at the start, the only
// division, so fractionsWanted matters there alone and is passed on as false.
Value integerPower(const Value& x, std::int64_t n, bool fractionsWanted) {
    if (n < 0) {
        if (n == INT64_MIN) fail("integer size");
        return integerPower(divide(Value::ofInt(1), x, fractionsWanted), -n, false);
    }
    if (n == 0) return Value::ofInt(1);
    if (n == 1) return x;
    const Value s = multiply(x, x);
    const Value r = integerPower(s, n / 2, false);
    return n % 2 == 1 ? multiply(x, r) : r;
}

std::optional<std::int64_t> quarter(const Value& v) {
    if (v.isInt()) return 0;
    if (v.isFloat() || v.isFrac()) {
        const bool negative = v.isFloat() ? v.mantissa() < 0 : v.numerator() < 0;
        if (negative) {
            if (v.isFloat() && v.exponent() >= 0) return 4;
            const auto q = quarter(negate(v));
            if (!q) return std::nullopt;
            return 4 - *q;
        }
        if (v.isFloat()) {
            const std::int64_t m = v.mantissa(), e = v.exponent();
            if (e >= 0) return 0;
            // One decimal place can only be a half here; .50 is stored with its zero stripped.
            if (e == -1) return m % 10 == 5 ? std::optional<std::int64_t>(2) : std::nullopt;
            if (e == -2) {
                if (m % 100 == 25) return 1;
                if (m % 100 == 75) return 3;
            }
            return std::nullopt;
        }
        if (v.denominator() == 2) return 2;
        if (v.denominator() == 4) return v.numerator() % 4;
        return std::nullopt;
    }
    return std::nullopt;
}

// Perfect squares stay exact, so 9/4 gives 3/2; a fraction needs both its parts to be squares.
// Everything else is worked out as a float, and zero keeps its own kind.
Value squareRoot(const Value& v) {
    if (v.isZero()) return v;
    if (sign(v) < 0) fail("complex result");
    if (v.isInt()) {
        if (const auto r = exactSquareRoot(v.intValue())) return Value::ofInt(*r);
    } else if (v.isFrac()) {
        const auto n = exactSquareRoot(v.numerator());
        const auto d = exactSquareRoot(v.denominator());
        if (n && d) return fraction(*n, *d);
    }
    return extra(1, [&] { return squareRootRaw(toFloat(v)); });
}

// Tries the exact and cheap ways first and leaves logarithms for last. Symbolic and nan operands,
// zero and one are out of the way before any root is taken, and later cases count on that.
Value power(const Value& x, const Value& y, bool fractionsWanted) {
    if (symbolicMode() && !y.isInt()) fail("symbolic mode");
    if (x.isSymbolic() || y.isSymbolic()) {
        BindFractions binding(fractionsWanted);
        return value(Symbolic::pow(term(x), term(y)));
    }
    if (!x.isVector() && !y.isVector() && (x.isNan() || y.isNan())) return Value::nan();
    // Called for its check alone: it throws when x is not a number.
    sign(x);
    const std::int64_t ySign = sign(y);
    const Value floatOne = Value::ofFloat(1, 0), floatTen = Value::ofFloat(1, 1);
    // Only an integer 0 as exponent makes 0^0 equal 1; a zero float exponent and negative
    // exponents are rejected. Otherwise the zero is returned, as a float if the exponent is one.
    if (x.isZero()) {
        if (y.isInt() && y.intValue() == 0) return Value::ofInt(1);
        if (ySign < 0 || y.isZero()) throw Rejected();
        if (y.isFloat()) return toFloat(x);
        return x;
    }
    if (x == Value::ofInt(1) || y == Value::ofInt(1) || x == floatOne || y == floatOne) return x;
    if (y.isZero()) return x.isFloat() || y.isFloat() ? floatOne : Value::ofInt(1);
    if (y.isInt()) {
        if (x == floatTen) return makeFloat(1, y.intValue());
        return extra(2, [&] { return integerPower(x, y.intValue(), fractionsWanted); });
    }
    const auto q = quarter(y);
    // Halves and quarters become square roots with the exponent doubled: 16^(3/4) turns into
    // 4^(3/2) and then 2^3 = 8, exact throughout.
    if (q && *q >= 1 && *q <= 3) {
        const Value base = y.isFloat() ? toFloat(x) : x;
        return power(squareRoot(base), multiply(Value::ofInt(2), y), fractionsWanted);
    }
    // Small denominators take a root and then a whole power, so 8^(2/3) is the cube root of 8,
    // squared.
    if (y.isFrac() && y.denominator() <= 10 && sign(x) > 0)
        return integerPower(nthRoot(x, y.denominator()), y.numerator(), fractionsWanted);
    if ((x == Value::ofInt(10) || x == floatTen) && isIntegralFloat(y)) return makeFloat(1, trunc(y));
    if (sign(x) <= 0) fail("complex result");
    return extra(2, [&] { return expRaw(toFloat(multiply(y, lnRaw(toFloat(x))))); });
}

// Rounds to an integer as the floor of v + 1/2, so plain rounding sends halves up: 2.5 gives 3 and
// -2.5 gives -2. With away, negative values are mirrored and -2.5 gives -3. With even, both signs
// go to the even neighbour, 2 and -2.
Value round(const Value& v, bool even, bool away) {
    if (v.isInt() || isIntegralFloat(v)) return Value::ofInt(trunc(v));
    if (sign(v) < 0 && (even || away)) return negate(round(negate(v), even, false));
    const Value half = v.isFrac() ? Value::ofFrac(1, 2) : Value::ofFloat(5, -1);
    const Value s = add(v, half);
    std::int64_t f = floorInt(s);
    // The sum is whole only if v lay exactly on a half; just then an odd result steps down to the
    // even one.
    if (even && (s.isInt() || isIntegralFloat(s)) && f % 2 != 0) f -= 1;
    return Value::ofInt(f);
}

Value scale(const Value& v, std::int64_t n, bool fractionsWanted) {
    if (n == 0) return v;
    // 10^18 is the largest power of ten that fits 64 bits, so the conversion of factor below loses
    // nothing.
    if (n > 18 || n < -18) fail("number size");
    const std::int64_t factor = std::int64_t(power10(n > 0 ? n : -n));
    switch (v.kind()) {
    case Value::Kind::int_:
        return n > 0 ? multiply(v, Value::ofInt(factor)) : divide(v, Value::ofInt(factor), fractionsWanted);
    case Value::Kind::float_: return makeFloat(v.mantissa(), addOrFail(v.exponent(), n, "number size"));
    case Value::Kind::frac:
        if (n > 0) return fraction(mulOrFail(v.numerator(), factor, "integer size"), v.denominator());
        return fraction(v.numerator(), mulOrFail(v.denominator(), factor, "integer size"));
    default: fail("arguments");
    }
}

namespace {
// The value of continued-fraction terms t0 … tk.
Value continuedFractionValue(const std::vector<std::int64_t>& terms, bool fractionsWanted) {
    Value num = Value::ofInt(terms.back());
    Value den = Value::ofInt(1);
    for (size_t j = terms.size() - 1; j-- > 0;) {
        Value next = add(multiply(Value::ofInt(terms[j]), num), den);
        den = num;
        num = next;
    }
    return divide(num, den, fractionsWanted);
}
} // namespace

// Finds a simple fraction that agrees with a float to the working precision, by adding
// continued-fraction terms until the value is close enough. At precision 12, 0.333333333333 yields
// the terms 0 and 3; 1/3 is about 3.3e-13 away, under the tolerance of 5e-13, so the result is
// 1/3.
Value toFraction(const Value& v) {
    if (v.isFrac() || v.isInt()) return v;
    if (isIntegralFloat(v)) return Value::ofInt(trunc(v));
    if (sign(v) < 0) return negate(toFraction(negate(v)));
    // Half a unit of the last working digit.
    const std::int64_t p = precision();
    const std::int64_t tolExponent =
        subOrFail(addOrFail(v.exponent(), digitCount(v.mantissa()), "number size"), addOrFail(p, 1, "number size"),
                  "number size");
    const Value tolerance = Value::ofFloat(5, tolExponent);
    std::vector<std::int64_t> terms;
    {
        // Two extra digits keep rounding inside the loop below the tolerance it is measured
        // against. The binding ends with the block.
        BindPrecision binding(p + 2);
        Value w = v;
        for (;;) {
            if (!terms.empty()) {
                if (w.isZero()) break;
                const Value approximation = continuedFractionValue(terms, false);
                if (compare(absolute(subtract(v, approximation)), tolerance) < 0) break;
                if (terms.size() == 100) fail("number");
            }
            const std::int64_t t = trunc(w);
            w = add(w, negate(Value::ofInt(t)));
            terms.push_back(t);
            // Goes back to the top, where a zero rest ends the loop, instead of dividing 1 by
            // zero.
            if (w.isZero()) continue;
            w = divide(Value::ofInt(1), w, false);
        }
    }
    return continuedFractionValue(terms, true);
}

// Rounds down, towards minus infinity, and returns an integer. The correction by one is for
// negative values with a rest: -25e-1 gives -2 with rest -5, so -3. The fraction case relies on
// the positive denominator.
Value Evaluator::floorOf(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::int_: return v;
    case Value::Kind::float_: {
        const std::int64_t m = v.mantissa(), e = v.exponent();
        if (e >= 0) {
            if (e > 18) fail("integer size");
            return Value::ofInt(mulOrFail(m, std::int64_t(power10(e)), "integer size"));
        }
        // The mantissa is below 10^19, so the value lies strictly between -1 and 1 and its sign
        // alone gives the floor.
        if (e < -18) return Value::ofInt(m >= 0 ? 0 : -1);
        const std::int64_t p = std::int64_t(power10(-e));
        return Value::ofInt(m / p - (m % p < 0 ? 1 : 0));
    }
    case Value::Kind::frac: {
        const std::int64_t n = v.numerator(), d = v.denominator();
        return Value::ofInt(n / d - (n % d < 0 ? 1 : 0));
    }
    default: toDouble(v); fail("arguments");
    }
}

std::int64_t Evaluator::integer(const Value& v) {
    if (v.isInt() || isIntegralFloat(v)) return trunc(v);
    fail("arguments");
}

Value Evaluator::one(const std::vector<Value>& args) {
    if (args.size() != 1) fail("arguments");
    if (args[0].isVector()) fail("vector argument");
    return args[0];
}

Value Evaluator::mod(const Value& a, const Value& b) const {
    // Comes before the test for a zero divisor, so 0 modulo 0 is 0 and not rejected.
    if (a.isZero() && b.isNumber()) return a;
    if (b.isZero() && a.isNumber()) throw Rejected();
    // Integers stay exact at any precision; the remainder takes the sign of
    // the divisor.
    if (a.isInt() && b.isInt()) {
        const std::int64_t x = a.intValue(), y = b.intValue();
        // Besides being quick, this keeps the most negative integer from being divided by -1,
        // which overflows in C++ even for the remainder.
        if (y == -1 || y == 1) return Value::ofInt(0);
        std::int64_t r = x % y;
        // C++ gives the remainder the sign of the dividend, so -7 % 3 is -1 and is moved to 2, and
        // 7 % -3 is 1 and is moved to -2.
        if (r != 0 && ((r < 0) != (y < 0))) r += y;
        return Value::ofInt(r);
    }
    // Uses a - b × floor(a / b): for 5.5 and 2 the quotient 2.75 has floor 2, which leaves 1.5.
    const Value q = divide(a, b, modes.preferFractions);
    const Value f = floorOf(q);
    return add(a, negate(multiply(b, f)));
}

Value Evaluator::idiv(const Value& a, const Value& b) {
    if (a.isInt() && b.isInt()) {
        const std::int64_t x = a.intValue(), y = b.intValue();
        if (y == 0) fail("division by zero");
        if (y == -1) return negate(a);
        const std::int64_t q = x / y;
        // Integer division cuts towards zero; when there is a rest and the signs differ, the floor
        // is one less, so -7 by 2 gives -3 and then -4.
        return Value::ofInt(x % y != 0 && ((x < 0) != (y < 0)) ? q - 1 : q);
    }
    return floorOf(divide(a, b, false));
}

// Whole floats count as integers. For fractions it is the gcd of the numerators over the least
// common multiple of the denominators: 1/2 and 3/4 give 1/4.
Value gcd(const Value& a0, const Value& b0) {
    const Value a = isIntegralFloat(a0) ? Value::ofInt(trunc(a0)) : a0;
    const Value b = isIntegralFloat(b0) ? Value::ofInt(trunc(b0)) : b0;
    if (a.isInt() && b.isInt()) {
        if (a.intValue() == INT64_MIN || b.intValue() == INT64_MIN) fail("integer size");
        return Value::ofInt(gcd64(a.intValue(), b.intValue()));
    }
    if (sign(a) < 0) return gcd(negate(a), b);
    if (sign(b) < 0) return gcd(a, negate(b));
    if (!isRational(a) || !isRational(b)) fail("arguments");
    const auto [r, s] = ratio(a);
    const auto [t, u] = ratio(b);
    const std::int64_t h = gcd64(s, u);
    const std::int64_t l = mulOrFail(s, u / h, "integer size");
    return fraction(gcd64(r, t), l);
}

// Binomial coefficient, extended to negative n. In the loop r is itself a binomial coefficient
// after each step, so the division is exact: 5 over 2 goes 5 / 1 = 5, then 5 × 4 / 2 = 10. The
// product before the division has to fit 64 bits too, or the call fails.
std::int64_t choose(std::int64_t n, std::int64_t k) {
    if (k >= 0 && k <= n) {
        const std::int64_t c = n / 2 >= k ? k : n - k;
        std::int64_t r = 1;
        for (std::int64_t i = 1; i <= c; ++i) {
            r = mulOrFail(r, n, "integer size") / i;
            --n;
        }
        return r;
    }
    if (n >= 0) return 0;
    // For negative k not above n the case is mirrored to non-negative arguments: n = -3, k = -5
    // becomes 4 over 2 = 6, with the sign from n - k.
    if (k < 0) {
        if (n < k) return 0;
        const std::int64_t r = choose(-(k + 1), n - k);
        return (n - k) % 2 == 0 ? r : -r;
    }
    // For negative n and k from 0 up, n over k equals k - n - 1 over k, with a minus sign for odd
    // k: -3 over 2 becomes 4 over 2 = 6.
    const std::int64_t top = subOrFail(subOrFail(k, n, "integer size"), 1, "integer size");
    const std::int64_t r = choose(top, k);
    return k % 2 == 0 ? r : -r;
}

} // namespace quivane::Calc
