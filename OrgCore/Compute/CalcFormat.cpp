/*
 * Writes a value as text, choosing the notation by the kind of value and recursing into vectors.
 * Floats arrive as a mantissa and a power of ten and are laid out by string work on the decimal
 * digits, so no binary floating point enters; symbolic values go through Symbolic::compose with
 * the same float format. Text that would be too long and vectors that are not constant are refused
 * with Unsupported.
 */
#include "OrgCore/Compute/CalcFormat.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Compute/CalcSymbolic.h"

namespace quivane::Calc {
namespace {

// Gives the digits of the magnitude, without a sign. Negation happens on the unsigned type because
// the smallest Int128 has no positive counterpart, and the do loop makes zero yield "0".
std::string digitsOf(Int128 v) {
    UInt128 u = v < 0 ? UInt128(0) - UInt128(v) : UInt128(v);
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u != 0);
    return s;
}

std::int64_t checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw Unsupported("number size");
    return r;
}

// Writes m times 10^e with k decimals by rounding to a whole count of units of 10^-k and then
// placing the point. 314159e-5 with k = 2 becomes 314 and then "3.14". 5e-2 becomes "5", is padded
// to "005" and gives "0.05"; with k = 0 the point stays at the end.
std::string fixed(Int128 m, std::int64_t e, std::int64_t k) {
    const Int128 v = scaleRounding(m, checkedSum(e, k));
    std::string s = digitsOf(v);
    if (std::int64_t(s.size()) <= k) s.insert(0, size_t(k + 1) - s.size(), '0');
    if (k == 0) return s + ".";
    return s.substr(0, s.size() - size_t(k)) + "." + s.substr(s.size() - size_t(k));
}

std::string significant(Int128 m, std::int64_t e, std::int64_t n, FloatFormat::Kind kind) {
    const std::int64_t p = precision();
    // A negative n counts back from the working precision, and n = 0 keeps the digits as they are.
    if (n < 0) n += p;
    const std::int64_t d = digitCount(m);
    if (n > 0 && d > n) {
        m = scaleRounding(m, n - d);
        e = checkedSum(e, d - n);
    }
    std::string s = digitsOf(m);
    // E is the place of the decimal point counted from the first digit. It is taken from the digit
    // string after rounding, so a carry is included: 9996 at three digits rounds to 1000 with the
    // exponent raised by one.
    const std::int64_t E = checkedSum(std::int64_t(s.size()), e);
    // Plain notation is used while the point lies close to the digits: 5e-2 has E = -1 and gives
    // "0.05", 15e-1 has E = 1 and gives "1.5", 12e2 has E = 4 and gives "1200.".
    if (kind == FloatFormat::Kind::float_ && E >= -1 && E <= p) {
        if (E == 0) return "0." + s;
        if (e > 0) return s + std::string(size_t(e), '0') + ".";
        if (E < 0) return "0." + std::string(size_t(-E), '0') + s;
        return s.substr(0, size_t(E)) + "." + s.substr(size_t(E));
    }
    std::int64_t L = 1;
    // Engineering notation puts one to three digits before the point so that the exponent is a
    // multiple of three. For 12345, E is 5 and L becomes 2, giving "12.345e3"; the large constant
    // keeps the remainder sensible for negative E.
    if (kind == FloatFormat::Kind::eng) L = (((E + 300002) % 3) + 3) % 3 + 1;
    if (std::int64_t(s.size()) < L) s.append(size_t(L) - s.size(), '0');
    std::string out = std::int64_t(s.size()) > L ? s.substr(0, size_t(L)) + "." + s.substr(size_t(L)) : s;
    return out + "e" + std::to_string(E - L);
}

std::string formatFloat(Int128 m, std::int64_t e, const FloatFormat& f) {
    if (m < 0) return "-" + formatFloat(-m, e, f);
    const std::int64_t n = f.digits;
    if (f.kind == FloatFormat::Kind::fix) {
        // A negative digit count in fixed format asks for that many decimals without the switch to
        // scientific notation below. INT64_MIN cannot be negated, so it is replaced by INT64_MAX.
        if (n < 0) return fixed(m, e, n == INT64_MIN ? INT64_MAX : -n);
        const std::int64_t d = m == 0 ? 0 : digitCount(m);
        // Nothing to show within n decimals: scientific with n significant digits.
        if (d + e <= -n) return significant(m, e, n, f.kind);
        return fixed(m, e, n);
    }
    return significant(m, e, n, f.kind);
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

std::u16string format(const Value& value, const FloatFormat& floatFormat) {
    switch (value.kind()) {
    case Value::Kind::int_: return widen(std::to_string(value.intValue()));
    case Value::Kind::frac:
        return widen(std::to_string(value.numerator()) + ":" + std::to_string(value.denominator()));
    case Value::Kind::date: return u"<" + formatDate(value.dayNumber()) + u">";
    case Value::Kind::nan: return u"nan";
    case Value::Kind::symbolic: {
        std::u16string text = Symbolic::compose(value.term(), 0, floatFormat, false);
        if (text.size() >= 1000) throw Unsupported("symbolic arithmetic");
        return text;
    }
    case Value::Kind::vector: {
        if (!isConstant(value)) throw Unsupported("vector result");
        std::u16string out = u"[";
        bool first = true;
        for (const auto& e : value.elements()) {
            if (!first) out += u", ";
            first = false;
            out += format(e, floatFormat);
        }
        return out + u"]";
    }
    case Value::Kind::float_: return widen(formatFloat(value.mantissa(), value.exponent(), floatFormat));
    }
    return {};
}

} // namespace quivane::Calc
