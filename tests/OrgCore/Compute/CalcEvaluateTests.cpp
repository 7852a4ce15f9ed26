/*
 * Runs whole formulas through evaluate, from text over parser and evaluator to the formatted
 * result, and compares the printed text. The settings travel in a Modes value with a fixed clock
 * and zone, so date results do not depend on the machine. Refusals and failures are turned into
 * text as well, which lets them stand in the same tables as ordinary results. The formatter is
 * also tested directly, and the last test stops an evaluation through an interrupt flag.
 */
#include <atomic>

#include "CalcTestSupport.h"

#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcFormat.h"
#include "OrgCore/Compute/CalcParser.h"
#include "OrgCore/Support/Interrupt.h"

using namespace quivane;
using namespace quivane::Calc;

namespace {

// Everything but the clock and the zone keeps its default. The tables rely on those defaults:
// angles in degrees, floats shown with eight digits, and no preference for fractions.
Modes utcModes() {
    Modes m;
    m.timeZone = u"UTC";
    m.now = 1710498600.0; // 2024-03-15 10:30:00 UTC, a Friday
    return m;
}

// Unsupported becomes "refused: reason" and Failure becomes "failure: reason at position", so the
// tables can tell a formula the calculator declines from one it finds faulty. Exceptions of other
// types pass through to the test.
std::string run(std::u16string_view text, const Modes& modes = utcModes(), bool numeric = false) {
    try {
        return utf16ToUtf8(evaluate(text, modes, numeric));
    } catch (const Unsupported& e) {
        return "refused: " + e.reason();
    } catch (const Failure& e) {
        return "failure: " + e.reason() + " at " + std::to_string(e.position());
    }
}

struct Case {
    std::u16string_view formula;
    // Either the printed value or the "refused: " or "failure: " text that run builds.
    std::string expected;
};

void checkAll(const std::vector<Case>& cases, const Modes& modes = utcModes(), bool numeric = false) {
    // A mismatch does not stop the loop, and the formula is added to the message because the line
    // number is the same for all rows.
    for (const auto& c : cases) EXPECT_EQ(run(c.formula, modes, numeric), c.expected) << utf16ToUtf8(c.formula);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. Each call changes a
// fresh copy, and no setting leaks into another check.
Modes with(void (*change)(Modes&)) {
    Modes m = utcModes();
    change(m);
    return m;
}

} // namespace

TEST(CalcFormat, FloatFormats) {
    struct FormatCase {
        // The kind of number shows in the text: integer 0 prints "0", while float 0 prints "0."
        // with a trailing point.
        Value value;
        // The digit count changes meaning with its sign. floating(0) shows the full working
        // precision, and floating(-2) shows two digits less: 12 - 2 = 10 digits turn 12345678901
        // into 12345678900. With fix(2) the small 0.000015 falls back to "1.5e-5" so that it does
        // not vanish, but fix(-2) prints it as "0.00".
        FloatFormat format;
        // The working precision, separate from the digits displayed. It decides when a large float
        // turns to scientific notation: at 5 digits 12000 still prints in full, but 120000 needs
        // six and becomes "1.2e5".
        std::int64_t precision;
        std::string expected;
    };
    // Rounding goes away from zero on a half: 2.5 gives "3." and -2.5 gives "-3." with fix(0). A
    // carry can add a digit, as when 9.995 at three digits prints "10.00". Engineering notation
    // keeps the exponent a multiple of three, so 123456 is "123e3" there but "1.23e5" in
    // scientific form. Small values stay plain down to 0.05, and 0.005 becomes "5e-3".
    const FormatCase cases[] = {
        {I(0), FloatFormat::floating(8), 12, "0"},
        {F(0, 0), FloatFormat::floating(8), 12, "0."},
        {F(0, 0), FloatFormat::fix(2), 12, "0.00"},
        {F(0, 0), FloatFormat::sci(3), 12, "0e0"},
        {F(12345678901, -7), FloatFormat::floating(8), 12, "1234.5679"},
        {F(5, -1), FloatFormat::floating(8), 12, "0.5"},
        {F(5, -2), FloatFormat::floating(8), 12, "0.05"},
        {F(5, -3), FloatFormat::floating(8), 12, "5e-3"},
        {F(1, 12), FloatFormat::floating(8), 12, "1e12"},
        {F(12, 3), FloatFormat::floating(8), 5, "12000."},
        {F(12, 4), FloatFormat::floating(8), 5, "1.2e5"},
        {F(15, -6), FloatFormat::sci(0), 12, "1.5e-5"},
        {F(15, -6), FloatFormat::eng(0), 12, "15e-6"},
        {F(15, -6), FloatFormat::fix(2), 12, "1.5e-5"},
        {F(15, -6), FloatFormat::fix(-2), 12, "0.00"},
        {F(25, -1), FloatFormat::fix(0), 12, "3."},
        {F(-25, -1), FloatFormat::fix(0), 12, "-3."},
        {F(3, -1), FloatFormat::fix(0), 12, "3e-1"},
        {F(0, 0), FloatFormat::fix(0), 12, "0e0"},
        {F(5, -3), FloatFormat::fix(2), 12, "5e-3"},
        {F(123456, 0), FloatFormat::eng(3), 12, "123e3"},
        {F(123456, 0), FloatFormat::sci(3), 12, "1.23e5"},
        {F(1234567, 3), FloatFormat::eng(4), 12, "1.235e9"},
        {F(9995, -3), FloatFormat::floating(3), 12, "10.00"},
        {F(100000000001, -11), FloatFormat::floating(8), 12, "1.0000000"},
        {F(12345678901, 0), FloatFormat::floating(-2), 12, "12345678900."},
        {F(125, -2), FloatFormat::fix(1), 12, "1.3"},
        {F(1, 0), FloatFormat::floating(0), 12, "1."},
        {F(12, 0), FloatFormat::fix(3), 12, "12.000"},
        {F(-123, -2), FloatFormat::floating(8), 12, "-1.23"},
        {Fr(-3, 4), FloatFormat::floating(8), 12, "-3:4"},
        {Value::ofVector({I(1), Fr(1, 2)}), FloatFormat::floating(8), 12, "[1, 1:2]"},
        {Value::ofVector({I(1), Value::ofVector({I(4), I(5)})}), FloatFormat::floating(8), 12, "[1, [4, 5]]"},
        {Value::ofVector({}), FloatFormat::floating(8), 12, "[]"},
        {Value::nan(), FloatFormat::floating(8), 12, "nan"},
        {Value::ofDate(I(738960)), FloatFormat::floating(8), 12, "<2024-03-15 Fri>"},
    };
    for (const auto& c : cases) {
        // Bound anew for each row and released at the end of the loop body, so a row with 5 digits
        // does not affect the next one.
        BindPrecision p(c.precision);
        EXPECT_EQ(utf16ToUtf8(format(c.value, c.format)), c.expected) << c.expected;
    }
    // Numbers and nested vectors can be printed inside a vector; a formula such as x inside one is
    // refused.
    EXPECT_EQ(refusal([] { format(Value::ofVector({Value::ofSymbolic(Term::variable(u"x"))}), FloatFormat::floating(8)); }),
              "vector result");
    // 1e30 with ten decimals would need 41 digits, which is refused rather than printed.
    EXPECT_EQ(refusal([] { format(F(1, 30), FloatFormat::fix(10)); }), "number size");
}

TEST(CalcEvaluate, EntryPointResultsAndRefusals) {
    checkAll({
        {u"1+2 \t", "3"},
        {u"1+2)", "refused: formula syntax"},
        {u"1/3", "0.33333333"},
        {u"2/3", "0.66666667"},
        {u"6/3", "2"},
        {u"1:2 + 1:3", "5:6"},
        {u"0.1 + 0.2", "0.3"},
        {u"9223372036854775807 + 1", "refused: integer size"},
        {u"-9223372036854775807 - 2", "refused: integer size"},
        {u"2^10", "1024"},
        {u"2^0.5", "1.4142136"},
        {u"10.0^3", "1000."},
        {u"ceil(1000.0)", "1000"},
        {u"[1, 2]", "[1, 2]"},
        {u"[1, 2] + 1", "refused: vector arithmetic"},
        {u"[1, 2] * [3, 4]", "refused: vector arithmetic"},
        {u"<2024-03-15>", "<2024-03-15 Fri>"},
        {u"<2024-03-15> + 3", "<2024-03-18 Mon>"},
        {u"<2024-03-18> - <2024-03-15>", "3"},
        {u"1/0", "1/0"},
        {u"1.5/0", "1.5 / 0"},
        {u"mod(5, 0)", "refused: division by zero"},
        {u"7 \\ 0", "refused: division by zero"},
        {u"-9223372036854775807 - 1", "-9223372036854775808"},
        {u"(-9223372036854775807 - 1) \\ -1", "refused: integer size"},
        {u"(-9223372036854775807 - 1) / -1", "refused: integer size"},
        {u"-(-9223372036854775807 - 1)", "refused: integer size"},
        {u"99e9223372036854775807", "refused: number size"},
        {u"1.2.3", "failure: Bad format at 5"},
        {u"nan", "nan"},
    });
    EXPECT_EQ(run(u"1", with([](Modes& m) { m.precision = 2; })), "refused: calc precision");
    // The precision is refused even for an empty formula, so its range does not depend on there
    // being anything to compute. 3 and 18 digits are accepted below.
    EXPECT_EQ(run(u"", with([](Modes& m) { m.precision = 19; })), "refused: calc precision");
    EXPECT_EQ(run(u"1/3", with([](Modes& m) { m.precision = 3; })), "0.333");
    // Integer remainders are exact at any precision and take the divisor's sign.
    const Modes three = with([](Modes& m) { m.precision = 3; });
    // At 3 digits 1002 would round to 1000, and -1000 % 7 is 1 instead of the 6 expected here,
    // since -1002 = -144 * 7 + 6.
    checkAll({{u"-1002 % 7", "6"}, {u"1002 % -7", "-6"}, {u"mod(-1002, 7)", "6"}, {u"1002 % 7", "1"},
              {u"-1002 % -7", "-1"}},
             three);
    // The first number has 14 digits, more than the 12 of the working precision. The lowest
    // integer modulo -1 needs care because the plain C++ expression overflows. Modulo the largest
    // integer it is -2 times the divisor plus 9223372036854775806.
    checkAll({{u"-10000000000001 % 3", "1"}, {u"(-9223372036854775807 - 1) % -1", "0"},
              {u"(-9223372036854775807 - 1) % 9223372036854775807", "9223372036854775806"}});
    // Display digits of 0 mean the full precision, so all 18 digits appear.
    EXPECT_EQ(run(u"1/3", with([](Modes& m) { m.precision = 18; m.format = FloatFormat::floating(0); })),
              "0.333333333333333333");
    EXPECT_EQ(run(u"1/3", with([](Modes& m) { m.preferFractions = true; })), "1:3");
    EXPECT_EQ(run(u"1/3", with([](Modes& m) { m.format = FloatFormat::fix(3); })), "0.333");
    EXPECT_EQ(run(u"1/3", with([](Modes& m) { m.format = FloatFormat::sci(2); })), "3.3e-1");
    // Numeric results wanted.
    EXPECT_EQ(run(u"x"), "x");
    // The display format also reaches the constants inside a formula that stays symbolic: 1.25
    // prints as 1.3.
    EXPECT_EQ(run(u"x + 1.25", with([](Modes& m) { m.format = FloatFormat::fix(1); })), "x + 1.3");
    // With numeric set, a result that is still a formula, a date or nan is a failure. A vector of
    // numbers passes, but one that contains nan does not. Some formulas, such as x/2, are refused
    // during evaluation already and never get as far as that check, and max(x, 1), which prints as
    // a formula in the default mode, is refused here.
    checkAll({{u"x", "failure: Number expected at 0"},
              {u"x-1", "failure: Number expected at 0"},
              {u"2*x", "failure: Number expected at 0"},
              {u"x/2", "refused: symbolic arithmetic"},
              {u"x^2", "refused: symbolic arithmetic"},
              {u"max(x, 1)", "refused: symbolic arithmetic"},
              {u"x*x", "refused: symbolic arithmetic"},
              {u"<2024-01-01>", "failure: Number expected at 0"},
              {u"[1, 2]", "[1, 2]"},
              {u"nan", "failure: Number expected at 0"},
              {u"[nan, 1]", "failure: Number expected at 0"}},
             utcModes(), true);
    // The bindings end with the call.
    EXPECT_EQ(precision(), 12);
    EXPECT_FALSE(fractions());
}

TEST(CalcEvaluate, OperatorsAndConditions) {
    checkAll({
        {u"!0", "1"},
        {u"!0.", "1"},
        {u"!(1:2)", "0"},
        {u"![1]", "refused: condition"},
        {u"0 && 5", "0"},
        {u"2 && 5", "5"},
        {u"3 || 5", "3"},
        {u"0 || [1, 2]", "[1, 2]"},
        {u"0.5 || 7", "0.5"},
        {u"[1] && 1", "refused: condition"},
        {u"1 < 2", "1"},
        {u"2.5 >= 3", "0"},
        {u"1:2 == 0.5", "1"},
        {u"1 != 1", "0"},
        {u"if(1:2, 7, 1/0)", "7"},
        {u"if(0., 1/0, 8)", "8"},
        {u"if(2, 3)", "refused: function if"},
        {u"if([1], 2, 3)", "refused: condition"},
        {u"50%", "0.5"},
        {u"-7 % 3", "2"},
        {u"7 % -3", "-2"},
        {u"7.5 % 2", "1.5"},
        {u"-7 \\ 2", "-4"},
        {u"5!", "120"},
        {u"5!!", "15"},
        {u"-2^2", "-4"},
        {u"2^-1", "0.5"},
        {u"(-8)^(1:3)", "refused: complex result"},
        {u"0^0", "1"},
        {u"0^-1", "0^-1"},
        {u"5 % 0", "5 % 0"},
    });
    // Deep input: 10,001 operators make a tree deeper than the evaluator takes.
    std::u16string chain = u"1";
    for (int i = 0; i < 9998; ++i) chain += u"+1";
    // 9,998 plus signs join 9,999 ones, which is still within the depth the evaluator takes.
    EXPECT_EQ(run(chain), "9999");
    // Two more make 10,000 plus signs and 10,001 terms, and the same kind of formula is now
    // refused.
    chain += u"+1+1";
    EXPECT_EQ(run(chain), "refused: formula nesting");
}

TEST(CalcEvaluate, SymbolicModeRefusesInexactFunctions) {
    const Modes symbolic = with([](Modes& m) { m.symbolic = true; });
    const Modes radians = with([](Modes& m) {
        m.symbolic = true;
        m.degrees = false;
    });
    // The sine of 90 degrees is exactly 1, so symbolic mode lets it through. In radians the same
    // argument has no exact result and is refused.
    EXPECT_EQ(run(u"sin(90)", symbolic), "1");
    EXPECT_EQ(run(u"sin(90)", radians), "refused: function sin in symbolic mode");
    EXPECT_EQ(run(u"sqrt(2)", symbolic), "refused: function sqrt in symbolic mode");
    // The power operator refuses with the bare reason, while the functions above put their own
    // name into it.
    EXPECT_EQ(run(u"2^0.5", symbolic), "refused: symbolic mode");
    EXPECT_EQ(run(u"sqrt(2)"), "1.4142136");
    EXPECT_EQ(run(u"floor(x)"), "refused: function floor of a formula");
    EXPECT_EQ(run(u"vsum(x)"), "refused: function vsum of a formula");
    EXPECT_EQ(run(u"max(x, [1])"), "refused: function max of a formula");
    EXPECT_EQ(run(u"vmax([x], 5)"), "refused: function vmax of a formula");
    // nan is no formula, and functions treat it differently: floor refuses it as date arithmetic,
    // abs hands it back.
    EXPECT_EQ(run(u"floor(nan)"), "refused: date arithmetic");
    EXPECT_EQ(run(u"abs(nan)"), "nan");
    // An unknown inside a vector can be summed, although vsum of a bare x is refused above.
    EXPECT_EQ(run(u"vsum([x, 1])"), "x + 1");
    EXPECT_EQ(run(u"x && 1"), "x");
    EXPECT_EQ(run(u"max(x, 1)"), "max(x, 1)");
    EXPECT_EQ(run(u"!x"), "!x");
    // An undecided condition leaves the whole choice standing as a formula. With a function call
    // in a branch, as in the next check, it is refused instead.
    EXPECT_EQ(run(u"if(x, 1/0, 2)"), "x ? 1/0 : 2");
    EXPECT_EQ(run(u"if(x, f(1), 2)"), "refused: condition");
}

TEST(CalcFunctions, DispatchAndArgumentCounts) {
    // Function names are case-sensitive, so Sqrt is unknown although sqrt exists. Wrong argument
    // counts are refused for too few as well as too many, and a vector given to a scalar function
    // has a reason of its own.
    checkAll({
        {u"Sqrt(4)", "refused: function Sqrt"},
        {u"nosuch(1)", "refused: function nosuch"},
        {u"round(1, 2, 3)", "refused: arguments"},
        {u"fact()", "refused: arguments"},
        {u"abs([1, 2])", "refused: vector argument"},
        {u"eq(1)", "refused: arguments"},
        {u"max()", "refused: arguments"},
        {u"now(1)", "refused: arguments"},
        {u"date(1, 2, 3, 4, 5, 6, 7)", "refused: arguments"},
        {u"pow(2)", "refused: arguments"},
        {u"log(1, 2, 3)", "refused: arguments"},
        {u"vcov([1, 2])", "refused: arguments"},
    });
}

TEST(CalcFunctions, ArithmeticRoundingAndLogic) {
    // The rounding functions differ on halves: round goes away from zero (-2.5 to -3), rounde to
    // the even neighbour (2.5 to 2, 3.5 to 4) and roundu upwards (-2.5 to -2). A negative digit
    // count rounds the float 1234. to 1200 but leaves the integer 1234 alone. Factorials follow
    // the type of their argument, and 21! is the first that does not fit 64 bits. Where 7 and 7.
    // tie in max, the earlier integer is kept. A date at noon rounds to the next day.
    checkAll({
        {u"abs(-3)", "3"},
        {u"abs(-1:2)", "1:2"},
        {u"sign(-2.5)", "-1"},
        {u"round(2.5)", "3"},
        {u"round(-2.5)", "-3"},
        {u"rounde(2.5)", "2"},
        {u"rounde(3.5)", "4"},
        {u"roundu(-2.5)", "-2"},
        {u"round(1.2345, 2)", "1.23"},
        {u"round(1234., -2)", "1200"},
        {u"round(1234, -2)", "1234"},
        {u"round(7, 0)", "7"},
        {u"round([1.5, 2])", "[1.5, 2]"},
        {u"rounde([1.5, 2])", "refused: arguments"},
        {u"round(<2024-03-15 12:00>)", "<2024-03-16 Sat>"},
        {u"floor(-2.5)", "-3"},
        {u"ceil(-2.5)", "-2"},
        {u"trunc(-2.5)", "-2"},
        {u"floor(1e19)", "refused: integer size"},
        {u"floor(7:2)", "3"},
        {u"floor(<2024-03-15 10:30>)", "<2024-03-15 Fri>"},
        {u"fact(5)", "120"},
        {u"fact(5.)", "120."},
        {u"fact(21.)", "refused: arguments"},
        {u"dfact(5.)", "refused: arguments"},
        {u"dfact(5)", "15"},
        {u"dfact(6)", "48"},
        {u"fact(-1)", "refused: arguments"},
        {u"fact(21)", "refused: integer size"},
        {u"fact(0)", "1"},
        {u"perm(5, 2)", "20"},
        {u"perm(5, 0)", "1"},
        {u"perm(2, 5)", "refused: arguments"},
        {u"perm(9223372036854775807, 3)", "refused: integer size"},
        {u"fdiv(1, 0)", "refused: division by zero"},
        {u"fdiv(6, 4)", "3:2"},
        {u"fdiv(1.5, 2)", "refused: arguments"},
        {u"max(3, 7, 7., 2)", "7"},
        {u"min(3, 1:2, 2)", "1:2"},
        {u"eq(1, 1)", "1"},
        {u"lnot(0)", "1"},
        {u"land(0, 5)", "0"},
        {u"lor(0, 5)", "5"},
        {u"gcd(12, -18)", "6"},
        {u"lcm(4, 6)", "12"},
        {u"choose(5, 2)", "10"},
        {u"choose(66, 33)", "refused: integer size"},
        {u"abs(date(0))", "refused: date arithmetic"},
        {u"frac(0.5)", "1:2"},
        {u"float(1:4)", "0.25"},
        {u"percent(50)", "0.5"},
        {u"idiv(7, 2)", "3"},
    });
    // The two decimals survive as an exact fraction, 123 over 100, when fractions are preferred.
    EXPECT_EQ(run(u"round(1.2345, 2)", with([](Modes& m) { m.preferFractions = true; })), "123:100");
}

TEST(CalcFunctions, VectorsAndStatistics) {
    // Sums, products and counts of nothing have a neutral value, while a mean or maximum of
    // nothing is refused. Nested vectors and loose arguments are flattened together. The sample
    // variance divides by n - 1: 1, 2, 3, 4 have mean 2.5 and squared deviations adding up to 5,
    // so vvar gives 5 / 3 and vpsdev the root of 5 / 4. One value therefore has a population
    // variance of 0 but no sample variance. A median of an even count averages the middle two.
    checkAll({
        {u"vsum()", "0"},
        {u"vprod()", "1"},
        {u"vcount()", "0"},
        {u"vmean()", "refused: empty vector"},
        {u"vsum([1, [2, 3]], 4)", "10"},
        {u"vcount([1, [2, 3]], 4)", "4"},
        {u"vflat([1, [2, 3]], 4)", "[1, 2, 3, 4]"},
        {u"vsum([5])", "5"},
        {u"vmean(1, 2, 4)", "2.3333333"},
        {u"vmedian(3, 1, 2)", "2"},
        {u"vmedian(4, 1, 3, 2)", "2.5"},
        {u"vmedian([5])", "5"},
        {u"vmedian(1, <2024-01-01>)", "refused: arguments"},
        {u"vvar(5)", "refused: variance of one value"},
        {u"vpvar(5)", "0"},
        {u"vvar(1, 2, 3, 4)", "1.6666667"},
        {u"vsdev(1, 2, 3, 4)", "1.2909944"},
        {u"vpsdev(1, 2, 3, 4)", "1.1180340"},
        {u"vcov([1, 2], [1, 2, 3])", "refused: arguments"},
        {u"vcov([1], [2])", "refused: arguments"},
        {u"vpcov([1], [2])", "0"},
        {u"vcorr([1, 2, 3], [2, 4, 6])", "1"},
        {u"vcov([1, 2, 3], [2, 4, 7])", "2.5"},
        {u"vgmean(2, 8)", "4"},
        {u"vgmean(2.5)", "refused: arguments"},
        {u"vgmean(2, 4, 8)", "4"},
        {u"vhmean(1, 3)", "1.5"},
        {u"vmax(2, 7, 7.)", "7"},
        {u"vmax()", "refused: empty vector"},
        {u"vmin([3, 1:3], 0.5)", "1:3"},
        {u"vsum([1, 2], <2024-01-01>)", "<2024-01-04 Thu>"},
        {u"vmax([1, [2, 9]], 4)", "9"},
    });
    // The same statistics stay exact when fractions are preferred: 5:3 in place of 1.6666667.
    const Modes exact = with([](Modes& m) { m.preferFractions = true; });
    checkAll({{u"vmean(1, 2, 4)", "7:3"},
              {u"vmedian(4, 1, 3, 2)", "5:2"},
              {u"vvar(1, 2, 3, 4)", "5:3"},
              {u"vhmean(1, 3)", "3:2"}},
             exact);
}

TEST(CalcFunctions, DatesWithAFixedClock) {
    // Days past the end of a month or year are clamped: day 31 of February 2024 is the 29th, and
    // day 366 of 2023 is December 31. Day 0 means the last day, and a negative number given to
    // newyear picks the first of that month. One business day after Saturday the 16th is Monday
    // the 18th; since Saturday shares Monday's business number, simply adding 1 would lead to
    // Tuesday. The year 0001 is read as 2001, so one year earlier is 2000. date(3, 15) takes its
    // year from the fixed clock.
    checkAll({
        {u"now()", "<2024-03-15 Fri 10:30>"},
        {u"weekday(<2024-03-17>)", "0"},
        {u"weekday(<2024-03-18>)", "1"},
        {u"weekday([1])", "refused: vector argument"},
        {u"newweek(<2024-03-20>)", "<2024-03-17 Sun>"},
        {u"newweek(<2024-03-20>, 1)", "<2024-03-18 Mon>"},
        {u"newweek(<2024-03-20>, 7)", "refused: arguments"},
        {u"newweek(-9223372036854775807 - 1)", "refused: integer size"},
        {u"newmonth(<2024-02-14>)", "<2024-02-01 Thu>"},
        {u"newmonth(<2024-02-14>, 0)", "<2024-02-29 Thu>"},
        {u"newmonth(<2024-02-14>, 31)", "<2024-02-29 Thu>"},
        {u"newmonth(<2024-02-14>, 32)", "refused: arguments"},
        {u"newyear(<2023-06-01>, 366)", "<2023-12-31 Sun>"},
        {u"newyear(<2023-06-01>, 0)", "<2023-12-31 Sun>"},
        {u"newyear(<2023-06-01>, -3)", "<2023-03-01 Wed>"},
        {u"newyear(<2023-06-01>, -13)", "refused: arguments"},
        {u"newyear(<2024-06-01>, 366)", "<2024-12-31 Tue>"},
        {u"incmonth(<2024-01-31>)", "<2024-02-29 Thu>"},
        {u"incmonth(<2024-01-31>, -1)", "<2023-12-31 Sun>"},
        {u"incyear(<2024-02-29>)", "<2025-02-28 Fri>"},
        {u"incmonth(<2024-01-31 10:30>)", "<2024-02-29 Thu 10:30>"},
        {u"incyear(<0001-01-01>, -1)", "<2000-01-01 Sat>"},
        {u"yearday(<2024-03-01>)", "61"},
        {u"year(<2024-03-15 10:30>)", "2024"},
        {u"month(<2024-03-15>)", "3"},
        {u"day(<2024-03-15>)", "15"},
        {u"hour(<2024-03-15 10:30>)", "10"},
        {u"minute(<2024-03-15 10:30>)", "30"},
        {u"second(<2024-03-15 10:30:45>)", "45"},
        {u"hour(<2024-03-15>)", "0"},
        {u"badd(<2024-03-15>, 1)", "<2024-03-18 Mon>"},
        {u"badd(<2024-03-16>, 1)", "<2024-03-18 Mon>"},
        {u"badd(1, <2024-03-15>)", "<2024-03-18 Mon>"},
        {u"badd(<2024-03-15>, 0)", "<2024-03-15 Fri>"},
        {u"badd(<2024-03-18>, -1)", "<2024-03-15 Fri>"},
        {u"badd(1, 2)", "refused: arguments"},
        {u"bsub(<2024-03-18>, <2024-03-15>)", "1"},
        {u"bsub(<2024-03-15>, <2024-03-18>)", "-1"},
        {u"bsub(<2024-03-18>, 1)", "<2024-03-15 Fri>"},
        {u"julian(<2000-01-01>)", "2451545"},
        {u"julian(2451545)", "<2000-01-01 Sat>"},
        {u"unixtime(0)", "<1970-01-01 Thu 00:00>"},
        {u"unixtime(<1970-01-01 00:00>)", "0"},
        {u"unixtime(<2024-03-15 10:30>)", "1710498600"},
        {u"date(3, 15)", "<2024-03-15 Fri>"},
        {u"date(2024, 3, 15, 10)", "<2024-03-15 Fri 10:00>"},
        {u"date(2024, 13, 1)", "refused: arguments"},
        {u"date(738960)", "<2024-03-15 Fri>"},
        {u"date(<2024-03-15>)", "738960"},
    });
    // At 15 digits a date with a time is refused, here as in the date tests.
    EXPECT_EQ(run(u"unixtime(<1970-01-01 00:00>)", with([](Modes& m) { m.precision = 15; })),
              "refused: calc precision");
    EXPECT_EQ(run(u"unixtime(0)", with([](Modes& m) { m.timeZone = u"Europe/Berlin"; })),
              "refused: daylight saving time");
    // The zone shifts the printed local time: second 0 is 09:00 in Tokyo, nine hours ahead of UTC.
    EXPECT_EQ(run(u"unixtime(0)", with([](Modes& m) { m.timeZone = u"Asia/Tokyo"; })), "<1970-01-01 Thu 09:00>");
    EXPECT_EQ(run(u"now()", with([](Modes& m) { m.timeZone = u"Asia/Tokyo"; })), "<2024-03-15 Fri 19:30>");
}

TEST(CalcFunctions, PowersLogarithmsAndAngles) {
    // Exact results stay exact where they can be found: log10(1000) is the integer 3 and log(2, 8)
    // a third, while the float 1e5 gives "5." with a point. Angles are in degrees here, so sin(30)
    // is 0.5 and arctan2(1, 1) is "45.". Poles such as tan(90) and arctanh(1) are refused as
    // division by zero, and arguments outside the real domain as a complex result or a logarithm
    // domain.
    checkAll({
        {u"exp(0)", "1"},
        {u"exp(1)", "2.7182818"},
        {u"ln(1)", "0"},
        {u"ln(0)", "refused: logarithm domain"},
        {u"ln(-1)", "refused: logarithm domain"},
        {u"log10(1000)", "3"},
        {u"log10(1)", "0"},
        {u"log10(1:100)", "-2"},
        {u"log10(2000)", "3.3010300"},
        {u"log10(1e5)", "5."},
        {u"log10(0)", "refused: logarithm domain"},
        {u"log(8, 2)", "3"},
        {u"log(2, 8)", "0.33333333"},
        {u"log(1:8, 2)", "-3"},
        {u"log(100, 10)", "2"},
        {u"log(5, 1)", "refused: logarithm domain"},
        {u"log(1, 2.)", "0."},
        {u"log(10, 3)", "2.0959033"},
        {u"exp10(3)", "1000."},
        {u"exp10(0)", "1"},
        {u"exp10(0.5)", "refused: arguments"},
        {u"hypot(3, 4)", "5"},
        {u"hypot(0, -7)", "7"},
        {u"nroot(27, 3)", "3"},
        {u"nroot(2, 0)", "refused: arguments"},
        {u"nroot(2, 1.5)", "refused: arguments"},
        {u"nroot(5, 1)", "5"},
        {u"sqrt(16)", "4"},
        {u"sqrt(-4)", "refused: complex result"},
        {u"pow(2, 10)", "1024"},
        {u"sin(90)", "1"},
        {u"sin(180)", "0"},
        {u"sin(270)", "-1"},
        {u"sin(-90)", "-1"},
        {u"cos(180)", "-1"},
        {u"tan(45)", "1."},
        {u"tan(90)", "refused: division by zero"},
        {u"sin(30)", "0.5"},
        {u"arcsin(1)", "90"},
        {u"arccos(-1)", "180"},
        {u"arctan(-1)", "-45"},
        {u"arcsin(0.5)", "30."},
        {u"arctan2(1, 1)", "45."},
        {u"arcsin(2)", "refused: complex result"},
        {u"sin(nan)", "nan"},
        {u"arccosh(-1)", "refused: complex result"},
        {u"arctanh(2)", "refused: complex result"},
        {u"arctanh(0)", "0"},
        {u"arctanh(1)", "refused: division by zero"},
        {u"sinh(0)", "0"},
        {u"cosh(0)", "1"},
        {u"sinh(1)", "1.1752012"},
        {u"tanh(1)", "0.76159416"},
        {u"arcsinh(1)", "0.88137359"},
        {u"arccosh(2)", "1.3169579"},
        {u"agmean(1, 1)", "1"},
        {u"agmean(0, 5)", "0"},
        {u"agmean(1, 2)", "1.4567910"},
        {u"deg(1)", "57.295780"},
        {u"rad(180)", "3.1415927"},
    });
    const Modes radians = with([](Modes& m) { m.degrees = false; });
    checkAll({{u"sin(0)", "0"}, {u"cos(0)", "1"}, {u"sin(1)", "0.84147098"}, {u"arctan(1)", "0.78539816"}}, radians);
    // Fifteen digits with full display show which functions work beyond the default precision: ln
    // refuses, while log10, sqrt, sin and arctan deliver. The root of 2 ends early because its
    // fifteenth digit is a zero.
    const Modes wide = with([](Modes& m) {
        m.precision = 15;
        m.format = FloatFormat::floating(0);
    });
    checkAll({{u"ln(2)", "refused: calc precision"},
              {u"log10(2)", "0.301029995663981"},
              {u"sqrt(2)", "1.4142135623731"},
              {u"sin(30)", "0.5"},
              {u"arctan(1)", "45"}, {u"arctan(0.5)", "26.565051177078"}},
             wide);
}

TEST(CalcEvaluate, AnInterruptStopsParsingAndEvaluation) {
    // A host running a long formula on a worker asks it to stop; outside
    // such a request the same formula is evaluated.
    std::u16string sum = u"1";
    for (int i = 0; i < 2000; ++i) sum += u"+1";
    // Raised before the evaluation starts, so the outcome does not depend on timing. It is
    // declared outside the block and outlives the scope that refers to it.
    std::atomic<bool> stop{true};
    {
        InterruptScope scope(stop);
        EXPECT_THROW(evaluate(sum, utcModes(), false), Interrupted);
        // Even a short formula is stopped, so the flag is not noticed just on long input.
        EXPECT_THROW(evaluate(u"vsum([1,2,3])", utcModes(), false), Interrupted);
    }
    // The flag is still raised, but the scope that tied it to the evaluation has ended, and the
    // sum of 2,001 ones comes out.
    EXPECT_EQ(run(sum), "2001");
}
