// The built-in functions of formulas: one dispatch by name over the
// arithmetic, rounding, integer, logic, vector, statistics, date and
// elementary families.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Compute/CalcElementary.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Calc {
namespace {

using Args = std::vector<Value>;

[[noreturn]] void fail(const std::string& reason) { throw Unsupported(reason); }

void count(const Args& args, size_t n) {
    if (args.size() != n) fail("arguments");
}

void countBetween(const Args& args, size_t low, size_t high) {
    if (args.size() < low || args.size() > high) fail("arguments");
}

const Value floatOne = Value::ofFloat(1, 0);
const Value floatHalf = Value::ofFloat(5, -1);

bool isOne(const Value& v) { return v == Value::ofInt(1) || v == floatOne; }
// A nonnegative exponent means mantissa times a power of ten, which is a whole number. Callers use
// this to accept such floats where an integer is expected.
bool isIntegralFloat(const Value& v) { return v.isFloat() && v.exponent() >= 0; }
Value dayOf(const Value& v) { return v.isDate() ? v.dayNumber() : v; }
bool isDayNumber(const Value& v) { return v.isNumber() || v.isDate(); }

// Remainder in 0 to b - 1 for a positive b, also when a is negative: -1 modulo 7 is 6. Calendar
// code relies on this for dates before day 0.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Subtracting the remainder first makes the division exact, so the quotient is rounded down: -1
// over 12 gives (-1 - 11) / 12 = -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return (a - floorMod(a, b)) / b; }

// ---- arithmetic and rounding ----------------------------------------------

Value integerPart(const Evaluator& ev, const Args& args, const std::u16string& name) {
    count(args, 1);
    // A date is rounded through its day number and stays a date. The nested call receives the bare
    // number, so it does not come back to this branch.
    if (args[0].isDate()) return Value::ofDate(ev.call(name, {args[0].dayNumber()}));
    Value x = Evaluator::one(args);
    // The quotient may already come out as an integer, which the next line returns without passing
    // through a double.
    if (x.isFrac()) x = divide(Value::ofInt(x.numerator()), Value::ofInt(x.denominator()), false);
    if (x.isInt()) return x;
    const double d = toDouble(x);
    const double r = name == u"floor" ? std::floor(d) : name == u"ceil" ? std::ceil(d) : std::trunc(d);
    // The upper bound excludes 2^63, which a double can hold and a 64-bit integer cannot. The
    // lower bound is the double just beneath -2^63, so -2^63 itself still passes. A result that is
    // not a number fails the first comparison and is refused.
    if (r == std::floor(r) && r > -9.223372036854778e18 && r < 9223372036854775808.0)
        return Value::ofInt(static_cast<std::int64_t>(r));
    fail("integer size");
}

Value rounding(const Evaluator& ev, const Args& args, const std::u16string& name) {
    countBetween(args, 1, 2);
    const bool even = name == u"rounde", away = name == u"round";
    if (name == u"round" && args[0].isDate()) {
        if (args.size() == 2) fail("arguments");
        return Value::ofDate(ev.call(name, {args[0].dayNumber()}));
    }
    if (args.size() == 1) {
        if (name == u"round") {
            Value x = args[0];
            if (x.isFrac()) x = divide(Value::ofInt(x.numerator()), Value::ofInt(x.denominator()), false);
            if (!x.isFloat()) return x;
            // scaleRounding brings m times 10^e to a whole number in 128 bits, so the range can be
            // checked before narrowing to 64 bits.
            const Int128 r = scaleRounding(x.mantissa(), x.exponent());
            if (r > INT64_MAX || r < INT64_MIN) fail("integer size");
            return Value::ofInt(std::int64_t(r));
        }
        // The result of sign is dropped; the call is there so that a value without a sign is
        // refused before rounding. Other functions here use sign the same way.
        sign(args[0]);
        return round(args[0], even, away);
    }
    const Value& x = args[0];
    if (name != u"round") sign(x);
    const Value& places = args[1];
    if (!places.isInt() && !isIntegralFloat(places)) fail("arguments");
    const std::int64_t n = trunc(places);
    if (name == u"round") sign(x);
    // Integers have no decimals to round, and with n below 1 they are returned unchanged.
    if (n < 1 && x.isInt()) return x;
    // Rounds at n decimals by shifting the point, rounding to a whole number and shifting back:
    // 2.718 with n = 2 becomes 271.8, then 272, then 2.72.
    const Value y = scale(x, n, true);
    const Value r = round(y, even, away);
    return scale(r, -n, ev.modes.preferFractions); // |n| ≤ 18 by now
}

// Splits an operand of fdiv into numerator and denominator. Whole floats become integers over 1;
// floats with decimals are refused, since they would not give an exact fraction.
std::pair<std::int64_t, std::int64_t> fdivParts(const Value& v) {
    if (v.isInt()) return {v.intValue(), 1};
    if (isIntegralFloat(v)) return {trunc(v), 1};
    if (v.isFrac()) return {v.numerator(), v.denominator()};
    fail("arguments");
}

Value factorial(const Args& args, bool dfact) {
    const Value v = Evaluator::one(args);
    if (!v.isInt() && !isIntegralFloat(v)) fail("arguments");
    const std::int64_t n = trunc(v);
    if (n < 0) fail("arguments");
    // A float argument is taken only for fact and only up to 20, the largest n whose factorial
    // fits in 64 bits. The double factorial accepts integers alone.
    if (v.isFloat() && (dfact || n > 20)) fail("arguments");
    Value product = Value::ofInt(1);
    // The double factorial steps by two from the smallest factor of the right parity: 7 gives 3 *
    // 5 * 7 = 105 and 6 gives 2 * 4 * 6 = 48. For 0 and 1 the loop does not run and the product
    // stays 1.
    const std::int64_t start = dfact ? (n % 2 == 1 ? 3 : 2) : 2;
    const std::int64_t step = dfact ? 2 : 1;
    // The product leaves 64 bits long before the loop could run long.
    for (std::int64_t i = start; i <= n; i += step) product = multiply(product, Value::ofInt(i));
    return v.isFloat() ? toFloat(product) : product;
}

// Compares whole arguments and does not look inside vectors, unlike extreme. The comparison is
// strict, so among equal values the first one is returned, with its own kind: max(1, 1.0) gives
// the integer if the two compare equal.
Value ordering(const Args& args, bool wantMax) {
    if (args.empty()) fail("arguments");
    Value best = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::int64_t c = compare(args[i], best);
        if (wantMax ? c > 0 : c < 0) best = args[i];
    }
    return best;
}

// ---- vectors and statistics ------------------------------------------------

Value sumOf(const Args& values) {
    // Needs at least one value. Starting from the first value rather than from an integer 0 leaves
    // a single value exactly as it was.
    Value total = values.front();
    for (size_t i = 1; i < values.size(); ++i) total = add(total, values[i]);
    return total;
}

// Works on the flattened arguments, so vmax([1, [5, 2]]) is 5. On ties the earliest element wins,
// and an empty list is refused because there is nothing to return.
Value extreme(const Args& args, bool wantMax) {
    const Args xs = Evaluator::elements(args);
    if (xs.empty()) fail("empty vector");
    return extra(2, [&] {
        Value best = xs[0];
        for (size_t i = 1; i < xs.size(); ++i) {
            const std::int64_t c = compare(xs[i], best);
            if (wantMax ? c > 0 : c < 0) best = xs[i];
        }
        return best;
    });
}

Value median(const Evaluator& ev, const Args& args) {
    Args xs = Evaluator::elements(args);
    if (xs.empty()) fail("empty vector");
    // Dates are refused before sorting, as the middle pair may have to be added and halved.
    for (const auto& x : xs)
        if (x.isDate()) fail("arguments");
    std::stable_sort(xs.begin(), xs.end(), [](const Value& a, const Value& b) { return compare(a, b) < 0; });
    const size_t n = xs.size();
    if (n % 2 == 1) return xs[n / 2];
    // For an even count the answer is the mean of the two middle values: 1, 3, 4, 10 gives 7 over
    // 2, written as a fraction or a float according to the modes.
    return divide(add(xs[n / 2 - 1], xs[n / 2]), Value::ofInt(2), ev.modes.preferFractions);
}

Value geometricMean(const Args& args) {
    const Args xs = Evaluator::elements(args);
    if (xs.empty()) fail("empty vector");
    // A lone float is refused, while a lone integer or fraction goes on to the root below with an
    // index of 1.
    if (xs.size() == 1 && xs[0].isFloat()) fail("arguments");
    return extra(2, [&] {
        Value p = xs[0];
        for (size_t i = 1; i < xs.size(); ++i) p = multiply(p, xs[i]);
        // Two values take the square root path, as sqrt would for their product; other counts use
        // the general root with the number of elements as its index.
        if (xs.size() == 2) return squareRoot(p);
        return rootPower(p, std::int64_t(xs.size()));
    });
}

Value harmonicMean(const Evaluator& ev, const Args& args) {
    const Args xs = Evaluator::elements(args);
    if (xs.empty()) fail("empty vector");
    const bool f = ev.modes.preferFractions;
    return extra(2, [&] {
        // The first reciprocal replaces this default value, so it does not take part in the sum.
        // For 2 and 6 the sum is 1/2 + 1/6 = 2/3, and the count 2 divided by it gives 3.
        Value s;
        for (size_t i = 0; i < xs.size(); ++i) {
            const Value r = divide(Value::ofInt(1), xs[i], f);
            s = i == 0 ? r : add(s, r);
        }
        return divide(Value::ofInt(std::int64_t(xs.size())), s, f);
    });
}

// ---- dates and times -------------------------------------------------------

Value dateFunction(const Evaluator& ev, const Args& args) {
    if (args.empty() || args.size() > 6) fail("arguments");
    if (args.size() == 1) {
        // With one argument the function converts in both directions: a number becomes the date
        // with that day number, and a date becomes its day number.
        if (args[0].isNumber()) return Value::ofDate(args[0]);
        if (args[0].isDate()) return args[0].dayNumber();
        fail("arguments");
    }
    std::vector<std::int64_t> n;
    for (const auto& a : args) n.push_back(Evaluator::integer(a));
    // Two arguments are month and day in the current year of the modes' clock, three are year,
    // month and day.
    if (n.size() == 2) return dateValue(ev.clock().year, n[0], n[1], std::nullopt);
    if (n.size() == 3) return dateValue(n[0], n[1], n[2], std::nullopt);
    // Four to six arguments include a time, and the missing minute and second are filled with
    // zero.
    n.resize(6, 0);
    return dateValue(n[0], n[1], n[2], TimeOfDay{n[3], n[4], n[5]});
}

Value field(const Args& args, const std::u16string& name) {
    // Splits the date once and picks a part by name. A date without a time reads as hour, minute
    // and second 0, and the last return serves "second", the one name not tested before it.
    const DateParts p = dateParts(Evaluator::one(args));
    const TimeOfDay t = p.time.value_or(TimeOfDay{});
    if (name == u"year") return Value::ofInt(p.year);
    if (name == u"month") return Value::ofInt(p.month);
    if (name == u"day") return Value::ofInt(p.day);
    if (name == u"hour") return Value::ofInt(t.hour);
    if (name == u"minute") return Value::ofInt(t.minute);
    return Value::ofInt(t.second);
}

Value newWeek(const Args& args) {
    countBetween(args, 1, 2);
    if (!isDayNumber(args[0])) fail("arguments");
    // The day number is floored first, so a time of day does not move the result to another week.
    const std::int64_t k = floorInt(dayOf(args[0]));
    const std::int64_t w = args.size() == 2 ? Evaluator::integer(args[1]) : 0;
    if (w < 0 || w > 6) fail("arguments");
    // Day numbers near the 64-bit limits have no week start to move to.
    if (k < INT64_MIN + 7) fail("integer size");
    // Steps back to the nearest day, the given one included, whose number is w modulo 7. Day 10
    // with w = 3 stays at 10; with w = 4 the remainder is 6 and the result is day 4. The step is
    // at most 6, which the limit above allows for.
    return Value::ofDate(Value::ofInt(k - floorMod(k - w, 7)));
}

Value newMonth(const Args& args) {
    countBetween(args, 1, 2);
    const std::int64_t n = args.size() == 2 ? Evaluator::integer(args[1]) : 1;
    if (n < 0 || n > 31) fail("arguments");
    const DateParts p = dateParts(args[0]);
    const std::int64_t first = absolute(p.year, p.month, 1);
    // The month length is the distance between two firsts. In December this asks absolute for
    // month 13, so absolute has to accept a month one past the end.
    const std::int64_t length = absolute(p.year, p.month + 1, 1) - first;
    // A day of 0, or one beyond the end of the month, means the last day: 31 in a month of 30 days
    // gives an offset of 29 and so the 30th.
    const std::int64_t offset = n != 0 && n <= length ? n - 1 : length - 1;
    return Value::ofDate(Value::ofInt(first + offset));
}

Value newYear(const Args& args) {
    countBetween(args, 1, 2);
    const std::int64_t n = args.size() == 2 ? Evaluator::integer(args[1]) : 1;
    const std::int64_t y = dateParts(args[0]).year;
    // From -1 to -12 the argument names a month instead of a day, so -3 gives the first of March.
    if (n >= -12 && n <= -1) return Value::ofDate(Value::ofInt(absolute(y, -n, 1)));
    if (n < -12 || n > 366) fail("arguments");
    // A leap year is recognised by the length of February, which leaves the calendar rule to
    // absolute.
    const bool leap = absolute(y, 3, 1) - absolute(y, 2, 1) == 29;
    std::int64_t day = 0;
    // Zero means the last day of the year. In a common year 365 and 366 also land on day 365, so
    // the result does not run into the next year.
    if (leap) day = n == 0 ? 366 : n;
    else day = n >= 1 && n <= 364 ? n : 365;
    return Value::ofDate(Value::ofInt(absolute(y, 1, 1) + day - 1));
}

Value addMonths(const Args& args, bool years) {
    countBetween(args, 1, 2);
    Value count = args.size() == 2 ? args[1] : Value::ofInt(1);
    // Years are turned into months before the conversion to an integer, so half a year given as
    // the fraction 1:2 becomes 6 months.
    if (years) count = multiply(count, Value::ofInt(12));
    const std::int64_t n = Evaluator::integer(count);
    // The limit keeps the month and year sums below well inside 64 bits.
    if (n > 999999999 || n < -999999999) fail("arguments");
    const DateParts p = dateParts(args[0]);
    // Counts months from zero so that floor division yields the year carry. November plus 3 gives
    // k = 13, a carry of 1 and month 2; January minus 1 gives k = -1, a carry of -1 and month 12.
    const std::int64_t k = p.month + n - 1;
    const std::int64_t q = floorDiv(k, 12);
    const std::int64_t month = p.month + n - 12 * q;
    std::int64_t year = p.year + q;
    const std::int64_t length = absolute(year, month + 1, 1) - absolute(year, month, 1);
    // The day is cut to the length of the target month, so 31 January plus one month ends on the
    // last day of February.
    const std::int64_t day = std::min(p.day, length);
    // There is no year 0.
    if (p.year > 0 && year < 1) year -= 1;
    else if (p.year < 0 && year >= 0) year += 1;
    return dateValue(year, month, day, p.time);
}

Value businessAdd(const Value& x, const Value& n0) {
    sign(n0);
    // Adding nothing returns the date as given, even a holiday, instead of sending it through the
    // conversion to a business day and back.
    if (n0.isZero()) return x;
    const BusinessDay b = toBusinessDay(x);
    Value n = n0;
    // From a holiday, a forward move is one step shorter, so adding 1 lands on the business day
    // that has the holiday's own number. bsub undoes this step, and the two must be changed
    // together.
    if (b.holiday && sign(n) > 0) n = subtract(n, Value::ofInt(1));
    return fromBusinessDay(add(b.number, n));
}

Value badd(const Args& args) {
    count(args, 2);
    // The date may stand on either side. Two dates or two numbers are refused.
    if (args[0].isDate() && args[1].isNumber()) return businessAdd(args[0], args[1]);
    if (args[1].isDate() && args[0].isNumber()) return businessAdd(args[1], args[0]);
    fail("arguments");
}

Value bsub(const Value& a, const Value& b) {
    if (!a.isDate()) fail("arguments");
    if (b.isNumber()) return badd({a, negate(b)});
    if (!b.isDate()) fail("arguments");
    // Swaps the operands so that the rest can assume a is not earlier than b. After the swap the
    // comparison no longer holds, so the recursion is one level deep.
    if (compare(a, b) < 0) return negate(bsub(b, a));
    const BusinessDay ba = toBusinessDay(a), bb = toBusinessDay(b);
    Value result = subtract(ba.number, bb.number);
    // Restores the step that businessAdd drops when it starts from a holiday: if a is b plus 3
    // that way, the numbers differ by 2 and this makes the answer 3 again.
    if (bb.holiday && !ba.holiday) result = add(result, Value::ofInt(1));
    return result;
}

Value julian(const Evaluator& ev, const Args& args) {
    const Value x = Evaluator::one(args);
    // An integer is converted by a whole-day offset alone, without a time zone. The branch for
    // date values with an integer day number below uses the same offset, so the two are inverses.
    if (x.isInt()) return Value::ofDate(subtract(x, Value::ofInt(1721425)));
    const Value secondsPerDay = Value::ofFloat(864, 2);
    // The value is 864 times 10^2, the 86400 seconds of a day, as a float.
    const Value julianOffset = Value::ofFloat(17214245, -1);
    // Other numbers carry a time of day. Julian days begin at noon, which is where the half in the
    // offset comes from, and the zone offset is converted from seconds to days.
    if (x.isNumber()) {
        const Value z = Value::ofInt(zoneOffset(ev.modes.timeZone));
        return Value::ofDate(subtract(subtract(x, julianOffset), divide(z, secondsPerDay, false)));
    }
    if (x.isDate()) {
        const Value& n = x.dayNumber();
        // The zone correction is subtracted on the way to a date and added on the way back, so the
        // two directions cancel out.
        if (n.isInt()) return add(n, Value::ofInt(1721425));
        const Value z = Value::ofInt(zoneOffset(ev.modes.timeZone));
        return add(n, add(julianOffset, divide(z, secondsPerDay, false)));
    }
    fail("arguments");
}

Value unixtime(const Evaluator& ev, const Args& args) {
    const Value x = Evaluator::one(args);
    if (x.isNumber()) {
        const Value z = Value::ofInt(zoneOffset(ev.modes.timeZone));
        const Value secondsPerDay = Value::ofFloat(864, 2);
        // Second 0 maps to day 719163, shifted by the zone offset. The other direction uses the
        // same constant and adds the offset back.
        return Value::ofDate(subtract(add(Value::ofInt(719163), divide(x, secondsPerDay, false)),
                                      divide(z, secondsPerDay, false)));
    }
    if (x.isDate()) {
        const Value z = Value::ofInt(zoneOffset(ev.modes.timeZone));
        // Turning a date into seconds is refused above 12 digits of precision; turning seconds
        // into a date is not.
        if (precision() > 12) fail("calc precision");
        // The difference in days is scaled to seconds and rounded to a whole second before the
        // zone offset, itself whole seconds, is added.
        const Value seconds = multiply(subtract(x.dayNumber(), Value::ofInt(719163)), Value::ofInt(86400));
        return add(round(seconds, false, false), z);
    }
    fail("arguments");
}

// ---- powers, logarithms and angles ------------------------------------------

Value log10Of(const Value& x) {
    // Integer powers of ten get an exact integer answer: 1000 loses three zeros, reaches 1 and
    // gives 3. The test for a positive value also keeps 0 out of the loop, which would not end on
    // it.
    if (x.isInt() && x.intValue() > 0) {
        std::int64_t v = x.intValue(), k = 0;
        while (v % 10 == 0) {
            v /= 10;
            ++k;
        }
        if (v == 1) return Value::ofInt(k);
    }
    // Unit fractions are handled the same way through their denominator, so 1:100 gives -2.
    if (x.isFrac() && x.numerator() == 1) {
        const auto [exact, k] = integerLog(Value::ofInt(x.denominator()), Value::ofInt(10));
        if (exact) return Value::ofInt(-k);
    }
    if (x.isZero()) fail("logarithm domain");
    return extra(2, [&] {
        const Value f = toFloat(x);
        if (f.mantissa() <= 0) fail("logarithm domain");
        // A mantissa of 1 makes the exponent itself the logarithm, returned as a float, so no
        // series or library call is needed.
        if (f.mantissa() == 1) return makeFloat(f.exponent(), 0);
        // Splits the number into a factor from 1 up to 10 and a power of ten. 2500 with mantissa
        // 25 and exponent 2 has n = 1, a factor of 2.5 and a whole part of 3, giving about 0.39794
        // + 3. The sum of the exponents is formed in 128 bits so that it cannot overflow.
        const std::int64_t n = digitCount(f.mantissa()) - 1;
        const Value scaled = Value::ofFloat(f.mantissa(), -n);
        return add(divide(lnRaw2(scaled), ln10(), false), makeFloat(Int128(f.exponent()) + n, 0));
    });
}

Value lnOf(const Value& x) {
    // The integer 1 gives the exact integer 0. Zero and negative values are refused before any
    // extra digits are bound.
    if (x == Value::ofInt(1)) return Value::ofInt(0);
    if (sign(x) <= 0) fail("logarithm domain");
    return extra(2, [&] { return lnRaw(toFloat(x)); });
}

Value generalLog(const Evaluator& ev, const Value& x, const Value& b) {
    sign(x);
    sign(b);
    // Base ten takes the dedicated path, which finds exact powers of ten. This comes before the
    // domain tests, as log10Of makes its own.
    if (b == Value::ofInt(10) || b == Value::ofFloat(1, 1)) return log10Of(x);
    if (x.isZero() || b.isZero() || isOne(b)) fail("logarithm domain");
    // The logarithm of 1 is zero in whichever kind the base has: a float zero for a float base,
    // otherwise an integer.
    if (isOne(x)) return b.isFloat() ? Value::ofFloat(0, 0) : Value::ofInt(0);
    const bool rational = (x.isInt() || x.isFrac()) && (b.isInt() || b.isFrac());
    if (rational && sign(x) > 0 && sign(b) > 0) {
        const Value one = Value::ofInt(1);
        // For exact operands, both are brought above 1 by taking reciprocals, as integerLog needs
        // a growing power. The signs s and t record the flips: log(8, 1:2) uses X = 8 and B = 2
        // with t = -1, finds 3 and returns -3.
        const bool xAbove = compare(x, one) > 0;
        const Value X = xAbove ? x : divide(one, x, false);
        const std::int64_t s = xAbove ? 1 : -1;
        const bool bAbove = compare(b, one) > 0;
        const Value B = bAbove ? b : divide(one, b, false);
        const std::int64_t t = bAbove ? s : -s;
        // When the number is smaller than the base, the roles are swapped and the answer is the
        // reciprocal: log(2, 8) finds 8 = 2^3 and returns 1 over 3, as a fraction or a float
        // according to the modes.
        if (compare(X, B) < 0) {
            const auto [exact, k] = integerLog(B, X);
            if (exact) return divide(one, Value::ofInt(t * k), ev.modes.preferFractions);
        } else {
            const auto [exact, k] = integerLog(X, B);
            if (exact) return Value::ofInt(t * k);
        }
    }
    // Without an exact power, or with a float operand, the answer is the quotient of two natural
    // logarithms. Nonpositive floats are not caught above, so their treatment rests with lnRaw.
    return extra(2, [&] { return divide(lnRaw(toFloat(x)), lnRaw(toFloat(b)), false); });
}

Value agmean(const Value& a, const Value& b) {
    sign(a);
    sign(b);
    // Equal operands and a zero operand need no iteration and are returned as they were given,
    // keeping their kind.
    if (compare(a, b) == 0 || a.isZero()) return a;
    if (b.isZero()) return b;
    return extra(2, [&] {
        // The iteration runs on magnitudes, so the signs of the operands do not reach the result.
        Value p = toFloat(absolute(a)), q = toFloat(absolute(b));
        for (int round = 0; round < 1000; ++round) {
            if (nearlyEqual(p, q)) return p;
            // Both means are formed from the old pair before either variable is replaced. Starting
            // from 1 and 9 the first round gives 5 and 3, the next 4 and about 3.873. The round
            // limit ends the loop if the two do not meet.
            const Value nextP = multiply(add(p, q), floatHalf);
            const Value nextQ = extra(1, [&] { return squareRootRaw(multiply(p, q)); });
            p = nextP;
            q = nextQ;
        }
        fail("number");
    });
}

Value trigonometric(const Evaluator& ev, const Args& args, const std::u16string& name) {
    const Value x = Evaluator::one(args);
    if (x.isNan()) return x;
    const bool degrees = ev.modes.degrees;
    if (x.isInt()) {
        const std::int64_t n = x.intValue();
        // Looks for angles with exact answers: in degrees the multiples of 90, or of 180 for the
        // tangent, and in radians only 0.
        const std::int64_t r = degrees ? n % (name == u"tan" ? 180 : 90) : n;
        if (r == 0) {
            if (name == u"tan") return Value::ofInt(0);
            // The quarter turn is reduced to 0 to 3 with a remainder that takes the sign of the
            // divisor. 270 gives 3, and so does -90, which reads -1 for the sine and 0 for the
            // cosine. A quotient that is no longer an integer is refused before it can index the
            // tables.
            const Value quadrant = ev.mod(divide(x, Value::ofInt(90), false), Value::ofInt(4));
            if (!quadrant.isInt() || quadrant.intValue() < 0 || quadrant.intValue() > 3) fail("number size");
            static const std::int64_t sines[] = {0, 1, 0, -1}, cosines[] = {1, 0, -1, 0};
            return Value::ofInt((name == u"sin" ? sines : cosines)[quadrant.intValue()]);
        }
    }
    return extra(2, [&] {
        Value angle = toFloat(x);
        if (degrees) angle = multiply(angle, piOver180());
        if (name == u"sin") return sinRaw(angle);
        // The cosine is the sine of the complement. The original angle is passed along so that a
        // difference near zero is judged against the size of the angle and not on its own.
        const Value c = sinRaw(subtract(halfPi(), angle), angle);
        if (name == u"cos") return c;
        // A zero cosine is caught here, so the tangent reports the division itself instead of
        // leaving it to divide.
        if (c.isZero()) fail("division by zero");
        return divide(sinRaw(angle), c, false);
    });
}

Value inverseTrigonometric(const Evaluator& ev, const Args& args, const std::u16string& name) {
    const Value x = Evaluator::one(args);
    const bool degrees = ev.modes.degrees;
    if (degrees && x.isInt()) {
        // In degrees a few integers have exact answers: arccos of -1, 0 and 1 gives 180, 90 and 0
        // by the same formula, and arctan of 1 gives 45.
        const std::int64_t n = x.intValue();
        if (name == u"arcsin" && (n == 1 || n == -1)) return Value::ofInt(90 * n);
        if (name == u"arccos" && n >= -1 && n <= 1) return Value::ofInt(90 - 90 * n);
        if (name == u"arctan" && (n == 1 || n == -1)) return Value::ofInt(45 * n);
    }
    // These zeros are the same in both angle units, so they come after the degree cases and skip
    // the float work.
    if ((name != u"arccos" && x == Value::ofInt(0)) || (name == u"arccos" && x == Value::ofInt(1)))
        return Value::ofInt(0);
    if (x.isNan()) return x;
    return extra(2, [&] {
        const Value f = toFloat(x);
        // The arccosine is a quarter turn minus the arcsine, computed in radians. Degrees are
        // applied at the end, within the same block of extra digits.
        Value r = name == u"arcsin"   ? arcsinRaw(f)
                  : name == u"arccos" ? subtract(halfPi(), arcsinRaw(f))
                                      : arctanRaw(f);
        if (degrees) r = divide(r, piOver180(), false);
        return r;
    });
}

Value hyperbolic(const Args& args, const std::u16string& name) {
    const Value x = Evaluator::one(args);
    const Value zero = Value::ofInt(0), one = Value::ofInt(1);
    if (name == u"sinh") {
        if (x == zero) return zero;
        sign(x);
        return extra(2, [&] {
            const Value e = expRaw(toFloat(x));
            // Half of e^x minus e^-x, with the exponential taken once and the subtraction written
            // as adding -1 / e^x.
            return multiply(add(e, divide(Value::ofInt(-1), e, false)), floatHalf);
        });
    }
    if (name == u"cosh") {
        if (x == zero) return one;
        sign(x);
        return extra(2, [&] {
            const Value e = expRaw(toFloat(x));
            return multiply(add(e, divide(one, e, false)), floatHalf);
        });
    }
    if (name == u"tanh") {
        if (x == zero) return x;
        sign(x);
        return extra(2, [&] {
            // The exponential gets a second helping of extra digits, because for small x the
            // difference of e^x and its reciprocal cancels leading digits.
            const Value e = extra(2, [&] { return expRaw(toFloat(x)); });
            const Value inverse = divide(one, e, false);
            return divide(subtract(e, inverse), add(e, inverse), false);
        });
    }
    if (name == u"arcsinh") {
        if (x == zero) return x;
        sign(x);
        // Uses ln(x + sqrt(x^2 + 1)). The float 1 makes the sum under the root a float, as the raw
        // functions expect.
        return extra(2, [&] { return lnRaw(add(x, squareRootRaw(add(multiply(x, x), floatOne)))); });
    }
    if (name == u"arccosh") {
        if (x == one) return zero;
        // At -1 the divisor 1 + x below would be zero, so this value is refused first.
        if (compare(x, Value::ofInt(-1)) == 0) fail("complex result");
        return extra(2, [&] {
            const Value onePlus = add(one, x);
            // The term (1 + x) * sqrt((x - 1) / (1 + x)) equals sqrt(x^2 - 1) for x of 1 or more.
            // For 5 it is 6 * sqrt(4/6), about 4.899, and the result is ln(9.899).
            return lnRaw(add(x, multiply(onePlus, squareRootRaw(divide(add(x, Value::ofFloat(-1, 0)), onePlus, false)))));
        });
    }
    // arctanh
    if (x == zero) return x;
    if (compare(x, one) > 0) fail("complex result");
    // Half the logarithm of (1 + x) / (1 - x): for 0.5 the quotient is 3 and the result about
    // 0.5493.
    return extra(2, [&] { return multiply(lnRaw(divide(add(floatOne, x), subtract(one, x), false)), floatHalf); });
}

// ---- the dispatch table ----------------------------------------------------

using Builtin = Value (*)(const Evaluator&, const Args&, const std::u16string&);

// The table is built once, on first use. Entries are plain function pointers, so the lambdas must
// not capture; what they need arrives through the evaluator, the arguments and the name. Names
// sharing an entry are told apart by that last parameter.
const std::unordered_map<std::u16string, Builtin>& builtins() {
    static const std::unordered_map<std::u16string, Builtin> table = [] {
        std::unordered_map<std::u16string, Builtin> t;
        // Arithmetic and rounding.
        t[u"abs"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            if (x.isDate()) {
                // The sign test runs on the day number, and a date whose day number is 0 is
                // refused.
                if (x.dayNumber() == Value::ofInt(0)) fail("date arithmetic");
                const Value& d = x.dayNumber();
                return Value::ofDate(compare(d, Value::ofInt(0)) < 0 ? negate(d) : d);
            }
            return compare(x, Value::ofInt(0)) < 0 ? negate(x) : x;
        };
        t[u"sign"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return Value::ofInt(sign(Evaluator::one(a)));
        };
        t[u"floor"] = t[u"ceil"] = t[u"trunc"] = integerPart;
        t[u"round"] = t[u"rounde"] = t[u"roundu"] = rounding;
        t[u"frac"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return toFraction(Evaluator::one(a));
        };
        t[u"float"] = t[u"pfloat"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return toFloat(Evaluator::one(a));
        };
        t[u"percent"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            sign(x);
            // The division is asked for without fractions, so percent does not follow the fraction
            // preference.
            return divide(x, Value::ofInt(100), false);
        };
        t[u"fdiv"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            const auto [p, q] = fdivParts(a[0]);
            const auto [r, s] = fdivParts(a[1]);
            // Divides p/q by r/s as (p * s) / (q * r): 1:2 over 3:4 passes 4 and 6 to fraction. A
            // zero divisor is refused first, and both products are checked for overflow.
            if (r == 0) fail("division by zero");
            std::int64_t num = 0, den = 0;
            if (__builtin_mul_overflow(p, s, &num) || __builtin_mul_overflow(q, r, &den)) fail("integer size");
            return fraction(num, den);
        };
        t[u"mod"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            count(a, 2);
            return ev.mod(a[0], a[1]);
        };
        t[u"idiv"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            return Evaluator::idiv(a[0], a[1]);
        };
        // Integers and combinatorics.
        t[u"fact"] = [](const Evaluator&, const Args& a, const std::u16string&) { return factorial(a, false); };
        t[u"dfact"] = [](const Evaluator&, const Args& a, const std::u16string&) { return factorial(a, true); };
        t[u"gcd"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            return gcd(a[0], a[1]);
        };
        t[u"lcm"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            count(a, 2);
            // Uses |a * b| / gcd(a, b), so 4 and 6 give 24 / 2 = 12. The full product is formed
            // before the division, so its size matters and not just that of the result.
            return divide(absolute(multiply(a[0], a[1])), gcd(a[0], a[1]), ev.modes.preferFractions);
        };
        t[u"choose"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            if (!a[0].isInt() || !a[1].isInt()) fail("arguments");
            return Value::ofInt(choose(a[0].intValue(), a[1].intValue()));
        };
        t[u"perm"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            if (!a[0].isInt() || !a[1].isInt()) fail("arguments");
            const std::int64_t n = a[0].intValue(), k = a[1].intValue();
            if (k < 0 || n < k) fail("arguments");
            Value product = Value::ofInt(1);
            // The product leaves 64 bits within a few dozen factors.
            for (std::int64_t i = n - k + 1; k > 0; ++i) {
                // Multiplies the top k factors up to n: perm(5, 2) is 4 * 5 = 20. With k = 0 the
                // loop is skipped and the result is 1.
                product = multiply(product, Value::ofInt(i));
                // The loop ends here and not in its condition, so i is not stepped past n even
                // when n is the largest 64-bit integer.
                if (i == n) break;
            }
            return product;
        };
        // Ordering, comparison and logic.
        t[u"max"] = [](const Evaluator&, const Args& a, const std::u16string&) { return ordering(a, true); };
        t[u"min"] = [](const Evaluator&, const Args& a, const std::u16string&) { return ordering(a, false); };
        t[u"eq"] = t[u"neq"] = t[u"lt"] = t[u"gt"] = t[u"leq"] = t[u"geq"] = t[u"land"] = t[u"lor"] =
            [](const Evaluator& ev, const Args& a, const std::u16string& name) {
                count(a, 2);
                // Maps the names back to the operators they were given in symbolicOperators. A
                // name added to this entry needs a line here too, or at() throws.
                static const std::unordered_map<std::u16string, char16_t> ops{
                    {u"eq", u'='},           {u"neq", notEqualOp}, {u"lt", u'<'},   {u"gt", u'>'},
                    {u"leq", lessEqualOp},   {u"geq", greaterEqualOp}, {u"land", u'&'}, {u"lor", u'|'}};
                return ev.binary(ops.at(name), a[0], a[1]);
            };
        t[u"lnot"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return Value::ofInt(Evaluator::truth(Evaluator::one(a)) ? 0 : 1);
        };
        // Vectors and statistics.
        t[u"vsum"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Args xs = Evaluator::elements(a);
            return extra(2, [&] {
                // Starting from 0 gives an empty vector the sum 0, where vmean refuses it. vprod
                // likewise starts from 1.
                Value total = Value::ofInt(0);
                for (const auto& x : xs) total = add(total, x);
                return total;
            });
        };
        t[u"vprod"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Args xs = Evaluator::elements(a);
            return extra(2, [&] {
                Value product = Value::ofInt(1);
                for (const auto& x : xs) product = multiply(product, x);
                return product;
            });
        };
        t[u"vcount"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return Value::ofInt(std::int64_t(Evaluator::elements(a).size()));
        };
        t[u"vmean"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            const Args xs = Evaluator::elements(a);
            // Checked before dividing, since the count of elements is the divisor.
            if (xs.empty()) fail("empty vector");
            return extra(2, [&] {
                Value total = Value::ofInt(0);
                for (const auto& x : xs) total = add(total, x);
                return divide(total, Value::ofInt(std::int64_t(xs.size())), ev.modes.preferFractions);
            });
        };
        t[u"vmax"] = [](const Evaluator&, const Args& a, const std::u16string&) { return extreme(a, true); };
        t[u"vmin"] = [](const Evaluator&, const Args& a, const std::u16string&) { return extreme(a, false); };
        t[u"vmedian"] = [](const Evaluator& ev, const Args& a, const std::u16string&) { return median(ev, a); };
        t[u"vvar"] = t[u"vpvar"] = t[u"vsdev"] = t[u"vpsdev"] = [](const Evaluator& ev, const Args& a,
                                                                    const std::u16string& name) {
            // The four names differ in two ways: the p forms divide by n instead of n - 1, and the
            // sdev forms take the square root of the variance.
            const bool population = name == u"vpvar" || name == u"vpsdev";
            const Value variance = ev.covariance(Evaluator::elements(a), std::nullopt, population, false);
            if (name == u"vsdev" || name == u"vpsdev") return squareRoot(variance);
            return variance;
        };
        t[u"vflat"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return Value::ofVector(Evaluator::elements(a));
        };
        t[u"vgmean"] = [](const Evaluator&, const Args& a, const std::u16string&) { return geometricMean(a); };
        t[u"vhmean"] = [](const Evaluator& ev, const Args& a, const std::u16string&) { return harmonicMean(ev, a); };
        t[u"vcov"] = t[u"vpcov"] = t[u"vcorr"] = [](const Evaluator& ev, const Args& a, const std::u16string& name) {
            count(a, 2);
            // The two arguments are flattened separately, so that covariance can pair their
            // elements and compare their lengths.
            return ev.covariance(Evaluator::elements({a[0]}), Evaluator::elements({a[1]}), name == u"vpcov",
                                 name == u"vcorr");
        };
        // Dates and times.
        t[u"now"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            count(a, 0);
            const Evaluator::Clock c = ev.clock();
            return dateValue(c.year, c.month, c.day, TimeOfDay{c.hour, c.minute, c.second});
        };
        t[u"date"] = [](const Evaluator& ev, const Args& a, const std::u16string&) { return dateFunction(ev, a); };
        t[u"year"] = t[u"month"] = t[u"day"] = t[u"hour"] = t[u"minute"] = t[u"second"] = [](const Evaluator&, const Args& a,
                                                                                          const std::u16string& name) {
            return field(a, name);
        };
        t[u"yearday"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const DateParts p = dateParts(Evaluator::one(a));
            // The distance from 1 January plus 1, which makes 1 January day 1.
            return Value::ofInt(absolute(p.year, p.month, p.day) - absolute(p.year, 1, 1) + 1);
        };
        t[u"weekday"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            if (!isDayNumber(x)) fail("arguments");
            // The day number is floored first, so the time of day has no effect, and the result is
            // 0 to 6 even for negative day numbers. newWeek uses the same numbering for its second
            // argument.
            return Value::ofInt(floorMod(floorInt(dayOf(x)), 7));
        };
        t[u"newweek"] = [](const Evaluator&, const Args& a, const std::u16string&) { return newWeek(a); };
        t[u"newmonth"] = [](const Evaluator&, const Args& a, const std::u16string&) { return newMonth(a); };
        t[u"newyear"] = [](const Evaluator&, const Args& a, const std::u16string&) { return newYear(a); };
        t[u"incmonth"] = [](const Evaluator&, const Args& a, const std::u16string&) { return addMonths(a, false); };
        t[u"incyear"] = [](const Evaluator&, const Args& a, const std::u16string&) { return addMonths(a, true); };
        t[u"badd"] = [](const Evaluator&, const Args& a, const std::u16string&) { return badd(a); };
        t[u"bsub"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            return bsub(a[0], a[1]);
        };
        t[u"julian"] = [](const Evaluator& ev, const Args& a, const std::u16string&) { return julian(ev, a); };
        t[u"unixtime"] = [](const Evaluator& ev, const Args& a, const std::u16string&) { return unixtime(ev, a); };
        // Powers, roots, exponentials and logarithms.
        t[u"sqrt"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return squareRoot(Evaluator::one(a));
        };
        t[u"pow"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            count(a, 2);
            return power(a[0], a[1], ev.modes.preferFractions);
        };
        t[u"nroot"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            if (!a[1].isInt() || a[1].intValue() < 1) fail("arguments");
            sign(a[0]);
            // The first root is the value itself, returned without rounding; zero and negative
            // indices were refused above.
            if (a[1].intValue() == 1) return a[0];
            return rootPower(a[0], a[1].intValue());
        };
        t[u"hypot"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            sign(a[0]);
            sign(a[1]);
            // With one side zero the answer is the other side's magnitude, which keeps its exact
            // kind and avoids squaring it.
            if (a[0].isZero()) return absolute(a[1]);
            if (a[1].isZero()) return absolute(a[0]);
            return extra(1, [&] { return squareRoot(add(multiply(a[0], a[0]), multiply(a[1], a[1]))); });
        };
        t[u"exp"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            if (x == Value::ofInt(0)) return Value::ofInt(1);
            return extra(2, [&] { return expRaw(toFloat(x)); });
        };
        t[u"exp10"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            if (!x.isInt()) fail("arguments");
            if (x.intValue() == 0) return Value::ofInt(1);
            // Returns a float of mantissa 1, so large exponents do not meet the 64-bit limit of
            // integers. An exponent of 0 gives the integer 1 instead.
            return makeFloat(1, x.intValue());
        };
        t[u"ln"] = [](const Evaluator&, const Args& a, const std::u16string&) { return lnOf(Evaluator::one(a)); };
        t[u"log10"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            return log10Of(Evaluator::one(a));
        };
        t[u"log"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            // One argument means the natural logarithm, two mean a logarithm to the given base.
            if (a.size() == 1) return lnOf(Evaluator::one(a));
            count(a, 2);
            return generalLog(ev, a[0], a[1]);
        };
        t[u"agmean"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            count(a, 2);
            return agmean(a[0], a[1]);
        };
        // Angles.
        t[u"sin"] = t[u"cos"] = t[u"tan"] = trigonometric;
        t[u"arcsin"] = t[u"arccos"] = t[u"arctan"] = inverseTrigonometric;
        t[u"arctan2"] = [](const Evaluator& ev, const Args& a, const std::u16string&) {
            count(a, 2);
            sign(a[0]);
            sign(a[1]);
            return extra(2, [&] {
                // The first argument is the ordinate and the second the abscissa, in the order
                // arctan2Raw takes them.
                const Value r = arctan2Raw(toFloat(a[0]), toFloat(a[1]));
                return ev.modes.degrees ? divide(r, piOver180(), false) : r;
            });
        };
        t[u"deg"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            sign(x);
            return extra(2, [&] { return divide(x, piOver180(), false); });
        };
        t[u"rad"] = [](const Evaluator&, const Args& a, const std::u16string&) {
            const Value x = Evaluator::one(a);
            sign(x);
            return extra(2, [&] { return multiply(x, piOver180()); });
        };
        t[u"sinh"] = t[u"cosh"] = t[u"tanh"] = t[u"arcsinh"] = t[u"arccosh"] = t[u"arctanh"] =
            [](const Evaluator&, const Args& a, const std::u16string& name) { return hyperbolic(a, name); };
        return t;
    }();
    return table;
}

} // namespace

// Looks the name up and runs its entry. An unknown name is refused as Unsupported, while a
// Rejected from the arithmetic passes through to the caller, which evalCall converts.
Value Evaluator::call(const std::u16string& name, const std::vector<Value>& args) const {
    const auto& table = builtins();
    const auto found = table.find(name);
    if (found == table.end()) fail("function " + utf16ToUtf8(name));
    return found->second(*this, args, name);
}

// Serves variance, covariance and correlation. Without ys the deviations of xs are paired with
// themselves, which gives the variance.
Value Evaluator::covariance(const std::vector<Value>& xs, const std::optional<std::vector<Value>>& ys, bool population,
                            bool correlation) const {
    const std::int64_t n = std::int64_t(xs.size());
    if (n == 0) fail("empty vector");
    // Sample statistics divide by n - 1, so a single value is refused unless the population form
    // is asked for.
    if (n == 1 && !population) fail(ys ? "arguments" : "variance of one value");
    if (ys && std::int64_t(ys->size()) != n) fail("arguments");
    const bool f = modes.preferFractions;
    return extra(2, [&] {
        auto deviations = [&](const Args& values) {
            // Dividing the sum by -n gives the negated mean, so each deviation is a plain
            // addition. For 1, 2, 6 this is -3 and the deviations are -2, -1, 3; their squares add
            // up to 14, giving 7 for the sample and 14/3 for the population.
            const Value m = divide(sumOf(values), Value::ofInt(-n), f);
            Args out;
            for (const auto& v : values) out.push_back(add(v, m));
            return out;
        };
        const Args dx = deviations(xs);
        const Args dy = ys ? deviations(*ys) : dx;
        Args products;
        for (size_t i = 0; i < dx.size(); ++i) products.push_back(multiply(dx[i], dy[i]));
        const Value numerator = sumOf(products);
        if (correlation) {
            Args xx, yy;
            for (size_t i = 0; i < dx.size(); ++i) {
                xx.push_back(multiply(dx[i], dx[i]));
                yy.push_back(multiply(dy[i], dy[i]));
            }
            // In a correlation the divisors n or n - 1 would cancel out, so the raw sums are used
            // and the population flag plays no part.
            return divide(numerator, squareRoot(multiply(sumOf(xx), sumOf(yy))), f);
        }
        return divide(numerator, Value::ofInt(population ? n : n - 1), f);
    });
}

Evaluator::Clock Evaluator::clock() const {
    const double seconds =
        modes.now ? *modes.now
                  : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // This constructor aliases the zone name instead of copying it, so the string in modes must
    // outlive id.
    const icu::UnicodeString id(false, modes.timeZone.data(), static_cast<int32_t>(modes.timeZone.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone object returned by createTimeZone.
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(id), status);
    if (U_FAILURE(status)) fail("arguments");
    // Proleptic Gregorian throughout.
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    // ICU counts in milliseconds. Fractions of a second are dropped by rounding down, which also
    // holds for times before 1970.
    calendar.setTime(std::floor(seconds) * 1000.0, status);
    auto get = [&](UCalendarDateFields f) { return std::int64_t(calendar.get(f, status)); };
    Clock c{};
    c.year = get(UCAL_EXTENDED_YEAR);
    if (c.year <= 0) c.year -= 1; // calendar years have no year 0
    // ICU numbers months from 0.
    c.month = get(UCAL_MONTH) + 1;
    c.day = get(UCAL_DATE);
    c.hour = get(UCAL_HOUR_OF_DAY);
    c.minute = get(UCAL_MINUTE);
    c.second = get(UCAL_SECOND);
    // ICU calls do nothing once status holds an error, so one check after all the reads covers
    // them together.
    if (U_FAILURE(status)) fail("arguments");
    return c;
}

} // namespace quivane::Calc
