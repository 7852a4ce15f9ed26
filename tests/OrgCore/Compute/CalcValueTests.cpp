/*
 * Pins down what other calculator code can rely on in values and terms: equality by
 * representation, the default modes, and conversion between the two forms.
 */
#include "CalcTestSupport.h"

#include "OrgCore/Compute/CalcParser.h"
#include "OrgCore/Compute/CalcSymbolic.h"

using namespace quivane;
using namespace quivane::Calc;

TEST(CalcValue, EqualityIsStructural) {
    EXPECT_NE(I(1), F(1, 0));
    // Both mean one, but mantissa and exponent are compared as stored, without bringing them to a
    // common form.
    EXPECT_NE(F(1, 0), F(10, -1));
    EXPECT_EQ(Value::nan(), Value::nan());
    EXPECT_EQ(Value::ofVector({I(1), F(2, 0)}), Value::ofVector({I(1), F(2, 0)}));
    EXPECT_NE(Value::ofVector({I(1)}), Value::ofVector({I(1), I(1)}));
    EXPECT_EQ(Value::ofDate(I(3)), Value::ofDate(I(3)));
    EXPECT_NE(Value::ofDate(I(3)), I(3));
    EXPECT_EQ(Value::ofSymbolic(Term::variable(u"x")), Value::ofSymbolic(Term::variable(u"x")));
    EXPECT_NE(Term::ofNumber(I(0)), Term::ofNumber(F(0, 0)));
}

TEST(CalcValue, ConstantsModesAndNames) {
    EXPECT_TRUE(isConstant(Value::ofVector({})));
    EXPECT_TRUE(isConstant(Value::ofVector({I(1), Value::ofVector({Fr(1, 2)})})));
    // A single nan inside is enough to make the vector no constant.
    EXPECT_FALSE(isConstant(Value::ofVector({Value::nan()})));
    EXPECT_FALSE(isConstant(Value::ofDate(I(1))));

    const Modes modes;
    EXPECT_EQ(modes.precision, 12);
    EXPECT_EQ(modes.format, FloatFormat::floating(8));
    EXPECT_TRUE(modes.degrees);
    EXPECT_FALSE(modes.preferFractions);
    EXPECT_FALSE(modes.symbolic);
    EXPECT_FALSE(modes.now.has_value());
    EXPECT_EQ(modes.timeZone, Modes::systemTimeZone());
    EXPECT_EQ(reserved().size(), 13u);
    EXPECT_EQ(constants().size(), 8u);
    // With no mode bound by a surrounding scope, the free functions answer with the same defaults
    // as Modes.
    EXPECT_EQ(precision(), 12);
    EXPECT_FALSE(fractions());
    EXPECT_FALSE(symbolicMode());

    // The function name f is not a variable, and x, used twice, is listed once.
    EXPECT_EQ(Parser::parse(u"f(x, y) + x").variables(), (std::set<std::u16string>{u"x", u"y"}));
    EXPECT_TRUE(Parser::parse(u"f(2)").variables().empty());
}

TEST(CalcValue, TermsConvertBackAndForth) {
    // nan does not become a number term; it travels as a variable of that name and is turned back
    // by value.
    EXPECT_EQ(term(Value::nan()), Term::variable(u"nan"));
    EXPECT_EQ(value(term(Value::nan())), Value::nan());
    EXPECT_EQ(value(Term::ofNumber(I(3))), I(3));
    EXPECT_EQ(refusal([] { term(Value::ofVector({})); }), "symbolic arithmetic");
    EXPECT_EQ(refusal([] { term(Value::ofDate(I(1))); }), "symbolic arithmetic");

    const Failure failure("Bad format", 5);
    EXPECT_STREQ(failure.what(), "Bad format");
    EXPECT_EQ(failure, Failure("Bad format", 5));
    EXPECT_STREQ(Unsupported("integer size").what(), "integer size");
}
