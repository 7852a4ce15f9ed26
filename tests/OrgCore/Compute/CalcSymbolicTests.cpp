/*
 * Exercises symbolic evaluation from both ends: formulas go as text through evaluate and come back
 * as text or a tagged reason, while single rewriting functions are called on terms built by hand.
 * Later tests feed written results back in, check that copies share sub-terms, and check that
 * costly formulas are refused instead of running on.
 */
#include "CalcTestSupport.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcParser.h"
#include "OrgCore/Compute/CalcSymbolic.h"

using namespace quivane;
using namespace quivane::Calc;
using namespace quivane::Calc::Symbolic;

namespace {

// Pins the zone and the clock; default Modes take the zone from the system and leave the clock
// unset, so results could differ between machines.
Modes testModes() {
    Modes m;
    m.timeZone = u"UTC";
    m.now = 1710498600.0;
    return m;
}

// Rejected is not turned into text here, so evaluate has to deal with it itself: a direct div by
// zero throws it, yet x/0 + x comes back as a refusal. One that escaped would fail the calling
// test.
std::string run(std::u16string_view text, Modes modes = testModes()) {
    try {
        return utf16ToUtf8(evaluate(text, modes, false));
    } catch (const Unsupported& e) {
        return "refused: " + e.reason();
    } catch (const Failure& e) {
        return "failure: " + e.reason();
    }
}

Term V(const char16_t* name) { return Term::variable(name); }
Term N(std::int64_t n) { return Term::ofNumber(I(n)); }
Term Nv(Value v) { return Term::ofNumber(std::move(v)); }
Term O(const char16_t* name, std::vector<Term> args) { return Term::op(name, std::move(args)); }

// Eight digits is also the default format of Modes, so hand-built terms and evaluated formulas
// print numbers alike.
std::string text(const Term& t) { return utf16ToUtf8(compose(t, 0, FloatFormat::floating(8), false)); }

struct Case {
    std::u16string_view formula;
    std::string expected;
};

} // namespace

// Formulas with free variables evaluate to simplified terms, written back as formula text.
TEST(CalcSymbolic, RewritesOfFormulas) {
    // Like terms are collected where they meet: x + 3 + 2 becomes x + 5, but x + y + x stays.
    // Coefficients stay exact, so 2 x + x/2 is 5:2 x. The bars of abs need a known sign to change
    // what is inside: 1 - abs(z) - 3 is at most -2 and is negated to 3 + abs(z) - 1, while 1 -
    // abs(z) + 3 may have either sign. An undecided condition leaves its branches alone, so the
    // 1/0 in if(x, 1/0, 2) raises nothing.
    const Case cases[] = {
        // Sums.
        {u"x + x", "2 x"},
        {u"2 x + 3 x", "5 x"},
        {u"2 x - 3 x", "-x"},
        {u"x - x", "0"},
        {u"2 x + x/2", "5:2 x"},
        {u"x + 3 + 2", "x + 5"},
        {u"x - 3 + 2", "x - 1"},
        {u"x + y + x", "x + y + x"},
        {u"2 + x", "2 + x"},
        {u"x + -3", "x - 3"},
        {u"-3 + x", "x - 3"},
        {u"-x + -y", "-x - y"},
        {u"x + (y - z)", "x + y - z"},
        {u"x - (y + z)", "x - y - z"},
        // Products and quotients.
        {u"1 x", "x"},
        {u"1.0 x", "x"},
        {u"-1 x", "-x"},
        {u"x 3", "3 x"},
        {u"x x", "x^2"},
        {u"x^2 x^3", "x^5"},
        {u"x / (y / z)", "x z / y"},
        {u"(x / y) / z", "x / (y z)"},
        {u"x / (3:4)", "4:3 x"},
        {u"-x / -y", "x / y"},
        {u"x / 1", "x"},
        {u"x / -1", "-x"},
        {u"6 x / 3", "2 x"},
        {u"x * (y + 1)", "x*(y + 1)"},
        {u"2 (y + 1)", "2 y + 2"},
        {u"x * -2", "-2 x"},
        // Powers.
        {u"(x y)^2", "x^2 y^2"},
        {u"(x^2)^3", "x^6"},
        {u"(-x)^2", "x^2"},
        {u"(-x)^3", "-x^3"},
        {u"x^0", "1"},
        {u"x^1", "x"},
        // Functions.
        {u"abs(-x)", "abs(x)"},
        {u"abs(1 - abs(z) + 3)", "abs(1 - abs(z) + 3)"},
        {u"abs(1 - abs(z) - 3)", "3 + abs(z) - 1"},
        {u"max(x, 1)", "max(x, 1)"},
        {u"lt(-x, -y)", "x > y"},
        {u"x < y", "x < y"},
        {u"x == x", "1"},
        {u"!(x < y)", "x >= y"},
        {u"x && 0", "0"},
        {u"0 && x", "0"},
        {u"2 && x", "x"},
        {u"0 || x", "x"},
        {u"x || 3", "3"},
        {u"!x", "!x"},
        {u"x % 3", "x % 3"},
        {u"0 % x", "0"},
        {u"if(x, 1/0, 2)", "x ? 1/0 : 2"},
        {u"-(a + b)", "-a - b"},
        {u"-(x^2)", "-x^2"},
        {u"vmax([], [x])", "max(-inf, x)"},
        {u"f(x)", "refused: function f of a formula"},
        {u"abs(x, 1)", "refused: function abs of a formula"},
        {u"max()", "refused: arguments"},
        {u"pi", "pi"},
        {u"2 pi", "2 pi"},
        {u"x + 1.5", "x + 1.5"},
    };
    Modes symbolic = testModes();
    symbolic.symbolic = true;
    for (const auto& c : cases) EXPECT_EQ(run(c.formula, symbolic), c.expected) << utf16ToUtf8(c.formula);

    // Square roots, logarithms, exponentials and powers with exponents that
    // are not integers: refused in symbolic mode, rewritten outside it.
    const Case inexact[] = {
        {u"x^a x^b", "x^a x^b"},
        {u"(x y)^(1:2)", "(x y)^1:2"},
        {u"x^0.", "1."},
        {u"1^x", "1"},
        {u"0^x", "0^x"},
        {u"sqrt(2) sqrt(3)", "2.4494897"},
        {u"ln(e)", "1"},
        {u"sqrt(x^2)", "sqrt(x^2)"},
        {u"sqrt(abs(x)^2)", "abs(x)"},
        {u"sqrt(4 y)", "2 sqrt(y)"},
        {u"exp(x)", "exp(x)"},
    };
    // Each formula runs in both modes. sqrt(x^2) cannot become abs(x) because x is not known to be
    // real; abs(x) is real and not negative, so sqrt(abs(x)^2) loses its root. A float exponent
    // gives a float, so x^0. is 1. and not 1.
    for (const auto& c : inexact) {
        EXPECT_EQ(run(c.formula), c.expected) << utf16ToUtf8(c.formula);
        EXPECT_EQ(run(c.formula, symbolic).rfind("refused: ", 0), 0u) << utf16ToUtf8(c.formula);
    }
}

TEST(CalcSymbolic, InfinitiesAndUndefinedResults) {
    // These run with symbolic mode off. Exactness carries over into a zero: (1:2)^inf is 0, but
    // 0.5^inf is the float 0. with its point. (-2)^inf grows while its sign alternates, which
    // gives uinf; (-1)^inf does not settle and gives nan. inf == inf stays open because
    // compareTerms does not decide between equal infinities.
    const Case cases[] = {
        {u"inf + 5", "inf"},
        {u"inf + x", "inf"},
        {u"inf + inf", "inf"},
        {u"inf - inf", "nan"},
        {u"uinf + inf", "nan"},
        {u"nan + x", "nan"},
        {u"2 inf", "inf"},
        {u"-2 inf", "-inf"},
        {u"x inf", "x inf"},
        {u"nan x", "nan"},
        {u"x uinf", "uinf"},
        {u"x / inf", "0"},
        {u"1.5 / inf", "0."},
        {u"inf / inf", "nan"},
        {u"inf / 5", "inf"},
        {u"inf / -5", "-inf"},
        {u"inf / 0", "uinf"},
        {u"nan / 0", "nan"},
        {u"0 / x", "0"},
        {u"0 / nan", "nan"},
        {u"inf^2", "inf"},
        {u"inf^-1", "0"},
        {u"inf^x", "refused: symbolic arithmetic"},
        {u"2^inf", "inf"},
        {u"(1:2)^inf", "0"},
        {u"0.5^inf", "0."},
        {u"(-1)^inf", "nan"},
        {u"(-2)^inf", "uinf"},
        {u"x^inf", "refused: symbolic arithmetic"},
        {u"(-inf)^3", "-inf"},
        {u"(-inf)^2", "inf"},
        {u"ln(inf)", "inf"},
        {u"ln(uinf)", "inf"},
        {u"ln(nan)", "nan"},
        {u"exp(-inf)", "0"},
        {u"exp(inf)", "inf"},
        {u"5 % inf", "5"},
        {u"-5 % inf", "inf"},
        {u"max(nan, 1)", "nan"},
        {u"min(inf, 5)", "5"},
        {u"max(1, 3, 2)", "3"},
        {u"inf == inf", "inf = inf"},
        {u"x + 0 inf", "nan"},
        {u"abs(-inf)", "inf"},
        {u"x/0 + x/0", "x / 0 + x / 0"},
        {u"x/0 + x", "refused: division by zero"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.formula), c.expected) << utf16ToUtf8(c.formula);
}

TEST(CalcSymbolic, SignAndTypeInference) {
    struct SignCase {
        Term t;
        std::int64_t expected;
    };
    // The expected number is a set of bits: 1 for negative, 2 for zero, 4 for positive and 8 for
    // not real, so an unknown x has them all, 15. abs(x) is 2 + 4 = 6. x^2 stays 15 since x need
    // not be real, whereas abs(x)^2 is 6. pi - e gives 7: real, but its value is not worked out.
    const SignCase signCases[] = {
        {N(-3), 1},
        {N(0), 2},
        {Nv(F(0, 0)), 2},
        {Nv(Fr(2, 3)), 4},
        {V(u"x"), 15},
        {V(u"i"), 8},
        {V(u"uinf"), 13},
        {V(u"inf"), 4},
        {O(u"+", {V(u"x"), N(3)}), 15},
        {O(u"*", {N(-2), V(u"pi")}), 1},
        {O(u"*", {N(0), V(u"x")}), 2},
        {O(u"-", {V(u"pi"), V(u"e")}), 7},
        {O(u"^", {V(u"x"), N(2)}), 15},
        {O(u"^", {O(u"abs", {V(u"x")}), N(2)}), 6},
        {O(u"sqrt", {V(u"x")}), 15},
        {O(u"ln", {V(u"x")}), 15},
        {O(u"abs", {V(u"x")}), 6},
        {O(u"exp", {V(u"x")}), 15},
        {O(u"+", {V(u"pi"), V(u"e")}), 4},
        {O(u"lt", {V(u"x"), V(u"y")}), 7},
    };
    for (const auto& c : signCases) EXPECT_EQ(signs(c.t), c.expected) << text(c.t);
    EXPECT_EQ(refusal([] { signs(O(u"+", {V(u"pi"), N(1)})); }), "symbolic arithmetic");
    // (1 - abs(z)) + 3 is 4 - abs(z): of either sign, never known negative.
    EXPECT_EQ(signs(O(u"+", {O(u"-", {N(1), O(u"abs", {V(u"z")})}), N(3)})), 7);
    EXPECT_EQ(signs(O(u"+", {O(u"-", {N(1), O(u"abs", {V(u"z")})}), N(-3)})), 1);
    EXPECT_EQ(refusal([] { signs(O(u"foo", {V(u"x")})); }), "function foo");
    // Negation swaps bits 1 and 4 and leaves 2 and 8: 6 is 2 + 4 and becomes 2 + 1 = 3, while 13
    // holds both swapped bits and maps to itself.
    EXPECT_EQ(negSigns(1), 4);
    EXPECT_EQ(negSigns(6), 3);
    EXPECT_EQ(negSigns(13), 13);
    EXPECT_EQ(negSigns(15), 15);

    // False means not proven rather than disproven: x need not be an integer here, and below 3*5
    // is odd although knownOdd says no.
    EXPECT_FALSE(knownEven(O(u"*", {N(2), V(u"x")})));
    EXPECT_TRUE(knownEven(O(u"+", {N(3), N(5)})));
    EXPECT_FALSE(knownOdd(O(u"*", {N(3), N(5)})));
    EXPECT_TRUE(knownOdd(O(u"+", {N(2), N(5)})));
    EXPECT_EQ(refusal([] { knownNumInteger(O(u"*", {N(2), V(u"pi")})); }), "symbolic arithmetic");
    EXPECT_TRUE(knownNonneg(O(u"abs", {V(u"x")})));

    // These are bit sets too, with other meanings than the signs. The flag widens a plain number:
    // 7 goes from 1 to 1 + 2 = 3, and 2.5 from 8 to 8 + 4 = 12. With neg of 1 it adds nothing.
    EXPECT_EQ(possibleTypes(N(7), false), 1);
    EXPECT_EQ(possibleTypes(N(7), true), 3);
    EXPECT_EQ(possibleTypes(Nv(F(25, -1)), false), 8);
    EXPECT_EQ(possibleTypes(Nv(F(25, -1)), true), 12);
    EXPECT_EQ(possibleTypes(O(u"+", {N(1), Nv(F(5, -1))}), false), 8);
    EXPECT_EQ(possibleTypes(O(u"+", {N(1), Nv(F(5, -1))}), true), 12);
    EXPECT_EQ(possibleTypes(O(u"neg", {N(1)}), true), 1);
    {
        // The preference for fractions ends when this object leaves the block. Inside, 1/2 has the
        // types 1 + 4 = 5; after the brace the same term has 15, so the block must stay.
        BindFractions on(true);
        EXPECT_EQ(possibleTypes(O(u"/", {N(1), N(2)}), false), 5);
    }
    EXPECT_EQ(possibleTypes(O(u"/", {N(1), N(2)}), false), 15);
    EXPECT_EQ(possibleTypes(V(u"x"), false), 63);
    EXPECT_EQ(refusal([] { possibleTypes(O(u"%", {O(u"sqrt", {V(u"x")}), N(2)}), false); }),
              "symbolic arithmetic");
}

TEST(CalcSymbolic, EntryOperationsAndComparisons) {
    EXPECT_EQ(normalize(O(u"if", {V(u"x"), N(1), N(2)})), O(u"if", {V(u"x"), N(1), N(2)}));
    EXPECT_EQ(normalize(O(u"if", {N(0), V(u"a"), V(u"b")})), V(u"b"));
    EXPECT_EQ(normalize(O(u"if", {Nv(F(5, -1)), V(u"a"), V(u"b")})), V(u"a"));
    EXPECT_EQ(normalize(O(u"if", {Nv(F(0, 0)), V(u"a"), V(u"b")})), V(u"b"));
    // The sign goes into a factor that can take it, a number or an existing neg; x y has neither
    // and is wrapped whole. In x/2 the divisor takes it.
    EXPECT_EQ(neg(O(u"*", {N(2), V(u"x")})), O(u"*", {N(-2), V(u"x")}));
    EXPECT_EQ(neg(O(u"*", {V(u"x"), O(u"neg", {V(u"y")})})), O(u"*", {V(u"x"), V(u"y")}));
    EXPECT_EQ(neg(O(u"/", {V(u"x"), N(2)})), O(u"/", {V(u"x"), N(-2)}));
    EXPECT_EQ(neg(O(u"*", {V(u"x"), V(u"y")})), O(u"neg", {O(u"*", {V(u"x"), V(u"y")})}));
    EXPECT_EQ(neg(V(u"uinf")), V(u"uinf"));
    // The infinity within the second product is noticed, so zero does not absorb it. On the next
    // line zero does absorb x, and stays a float.
    EXPECT_EQ(mul(N(0), O(u"*", {N(2), V(u"inf")})), V(u"nan"));
    EXPECT_EQ(mul(Nv(F(0, 0)), V(u"x")), Nv(F(0, 0)));
    EXPECT_EQ(refusal([] { div(V(u"x"), N(0)); }), "Rejected");
    EXPECT_EQ(pow(N(0), O(u"+", {V(u"pi"), V(u"e")})), N(0)); // known positive
    EXPECT_EQ(pow(N(0), V(u"x")), O(u"^", {N(0), V(u"x")}));
    EXPECT_EQ(pow(V(u"x"), Nv(F(0, 0))), Nv(F(1, 0)));
    EXPECT_EQ(pow(V(u"inf"), N(0)), V(u"nan"));
    EXPECT_EQ(refusal([] { apply(u"-", {V(u"a"), V(u"b"), V(u"c")}); }), "function -");
    // The search looks through neg and returns the infinity without its sign, but does not look
    // into a sum; an empty optional means none was found.
    EXPECT_FALSE(infinitep(O(u"+", {V(u"inf"), N(1)})).has_value());
    EXPECT_EQ(infinitep(O(u"neg", {V(u"inf")})), V(u"inf"));
    EXPECT_FALSE(looksNeg(O(u"-", {O(u"neg", {V(u"x")}), V(u"y")}), false));
    EXPECT_TRUE(looksNeg(O(u"-", {O(u"neg", {V(u"x")}), V(u"y")}), true));
    EXPECT_TRUE(looksNeg(O(u"*", {N(-2), V(u"x")}), false));

    // The answer is -1, 0 or 1 for less, equal or greater, and 2 when the order is not known.
    // Different spellings of one function, such as exp(x) and e^x, compare as equal.
    EXPECT_EQ(compareTerms(V(u"inf"), N(5)), 1);
    EXPECT_EQ(compareTerms(O(u"neg", {V(u"inf")}), V(u"inf")), -1);
    EXPECT_EQ(compareTerms(V(u"uinf"), N(1)), 2);
    EXPECT_EQ(compareTerms(V(u"inf"), V(u"inf")), 2);
    EXPECT_EQ(compareTerms(O(u"exp", {V(u"x")}), O(u"^", {V(u"e"), V(u"x")})), 0);
    EXPECT_EQ(compareTerms(O(u"sqrt", {V(u"x")}), O(u"^", {V(u"x"), Nv(F(5, -1))})), 0);
    EXPECT_EQ(compareTerms(O(u"f", {V(u"a"), V(u"b")}), O(u"f", {V(u"a"), V(u"c")})), 2);
    EXPECT_TRUE(isTrue(N(5)));
    EXPECT_FALSE(isTrue(V(u"x")));
    EXPECT_EQ(simplify(u"lnot", {O(u"lt", {V(u"x"), V(u"y")})}), O(u"geq", {V(u"x"), V(u"y")}));
    // The second argument is the exponent, not the degree of the root: 3 gives x^3. The exact
    // halves 1/2 and -1/2 turn into sqrt, while the float 0.5 stays a power.
    EXPECT_EQ(root(V(u"x"), Nv(Fr(1, 2))), O(u"sqrt", {V(u"x")}));
    EXPECT_EQ(root(V(u"x"), Nv(Fr(-1, 2))), O(u"/", {N(1), O(u"sqrt", {V(u"x")})}));
    EXPECT_EQ(root(V(u"x"), N(3)), O(u"^", {V(u"x"), N(3)}));
    EXPECT_EQ(root(V(u"x"), Nv(F(5, -1))), O(u"^", {V(u"x"), Nv(F(5, -1))}));
    // An empty result means the two factors do not combine; sqrt(2) with sqrt(2) does, to the
    // exact 2.
    EXPECT_EQ(combineProd(O(u"sqrt", {N(2)}), O(u"sqrt", {N(3)}), false, false, false), O(u"sqrt", {N(6)}));
    EXPECT_EQ(combineProd(O(u"sqrt", {N(2)}), O(u"sqrt", {N(2)}), false, false, false), N(2));
    EXPECT_FALSE(combineProd(N(2), O(u"sqrt", {N(2)}), false, false, false).has_value());
    EXPECT_EQ(refusal([] { combineProd(O(u"exp", {N(1)}), V(u"x"), false, false, false); }),
              "symbolic arithmetic");
    EXPECT_EQ(refusal([] { sqrtTerm(O(u"neg", {O(u"abs", {V(u"x")})})); }), "complex result");
    EXPECT_EQ(refusal([] { lnTerm(N(2)); }), "symbolic arithmetic");
    EXPECT_EQ(refusal([] { modTerm(N(5), N(3)); }), "symbolic arithmetic");
    // The bars stay because x need not be real, so signs gives 15 for x^2.
    EXPECT_EQ(absTerm(O(u"^", {V(u"x"), N(2)})), O(u"abs", {O(u"^", {V(u"x"), N(2)})}));
}

TEST(CalcSymbolic, CompositionAndRoundTrip) {
    struct ComposeCase {
        Term t;
        std::string expected;
    };
    // The star appears where a space would be misread: x (y + 1) would be a call of x, while 2 (y
    // + 1) can only be a product. A negative base needs brackets since the parser takes -a^2 as
    // -(a^2). A + with three arguments fits no binary form and is written as a call.
    const ComposeCase cases[] = {
        {O(u"*", {N(2), V(u"x")}), "2 x"},
        {O(u"*", {V(u"x"), V(u"y")}), "x y"},
        {O(u"*", {V(u"x"), O(u"+", {V(u"y"), N(1)})}), "x*(y + 1)"},
        {O(u"*", {N(2), O(u"+", {V(u"y"), N(1)})}), "2 (y + 1)"},
        {O(u"*", {V(u"x"), N(-2)}), "x*-2"},
        {O(u"*", {O(u"^", {V(u"x"), N(2)}), V(u"y")}), "x^2 y"},
        {O(u"^", {N(-2), V(u"x")}), "(-2)^x"},
        {O(u"^", {O(u"neg", {V(u"x")}), N(2)}), "(-x)^2"},
        {O(u"-", {O(u"-", {V(u"a"), V(u"b")}), V(u"c")}), "a - b - c"},
        {O(u"-", {V(u"a"), O(u"-", {V(u"b"), V(u"c")})}), "a - (b - c)"},
        {O(u"/", {V(u"x"), O(u"*", {N(2), V(u"y")})}), "x / (2 y)"},
        {O(u"/", {N(1), N(2)}), "1/2"},
        {O(u"/", {Nv(F(15, -1)), N(2)}), "1.5 / 2"},
        {O(u"%", {V(u"x"), N(3)}), "x % 3"},
        {O(u"eq", {V(u"x"), V(u"y")}), "x = y"},
        {O(u"land", {V(u"a"), V(u"b")}), "a && b"},
        {O(u"if", {V(u"c"), V(u"a"), V(u"b")}), "c ? a : b"},
        {O(u"lnot", {V(u"x")}), "!x"},
        {O(u"neg", {O(u"+", {V(u"a"), V(u"b")})}), "-(a + b)"},
        {O(u"neg", {O(u"^", {V(u"x"), N(2)})}), "-x^2"},
        {O(u"min", {V(u"x"), N(2)}), "min(x, 2)"},
        {O(u"+", {V(u"a"), V(u"b"), V(u"c")}), "+(a, b, c)"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.t), c.expected) << c.expected;

    // Results written as formula text read back as the same term; comparisons
    // and conditionals are written in notation the formula reader refuses.
    const std::u16string_view formulas[] = {u"x + x", u"2 x - 3 x", u"x - 3 + 2", u"x x",        u"x^2 x^3",
                                           u"(x y)^2", u"x / (y / z)", u"(x / y) / z", u"-(a + b)", u"x * (y + 1)",
                                           u"x + (y - z)", u"-x + -y",  u"-(x^2)",    u"x % 3",    u"2 x + x/2",
                                           u"(-x)^3",  u"abs(-x)",    u"max(x, 1)",  u"x + 1.5",  u"x / (3:4)"};
    for (const auto formula : formulas) {
        const std::string written = run(formula);
        // The written text must be a fixed point: x + x gives 2 x, which reads as 2*x and
        // simplifies to 2 x again.
        const std::string again = run(utf8ToUtf16(written));
        EXPECT_EQ(again, written) << utf16ToUtf8(formula);
    }
}

TEST(CalcSymbolic, RewritingIsBounded) {
    // A sum of many free variables grows a term deeper than the rules take.
    std::u16string sum = u"x0";
    for (int i = 1; i < 2000; ++i) sum += u" + x" + utf8ToUtf16(std::to_string(i));
    EXPECT_EQ(run(sum), "refused: symbolic arithmetic");
    std::u16string power = u"x";
    // The exponents multiply to 2 to the power 200, far beyond 64 bits; run may answer or refuse,
    // but must return some text.
    for (int i = 0; i < 200; ++i) power = u"(" + power + u")^2";
    EXPECT_NE(run(power), "");
}

namespace {
// Joins distinct names, so that no two are like terms: a count of 3 with a minus gives a0-a1-a2.
std::u16string chain(int count, std::u16string_view op) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += op;
        text += u"a" + utf8ToUtf16(std::to_string(i));
    }
    return text;
}
} // namespace

TEST(CalcSymbolic, TermsShareTheirArguments) {
    // A copy, and a rewrite that keeps an argument, point at the same sub-terms.
    const Term inner = O(u"*", {V(u"x"), O(u"+", {V(u"y"), N(1)})});
    const Term copy = inner;
    ASSERT_EQ(copy.args.size(), 2u);
    // Equal addresses prove sharing, since a deep copy would hold its own sub-term. A change made
    // in place through one term would therefore show in the other.
    EXPECT_EQ(&copy.args[1], &inner.args[1]);
    const Term quotient = div(inner, V(u"z"));
    ASSERT_EQ(text(quotient), "x*(y + 1) / z");
    EXPECT_EQ(&quotient.args[0].args[1], &inner.args[1]);
    // Equal terms built apart still compare equal; a difference deep down is seen.
    EXPECT_EQ(O(u"*", {V(u"x"), O(u"+", {V(u"y"), N(1)})}), inner);
    EXPECT_FALSE(O(u"*", {V(u"x"), O(u"+", {V(u"y"), N(2)})}) == inner);
}

TEST(CalcSymbolic, LongChainsSimplifyOrAreRefusedByTheirWork) {
    // Chains of a few hundred variables used to grow quartic work and ran for
    // many seconds (200 variables: about 14) before an answer or a refusal.
    std::string product = "a1";
    for (int i = 2; i < 200; ++i) product += " a" + std::to_string(i);
    EXPECT_EQ(run(chain(200, u"/")), "a0 / (" + product + ")");
    EXPECT_EQ(run(chain(200, u"*")), "a0 " + product);
    // Past the budget of work the formula is refused, whatever the shape:
    // every level of a-(b-(c-...)) rewrites the whole difference below it.
    std::u16string nested = u"a0";
    for (int i = 1; i < 100; ++i) nested = u"a" + utf8ToUtf16(std::to_string(i)) + u"-(" + nested + u")";
    EXPECT_EQ(run(nested), "refused: symbolic arithmetic");
    // The same shape, small enough to finish: the signs alternate as a - b + c - d + e, and the
    // result puts the positive terms first.
    EXPECT_EQ(run(u"a-(b-(c-(d-e)))"), "a + e + c - b - d");
    for (const auto op : {u"/", u"*", u"+", u"-"})
        EXPECT_EQ(run(chain(5000, op)), "refused: symbolic arithmetic") << utf16ToUtf8(op);
}
