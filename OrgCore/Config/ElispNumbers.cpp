/*
 * Implements arithmetic, comparison, rounding and number parsing for the Lisp interpreter.
 * Arguments are turned into Number, a variant of int64 and double, the work is done on that, and
 * toSexp wraps the result again. Integer results that do not fit 64 bits go to integerSize instead
 * of wrapping, and the code after those calls relies on them not returning. Elisp::divide and
 * Elisp::stringToNumber are members of the interpreter class, while the other operations are local
 * helpers bound to their Lisp names by numbers(Elisp&).
 */
#include <cmath>
#include <functional>
#include <string>

#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Numbers.h"

namespace quivane {

namespace LispReader {
std::optional<double> parseCDouble(const std::string& text);
}

namespace {

using Number = Elisp::Number;
using Args = std::vector<Sexp>;
using ElispBuiltins::integerSize;
using ElispBuiltins::many;

bool isFloat(const Number& n) { return std::holds_alternative<double>(n); }
// Widening an int64 may round: beyond 2^53 neighbouring integers can share one double. Code that
// needs an exact integer result must use asInt.
double asDouble(const Number& n) {
    return isFloat(n) ? std::get<double>(n) : static_cast<double>(std::get<std::int64_t>(n));
}
// Throws std::bad_variant_access when the number holds a double, so test isFloat first.
std::int64_t asInt(const Number& n) { return std::get<std::int64_t>(n); }

Sexp toSexp(const Number& n) { return isFloat(n) ? Sexp::floating(std::get<double>(n)) : Sexp::integer(asInt(n)); }

// Converts the whole argument list before any arithmetic starts, keeping the order, so index i in
// the result is argument i.
std::vector<Number> numbers(const Args& args) {
    std::vector<Number> out;
    out.reserve(args.size());
    for (const auto& a : args) out.push_back(Elisp::number(a));
    return out;
}

// + - *: integer steps are checked and refuse overflow; once a float takes
// part the accumulator stays a float.
Elisp::HostFunction arithmetic(char op) {
    return [op](Elisp&, const Args& args) -> Sexp {
        const auto nums = numbers(args);
        // Without arguments the result is the neutral element, 1 for a product and 0 otherwise.
        if (nums.empty()) return Sexp::integer(op == '*' ? 1 : 0);
        if (nums.size() == 1) {
            if (op != '-') return toSexp(nums[0]);
            if (isFloat(nums[0])) return Sexp::floating(-std::get<double>(nums[0]));
            // The magnitude of INT64_MIN is one more than INT64_MAX, so negating it would
            // overflow.
            if (asInt(nums[0]) == INT64_MIN) integerSize();
            return Sexp::integer(-asInt(nums[0]));
        }
        // Folds from left to right, and the switch to float happens at the first float met. (+ 1 2
        // 0.5) adds 1 and 2 as integers and then gives 3.5. An integer overflow before that point
        // is still refused, even if a float follows.
        Number acc = nums[0];
        for (std::size_t i = 1; i < nums.size(); ++i) {
            const Number& x = nums[i];
            if (isFloat(acc) || isFloat(x)) {
                const double a = asDouble(acc), b = asDouble(x);
                acc = op == '+' ? a + b : op == '-' ? a - b : a * b;
                continue;
            }
            std::int64_t r = 0;
            const bool overflow = op == '+'   ? __builtin_add_overflow(asInt(acc), asInt(x), &r)
                                  : op == '-' ? __builtin_sub_overflow(asInt(acc), asInt(x), &r)
                                              : __builtin_mul_overflow(asInt(acc), asInt(x), &r);
            // r holds the wrapped value after an overflow, so this test has to come before r is
            // stored in the accumulator.
            if (overflow) integerSize();
            acc = r;
        }
        return toSexp(acc);
    };
}

Sexp divideBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, many}, u"/");
    const auto nums = numbers(args);
    bool floating = false;
    // Looks for a float among all arguments before dividing. (/ 5 2 2.0) is then 2.5 / 2.0 = 1.25;
    // deciding step by step would truncate 5 / 2 to 2 and end at 1.0.
    for (const auto& n : nums) floating = floating || isFloat(n);
    // A single argument gives its reciprocal: (/ 4.0) is 0.25, and (/ 4) is 0 by integer division.
    if (nums.size() == 1) return toSexp(Elisp::divide(std::int64_t(1), nums[0], floating));
    Number acc = nums[0];
    for (std::size_t i = 1; i < nums.size(); ++i) acc = Elisp::divide(acc, nums[i], floating);
    return toSexp(acc);
}

// The result takes the sign of the dividend, as C++ defines it: -7 and 3 give -1. Compare
// modBuiltin, where the divisor decides the sign.
Sexp remainderBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 2}, u"%");
    const std::int64_t divisor = Elisp::toInt(args[1]);
    if (divisor == 0) throw Elisp::Signal(u"Arithmetic error");
    const std::int64_t dividend = Elisp::toInt(args[0]);
    // The quotient of this pair does not fit in int64, which makes the C++ remainder undefined as
    // well, although its mathematical value is 0.
    if (dividend == INT64_MIN && divisor == -1) integerSize();
    return Sexp::integer(dividend % divisor);
}

// The result takes the sign of the divisor. Two integers stay exact; one float is enough to move
// the calculation to doubles.
Sexp modBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 2}, u"mod");
    const Number a = Elisp::number(args[0]);
    const Number b = Elisp::number(args[1]);
    if (!isFloat(a) && !isFloat(b)) {
        const std::int64_t x = asInt(a), y = asInt(b);
        if (y == 0) throw Elisp::Signal(u"Arithmetic error");
        if (x == INT64_MIN && y == -1) integerSize();
        std::int64_t r = x % y;
        // C++ gives -7 % 3 = -1; the signs differ, so 3 is added and the result is 2. For 7 and -3
        // it goes from 1 to -2. The addition cannot overflow because r and y have opposite signs
        // here.
        if (r != 0 && (r < 0) != (y < 0)) r += y;
        return Sexp::integer(r);
    }
    const double x = asDouble(a), y = asDouble(b);
    double r = std::fmod(x, y);
    // The same correction for doubles: -7.5 and 2 give -1.5 from fmod and then 0.5. A zero float
    // divisor makes fmod return NaN, which is passed on without a signal.
    if ((r != 0 || std::isnan(r)) && (r < 0) != (y < 0)) r += y;
    return Sexp::floating(r);
}

// The closure keeps the raw name pointer, so the name must outlive the registered function. String
// literals, as used below, do.
Elisp::HostFunction step(const char16_t* name, int delta) {
    return [name, delta](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, name);
        const Number n = Elisp::number(args[0]);
        if (isFloat(n)) return Sexp::floating(std::get<double>(n) + delta);
        std::int64_t r = 0;
        if (__builtin_add_overflow(asInt(n), std::int64_t(delta), &r)) integerSize();
        return Sexp::integer(r);
    };
}

Sexp absBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"abs");
    const Number n = Elisp::number(args[0]);
    if (isFloat(n)) return Sexp::floating(std::fabs(std::get<double>(n)));
    // INT64_MIN has no positive counterpart in int64, so it is refused before the negation.
    if (asInt(n) == INT64_MIN) integerSize();
    return Sexp::integer(asInt(n) < 0 ? -asInt(n) : asInt(n));
}

// Remembers the index of the best argument, not its value, so an integer result comes back exactly
// as it was given. The comparison is strict, so the earlier of two equal arguments stays.
Elisp::HostFunction extremum(const char16_t* name, bool greatest) {
    return [name, greatest](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, many}, name);
        const auto nums = numbers(args);
        std::size_t best = 0;
        bool floating = isFloat(nums[0]);
        for (std::size_t i = 1; i < nums.size(); ++i) {
            floating = floating || isFloat(nums[i]);
            const double x = asDouble(nums[i]), b = asDouble(nums[best]);
            if (greatest ? x > b : x < b) best = i;
        }
        // One float anywhere makes the result a float, even when an integer wins: (max 1 2.5 3) is
        // 3.0.
        if (floating) return Sexp::floating(asDouble(nums[best]));
        return Sexp::integer(asInt(nums[best]));
    };
}

double roundHalfEven(double x) {
    const double r = std::round(x);
    // std::round moves halves away from zero, so exact halves are handled apart by rounding x / 2
    // and doubling it, which yields an even number. 2.5 becomes 2 * round(1.25) = 2 and 3.5
    // becomes 2 * round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

// One factory for floor, ceiling, round and truncate, told apart by name when called. With a
// divisor the double quotient is rounded: -7 and 2 give -3.5, which floor turns into -4 and
// truncate into -3.
Elisp::HostFunction rounding(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 2}, which);
        const Number n = Elisp::number(args[0]);
        double value = 0;
        if (ElispBuiltins::given(args, 1)) {
            const double divisor = asDouble(Elisp::number(args[1]));
            if (divisor == 0) throw Elisp::Signal(u"Arithmetic error");
            value = asDouble(n) / divisor;
        } else {
            // An integer without a divisor is returned directly, so large values do not lose
            // digits in a double.
            if (!isFloat(n)) return Sexp::integer(asInt(n));
            value = std::get<double>(n);
        }
        double r = which == u"floor"     ? std::floor(value)
                   : which == u"ceiling" ? std::ceil(value)
                   : which == u"round"   ? roundHalfEven(value)
                                         : std::trunc(value);
        // The upper bound is exclusive because 2^63 is one past INT64_MAX, while -2^63 is itself
        // valid. The negated form also catches NaN, for which both comparisons are false. Casting
        // such values to int64 would be undefined.
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
            throw Elisp::Signal(u"Arithmetic overflow error");
        return Sexp::integer(static_cast<std::int64_t>(r));
    };
}

// Tests neighbouring pairs and stops at the first that fails: (< 1 2 2) passes 1 < 2, fails 2 < 2
// and gives nil. A single argument has no pairs and gives t.
Elisp::HostFunction comparison(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, many}, which);
        // The arguments are converted before the first test, so a pair that fails early does not
        // skip the conversion of later ones.
        const auto nums = numbers(args);
        for (std::size_t i = 0; i + 1 < nums.size(); ++i) {
            const double a = asDouble(nums[i]), b = asDouble(nums[i + 1]);
            bool holds = false;
            if (which == u"=") {
                holds = a == b;
                // Two integers are compared again as integers, since 9007199254740992 and
                // 9007199254740993 become the same double.
                if (!isFloat(nums[i]) && !isFloat(nums[i + 1])) holds = asInt(nums[i]) == asInt(nums[i + 1]);
            } else if (which == u"<") {
                holds = a < b;
            } else if (which == u">") {
                holds = a > b;
            } else if (which == u"<=") {
                holds = a <= b;
            } else {
                // Reached for any other name, so a new operator needs its own branch above.
                holds = a >= b;
            }
            if (!holds) return Sexp::nil();
        }
        return Sexp::t();
    };
}

Elisp::HostFunction numberText(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, which);
        return Sexp::string(Elisp::printed(toSexp(Elisp::number(args[0])), false));
    };
}

} // namespace

// One division step. The floating flag lets the caller force a double result for two integers.
// Integer division truncates toward zero, -7 / 2 = -3, and signals on a zero divisor; the double
// path follows IEEE rules and gives an infinity or NaN instead.
Elisp::Number Elisp::divide(Number a, Number b, bool floating) {
    if (floating || isFloat(a) || isFloat(b)) return asDouble(a) / asDouble(b);
    if (asInt(b) == 0) throw Signal(u"Arithmetic error");
    if (asInt(a) == INT64_MIN && asInt(b) == -1) integerSize();
    return asInt(a) / asInt(b);
}

// Reads the longest numeric prefix after leading blanks and ignores what follows: "12abc" gives 12
// and "abc" gives 0. The scan first finds where the match ends, then decides between integer and
// float.
Sexp Elisp::stringToNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
    const std::size_t start = i;
    auto digitsFrom = [&](std::size_t p) {
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') ++p;
        return p;
    };
    std::size_t p = start;
    if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) ++p;
    const std::size_t intEnd = digitsFrom(p);
    std::size_t end = 0;
    if (intEnd > p) {
        end = intEnd;
        // The point belongs to the match even without digits after it, so "12." ends after the
        // point.
        if (end < text.size() && text[end] == u'.') end = digitsFrom(end + 1);
    } else if (p < text.size() && text[p] == u'.' && digitsFrom(p + 1) > p + 1) {
        end = digitsFrom(p + 1);
    } else {
        return Sexp::integer(0);
    }
    if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
        std::size_t q = end + 1;
        if (q < text.size() && (text[q] == u'+' || text[q] == u'-')) ++q;
        const std::size_t expEnd = digitsFrom(q);
        // The exponent is accepted only with at least one digit. In "3e" or "3e+" the match stays
        // at "3" and the result is an integer.
        if (expEnd > q) end = expEnd;
    }
    std::u16string matched(text.substr(start, end - start));
    // intEnd marks the end of the leading digits, so equality means that neither a point nor an
    // exponent was taken.
    const bool integerOnly = end == intEnd;
    // "12." still counts as an integer. The exponent cannot cause a false hit, as it adds at least
    // two characters.
    const bool trailingPoint = !integerOnly && end == intEnd + 1 && intEnd > p && text[intEnd] == u'.';
    if (integerOnly || trailingPoint) {
        std::u16string digits;
        for (char16_t c : matched)
            if (c != u'+' && c != u'.') digits.push_back(c);
        if (auto value = parseInt64(std::u16string_view(digits))) return Sexp::integer(*value);
    }
    std::string ascii;
    // The match holds nothing but ASCII digits, signs, a point and e or E, so the narrowing loses
    // nothing.
    for (char16_t c : matched) ascii.push_back(static_cast<char>(c));
    if (auto value = LispReader::parseCDouble(ascii)) return Sexp::floating(*value);
    return Sexp::floating(0.0);
}

namespace ElispBuiltins {

void numbers(Elisp& lisp) {
    lisp.define(u"+", arithmetic('+'));
    lisp.define(u"-", arithmetic('-'));
    lisp.define(u"*", arithmetic('*'));
    lisp.define(u"/", divideBuiltin);
    lisp.define(u"%", remainderBuiltin);
    lisp.define(u"mod", modBuiltin);
    lisp.define(u"1+", step(u"1+", 1));
    lisp.define(u"1-", step(u"1-", -1));
    lisp.define(u"abs", absBuiltin);
    lisp.define(u"max", extremum(u"max", true));
    lisp.define(u"min", extremum(u"min", false));
    for (const auto* name : {u"floor", u"ceiling", u"round", u"truncate"}) lisp.define(name, rounding(name));
    lisp.define(u"float", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"float");
        return Sexp::floating(asDouble(Elisp::number(args[0])));
    });
    for (const auto* name : {u"=", u"<", u">", u"<=", u">="}) lisp.define(name, comparison(name));
    lisp.define(u"/=", [](Elisp&, const Args& args) {
        // Takes exactly two arguments, unlike the chaining comparisons above.
        Elisp::arity(args, {2, 2}, u"/=");
        const double a = asDouble(Elisp::number(args[0]));
        const double b = asDouble(Elisp::number(args[1]));
        return Elisp::boolean(!(a == b));
    });
    lisp.define(u"zerop", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"zerop");
        return Elisp::boolean(asDouble(Elisp::number(args[0])) == 0.0);
    });
    lisp.define(u"numberp", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"numberp");
        // Asks for the kind directly instead of calling Elisp::number, so the argument is not
        // converted first.
        return Elisp::boolean(args[0].isInteger() || args[0].isFloat());
    });
    lisp.define(u"integerp", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"integerp");
        return Elisp::boolean(args[0].isInteger());
    });
    lisp.define(u"floatp", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"floatp");
        return Elisp::boolean(args[0].isFloat());
    });
    lisp.define(u"string-to-number", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 2}, u"string-to-number");
        return Elisp::stringToNumber(Elisp::string(args[0]));
    });
    lisp.define(u"number-to-string", numberText(u"number-to-string"));
    lisp.define(u"int-to-string", numberText(u"int-to-string"));
}

} // namespace ElispBuiltins

} // namespace quivane
