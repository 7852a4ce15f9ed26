/*
 * Pins the numeric kernels behind the calculator's functions, digit by digit. Up to a precision
 * limit some of them go through the C library's doubles; beyond it they either refuse or switch to
 * decimal iterations and series. Expected values therefore depend on the bound precision, which
 * nested scopes set and restore, and on symbolic mode, which makes the series refuse.
 */
#include "CalcTestSupport.h"

#include <cmath>

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcElementary.h"

using namespace quivane;
using namespace quivane::Calc;

TEST(CalcElementary, DoublePathAndItsLimits) {
    EXPECT_EQ(lnRaw(F(1, 0)), F(0, 0));
    {
        BindPrecision p(30);
        EXPECT_EQ(lnRaw(F(1, 0)), F(0, 0)); // no double involved
    }
    // Twelve digits would be 0.693147180560; the trailing zero is dropped from the mantissa.
    EXPECT_EQ(lnRaw(F(2, 0)), F(69314718056, -11));
    EXPECT_EQ(expRaw(F(1, 0)), F(271828182846, -11));
    // exp(-1000) underflows quietly to zero, whereas exp(1000) below is refused as infinite.
    EXPECT_EQ(expRaw(F(-1, 3)), F(0, 0));
    EXPECT_EQ(expRaw(I(0)), F(1, 0));
    EXPECT_EQ(refusal([] { lnRaw(I(0)); }), "logarithm domain");
    EXPECT_EQ(refusal([] { expRaw(F(1, 3)); }), "infinite result");
    EXPECT_EQ(refusal([] { expRaw(F(1, 301)); }), "number size");
    // emacs refuses the integer 4, though its root is exact; the call further down passes a float.
    EXPECT_EQ(refusal([] { emacs(std::sqrt, I(4)); }), "number size");
    {
        // At 17 digits a double can no longer carry the result, so both functions refuse instead
        // of returning wrong digits.
        BindPrecision p(17);
        EXPECT_EQ(refusal([] { lnRaw(F(2, 0)); }), "calc precision");
        EXPECT_EQ(refusal([] { expRaw(F(2, 0)); }), "calc precision");
    }
    // The shortest double text is read back exactly, then rounded once more.
    BindPrecision p(16);
    EXPECT_EQ(emacs(std::log, F(10, 0)), F(2302585092994046, -15));
}

TEST(CalcElementary, SquareRootSwitchesToNewtonAbove16Digits) {
    EXPECT_EQ(exactSquareRoot(49), 7);
    // A number that is no perfect square yields nullopt, not a rounded root.
    EXPECT_EQ(exactSquareRoot(50), std::nullopt);
    EXPECT_EQ(exactSquareRoot(0), 0);
    EXPECT_EQ(exactSquareRoot(INT64_MAX), std::nullopt);
    {
        BindPrecision p(15); // 16 with the guard digit: still the double
        EXPECT_EQ(squareRoot(I(2)), F(14142135623731, -13));
    }
    {
        BindPrecision p(16); // 17 with the guard digit: Newton's iteration
        EXPECT_EQ(squareRoot(I(2)), F(1414213562373095, -15));
    }
    BindPrecision p(18);
    EXPECT_EQ(squareRoot(I(2)), F(141421356237309505, -17));
    EXPECT_EQ(squareRoot(F(1, 100)), F(1, 50));
    EXPECT_EQ(refusal([] { squareRootRaw(F(-1, 0)); }), "complex result");
}

TEST(CalcElementary, Roots) {
    EXPECT_EQ(nthRoot(I(27), 3), I(3));
    // Numerator and denominator are perfect cubes, so the result stays an exact fraction.
    EXPECT_EQ(nthRoot(Fr(8, 27), 3), Fr(2, 3));
    EXPECT_EQ(nthRoot(I(2), 3), F(12599210499, -10)); // 13 digits, then rounded back
    EXPECT_EQ(nthRoot(F(1, 3), 3), F(1, 1));
    EXPECT_EQ(rootPower(I(16), 4), I(2));
    EXPECT_EQ(rootPower(I(1), 7), I(1));
    // The 11th root comes back as a float even though 2 is exact, unlike the 4th root of 16 above.
    // It also depends on the precision: at 15 digits below it is refused, while nthRoot still
    // answers.
    EXPECT_EQ(rootPower(I(2048), 11), F(2, 0));
    EXPECT_EQ(refusal([] { rootPower(I(-8), 3); }), "complex result");
    BindPrecision p(15);
    EXPECT_EQ(refusal([] { rootPower(I(5), 11); }), "calc precision");
    EXPECT_EQ(nthRoot(I(2), 3), F(125992104989487, -14)); // Newton at any precision
}

TEST(CalcElementary, LogarithmsByTheDecimalSeries) {
    EXPECT_EQ(lnRaw2(F(1, 1)), F(230258509299, -11));
    EXPECT_EQ(lnRaw2(F(1, 0)), F(0, 0));
    BindPrecision p(18);
    // lnRaw2 still delivers at 18 digits, where lnRaw would refuse.
    EXPECT_EQ(lnRaw2(F(1, 1)), F(230258509299404568, -17));
}

TEST(CalcElementary, IntegerLogarithm) {
    EXPECT_EQ(integerLog(I(1000), I(10)), std::make_pair(true, std::int64_t(3)));
    // The flag says whether the power is exact. 999 lies between 10^2 and 10^3, so the pair is
    // false and 2.
    EXPECT_EQ(integerLog(I(999), I(10)), std::make_pair(false, std::int64_t(2)));
    EXPECT_EQ(integerLog(I(5), I(10)), std::make_pair(false, std::int64_t(1)));
    EXPECT_EQ(integerLog(I(1024), I(2)), std::make_pair(true, std::int64_t(10)));
    EXPECT_EQ(integerLog(I(1023), I(2)), std::make_pair(false, std::int64_t(9)));
    EXPECT_EQ(refusal([] { integerLog(I(5), I(1)); }), "arguments");
}

TEST(CalcElementary, ArctangentAndArcsine) {
    EXPECT_EQ(arctan2Raw(F(0, 0), F(-1, 0)), pi());
    EXPECT_EQ(arctan2Raw(F(0, 0), F(0, 0)), F(0, 0));
    EXPECT_EQ(arctan2Raw(F(1, 0), F(0, 0)), halfPi());
    EXPECT_EQ(arctan2Raw(F(-1, 0), F(0, 0)), negate(halfPi()));
    // The sign of a tiny y still picks the side of the cut: -1e-40 gives -pi, where y = 0 gave
    // +pi.
    EXPECT_EQ(arctan2Raw(F(-1, -40), F(-1, 0)), negate(pi()));
    EXPECT_EQ(arctan2Raw(F(-1, 0), F(-1, 0)), F(-235619449019, -11));
    EXPECT_EQ(arctan2Raw(F(1, 0), F(-1, 0)), F(235619449019, -11));
    EXPECT_EQ(arctanRaw(F(1, 0)), F(785398163397, -12));
    EXPECT_EQ(arctanRaw(F(-1, 0)), F(-785398163397, -12));
    EXPECT_EQ(arcsinRaw(F(5, -1)), F(523598775599, -12)); // through the rounded root of 0.75
    EXPECT_EQ(refusal([] { arcsinRaw(F(2, 0)); }), "complex result");
    BindPrecision p(18);
    EXPECT_EQ(arctanRaw(F(1, 0)), F(78539816339744831, -17));
    EXPECT_EQ(arctanRaw(F(-1, 0)), F(-78539816339744831, -17));
    EXPECT_EQ(arctanRaw(F(5, -1)), F(463647609000806122, -18)); // the series carries no guard digits
    EXPECT_EQ(arctanRaw(F(2, 0)), F(11071487177940905, -16));
    // The precision of 18 is still bound here, so this is the series refusing, not the double.
    BindSymbolicMode s(true);
    EXPECT_EQ(refusal([] { arctanRaw(F(5, -1)); }), "symbolic mode");
}

TEST(CalcElementary, SineAndCosine) {
    EXPECT_EQ(sinRaw(pi()), F(0, 0)); // negligible next to the unreduced argument
    EXPECT_EQ(sinRaw(F(5, -1)), F(479425538604, -12));
    EXPECT_EQ(sinRaw(F(-5, -1)), F(-479425538604, -12));
    // The reduction runs in decimal at the working precision, so these lose
    // digits to the rounded pi exactly as the built-ins' guard digits expect.
    EXPECT_EQ(sinRaw(F(1, 2)), F(-506365641115, -12));
    EXPECT_EQ(sinRaw(F(2, 0)), F(909297426828, -12));
    // The second argument is the value before reduction, against which a negligible result is
    // judged.
    EXPECT_EQ(sinRaw(subtract(halfPi(), F(1, 0)), F(1, 0)), F(540302305864, -12)); // cos 1
    {
        BindPrecision guarded(14);
        // Two guard digits repair the loss: this rounds to 0.909297426826, while the 12-digit run
        // above ends in 828.
        EXPECT_EQ(sinRaw(F(2, 0)), F(90929742682568, -14));
    }
    BindPrecision p(18);
    // The series, within a unit or two of the last digit, and after reducing 100.
    EXPECT_EQ(sinRaw(F(5, -1)), F(479425538604203001, -18));
    EXPECT_EQ(sinRaw(F(2, 0)), F(909297426825681696, -18));
    EXPECT_EQ(sinRaw(F(1, 2)), F(-506365641109758835, -18));
    EXPECT_EQ(cosRaw2(F(5, -1), F(5, -1)), F(877582561890372715, -18));
    BindSymbolicMode s(true);
    EXPECT_EQ(refusal([] { sinRaw(F(5, -1)); }), "symbolic mode");
}
