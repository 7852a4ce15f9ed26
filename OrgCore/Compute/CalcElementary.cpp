/*
 * Computes roots, logarithms, exponentials and trigonometric functions on decimal floats. Up to 16
 * digits of working precision, square roots, sines, cosines and arctangents go through the double
 * functions of the C library; above that they use Newton steps or power series that run until
 * nearlyEqual sees no further change. Sines are reduced in sinRaw, then in sinRaw2, which passes
 * part of its range to cosRaw2. The unreduced argument travels along so that nearlyZero can
 * recognise a mere rounding residue. The precision is shared state, raised temporarily by extra.
 */
#include "OrgCore/Compute/CalcElementary.h"

#include <cmath>
#include <vector>

#include "OrgCore/Compute/CalcArithmetic.h"

namespace quivane::Calc {
namespace {

[[noreturn]] void fail(const char* reason) { throw Unsupported(reason); }

// A 36-digit constant: high and low 18 digits, and the exponent of the whole.
Value constant(std::int64_t high, std::int64_t low, std::int64_t exponent) {
    // The product has up to 36 digits and needs 128 bits; makeFloat then rounds it to the working
    // precision.
    return makeFloat(Int128(high) * Int128(1'000'000'000'000'000'000LL) + low, exponent);
}

const Value floatOne = Value::ofFloat(1, 0);
const Value floatHalf = Value::ofFloat(5, -1);

Value asFloat(std::int64_t n) { return makeFloat(n, 0); }

// Exponent plus digit count; a zero mantissa counts no digits.
std::int64_t leadingPlace(const Value& v) {
    // The place of the first digit relative to the decimal point: 314 with exponent -2 gives 1,
    // and 5 with exponent -2 gives -1.
    return v.mantissa() == 0 ? v.exponent() : v.exponent() + digitCount(v.mantissa());
}

} // namespace

// The constants are functions so that a call rounds to the precision in force at that moment,
// which extra may have raised.
Value pi() { return constant(314159265358979323, 846264338327950288, -35); }
Value halfPi() { return constant(157079632679489661, 923132169163975144, -35); }
Value quarterPi() { return constant(785398163397448309, 615660845819875721, -36); }
Value twoPi() { return constant(628318530717958647, 692528676655900577, -35); }
Value ln2() { return constant(693147180559945309, 417232121458176568, -36); }
Value ln10() { return constant(230258509299404568, 401799145468436421, -35); }
Value piOver180() { return constant(174532925199432957, 692369076848861271, -37); }

bool nearlyZero(const Value& x, const Value& unreduced) {
    if (!x.isFloat() || !unreduced.isFloat()) return false;
    if (x.mantissa() == 0) return true;
    const Int128 lx = leadingPlace(x), lu = leadingPlace(unreduced);
    return lx <= lu + 2 - precision();
}

std::optional<std::int64_t> exactSquareRoot(std::int64_t n) {
    if (n < 0) return std::nullopt;
    const auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    // Above 2^53 the conversion to double can round, so the neighbours are tried too. Near the top
    // of the range a candidate's square can overflow, hence the checked product.
    for (std::int64_t c = r - 1; c <= r + 1; ++c) {
        std::int64_t square = 0;
        if (c >= 0 && !__builtin_mul_overflow(c, c, &square) && square == n) return c;
    }
    return std::nullopt;
}

Value squareRootRaw(const Value& x) {
    if (x.isZero()) return x;
    if (sign(x) < 1) fail("complex result");
    if (precision() <= 16) return emacs(std::sqrt, x);
    if (!x.isFloat()) fail("arguments");

    // A guess from the double square root of the leading five or six digits.
    const std::int64_t d = digitCount(x.mantissa());
    // Six or five leading digits are kept so that the remaining exponent is even and can be
    // halved. For 2 with exponent 0, s becomes -4, m is 20000, r is 141 and the guess is 1.41.
    std::int64_t s = d - 6;
    if ((x.exponent() + s) % 2 != 0) s = d - 5;
    const Int128 m = s >= 0 ? Int128(x.mantissa()) / power10(s) : Int128(x.mantissa()) * power10(-s);
    std::int64_t r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(m)));
    while (Int128(r) * r > m) --r;
    while (Int128(r + 1) * (r + 1) <= m) ++r;
    Value g = makeFloat(r, (x.exponent() + s) / 2);

    for (int i = 0; i < 1000; ++i) {
        // Newton's step averages g and x / g, roughly doubling the correct digits once g is close,
        // so the limit of 1000 is just a stop for a sequence that never settles.
        const Value next = multiply(add(g, divide(x, g, false)), floatHalf);
        if (nearlyEqual(next, g)) return next;
        g = next;
    }
    fail("number");
}

Value floatRoot(const Value& x, std::int64_t n, std::optional<Value> guess) {
    return extra(1, [&] {
        if (!x.isFloat()) fail("arguments");
        // Without a guess, starts from a power of ten near the root: for the cube root of 1000 the
        // exponent is (4 + 1) / 3 = 1, so g is 10.
        Value g = guess ? *guess
                        : makeFloat(1, (x.exponent() + digitCount(x.mantissa()) + n / 2) / n);
        const Value below = asFloat(n - 1), whole = asFloat(n);
        for (int i = 0; i < 1000; ++i) {
            // Newton's step for the nth root, ((n - 1) g + x / g^(n - 1)) / n. It divides by a
            // power of g, so a guess must not be zero.
            const Value next =
                divide(add(multiply(below, g), divide(x, integerPower(g, n - 1, false), false)), whole, false);
            if (nearlyEqual(next, g)) return next;
            g = next;
        }
        fail("number");
    });
}

// Exact roots stay exact: the cube root of 27/8 is 3/2. Otherwise the integer roots already found
// become the starting guess for floatRoot.
Value nthRoot(const Value& x, std::int64_t n) {
    if (x.isFrac()) {
        const auto [pExact, pRoot] = integerRoot(x.numerator(), n);
        const auto [qExact, qRoot] = integerRoot(x.denominator(), n);
        if (pExact && qExact) return fraction(pRoot, qRoot);
        return floatRoot(toFloat(x), n, divide(toFloat(Value::ofInt(pRoot)), toFloat(Value::ofInt(qRoot)), false));
    }
    if (x.isInt()) {
        const auto [exact, root] = integerRoot(x.intValue(), n);
        if (exact) return Value::ofInt(root);
        return floatRoot(toFloat(x), n, toFloat(Value::ofInt(root)));
    }
    return floatRoot(x, n, std::nullopt);
}

Value rootPower(const Value& x, std::int64_t n) {
    // Zero has to leave before the sign test, which would refuse it. Integer and float one are
    // tested separately so that either keeps its kind.
    if (x.isZero() || x == Value::ofInt(1) || x == floatOne) return x;
    if (sign(x) <= 0) fail("complex result");
    if (n == 4) return squareRoot(squareRoot(x));
    if (n == 2) return squareRoot(x);
    if (n == 1) return x;
    if (n >= 3 && n <= 10) return nthRoot(x, n);
    // Other roots are exp(ln(x) / n). The two extra digits absorb the rounding of both steps, and
    // 1/n stays an exact fraction until it is multiplied.
    return extra(2, [&] { return expRaw(toFloat(multiply(fraction(1, n), lnRaw(toFloat(x))))); });
}

// Goes through a double at any precision, so the 16-digit limit of emacs applies; lnRaw2 works in
// decimal arithmetic instead.
Value lnRaw(const Value& x) {
    if (x == floatOne) return Value::ofFloat(0, 0);
    if (sign(x) < 1) fail("logarithm domain");
    return emacs(std::log, x);
}

Value expRaw(const Value& x) {
    if (x.isZero()) return floatOne;
    return emacs(std::exp, x);
}

Value lnRaw2(const Value& x0) {
    // Halve into [1, 1.4] first; each halving adds ln 2 back afterwards.
    Value x = x0;
    int halvings = 0;
    const Value limit = Value::ofFloat(14, -1);
    // 10 is halved three times to 1.25, and 1.5 once to 0.75. The argument must be positive; it is
    // not checked here.
    while (compare(x, limit) > 0) {
        if (++halvings > 4000) fail("number");
        x = multiply(x, floatHalf);
    }
    // Uses ln x = 2 (t + t^3/3 + t^5/5 + ...) with t = (x - 1) / (x + 1). After halving, t is
    // below 0.18 in size, so the powers shrink about thirtyfold per step.
    const Value t = divide(subtract(x, Value::ofInt(1)), add(x, Value::ofInt(1)), false);
    const Value t2 = multiply(t, t);
    Value s = t, u = t;
    bool converged = false;
    for (std::int64_t k = 3; k <= 20001; k += 2) {
        u = multiply(u, t2);
        const Value next = add(s, divide(u, asFloat(k), false));
        if (nearlyEqual(s, next)) {
            converged = true;
            break;
        }
        s = next;
    }
    if (!converged) fail("number");
    Value result = multiply(s, Value::ofInt(2));
    for (int i = 0; i < halvings; ++i) result = add(result, ln2());
    return result;
}

// For x of at least base, finds the largest n with base^n <= x and whether the power is exact.
// Squares are stored largest first, then multiplied in where they still fit. For 1000 and base 10
// it starts from 100 with n = 2, takes in 10 and returns true and 3.
std::pair<bool, std::int64_t> integerLog(const Value& x, const Value& base) {
    // A base of one or less never passes x, so the squaring would not end.
    if (compare(base, Value::ofInt(1)) <= 0) fail("arguments");
    std::vector<Value> powers{base};
    Value q = multiply(base, base);
    while (compare(x, q) >= 0) {
        powers.insert(powers.begin(), q);
        q = multiply(q, q);
    }
    Value a = powers.front();
    std::int64_t step = std::int64_t(1) << (powers.size() - 1);
    std::int64_t n = step;
    for (size_t i = 1; i < powers.size(); ++i) {
        if (compare(a, x) >= 0) break;
        step /= 2;
        const Value t = multiply(a, powers[i]);
        if (compare(x, t) >= 0) {
            a = t;
            n += step;
        }
    }
    return {compare(a, x) == 0, n};
}

Value arctanRaw(const Value& x0) {
    if (sign(x0) < 0) return negate(arctanRaw(negate(x0)));
    if (x0.isZero()) return x0;
    if (precision() <= 16) return emacs(std::atan, x0);
    if (symbolicMode()) fail("symbolic mode");
    const Value x = toFloat(x0);
    if (x == floatOne) return quarterPi();
    // The limit is close to tan(pi/8). Larger arguments up to 1 are mapped by (1 - x) / (1 + x) to
    // below it, and those above 1 by 1 / x first, so the recursion ends: 2 becomes 1/2, then 1/3,
    // which the series handles.
    if (compare(x, Value::ofFloat(414214, -6)) <= 0) {
        const Value q = negate(multiply(x, x));
        Value s = x, u = x;
        for (std::int64_t k = 3; k <= 20001; k += 2) {
            u = multiply(u, q);
            const Value next = add(s, divide(u, asFloat(k), false));
            if (nearlyEqual(s, next)) return s;
            s = next;
        }
        fail("number");
    }
    if (compare(x, floatOne) < 0) {
        const Value quarter = multiply(pi(), Value::ofFloat(25, -2));
        return subtract(quarter, arctanRaw(divide(subtract(floatOne, x), add(floatOne, x), false)));
    }
    return subtract(multiply(pi(), floatHalf), arctanRaw(divide(floatOne, x, false)));
}

Value arctan2Raw(const Value& y, const Value& x) {
    if (y.isZero()) return sign(x) < 0 ? pi() : Value::ofFloat(0, 0);
    if (x.isZero()) return sign(y) > 0 ? halfPi() : negate(halfPi());
    if (sign(x) > 0) return arctanRaw(divide(y, x, false));
    // The quotient loses the quadrant, so for negative x the angle is moved by pi: (1, -1) gives
    // -pi/4 + pi, and (-1, -1) gives pi/4 - pi.
    const Value a = arctanRaw(divide(y, x, false));
    if (sign(y) > 0) return add(a, pi());
    const Value p = pi();
    // An angle this small cannot change pi at the working precision, so the subtraction is
    // skipped.
    if (a.isFloat() && a.exponent() <= p.exponent() - 2 * precision()) return negate(p);
    return subtract(a, p);
}

Value arcsinRaw(const Value& x) {
    // Arguments beyond 1 in size make the root fail with "complex result"; at 1 and -1 the root is
    // zero and arctan2Raw returns half pi with the matching sign.
    return arctan2Raw(x, squareRootRaw(subtract(Value::ofInt(1), multiply(x, x))));
}

Value sinRaw(const Value& x, std::optional<Value> unreduced) {
    const Value original = unreduced ? *unreduced : x;
    if (sign(x) < 0) return negate(sinRaw(negate(x), original));
    if (compare(x, Value::ofInt(7)) <= 0) return sinRaw2(x, original);
    const Value full = twoPi();
    // Whole turns are removed: 20 / 6.283 has floor 3, which leaves about 1.150.
    const std::int64_t k = floorInt(divide(x, full, false));
    const Value reduced = subtract(x, multiply(Value::ofInt(k), full));
    // Rounding can leave the reduced argument just above 7; it is reduced again once.
    if (compare(absolute(reduced), Value::ofInt(7)) > 0) fail("number");
    return sinRaw(reduced, original);
}

Value sinRaw2(const Value& x0, const Value& unreduced) {
    if (compare(absolute(x0), Value::ofInt(8)) > 0) return sinRaw(x0, unreduced);
    Value x = x0;
    bool negated = false;
    // Shifting by pi flips the sine's sign, which negated records: 3 becomes about -0.1416, and
    // the result is negated at the end.
    while (sign(subtract(halfPi(), x)) < 0) {
        x = subtract(x, pi());
        negated = !negated;
    }
    Value result;
    // Beyond a quarter pi on either side the cosine of the complement takes over, which keeps the
    // series argument small.
    if (compare(x, quarterPi()) > 0) {
        result = cosRaw2(subtract(halfPi(), x), unreduced);
    } else if (compare(x, negate(quarterPi())) < 0) {
        result = negate(cosRaw2(add(halfPi(), x), unreduced));
    } else if (nearlyZero(x, unreduced)) {
        result = Value::ofFloat(0, 0);
    } else if (precision() <= 16) {
        result = emacs(std::sin, x);
    } else {
        if (symbolicMode()) fail("symbolic mode");
        const Value q = negate(multiply(x, x));
        Value s = x, u = x;
        Value f = Value::ofInt(6);
        for (std::int64_t k = 4;; k += 2) {
            u = multiply(u, q);
            const Value next = add(s, divide(u, toFloat(f), false));
            if (nearlyEqual(s, next)) break;
            // f steps through odd factorials: 6 times 4 * 5 is 120, the divisor of the fifth
            // power. It grows after the term is used, so the order matters.
            f = multiply(f, Value::ofInt(k * (k + 1)));
            s = next;
        }
        result = s;
    }
    return negated ? negate(result) : result;
}

Value cosRaw2(const Value& x, const Value& unreduced) {
    if (nearlyZero(x, unreduced)) return floatOne;
    if (precision() <= 16) return emacs(std::cos, x);
    if (symbolicMode()) fail("symbolic mode");
    const Value q = negate(multiply(x, x));
    Value s = add(Value::ofInt(1), multiply(q, floatHalf));
    Value u = q;
    // The first two terms are already in s, so f starts at 4! and the first pass multiplies it by
    // 5 * 6 to get 6!.
    Value f = Value::ofInt(24);
    for (std::int64_t k = 5;; k += 2) {
        u = multiply(u, q);
        const Value next = add(s, divide(u, toFloat(f), false));
        if (nearlyEqual(s, next)) return s;
        f = multiply(f, Value::ofInt(k * (k + 1)));
        s = next;
    }
}

} // namespace quivane::Calc
