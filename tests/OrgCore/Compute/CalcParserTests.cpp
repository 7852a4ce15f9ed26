/*
 * Checks Parser::parse by turning results into text and comparing strings. A parsed tree goes
 * through describe, and a refusal or failure becomes a tagged reason in outcome. Expected trees
 * built with the one-letter helpers take the same describe, so a mismatch shows as two readable
 * lines. Two tables hold accepted and rejected formulas, and a last test pushes nesting and long
 * flat chains to their limits.
 */
#include "CalcTestSupport.h"

#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Compute/CalcParser.h"

using namespace quivane;
using namespace quivane::Calc;

namespace {

// An integer literal picks this overload by an ordinary integral conversion, so N(2) is the exact
// integer int(2); floats, fractions and dates go through the Value overload below.
Node N(std::int64_t n) { return Node::number(I(n)); }
Node N(Value v) { return Node::number(std::move(v)); }
Node V(const char16_t* name) { return Node::variable(name); }
Node B(char16_t op, Node l, Node r) { return Node::binary(op, std::move(l), std::move(r)); }
Node U(char16_t op, Node x) { return Node::unary(op, std::move(x)); }
Node C(const char16_t* name, std::vector<Node> args) { return Node::call(name, std::move(args)); }

// Writes the tree recursively with brackets around each unary and binary node, so grouping is
// visible without knowing precedence: a/b*c comes out as (a / (b * c)) with its spaces. Numbers go
// through PrintTo, which names the kind, so 5 and 5. differ as int(5) and float(5, 0).
std::string describe(const Node& n) {
    switch (n.kind) {
    case Node::Kind::number: return ::testing::PrintToString(n.value);
    case Node::Kind::variable: return utf16ToUtf8(n.name);
    case Node::Kind::unary: return "(" + utf16ToUtf8(std::u16string(1, n.op)) + describe(n.args[0]) + ")";
    case Node::Kind::binary:
        return "(" + describe(n.args[0]) + " " + utf16ToUtf8(std::u16string(1, n.op)) + " " + describe(n.args[1]) + ")";
    case Node::Kind::call:
    case Node::Kind::vector: {
        std::string s = n.kind == Node::Kind::call ? utf16ToUtf8(n.name) + "(" : "[";
        for (const auto& a : n.args) s += describe(a) + ", ";
        return s + (n.kind == Node::Kind::call ? ")" : "]");
    }
    }
    return "?";
}

// Just these two exception types become text; anything else thrown by the parser leaves this
// function and fails the calling test. A Failure also carries a position.
std::string outcome(std::u16string_view text) {
    try {
        return describe(Parser::parse(text));
    } catch (const Unsupported& e) {
        return "refused: " + e.reason();
    } catch (const Failure& e) {
        return "failure: " + e.reason() + " at " + std::to_string(e.position());
    }
}

} // namespace

TEST(CalcParser, ExamplesParseIntoTheirTrees) {
    struct Case {
        std::u16string_view text;
        Node expected;
    };
    // Products bind tighter than quotients, so a*b/c*d is (a*b)/(c*d); quotients group to the
    // left, products and powers to the right. 50% * 2 is percent(50) times 2 because a star cannot
    // begin an operand, but 50% + 1 reads +1 as a signed operand and gives 50 % 1. In 1:2:3 the
    // first part is a whole number: 1 + 2/3 = 5/3. Twenty nines with a trailing point round to 1
    // with exponent 20, while a long run of leading zeros leaves 1.5 intact.
    const Case cases[] = {
        {u"a == b", B(u'=', V(u"a"), V(u"b"))},
        {u"a != b", B(notEqualOp, V(u"a"), V(u"b"))},
        {u"a <= b && c >= d || !e", B(u'|', B(u'&', B(lessEqualOp, V(u"a"), V(u"b")), B(greaterEqualOp, V(u"c"), V(u"d"))), U(u'!', V(u"e")))},
        {u"a*b/c*d", B(u'/', B(u'*', V(u"a"), V(u"b")), B(u'*', V(u"c"), V(u"d")))},
        {u"a/b*c", B(u'/', V(u"a"), B(u'*', V(u"b"), V(u"c")))},
        {u"a/b/c", B(u'/', B(u'/', V(u"a"), V(u"b")), V(u"c"))},
        {u"a*b*c", B(u'*', V(u"a"), B(u'*', V(u"b"), V(u"c")))},
        {u"-a*b", B(u'*', U(u'-', V(u"a")), V(u"b"))},
        {u"-a^2", U(u'-', B(u'^', V(u"a"), N(2)))},
        {u"+a", V(u"a")},
        {u"a^b^c", B(u'^', V(u"a"), B(u'^', V(u"b"), V(u"c")))},
        {u"2^-3", B(u'^', N(2), U(u'-', N(3)))},
        {u"2^3!", B(u'^', N(2), C(u"fact", {N(3)}))},
        {u"a - b + c", B(u'+', B(u'-', V(u"a"), V(u"b")), V(u"c"))},
        {u"7 \\ 2", B(u'\\', N(7), N(2))},
        {u"50%", C(u"percent", {N(50)})},
        {u"50% * 2", B(u'*', C(u"percent", {N(50)}), N(2))},
        {u"50 % 3", B(u'%', N(50), N(3))},
        {u"50% + 1", B(u'%', N(50), N(1))},
        {u"5!", C(u"fact", {N(5)})},
        {u"5!!", C(u"dfact", {N(5)})},
        {u"5!=3", B(notEqualOp, N(5), N(3))},
        {u"!x", U(u'!', V(u"x"))},
        {u"! !x", U(u'!', U(u'!', V(u"x")))},
        {u"!x!", C(u"fact", {U(u'!', V(u"x"))})},
        {u"!-x", U(u'!', U(u'-', V(u"x")))},
        {u"2x", B(u'*', N(2), V(u"x"))},
        {u"2 x", B(u'*', N(2), V(u"x"))},
        {u"2(x)", B(u'*', N(2), V(u"x"))},
        {u"(1)(2)", B(u'*', N(1), N(2))},
        {u"x.5", B(u'*', V(u"x"), N(F(5, -1)))},
        {u"2 .5", B(u'*', N(2), N(F(5, -1)))},
        {u"2e", B(u'*', N(2), V(u"e"))},
        {u"[2 3, 4]", Node::vector({B(u'*', N(2), N(3)), N(4)})},
        {u"[a - b]", Node::vector({B(u'-', V(u"a"), V(u"b"))})},
        {u"[a-b]", Node::vector({B(u'-', V(u"a"), V(u"b"))})},
        {u"[]", Node::vector({})},
        {u"[1, [2, 3]]", Node::vector({N(1), Node::vector({N(2), N(3)})})},
        {u"f(x)", C(u"f", {V(u"x")})},
        {u"f (x)", C(u"f", {V(u"x")})},
        {u"[f(x), 1]", Node::vector({C(u"f", {V(u"x")}), N(1)})},
        {u"g()", C(u"g", {})},
        {u"vsum(1, 2, 3)", C(u"vsum", {N(1), N(2), N(3)})},
        {u"nan", N(Value::nan())},
        {u"\u03b1\u03b2(1)", C(u"\u03b1\u03b2", {N(1)})},
        {u"1:2", N(Fr(1, 2))},
        {u"2:4", N(Fr(1, 2))},
        {u"4:2", N(2)},
        {u"1:2:3", N(Fr(5, 3))},
        {u"16#FF", N(255)},
        {u"16#ff", N(255)},
        {u"2#101", N(5)},
        {u"5", N(5)},
        {u"5.", N(F(5, 0))},
        {u".5", N(F(5, -1))},
        {u"1e3", N(F(1, 3))},
        {u"1E-3", N(F(1, -3))},
        {u"1.5e+2", N(F(15, 1))},
        {u"99999999999999999999.", N(F(1, 20))},
        {u"0000000000000000000000000000000000000000001.5", N(F(15, -1))},
        {u"<2024-01-15>", N(parseDate(u"2024-01-15"))},
        {u"<2024-01-15> + 1", B(u'+', N(parseDate(u"2024-01-15")), N(1))},
        {u"a < b", B(u'<', V(u"a"), V(u"b"))},
        {u"\t1 +\t2 ", B(u'+', N(1), N(2))},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), describe(c.expected)) << utf16ToUtf8(c.text);
}

TEST(CalcParser, RefusalsAndThePositionedFailure) {
    struct Case {
        std::u16string_view text;
        std::string expected;
    };
    // Many rows are close neighbours of accepted formulas. 9223372036854775807 is the largest
    // signed 64-bit integer, so one more is refused for integer size, as is
    // 9223372036854775807:1:2, whose numerator would be that number times 2 plus 1. Inside a
    // vector spacing matters: [a-b] and [a - b] parse, [a -b] does not. The number 1.2.3 yields a
    // Failure positioned at its end, 5 when alone and 9 after "x + ", yet 1.2.3e4 is refused as
    // syntax.
    const Case cases[] = {
        {u"a = b", "refused: formula syntax"},
        {u"a < b < c", "refused: chained comparison"},
        {u"a == b == c", "refused: chained comparison"},
        {u"a << b", "refused: formula syntax"},
        {u"5%%", "refused: formula syntax"},
        {u"5!!!", "refused: formula syntax"},
        {u"!!x", "refused: formula syntax"},
        {u"[2 3]", "refused: formula syntax"},
        {u"[a -b]", "refused: formula syntax"},
        {u"[f (x)]", "refused: formula syntax"},
        {u"x_1", "refused: variable x_1"},
        {u"Modes", "refused: variable Modes"},
        {u"x'", "refused: variable x"},
        {u"x #", "refused: variable x"},
        {u"\u03b1", "refused: variable \u03b1"},
        {u"e\u0301", "refused: variable e\u0301"},
        {u"1:0", "refused: formula syntax"},
        {u"1:2:3:4", "refused: formula syntax"},
        {u"1::2", "refused: formula syntax"},
        {u"99999999999999999999:2", "refused: formula syntax"},
        {u"9223372036854775807:1:2", "refused: integer size"},
        {u"2#102", "refused: formula syntax"},
        {u"37#1", "refused: formula syntax"},
        {u"16#1.8", "refused: formula syntax"},
        {u"16#FFFFFFFFFFFFFFFFF", "refused: formula syntax"},
        {u".", "refused: formula syntax"},
        {u"99999999999999999999", "refused: integer size"},
        {u"9223372036854775808", "refused: integer size"},
        {u"1234567890123456789012345678901234567890.", "refused: number size"},
        {u"1e99999999999999999999", "refused: number size"},
        {u"99e9223372036854775807", "refused: number size"},
        {u"10e9223372036854775807", "refused: number size"},
        {u"1e-9223372036854775808", "refused: number size"},
        {u"1.2.3", "failure: Bad format at 5"},
        {u"x + 1.2.3", "failure: Bad format at 9"},
        {u"1.2.3e4", "refused: formula syntax"},
        {u"\u00e9(1) + 1.2.3", "refused: formula syntax"},
        {u"1..2", "refused: formula syntax"},
        {u"(1", "refused: formula syntax"},
        {u"[1, 2", "refused: formula syntax"},
        {u"f(1", "refused: formula syntax"},
        {u"", "refused: formula syntax"},
        {u"1 +", "refused: formula syntax"},
        {u"<2024-01-15", "refused: formula syntax"},
        {u"<2024-1-15>", "refused: date syntax"},
        {u"1 | 2", "refused: formula syntax"},
        {u"$1", "refused: formula syntax"},
        {u"1\n+2", "refused: formula syntax"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << utf16ToUtf8(c.text);
}

TEST(CalcParser, DeepNestingIsRefusedCleanly) {
    // A depth of 2 with round brackets builds ((1)); an empty close makes a chain of prefixes such
    // as --1.
    auto nested = [](const char16_t* open, const char16_t* close, size_t depth) {
        std::u16string text;
        for (size_t i = 0; i < depth; ++i) text += open;
        text += u"1";
        for (size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_EQ(outcome(nested(u"(", u")", 100000)), "refused: formula nesting");
    EXPECT_EQ(outcome(nested(u"[", u"]", 100000)), "refused: formula nesting");
    EXPECT_EQ(outcome(nested(u"f(", u")", 100000)), "refused: formula nesting");
    EXPECT_EQ(outcome(nested(u"-", u"", 100000)), "refused: formula nesting");
    EXPECT_EQ(outcome(nested(u"! ", u"", 100000)), "refused: formula nesting");
    EXPECT_EQ(outcome(nested(u"2^", u"", 100000)), "refused: formula nesting");
    // The cut falls within the opening brackets, so the text never closes; the depth has to be
    // refused before the missing end is noticed.
    EXPECT_EQ(outcome(nested(u"(", u")", 100000).substr(0, 50000)), "refused: formula nesting");
    // The limit is inclusive: exactly maxNesting brackets still parse, and they leave no node in
    // the tree, just the bare number.
    EXPECT_EQ(outcome(nested(u"(", u")", Parser::maxNesting)), "int(1)");
    // Long flat chains use no stack.
    std::u16string product = u"1";
    for (int i = 0; i < 100000; ++i) product += u"*1";
    // A stack overflow is not an exception, so it would end the test program rather than fail this
    // line. The temporary tree is also destroyed within this statement, so its destructor runs on
    // 100000 right-nested products too.
    EXPECT_NO_THROW(Parser::parse(product));
    std::u16string sum = u"1";
    for (int i = 0; i < 100000; ++i) sum += u"+1";
    // Sums group to the left, so this tree leans the opposite way from the product above.
    EXPECT_NO_THROW(Parser::parse(sum));
}
