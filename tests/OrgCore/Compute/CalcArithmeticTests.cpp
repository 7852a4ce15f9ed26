/*
 * Pins the calculator's arithmetic to exact results for integers, fractions, decimal floats, dates
 * and vectors. Most tests are tables of named cases: check compares computed values, and
 * checkRefusals compares the reason given when a computation is refused. Each computation is
 * passed as a function, so an exception is caught for its own case and the precision is read when
 * the case runs. That working precision is shared state which the operations pick up without an
 * argument; it is 12 digits unless a BindPrecision object changes it for its scope.
 */
#include "CalcTestSupport.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcEvaluator.h"

using namespace quivane;
using namespace quivane::Calc;

namespace {

struct Case {
    const char* what;
    std::function<Value()> compute;
    Value expected;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // An exception becomes a failure that names the case, and the loop goes on with the
        // remaining cases instead of ending the test.
        try {
            EXPECT_EQ(c.compute(), c.expected) << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << " threw " << e.what();
        }
    }
}

struct Refusal {
    const char* what;
    std::function<void()> compute;
    std::string reason;
};

void checkRefusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) EXPECT_EQ(refusal(c.compute), c.reason) << c.what;
}

} // namespace

TEST(CalcFloatForm, MakeFloatRoundsHalvesAwayAndStripsZeros) {
    // 1200 with exponent -2 loses two zeros and becomes 12 with exponent 0. At three digits 9996
    // rounds to 1000 with exponent 1, which strips to 1 with exponent 4, so zeros have to be
    // stripped after rounding, not just before it.
    check({
        {"zero", [] { return makeFloat(0, 5); }, F(0, 0)},
        {"trailing zeros", [] { return makeFloat(1200, -2); }, F(12, 0)},
        {"precision 2", [] { BindPrecision p(2); return makeFloat(123, 0); }, F(12, 1)},
        {"half away up", [] { BindPrecision p(2); return makeFloat(125, 0); }, F(13, 1)},
        {"half away down", [] { BindPrecision p(2); return makeFloat(-125, 0); }, F(-13, 1)},
        {"carry into a new digit", [] { BindPrecision p(3); return makeFloat(9996, 0); }, F(1, 4)},
        {"largest leading exponent", [] { return makeFloat(1, 3999999); }, F(1, 3999999)},
        {"smallest leading exponent", [] { return makeFloat(12, -4000000); }, F(12, -4000000)},
    });
    // The limit applies to the exponent of the leading digit, not to the stored one: 12 with
    // exponent -4000000 leads at -3999999 and is accepted above, while 1 with the same exponent
    // leads at -4000000 and is refused.
    checkRefusals({
        {"leading exponent 4000000", [] { makeFloat(1, 4000000); }, "number size"},
        {"below the range", [] { makeFloat(1, -4000000); }, "number size"},
        {"twenty nines at precision 20",
         [] {
             BindPrecision p(20);
             // Built digit by digit because twenty nines, about 1e20, fit no 64-bit literal.
             Int128 nines = 0;
             for (int i = 0; i < 20; ++i) nines = nines * 10 + 9;
             makeFloat(nines, 0);
         },
         "calc precision"},
        {"exponent overflow while stripping", [] { makeFloat(10, INT64_MAX); }, "number size"},
        {"exponent overflow of the leading digit", [] { makeFloat(99, INT64_MAX); }, "number size"},
    });
}

TEST(CalcFloatForm, ExtraRoundsFloatsBackButNotVectorsAndEndsOnFailure) {
    // The division runs with 12 + 2 digits, and extra then rounds the float back to 12.
    const Value third = extra(2, [] { return divide(I(1), I(3), false); });
    EXPECT_EQ(third, F(333333333333, -12));
    // Elements inside a vector are not rounded back, so this one keeps all 14 digits.
    const Value vector = extra(2, [] { return Value::ofVector({divide(I(1), I(3), false)}); });
    EXPECT_EQ(vector.elements().at(0), F(33333333333333, -14));
    EXPECT_EQ(refusal([] { extra(2, []() -> Value { throw Unsupported("number"); }); }), "number");
    // The throw just above left extra early, so this shows that the raised precision is undone on
    // failure too.
    EXPECT_EQ(precision(), 12);
    {
        BindPrecision outer(5);
        {
            BindPrecision inner(7);
            EXPECT_EQ(precision(), 7);
        }
        // The end of the inner scope brings back 5, not the default 12, so bindings nest.
        EXPECT_EQ(precision(), 5);
    }
    EXPECT_EQ(precision(), 12);
}

TEST(CalcArithmetic, ExactAndFloatResults) {
    // With the flag off, a division that comes out even stays an integer, 6/3 = 2, and others
    // become floats; with it on, 6/4 gives the reduced fraction 3/2. In the half case the sum is
    // 100000000000.5 units of 1e9, which rounds away from zero to 100000000001. 1e20 and -1e-5 lie
    // 25 places apart, more than twice the 12 digits, so the small term is dropped.
    check({
        {"1/3", [] { return divide(I(1), I(3), false); }, F(333333333333, -12)},
        {"2/3 rounds the 13th digit away", [] { return divide(I(2), I(3), false); }, F(666666666667, -12)},
        {"6/3", [] { return divide(I(6), I(3), false); }, I(2)},
        {"1/3 with fractions", [] { return divide(I(1), I(3), true); }, Fr(1, 3)},
        {"6/4 with fractions", [] { return divide(I(6), I(4), true); }, Fr(3, 2)},
        {"-7/2", [] { return divide(I(-7), I(2), false); }, F(-35, -1)},
        {"1/2 + 1/3", [] { return add(Fr(1, 2), Fr(1, 3)); }, Fr(5, 6)},
        {"1/2 + 1/2", [] { return add(Fr(1, 2), Fr(1, 2)); }, I(1)},
        {"1/2 + 0.5", [] { return add(Fr(1, 2), F(5, -1)); }, F(1, 0)},
        {"0.1 + 0.2", [] { return add(F(1, -1), F(2, -1)); }, F(3, -1)},
        {"1e20 + 1", [] { return add(F(1, 20), I(1)); }, F(1, 20)},
        {"1 + 1e-30", [] { return add(I(1), F(1, -30)); }, F(1, 0)},
        {"2p places below is dropped", [] { return add(F(1, 20), F(-1, -5)); }, F(1, 20)},
        {"exact alignment then half away", [] { return add(F(100000000000, 9), F(5, 8)); }, F(100000000001, 9)},
        {"negative half rounds away", [] { return add(F(-100000000000, 9), F(-5, 8)); }, F(-100000000001, 9)},
        {"3 * 1/3", [] { return multiply(I(3), Fr(1, 3)); }, I(1)},
        {"float product", [] { return multiply(F(15, -1), F(15, -1)); }, F(225, -2)},
        {"big int enters float at p digits", [] { return add(I(1234567890123456), F(0, 0)); },
         F(123456789012, 4)},
        {"nan / 5", [] { return divide(Value::nan(), I(5), false); }, Value::nan()},
        {"nan + 1", [] { return add(Value::nan(), I(1)); }, Value::nan()},
        {"date + 1", [] { return add(Value::ofDate(I(10)), I(1)); }, Value::ofDate(I(11))},
        {"1 + date", [] { return add(I(1), Value::ofDate(I(10))); }, Value::ofDate(I(11))},
        {"date - date", [] { return subtract(Value::ofDate(I(10)), Value::ofDate(I(3))); }, I(7)},
        {"subtract", [] { return subtract(I(3), Fr(1, 2)); }, Fr(5, 2)},
    });
    // The signed 64-bit range has one more negative value than positive ones, so negating the
    // minimum or dividing it by -1 would give 2^63, which does not fit. The two large denominators
    // are neighbours and share no factor, so their common denominator would be near 8.5e37.
    // Integer and float zero divisors give the same reason.
    checkRefusals({
        {"max + 1", [] { add(I(INT64_MAX), I(1)); }, "integer size"},
        {"min - 1", [] { subtract(I(INT64_MIN), I(1)); }, "integer size"},
        {"int product overflow", [] { multiply(I(INT64_MAX), I(2)); }, "integer size"},
        {"fraction overflow", [] { add(Fr(1, INT64_MAX), Fr(1, INT64_MAX - 1)); }, "integer size"},
        {"negate min", [] { negate(I(INT64_MIN)); }, "integer size"},
        {"min / -1", [] { divide(I(INT64_MIN), I(-1), false); }, "integer size"},
        {"1 / 0", [] { divide(I(1), I(0), false); }, "Rejected"},
        {"1.5 / 0", [] { divide(F(15, -1), I(0), false); }, "Rejected"},
        {"1 / 0.0", [] { divide(I(1), F(0, 0), false); }, "Rejected"},
        {"5 / date", [] { divide(I(5), Value::ofDate(I(3)), false); }, "date arithmetic"},
        {"vector / 2", [] { divide(Value::ofVector({I(1)}), I(2), false); }, "vector arithmetic"},
        {"vector + nan", [] { add(Value::ofVector({I(1)}), Value::nan()); }, "vector arithmetic"},
        {"2 * date", [] { multiply(I(2), Value::ofDate(I(3))); }, "date arithmetic"},
        {"product overflows the exponent", [] { multiply(F(1, 3999999), F(1, 3999999)); }, "number size"},
    });
}

TEST(CalcArithmetic, AlignmentKeepsGuardAndStickyDigits) {
    // The first argument is shifted up by the second and the third is added: 5 × 1000 + 7 = 5007.
    // The exponent stays 0 because no digits had to be cut.
    EXPECT_EQ(align(5, 3, 7), (std::pair<Int128, std::int64_t>(5007, 0)));
    // 42 digits would be needed: keep two guard digits and a sticky digit.
    EXPECT_EQ(align(123456789012, 30, -1), (std::pair<Int128, std::int64_t>(123456789011999, 27)));
    // The result is in units of 1e27: 7e28 + 3 holds 70 whole units, and the leftover 3 turns the
    // last digit into 1, giving 71. The sticky digit takes the sign of what was cut, so in the
    // case before, -1 turns 123456789012000 into 123456789011999.
    EXPECT_EQ(align(123456789012, 30, 7 * Int128(power10(28)) + 3),
              (std::pair<Int128, std::int64_t>(123456789012071, 27)));
    // 123 is far below one unit of 1e26, so all that remains of it is the sticky 1. Fifteen digits
    // are kept, three more than the working precision of 12.
    EXPECT_EQ(align(1, 40, 123), (std::pair<Int128, std::int64_t>(Int128(power10(14)) + 1, 26)));
    // A sum that needs the sticky path still rounds correctly at 18 digits.
    BindPrecision p(18);
    // The small term is only about a thousandth of the large one's last digit, so with either sign
    // the sum must round back to the large term.
    EXPECT_EQ(add(F(123456789012345678, 20), F(-123456789012345678, 0)), F(123456789012345678, 20));
    EXPECT_EQ(add(F(-123456789012345678, 20), F(-123456789012345678, 0)), F(-123456789012345678, 20));
}

TEST(CalcArithmetic, DivisionAtHighPrecisionNeedsNoWiderIntegers) {
    // At 19 digits the scaled dividend 2 × 10^38 passes 128 bits; the quotient does not.
    BindPrecision p(19);
    EXPECT_EQ(divide(I(2), I(INT64_MAX), false), F(2168404344971008868, -37));
    // Here the scaled dividend is 10^38, still below 2^127, about 1.7 × 10^38, so the two
    // divisions lie on either side of the 128-bit limit.
    EXPECT_EQ(divide(I(1), I(INT64_MAX), false), F(1084202172485504434, -37));
}

TEST(CalcArithmetic, WorkingPrecisionChangesTheResult) {
    // A lambda, so that the division and the addition both run again under the precision in force
    // at each call; a stored value would keep its 12 digits.
    auto sum = [] { return add(divide(I(2), I(3), false), F(1, -20)); };
    EXPECT_EQ(sum(), F(666666666667, -12));
    BindPrecision p(5);
    EXPECT_EQ(sum(), F(66667, -5));
    EXPECT_EQ(divide(I(1), I(7), false), F(14286, -5));
}

TEST(CalcArithmetic, Powers) {
    // Exact input stays exact where a root exists: 9^(3/2) takes the root 3 and cubes it to 27,
    // and 4^(1/2) is the integer 2, while 4^0.5 is a float. The last argument decides whether 2^-1
    // becomes 0.5 or 1/2.
    check({
        {"2^10", [] { return power(I(2), I(10), false); }, I(1024)},
        {"2^-1", [] { return power(I(2), I(-1), false); }, F(5, -1)},
        {"2^-1 fractions", [] { return power(I(2), I(-1), true); }, Fr(1, 2)},
        {"2^0.5", [] { return power(I(2), F(5, -1), false); }, F(141421356237, -11)},
        {"4^0.5", [] { return power(I(4), F(5, -1), false); }, F(2, 0)},
        {"4^(1/2)", [] { return power(I(4), Fr(1, 2), false); }, I(2)},
        {"8^(1/3)", [] { return power(I(8), Fr(1, 3), false); }, I(2)},
        {"(-2)^3", [] { return power(I(-2), I(3), false); }, I(-8)},
        {"10.0^3", [] { return power(F(1, 1), I(3), false); }, F(1, 3)},
        {"10^2.0", [] { return power(I(10), F(2, 0), false); }, F(1, 2)},
        {"0^0", [] { return power(I(0), I(0), false); }, I(1)},
        {"0^2.5", [] { return power(I(0), F(25, -1), false); }, F(0, 0)},
        {"2.5^0", [] { return power(F(25, -1), I(0), false); }, F(1, 0)},
        {"(1/2)^0", [] { return power(Fr(1, 2), I(0), false); }, I(1)},
        {"(1/2)^3", [] { return power(Fr(1, 2), I(3), false); }, Fr(1, 8)},
        {"4^1.5", [] { return power(I(4), F(15, -1), false); }, F(8, 0)},
        {"9^(3/2)", [] { return power(I(9), Fr(3, 2), false); }, I(27)},
        {"1.1^2 rounded once", [] { return power(F(11, -1), I(2), false); }, F(121, -2)},
        {"2^0.3", [] { return power(I(2), F(3, -1), false); }, F(123114441334, -11)},
    });
    // A negative base needs an integer exponent: (-2)^3 is -8 above, but the float exponent 3.0 is
    // refused although it is whole. INT64_MIN as an exponent has no positive counterpart in 64
    // bits, so it cannot simply be negated and inverted.
    checkRefusals({
        {"(-8)^(1/3)", [] { power(I(-8), Fr(1, 3), false); }, "complex result"},
        {"(-2)^3.0", [] { power(I(-2), F(3, 0), false); }, "complex result"},
        {"0^-1", [] { power(I(0), I(-1), false); }, "Rejected"},
        {"symbolic mode 2^0.5",
         [] {
             // Bound inside the lambda, so the mode ends with this case and does not reach the
             // other rows of the table.
             BindSymbolicMode s(true);
             power(I(2), F(5, -1), false);
         },
         "symbolic mode"},
        {"2^64", [] { power(I(2), I(64), false); }, "integer size"},
        {"x^min", [] { integerPower(I(2), INT64_MIN, false); }, "integer size"},
        {"power of a vector", [] { power(Value::ofVector({}), I(2), false); }, "arguments"},
    });
}

TEST(CalcArithmetic, RoundingAndConversion) {
    struct RoundCase {
        Value v;
        std::int64_t away, even, neither;
    };
    // With neither flag set, a half goes towards positive infinity, as floor(x + 1/2) does: 2.5
    // becomes 3 and -2.5 becomes -2. Only the negative half tells this mode from rounding away,
    // which gives -3.
    const RoundCase rounds[] = {
        {F(25, -1), 3, 2, 3},
        {F(-25, -1), -3, -2, -2},
        {Fr(7, 2), 4, 4, 4},
        {Fr(5, 2), 3, 2, 3},
        {F(35, -1), 4, 4, 4},
        {I(-4), -4, -4, -4},
    };
    for (const auto& r : rounds) {
        EXPECT_EQ(round(r.v, false, true), I(r.away)) << ::testing::PrintToString(r.v);
        EXPECT_EQ(round(r.v, true, false), I(r.even)) << ::testing::PrintToString(r.v);
        EXPECT_EQ(round(r.v, false, false), I(r.neither)) << ::testing::PrintToString(r.v);
    }
    // toFraction looks for a fraction that matches at the working precision instead of writing the
    // digits over a power of ten: 1/3 rounds to 0.333333333333, so it is the answer. trunc cuts
    // towards zero, -2.7 to -2, while floorInt goes down, -2.5 to -3.
    check({
        {"toFraction 0.333333333333", [] { return toFraction(F(333333333333, -12)); }, Fr(1, 3)},
        {"toFraction 0.5", [] { return toFraction(F(5, -1)); }, Fr(1, 2)},
        {"toFraction 2.0", [] { return toFraction(F(2, 0)); }, I(2)},
        {"toFraction -0.25", [] { return toFraction(F(-25, -2)); }, Fr(-1, 4)},
        {"toFraction 3.14159265359", [] { return toFraction(F(314159265359, -11)); }, Fr(1146408, 364913)},
        {"scale int up", [] { return scale(I(5), 3, false); }, I(5000)},
        {"scale int down", [] { return scale(I(5), -1, false); }, F(5, -1)},
        {"scale int down fractions", [] { return scale(I(5), -1, true); }, Fr(1, 2)},
        {"scale float", [] { return scale(F(5, -1), 2, false); }, F(5, 1)},
        {"scale frac", [] { return scale(Fr(1, 3), -2, false); }, Fr(1, 300)},
        {"trunc -2.7", [] { return I(trunc(F(-27, -1))); }, I(-2)},
        {"trunc 1e18", [] { return I(trunc(F(1, 18))); }, I(1000000000000000000)},
        {"floorInt -2.5", [] { return I(floorInt(F(-25, -1))); }, I(-3)},
        {"floorInt -2", [] { return I(floorInt(I(-2))); }, I(-2)},
        {"floorInt -7/2", [] { return I(floorInt(Fr(-7, 2))); }, I(-4)},
        {"floorOf 1e-30", [] { return Evaluator::floorOf(F(-1, -30)); }, I(-1)},
        {"floorOf 123.4", [] { return Evaluator::floorOf(F(1234, -1)); }, I(123)},
        {"absolute", [] { return absolute(Fr(-1, 2)); }, Fr(1, 2)},
        {"float of a fraction", [] { return toFloat(Fr(1, 4)); }, F(25, -2)},
    });
    // 1e19 is past the 64-bit maximum of about 9.22e18, which is also why a scale by 19 places is
    // refused. trunc gives a different reason for 1e40 than for 1e19, so callers can see two
    // separate limits.
    checkRefusals({
        {"scale by 19", [] { scale(I(1), 19, false); }, "number size"},
        {"trunc 1e19", [] { trunc(F(1, 19)); }, "integer size"},
        {"trunc 1e40", [] { trunc(F(1, 40)); }, "number size"},
        {"floorOf 1e19", [] { Evaluator::floorOf(F(1, 19)); }, "integer size"},
        {"floorOf a vector", [] { Evaluator::floorOf(Value::ofVector({})); }, "vector arithmetic"},
        {"floorInt of a vector", [] { floorInt(Value::ofVector({})); }, "arguments"},
        {"fraction by zero", [] { fraction(1, 0); }, "division by zero"},
        {"fraction of min", [] { fraction(INT64_MIN, 3); }, "integer size"},
        {"round a date", [] { round(Value::ofDate(I(1)), false, false); }, "arguments"},
    });
    EXPECT_DOUBLE_EQ(toDouble(F(1, 3)), 1000.0); // exactly, unlike the C library's exp10
    // EXPECT_DOUBLE_EQ accepts a distance of up to 4 units in the last place, so only this exact
    // comparison catches an error in the last bit.
    EXPECT_EQ(toDouble(F(1, 3)), 1000.0);
    EXPECT_EQ(toDouble(F(1, -1)), 0.1);
}

TEST(CalcArithmetic, CompareQuarterAndNearlyEqual) {
    EXPECT_EQ(compare(Fr(1, 3), F(3333, -4)), 1);
    EXPECT_EQ(compare(F(3333, -4), Fr(1, 3)), -1);
    EXPECT_EQ(compare(Fr(1, 3), Fr(1, 3)), 0);
    EXPECT_EQ(compare(Value::ofDate(I(3)), Value::ofDate(I(5))), -1);
    // The difference of these two does not fit 64 bits, so a comparison by plain subtraction would
    // get the order wrong.
    EXPECT_EQ(compare(I(INT64_MAX), I(-1)), 1);
    EXPECT_EQ(compare(F(1, -30), I(0)), 1);
    EXPECT_EQ(refusal([] { compare(Value::nan(), I(1)); }), "comparison with nan");
    EXPECT_EQ(refusal([] { compare(Value::ofDate(I(1)), I(1)); }), "date arithmetic");
    EXPECT_EQ(refusal([] { compare(Value::ofVector({}), I(1)); }), "vector arithmetic");

    // The result counts the quarters above the floor: 2.75 is 2 + 3/4 and gives 3, and -0.25 is -1
    // + 3/4 and gives 3 as well. A value that is no multiple of a quarter, such as 0.3, gives
    // nullopt.
    EXPECT_EQ(quarter(F(275, -2)), 3);
    EXPECT_EQ(quarter(F(-25, -2)), 3);
    EXPECT_EQ(quarter(F(3, -1)), std::nullopt);
    // A whole number gives 4, not 0.
    EXPECT_EQ(quarter(F(-2, 0)), 4);
    EXPECT_EQ(quarter(Fr(3, 4)), 3);
    EXPECT_EQ(quarter(Fr(-1, 2)), 2);

    EXPECT_TRUE(nearlyEqual(F(123456789012, 0), F(123456789019, 0)));
    EXPECT_FALSE(nearlyEqual(F(1234, 0), F(1235, 0))); // fewer than p digits never converge
    // With equal exponents the second number reads 999999999990, so the first eleven digits agree
    // and just the twelfth differs, as in the first pair. The next pair is closer in value, only
    // 1e-12 apart, but shares no leading digits and is not nearly equal.
    EXPECT_TRUE(nearlyEqual(F(999999999999, -12), F(99999999999, -11)));
    EXPECT_FALSE(nearlyEqual(F(999999999999, -12), F(1, 0)));
    EXPECT_FALSE(nearlyEqual(F(1, 0), I(1)));

    // The pair says whether the root is exact and gives the root rounded down, so 28 yields false
    // and 3.
    EXPECT_EQ(integerRoot(27, 3), std::make_pair(true, std::int64_t(3)));
    EXPECT_EQ(integerRoot(28, 3), std::make_pair(false, std::int64_t(3)));
    EXPECT_EQ(integerRoot(0, 2), std::make_pair(true, std::int64_t(0)));
    // The next candidate, 3037000500, has a square above INT64_MAX, so testing candidates by
    // squaring them in 64 bits would overflow here.
    EXPECT_EQ(integerRoot(INT64_MAX, 2), std::make_pair(false, std::int64_t(3037000499)));
}

TEST(CalcArithmetic, IntegerOperations) {
    const Evaluator evaluator;
    // The quotient is floored, so mod takes the sign of the divisor: -7 - 3 × (-3) = 2 and 7 -
    // (-3) × (-3) = -2. idiv floors in the same way, -7/2 to -4. choose also accepts a negative
    // first argument through the falling product: choose(-3, 2) = (-3)(-4)/2 = 6.
    check({
        {"-7 mod 3", [&] { return evaluator.mod(I(-7), I(3)); }, I(2)},
        {"7 mod -3", [&] { return evaluator.mod(I(7), I(-3)); }, I(-2)},
        {"7.5 mod 2", [&] { return evaluator.mod(F(75, -1), I(2)); }, F(15, -1)},
        {"0 mod 5", [&] { return evaluator.mod(I(0), I(5)); }, I(0)},
        {"-7 idiv 2", [] { return Evaluator::idiv(I(-7), I(2)); }, I(-4)},
        {"7 idiv 2", [] { return Evaluator::idiv(I(7), I(2)); }, I(3)},
        {"gcd(12, -18)", [] { return gcd(I(12), I(-18)); }, I(6)},
        {"gcd(1/2, 1/3)", [] { return gcd(Fr(1, 2), Fr(1, 3)); }, Fr(1, 6)},
        {"gcd(0, 0)", [] { return gcd(I(0), I(0)); }, I(0)},
        {"gcd(6.0, 4)", [] { return gcd(F(6, 0), I(4)); }, I(2)},
        {"choose(5, 2)", [] { return I(choose(5, 2)); }, I(10)},
        {"choose(5, 7)", [] { return I(choose(5, 7)); }, I(0)},
        {"choose(-1, 3)", [] { return I(choose(-1, 3)); }, I(-1)},
        {"choose(-3, 2)", [] { return I(choose(-3, 2)); }, I(6)},
        {"choose(-3, -5)", [] { return I(choose(-3, -5)); }, I(6)},
        {"one", [] { return Evaluator::one({I(3)}); }, I(3)},
        {"integer", [] { return I(Evaluator::integer(F(3, 1))); }, I(30)},
    });
    // choose(66, 33) is refused although its value, about 7.2e18, is below the 64-bit maximum, so
    // the limit is stricter than whether the result fits. mod and idiv report a zero divisor with
    // different reasons. gcd takes a float only when it is whole: 6.0 passes above, 0.5 does not.
    checkRefusals({
        {"5 mod 0", [&] { evaluator.mod(I(5), I(0)); }, "Rejected"},
        {"7 idiv 0", [] { Evaluator::idiv(I(7), I(0)); }, "division by zero"},
        {"min idiv -1", [] { Evaluator::idiv(I(INT64_MIN), I(-1)); }, "integer size"},
        {"gcd(0.5, 1)", [] { gcd(F(5, -1), I(1)); }, "arguments"},
        {"gcd(min, 1)", [] { gcd(I(INT64_MIN), I(1)); }, "integer size"},
        {"choose(100, 50)", [] { choose(100, 50); }, "integer size"},
        {"choose(66, 33)", [] { choose(66, 33); }, "integer size"},
        {"choose(-5, max)", [] { choose(-5, INT64_MAX); }, "integer size"},
        {"one of a vector", [] { Evaluator::one({Value::ofVector({})}); }, "vector argument"},
        {"one of two", [] { Evaluator::one({I(1), I(2)}); }, "arguments"},
        {"integer of 2.5", [] { Evaluator::integer(F(25, -1)); }, "arguments"},
    });
}

TEST(CalcArithmetic, SquareRoots) {
    // Perfect squares keep their exact form, for fractions too: 9/4 gives 3/2. Otherwise the root
    // is a float rounded to 12 digits, and a float zero stays a float.
    check({
        {"sqrt 49", [] { return squareRoot(I(49)); }, I(7)},
        {"sqrt 9/4", [] { return squareRoot(Fr(9, 4)); }, Fr(3, 2)},
        {"sqrt 2", [] { return squareRoot(I(2)); }, F(141421356237, -11)},
        {"sqrt 0.0", [] { return squareRoot(F(0, 0)); }, F(0, 0)},
    });
    EXPECT_EQ(refusal([] { squareRoot(I(-4)); }), "complex result");
    EXPECT_EQ(refusal([] { squareRoot(Value::nan()); }), "arguments");
}
