/*
 * Rewrites algebraic terms into simpler ones, decides comparisons between them and writes them out
 * as text. normalize() works from the leaves up and hands each operator with its finished
 * arguments to apply(), whose rules for sums, products, quotients, powers and functions call one
 * another on the pieces they rebuild. Many rules hold under conditions that signs() and
 * possibleTypes() check by returning bit masks of what a term may be. Rejected means that a rule
 * declines and the operator is kept as it stands, while Unsupported gives up the formula. The
 * rules draw on one shared budget of work through Step and BindSymbolicWork.
 */
#include "OrgCore/Compute/CalcSymbolic.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcFormat.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Calc {

// Nan has no number term and travels as a variable named nan; value() turns it back, so the two
// functions must agree on that name.
Term term(const Value& v) {
    if (v.isNumber()) return Term::ofNumber(v);
    if (v.isSymbolic()) return v.term();
    if (v.isNan()) return Term::variable(u"nan");
    throw Unsupported("symbolic arithmetic");
}

Value value(const Term& t) {
    if (t.kind == Term::Kind::number) return t.number;
    if (t.kind == Term::Kind::variable && t.name == u"nan") return Value::nan();
    return Value::ofSymbolic(t);
}

namespace Symbolic {
namespace {

[[noreturn]] void refuse() { throw Unsupported("symbolic arithmetic"); }

// The rule sets call each other on the pieces they rebuild. A bound on the
// nesting of those calls keeps any input from exhausting the stack, and every
// step is a unit of the computation's budget of work, so no input runs on;
// past either the formula is refused.
constexpr int maxNesting = 2000;
// A declined rule unwinds as an exception, which costs as much as a few
// dozen plain steps.
constexpr std::int64_t declineCost = 20;

// Opened at the start of the recursive rules. Since the destructor leaves the level, the count
// stays balanced when Rejected or Unsupported unwinds through many rules at once.
class Step {
public:
    Step() { BindSymbolicWork::enter(maxNesting); }
    ~Step() { BindSymbolicWork::leave(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
};

bool isNumber(const Term& t) { return t.kind == Term::Kind::number; }
bool isVariable(const Term& t, std::u16string_view name) {
    return t.kind == Term::Kind::variable && t.name == name;
}
bool isOp(const Term& t, std::u16string_view name) { return t.kind == Term::Kind::op && t.name == name; }

Term number(Value v) { return Term::ofNumber(std::move(v)); }
Term integer(std::int64_t n) { return Term::ofNumber(Value::ofInt(n)); }
Term op1(std::u16string name, Term a) { return Term::op(std::move(name), {std::move(a)}); }
Term op2(std::u16string name, Term a, Term b) { return Term::op(std::move(name), {std::move(a), std::move(b)}); }

// Through equalInt() this accepts the float 1 as well as the integer 1, but no fraction.
bool isOne(const Term& t) { return equalInt(t, 1); }
bool isFloatNumber(const Term& t) { return isNumber(t) && t.number.isFloat(); }
bool isIntNumber(const Term& t) { return isNumber(t) && t.number.isInt(); }
bool isFracNumber(const Term& t) { return isNumber(t) && t.number.isFrac(); }

// The zero that a result takes: the float zero next to a float number.
Term zeroLike(const Term& t) { return isFloatNumber(t) ? number(Value::ofFloat(0, 0)) : integer(0); }

// Nan is listed with the infinities, so a result of infinitep() has to be checked for nan() before
// it is treated as a size or a direction.
bool isInfiniteName(const Term& t) {
    return isVariable(t, u"inf") || isVariable(t, u"uinf") || isVariable(t, u"nan");
}

bool inSet(std::int64_t s, std::initializer_list<std::int64_t> set) {
    for (const auto v : set)
        if (v == s) return true;
    return false;
}

} // namespace

const Term& inf() {
    static const Term t = Term::variable(u"inf");
    return t;
}

const Term& uinf() {
    static const Term t = Term::variable(u"uinf");
    return t;
}

const Term& nan() {
    static const Term t = Term::variable(u"nan");
    return t;
}

// ---- predicates and accessors ------------------------------------------------

bool zerop(const Term& t) { return isNumber(t) && t.number.isZero(); }

// The float is compared with mantissa n and exponent 0, so an exact and a float one take the same
// short cuts.
bool equalInt(const Term& t, std::int64_t n) {
    return isNumber(t) && (t.number == Value::ofInt(n) || t.number == Value::ofFloat(n, 0));
}

// True for a negative number and for neg(inf). For other symbolic terms it is false, which means
// not shown to be negative rather than nonnegative.
bool negp(const Term& t) {
    if (isNumber(t)) return t.number.isNumber() && sign(t.number) < 0;
    return isOp(t, u"neg") && t.args.size() == 1 && t.args[0] == inf();
}

bool posp(const Term& t) {
    if (isNumber(t)) return t.number.isNumber() && sign(t.number) > 0;
    return t == inf();
}

// Asks how a term is written, not what its value is. It steers rewriting, whereas signs() is the
// one to use for a proof.
bool looksNeg(const Term& t, bool loose) {
    // Op terms carry the answer from their construction: asking must not
    // walk a long product again at every rewrite of it.
    if (t.kind != Term::Kind::op) return negp(t);
    // With loose false a difference does not count as negative, so addFancy() will not turn x - y
    // around just for being a difference.
    return t.negLooking && (loose || t.name != u"-");
}

// Finds the infinite variable that dominates a term, going through products, numerators and
// negations. The sign and the factor are lost on the way: neg(inf) gives inf. infiniteDirection()
// recovers them.
std::optional<Term> infinitep(const Term& t0) {
    // A missing argument reads as the integer 0, which ends the walk.
    const Term* t = &t0;
    while (t->kind == Term::Kind::op) {
        // The loop opens no Step of its own, so its passes are charged one by one.
        BindSymbolicWork::charge(1);
        if (t->name == u"*") {
            if (t->args.empty()) return std::nullopt;
            if (infinitep(t->args[0])) t = &t->args[0];
            else if (t->args.size() >= 2) t = &t->args[1];
            else return std::nullopt;
        } else if (t->name == u"/" || t->name == u"neg") {
            if (t->args.empty()) return std::nullopt;
            t = &t->args[0];
        } else {
            break;
        }
    }
    if (isInfiniteName(*t)) return *t;
    return std::nullopt;
}

bool containsConstant(const Term& t) {
    Step step;
    if (t.kind == Term::Kind::variable) return constants().count(t.name) != 0;
    for (const auto& a : t.args)
        if (containsConstant(a)) return true;
    return false;
}

bool containsHead(const Term& t, const std::u16string& name) {
    Step step;
    if (t.kind != Term::Kind::op) return false;
    if (t.name == name) return true;
    for (const auto& a : t.args)
        if (containsHead(a, name)) return true;
    return false;
}

// The index starts at 1. A missing argument, or a term that is not an operator, reads as the
// integer 0, so rules can bind x and y before testing the head. The reference points into t, which
// has to outlive it.
const Term& arg(const Term& t, std::int64_t index) {
    static const Term zero = Term::ofNumber(Value::ofInt(0));
    if (t.kind != Term::Kind::op || index < 1 || index > std::int64_t(t.args.size())) return zero;
    return t.args[size_t(index - 1)];
}

Term toFloat(const Term& t) {
    if (!isNumber(t)) return t;
    if (!t.number.isNumber()) throw Unsupported("arguments");
    return number(Calc::toFloat(t.number));
}

// ---- entry operations ---------------------------------------------------------

Term normalize(const Term& t) {
    Step step;
    if (isNumber(t)) {
        if (t.number.isFloat()) return number(makeFloat(t.number.mantissa(), t.number.exponent()));
        return t;
    }
    if (t.kind == Term::Kind::variable) return t;
    // Branches are left alone until the condition is a number, and then just the chosen one is
    // normalized. A rule that would fail in the other branch therefore does no harm.
    if (t.name == u"if" && t.args.size() == 3) {
        const Term condition = normalize(t.args[0]);
        if (!isNumber(condition)) return Term::op(u"if", {condition, t.args[1], t.args[2]});
        return normalize(zerop(condition) ? t.args[2] : t.args[1]);
    }
    std::vector<Term> args;
    args.reserve(t.args.size());
    for (const auto& a : t.args) args.push_back(normalize(a));
    // A declined rule keeps the operator with its normalized arguments, so x/0 comes back as x/0.
    // Nothing but Rejected is caught here.
    try {
        return Symbolic::apply(t.name, args);
    } catch (const Rejected&) {
        BindSymbolicWork::charge(declineCost);
        return Term::op(t.name, args);
    }
}

// Arithmetic rules let Rejected pass to the caller, but function() catches it for itself. Code
// that calls apply(), div() or pow() directly must be ready for that exception.
Term apply(const std::u16string& name, const std::vector<Term>& args) {
    if (args.size() == 2) {
        if (name == u"+") return add(args[0], args[1]);
        if (name == u"-") return sub(args[0], args[1]);
        if (name == u"*") return mul(args[0], args[1]);
        if (name == u"/") return div(args[0], args[1]);
        if (name == u"^") return pow(args[0], args[1]);
    }
    if (name == u"neg" && args.size() == 1) return neg(args[0]);
    if (functions().count(name) != 0) return function(name, args);
    throw Unsupported("function " + utf16ToUtf8(name));
}

// Keeps the call as a plain operator term when simplify() declines, so callers need not handle
// Rejected for functions.
Term function(const std::u16string& name, const std::vector<Term>& args) {
    try {
        return simplify(name, args);
    } catch (const Rejected&) {
        BindSymbolicWork::charge(declineCost);
        return Term::op(name, args);
    }
}

Term add(const Term& a, const Term& b) {
    Step step;
    if (isNumber(a) && isNumber(b)) return term(Calc::add(a.number, b.number));
    // A zero next to a symbolic term vanishes even when it is a float, so the sum does not become
    // a float because of it.
    if (zerop(a) && !isNumber(b)) return b;
    if (zerop(b) && !isNumber(a)) return a;
    return addFancy(a, b);
}

Term neg(const Term& a) {
    Step step;
    if (isNumber(a)) return number(negate(a.number));
    if (a.kind == Term::Kind::variable) {
        // An undirected infinity and nan have no sign to turn.
        if (a.name == u"uinf" || a.name == u"nan") return a;
        return op1(u"neg", a);
    }
    const Term &x = arg(a, 1), &y = arg(a, 2);
    // The sign is moved inward, so a sum or difference is not left under a neg: -(x - y) becomes y
    // - x.
    if (a.name == u"+") return add(neg(x), neg(y));
    if (a.name == u"-") return add(y, neg(x));
    if (a.name == u"neg") return x;
    // Looks for one factor that can take the sign, so -(2*x) becomes (-2)*x. The term is built
    // with op2() and not mul(), because the other factor is unchanged and needs no new
    // simplification.
    if (a.name == u"*" || a.name == u"/") {
        if (looksNeg(x, true) || isOp(x, u"-")) return op2(a.name, neg(x), y);
        if (looksNeg(y, true) || isOp(y, u"-")) return op2(a.name, x, neg(y));
        if (isNumber(x) || (isOp(x, u"*") && isNumber(arg(x, 1)))) return op2(a.name, neg(x), y);
        if (a.name == u"/" && (isNumber(y) || (isOp(y, u"*") && isNumber(arg(y, 1)))))
            return op2(u"/", x, neg(y));
    }
    return op1(u"neg", a);
}

Term mul(const Term& a, const Term& b) {
    Step step;
    if (isNumber(a) && isNumber(b)) return term(multiply(a.number, b.number));
    // Zero times a number was handled above, so the other factor is symbolic here and may hide an
    // infinity, which mulZero() checks first: 0*inf is nan.
    if (zerop(b) && !isNumber(a)) return mulZero(b, a);
    if (zerop(a) && !isNumber(b)) return mulZero(a, b);
    return mulFancy(a, b);
}

Term mulZero(const Term& zero, const Term& other) {
    if (infinitep(other)) return nan();
    // A float zero gives a float zero, so inexactness is not lost with the symbolic factor.
    if (isFloatNumber(zero) || isFloatNumber(other)) return number(Value::ofFloat(0, 0));
    return integer(0);
}

Term div(const Term& a, const Term& b) {
    Step step;
    if (!isNumber(b)) {
        // Returns the zero itself and so keeps its kind, integer or float. The divisor is not
        // examined for a possible zero.
        if (zerop(a)) return b == nan() ? nan() : a;
        return divFancy(a, b);
    }
    if (!zerop(b)) {
        if (isNumber(a)) return term(divide(a.number, b.number, fractions()));
        return divFancy(a, b);
    }
    // From here the divisor is zero. Nan stays, another infinite term becomes uinf, and a finite
    // one is declined, which leaves the quotient as written.
    const auto i = infinitep(a);
    if (i && *i == nan()) return a;
    if (i) return uinf();
    throw Rejected();
}

Term pow(const Term& a, const Term& b) {
    Step step;
    // Comes first, so that 1^nan and 0^nan are nan and do not fall under the rules for a base of
    // one or zero.
    if (b == nan()) return nan();
    if (zerop(a)) {
        if (!isNumber(b)) {
            // For a symbolic exponent of a zero base only its sign matters: negative leads to 1/0,
            // which div() declines, and positive gives the zero back.
            const std::int64_t s = signs(b);
            if (s == 1) return div(integer(1), a);
            if (s == 4) return a;
            if (infinitep(b)) return nan();
            return op2(u"^", a, b);
        }
        if (sign(b.number) <= 0) return term(power(a.number, b.number, fractions()));
        if (b.number.isFloat()) return number(toFloat(a.number));
        return a;
    }
    // One line serves x^1 = x and 1^x = 1, since both answers are the base.
    if (isOne(a) || isOne(b)) return a;
    if (!zerop(b)) {
        if (!isNumber(a) || !isNumber(b)) return powFancy(a, b);
        return term(power(a.number, b.number, fractions()));
    }
    // Only a zero exponent is left. An infinite base makes it nan; otherwise the result is 1, as a
    // float if the exponent was one.
    if (isNumber(a)) return term(power(a.number, b.number, fractions()));
    if (infinitep(a)) return nan();
    return isIntNumber(b) ? integer(1) : number(Value::ofFloat(1, 0));
}

// ---- sign and type inference ----------------------------------------------------

std::int64_t negSigns(std::int64_t s) {
    // A sign mask has bit 1 for may be negative, 2 for may be zero, 4 for may be positive and 8
    // for may be not real. Negation swaps 1 and 4 and keeps the others: 6, zero or positive,
    // becomes 3.
    const std::int64_t real = s & 7;
    const std::int64_t swapped = (real & 2) | ((real & 1) ? 4 : 0) | ((real & 4) ? 1 : 0);
    return swapped | (s & 8);
}

namespace {

// Turns the sign mask of a term into that of the term minus origin. Against a positive origin, a
// term that cannot be positive is surely below, giving 1; all else could fall on either side,
// giving 7.
std::int64_t shift(std::int64_t g, const std::optional<Term>& origin) {
    if (!origin) return g;
    if (posp(*origin)) return (inSet(g, {1, 2, 3, 8, 9, 10, 11}) ? 1 : 7) | (g & 8);
    if (negp(*origin)) return (inSet(g, {2, 4, 6, 8, 10, 12, 14}) ? 4 : 7) | (g & 8);
    return g;
}

// Sign mask of a sum from those of its parts. Zero adds nothing, and negative plus
// zero-or-negative (1 and 3) is still negative. Positive plus negative could be anything real,
// which is 7.
std::int64_t combineSumSigns(std::int64_t s1, std::int64_t s2) {
    if (s1 == s2) return s1;
    if (s1 == 2) return s2;
    if (s2 == 2) return s1;
    if (s1 >= 8 || s2 >= 8) return 15;
    if ((s1 == 1 && s2 == 3) || (s1 == 3 && s2 == 1)) return 1;
    if ((s1 == 4 && s2 == 6) || (s1 == 6 && s2 == 4)) return 4;
    return 7;
}

} // namespace

// Returns the mask for t minus origin0, or for t itself when there is no origin. Being a mask of
// possibilities, a wide result such as 15 means nothing is known, and callers must test for the
// exact sets that prove what they need.
std::int64_t signs(const Term& t, const std::optional<Term>& origin0) {
    Step step;
    if (isNumber(t)) {
        const Term d = origin0 ? add(t, neg(*origin0)) : t;
        return posp(d) ? 4 : negp(d) ? 1 : 2;
    }
    if (isOp(t, u"+") || isOp(t, u"-")) {
        const bool minus = t.name == u"-";
        const Term &x = arg(t, 1), &y = arg(t, 2);
        if (isNumber(x)) {
            // x - y - origin is the negation of y - (x - origin).
            if (minus) return negSigns(signs(y, origin0 ? add(x, neg(*origin0)) : x));
            return signs(y, origin0 ? add(*origin0, neg(x)) : neg(x));
        }
        // A constant moves over to the origin: the sign of x + 3 is the sign of x against -3.
        if (isNumber(y)) {
            const Term m = minus ? y : neg(y);
            return signs(x, origin0 ? add(*origin0, m) : m);
        }
        // The origin is subtracted from the first part alone, since taking it from both would
        // count it twice.
        const std::int64_t s1 = signs(x, origin0);
        std::int64_t s2 = signs(y);
        if (minus) s2 = negSigns(s2);
        return combineSumSigns(s1, s2);
    }
    if (isOp(t, u"neg")) return negSigns(signs(arg(t, 1), origin0 ? std::optional<Term>(neg(*origin0)) : std::nullopt));
    // A zero origin is the same as none, and the branches for pi and e below refuse when an origin
    // is present, so it is dropped first.
    const std::optional<Term> origin = origin0 && zerop(*origin0) ? std::nullopt : origin0;
    if (isOp(t, u"*") && isNumber(arg(t, 1))) {
        const Term& n = arg(t, 1);
        if (zerop(n)) return signs(integer(0), origin);
        // Compares the other factor with origin/n. A negative n reverses the order: -2*y against 6
        // asks about y against -3 and turns the answer.
        const std::int64_t s = signs(arg(t, 2), div(origin ? *origin : integer(0), n));
        return negp(n) ? negSigns(s) : s;
    }
    if (isOp(t, u"/") && isNumber(arg(t, 1)) && origin) {
        const Term& n = arg(t, 1);
        const std::int64_t s = negSigns(signs(arg(t, 2), div(n, *origin)));
        return negp(n) ? negSigns(s) : s;
    }
    if ((isOp(t, u"*") || isOp(t, u"/")) && isNumber(arg(t, 2))) {
        const Term& n = arg(t, 2);
        const Term o = origin ? *origin : integer(0);
        std::int64_t s = 0;
        if (t.name == u"*") {
            if (zerop(n)) return signs(integer(0), origin);
            s = signs(arg(t, 1), div(o, n));
        } else {
            if (zerop(n)) throw Rejected();
            s = signs(arg(t, 1), mul(o, n));
        }
        return negp(n) ? negSigns(s) : s;
    }
    if (t.kind == Term::Kind::variable) {
        if (t.name == u"pi" || t.name == u"e") {
            // Without an origin the sign is known; against one the constant would have to be
            // evaluated.
            if (origin) refuse();
            return 4;
        }
        if (t.name == u"inf") return 4;
        // 1 + 4 + 8: neither zero nor a known direction.
        if (t.name == u"uinf") return 13;
        if (t.name == u"i") return 8;
        // An ordinary variable is not assumed to be real.
        return 15;
    }
    const Term &a1 = arg(t, 1), &a2 = arg(t, 2);
    std::int64_t g = 0;
    // Joins what each possible sign of the first operand contributes: with 6 and 4, zero gives 2
    // and positive gives 4, so 6. A divisor that may be zero tells nothing.
    if (t.name == u"*" || t.name == u"/") {
        const std::int64_t s1 = signs(a1), s2 = signs(a2);
        if (s1 >= 8 || s2 >= 8) g = 15;
        else if (t.name == u"/" && inSet(s2, {2, 3, 6, 7})) g = 15;
        else g = ((s1 & 1) ? negSigns(s2) : 0) | (s1 & 2) | ((s1 & 4) ? s2 : 0);
    } else if (t.name == u"^") {
        const std::int64_t s1 = signs(a1), s2 = signs(a2);
        if (s1 >= 8 || s2 >= 8) g = 15;
        else if (s1 == 4) g = 4;
        else if (s1 == 2) g = s2 == 4 ? 2 : 15;
        else if (s2 == 2) g = (s1 == 1 || s1 == 5) ? 2 : 15;
        else if (isIntNumber(a2)) g = a2.number.intValue() % 2 != 0 ? s1 : (inSet(s1, {3, 6, 7}) ? 6 : 4);
        else if (s1 == 6) g = s2 == 4 ? 6 : 15;
        else g = 7;
    } else if (t.name == u"%") {
        // A remainder follows the sign of its modulus, so a positive modulus yields zero or
        // positive.
        const std::int64_t s = signs(a2);
        g = s >= 8 ? 7 : s == 2 ? 2 : inSet(s, {4, 6}) ? 6 : inSet(s, {1, 3}) ? 3 : 7;
    } else if (t.name == u"abs") {
        const std::int64_t s = signs(a1);
        g = s == 2 ? 2 : inSet(s, {1, 4, 5}) ? 4 : 6;
    } else if (t.name == u"exp") {
        const std::int64_t s = signs(a1);
        if (s >= 8) return shift(15, origin);
        if (!origin || negp(*origin)) return shift(4, origin);
        // exp(x) exceeds 1 exactly when x is positive, so against origin 1 the mask of x is the
        // answer. For another origin the mask is shifted by origin - 1.
        if (posp(*origin)) {
            const Term lowered = add(*origin, neg(integer(1)));
            if (zerop(lowered)) return s;
            return shift(s, lowered);
        }
        g = 4;
    } else if (t.name == u"ln") {
        // ln(x) has the sign of x - 1, provided x is known not to be negative.
        g = knownNonneg(a1) ? signs(a1, integer(1)) : 15;
    } else if (t.name == u"sqrt") {
        const std::int64_t s = signs(a1);
        g = inSet(s, {2, 4, 6}) ? s : 15;
    } else if (t.name == u"eq" || t.name == u"neq" || t.name == u"lt" || t.name == u"gt" ||
               t.name == u"leq" || t.name == u"geq" || t.name == u"lnot" || t.name == u"max" || t.name == u"min") {
        g = 7;
    } else if (t.name == u"if" || functions().count(t.name) != 0) {
        return 15;
    } else {
        throw Unsupported("function " + utf16ToUtf8(t.name));
    }
    return shift(g, origin);
}

// True is a proof that the term is real and at least zero. False just means that no proof was
// found, so a rule may use it to hold back but not to conclude that the term is negative.
bool knownNonneg(const Term& t) { return inSet(signs(t), {2, 4, 6}); }

bool knownNumInteger(const Term& t) {
    if (isNumber(t)) {
        if (t.number.isInt()) return true;
        // A float with exponent 0 or more has an integer value, so it qualifies although it is not
        // stored as an integer.
        if (t.number.isFloat()) return t.number.exponent() >= 0;
        return false;
    }
    if (containsConstant(t)) refuse();
    return possibleTypes(t, true) < 4;
}

bool knownEven(const Term& t) {
    Step step;
    if (isNumber(t)) {
        const Value& v = t.number;
        if (v.isInt()) return v.intValue() % 2 == 0;
        // A positive exponent means a multiple of ten, hence even: mantissa 3 with exponent 1 is
        // 30. For exponent 0 the mantissa decides.
        if (v.isFloat()) return v.exponent() > 0 || (v.exponent() == 0 && v.mantissa() % 2 == 0);
        return false;
    }
    if (t.kind == Term::Kind::variable) return false;
    const Term &a1 = arg(t, 1), &a2 = arg(t, 2);
    if (t.name == u"*") {
        // An even factor makes the product even only if the other factor is an integer: 2 times
        // 1/2 is 1.
        if (knownEven(a1)) return knownNumInteger(a2);
        return knownNumInteger(a1) && knownEven(a2);
    }
    if (t.name == u"+" || t.name == u"-") return (knownEven(a1) && knownEven(a2)) || (knownOdd(a1) && knownOdd(a2));
    if (t.name == u"neg") return knownEven(a1);
    return false;
}

bool knownOdd(const Term& t) {
    Step step;
    if (isNumber(t)) {
        const Value& v = t.number;
        if (v.isInt()) return v.intValue() % 2 != 0;
        if (v.isFloat()) return v.exponent() == 0 && v.mantissa() % 2 != 0;
        return false;
    }
    if (t.kind == Term::Kind::variable) return false;
    const Term &a1 = arg(t, 1), &a2 = arg(t, 2);
    if (t.name == u"+" || t.name == u"-") return (knownEven(a1) && knownOdd(a2)) || (knownOdd(a1) && knownEven(a2));
    if (t.name == u"neg") return knownOdd(a1);
    // A product of odd terms lands here as well, so false again means not shown.
    return false;
}

// Mask of the kinds of value a term may have: 1 integer, 2 float with an integer value, 4
// fraction, 8 other float, 15 together, and 63 when nothing is known. With num set, exact and
// float are not told apart: integers give 3, the rest 12. knownNumInteger() relies on integer
// kinds lying below 4.
std::int64_t possibleTypes(const Term& t, bool num) {
    Step step;
    if (isNumber(t)) {
        const Value& v = t.number;
        if (v.isInt()) return num ? 3 : 1;
        if (v.isFloat()) return v.exponent() >= 0 ? (num ? 3 : 2) : (num ? 12 : 8);
        if (v.isFrac()) return num ? 12 : 4;
        refuse();
    }
    if (t.kind == Term::Kind::variable) return 63;
    const Term &a1 = arg(t, 1), &a2 = arg(t, 2);
    if (t.name == u"neg") return possibleTypes(a1, false);
    if (t.name == u"sqrt") {
        const std::int64_t s = signs(a1);
        // An argument that may be negative or not real leaves the root open.
        if (s & 9) return 63;
        return (s & 4) ? 15 : (s & 2) ? 3 : 0;
    }
    // An absolute value is a real number whatever its argument is, so the unknown 63 shrinks to
    // 15.
    if (t.name == u"abs") return std::min<std::int64_t>(possibleTypes(a1, false), 15);
    const bool binaryName = t.name == u"+" || t.name == u"-" || t.name == u"*" || t.name == u"/" ||
                            t.name == u"^" || t.name == u"%";
    if (binaryName && t.args.size() == 2) {
        if (t.name == u"%" && (containsHead(a1, u"sqrt") || containsHead(a2, u"sqrt"))) refuse();
        std::int64_t t1 = possibleTypes(a1, num), t2 = possibleTypes(a2, num);
        if (t.name == u"%") {
            t1 &= 15;
            t2 &= 15;
        }
        if (t.name == u"^") {
            const std::int64_t s2 = signs(a2);
            // Unless the exponent is a nonnegative integer kind and the base a number, all that
            // remains is that a nonnegative base with a positive exponent stays real.
            if (t2 > 3 || !inSet(s2, {2, 4, 6}) || t1 > 15) return inSet(signs(a1), {2, 4, 6}) && s2 == 4 ? 15 : 63;
            // Power of an integer is an integer, 1; a base that may be no integer can still give
            // one, hence 5. Multiplying by 3 or 2 moves these bits to the combined or the float
            // kinds.
            const std::int64_t r = (t1 & 12) ? 5 : (t1 & 3) ? 1 : 0;
            if (num) return 3 * r;
            return (((t1 | t2) & 10) ? 2 * r : 0) | (((t1 & 5) && (t2 & 5)) ? r : 0);
        }
        if (t1 > 15 || t2 > 15) return 63;
        if (t.name == u"/") {
            if ((t1 | t2) & 10) return 10;
            if (t1 == 4 || t2 == 4) return 5;
            // Two integers give an integer or a fraction in fraction mode; otherwise the quotient
            // may also be a float.
            return fractions() ? 5 : 15;
        }
        // F and E are the kinds for a float and an exact result. Integers stay integers under +, -
        // and *, so both narrow to the integer bits. An integer plus a non-integer is no integer,
        // but their product may be, as in 2 times 1/2, so that case is limited to sums.
        std::int64_t F = 10, E = 5;
        if (t1 <= 3 && t2 <= 3) {
            F = 2;
            E = 1;
        } else if ((t.name == u"+" || t.name == u"-") &&
                   ((t1 <= 3 && (t2 & 3) == 0) || (t2 <= 3 && (t1 & 3) == 0))) {
            F = 8;
            E = 4;
        }
        if (num) return F + E;
        // A float may result if either side may be one, an exact value only if both sides may be
        // exact. Kinds 1 and 2 together give 2.
        return (((t1 | t2) & 10) ? F : 0) | (((t1 & 5) && (t2 & 5)) ? E : 0);
    }
    if (t.name == u"if" || functions().count(t.name) != 0) return 63;
    throw Unsupported("function " + utf16ToUtf8(t.name));
}

// ---- sums ----------------------------------------------------------------------------

Term sub(const Term& a, const Term& b) { return add(a, neg(b)); }

Term addFancy(const Term& a, const Term& b) {
    Step step;
    // Sums on the right are unrolled so that chains lean left: a + (x + y) becomes (a + x) + y.
    // combineSums() depends on this, as it looks for a partner in the last term of the chain.
    if (isOp(b, u"+")) return add(add(a, arg(b, 1)), arg(b, 2));
    if (isOp(b, u"-")) return sub(add(a, arg(b, 1)), arg(b, 2));
    if (isOp(b, u"neg") && isOp(arg(b, 1), u"+")) {
        const Term& inner = arg(b, 1);
        return sub(sub(a, arg(inner, 1)), arg(inner, 2));
    }
    if (auto combined = combineSums(a, b)) return *combined;
    // Writes a sum with a negative-looking part as a difference. This comes after combineSums(),
    // so terms that cancel are already gone.
    if (looksNeg(b, false)) return op2(u"-", a, neg(b));
    if (looksNeg(a, false)) return op2(u"-", b, neg(a));
    return op2(u"+", a, b);
}

Term substitute(const Term& t, const Term& i) {
    Step step;
    if (t == i) return integer(1);
    if (t.kind != Term::Kind::op) return t;
    std::vector<Term> args;
    for (const auto& a : t.args) args.push_back(substitute(a, i));
    return Term::op(t.name, std::move(args));
}

// With the infinity replaced by 1, what is left is its factor: -2*inf gives -2. The sign of the
// result tells the direction, which infinitep() alone does not.
Term infiniteDirection(const Term& a, const Term& i) { return normalize(substitute(a, i)); }

std::optional<Term> combineSums(const Term& a, const Term& b) {
    Step step;
    const auto ia = infinitep(a), ib = infinitep(b);
    if (ia && ib) {
        if (*ia == uinf() || *ia == nan() || *ib == uinf() || *ib == nan()) return nan();
        const Term da = infiniteDirection(a, *ia), db = infiniteDirection(b, *ib);
        if (!isNumber(da) || !isNumber(db)) return std::nullopt;
        // inf - inf has directions 1 and -1 and is nan. A direction that is no number leaves the
        // sum as it is.
        return compare(da.number, db.number) == 0 ? a : nan();
    }
    // One infinite part absorbs the other, whatever it is.
    if (ia) return a;
    if (ib) return b;
    if (isNumber(a) || a.kind == Term::Kind::variable) {
        if (isNumber(a) && isNumber(b)) return std::nullopt;
        return combineSum(a, b, false, false, false);
    }
    if (isOp(a, u"+") || isOp(a, u"-")) {
        // Only the last term of the chain is tried. In (x - 2*y) + 3*y the pair gives -2+3 = 1
        // times y, and the result is x + y. In (x + 2) + 3 scalarOkay allows the bare numbers to
        // be joined.
        const auto t = combineSum(arg(a, 2), b, a.name == u"-", false, true);
        if (!t) return std::nullopt;
        return add(arg(a, 1), *t);
    }
    return combineSum(a, b, false, false, false);
}

namespace {

// A term as coefficient times rest; the coefficient is absent for a quotient by zero.
std::pair<std::optional<Term>, Term> splitSum(const Term& t) {
    if (isOp(t, u"*") && isNumber(arg(t, 1))) return {arg(t, 1), arg(t, 2)};
    if (isOp(t, u"/") && isNumber(arg(t, 2))) {
        const Term& d = arg(t, 2);
        if (d.number.isInt()) {
            if (d.number.intValue() == 0) return {std::nullopt, arg(t, 1)};
            // A divisor becomes a fractional coefficient, so that x/2 + x/3 adds up as 1/2 + 1/3 =
            // 5/6 times x.
            return {number(fraction(1, d.number.intValue())), arg(t, 1)};
        }
        return {div(integer(1), d), arg(t, 1)};
    }
    if (isOp(t, u"neg")) return {integer(-1), arg(t, 1)};
    return {integer(1), t};
}

} // namespace

std::optional<Term> combineSum(const Term& a, const Term& b, bool negA, bool negB, bool scalarOkay) {
    Step step;
    if (scalarOkay && isNumber(a) && isNumber(b)) return add(negA ? neg(a) : a, negB ? neg(b) : b);
    const auto [ca, ra] = splitSum(a);
    const auto [cb, rb] = splitSum(b);
    // Like terms need the same rest. When the coefficients cancel, mul() turns the zero
    // coefficient into 0, as for 2*x - 2*x.
    if (!(ra == rb)) return std::nullopt;
    // Two quotients by zero are left as written, but one beside an ordinary term has no usable
    // sum.
    if (!ca && !cb) throw Rejected();
    if (!ca || !cb) throw Unsupported("division by zero");
    const Term m = add(negA ? neg(*ca) : *ca, negB ? neg(*cb) : *cb);
    return mul(m, ra);
}

// ---- products and quotients -------------------------------------------------------------

Term mulFancy(const Term& a, const Term& b) {
    Step step;
    if (isOne(a)) return b;
    if (equalInt(a, -1)) return neg(b);
    // Numbers move to the front, where splitSum(), signs() and the rules below look for a
    // coefficient. Both being numbers is excluded, so the swap happens once.
    if (isNumber(b) && !isNumber(a)) return mul(b, a);
    if (isOp(a, u"neg")) return neg(mul(arg(a, 1), b));
    if (isOp(b, u"neg")) return neg(mul(a, arg(b, 1)));
    // Products are kept leaning to the right: (x*y)*b becomes x*(y*b). The search for equal
    // factors below compares a with the first factor of b.
    if (isOp(a, u"*")) return mul(arg(a, 1), mul(arg(a, 2), b));
    // A single negative power becomes a division, x*y^(-2) to x/y^2. Two of them are left for
    // combineProd(), which may add their exponents.
    const bool aNegPower = isOp(a, u"^") && looksNeg(arg(a, 2), false);
    const bool bNegPower = isOp(b, u"^") && looksNeg(arg(b, 2), false);
    if (aNegPower && !bNegPower) return div(b, normalize(op2(u"^", arg(a, 1), neg(arg(a, 2)))));
    if (bNegPower && !aNegPower) return div(a, normalize(op2(u"^", arg(b, 1), neg(arg(b, 2)))));
    if (isOp(a, u"/")) {
        const Term &n = arg(a, 1), &d = arg(a, 2);
        // First tries to cancel b against the denominator, so that (n/x)*x^2 becomes n*x; if that
        // fails, b joins the numerator.
        if (auto t = combineProd(d, b, true, false, true)) return mul(n, *t);
        return div(mul(n, b), d);
    }
    if (isOp(b, u"/")) return div(mul(a, arg(b, 1)), arg(b, 2));
    // A number is multiplied out only when the sum contains a number: 2*(x+3) becomes 2*x+6, but
    // 2*(x+y) stays factored.
    if ((isOp(b, u"+") || isOp(b, u"-")) && isNumber(a) && (isNumber(arg(b, 1)) || isNumber(arg(b, 2)))) {
        const Term left = mul(a, arg(b, 1)), right = mul(a, arg(b, 2));
        return b.name == u"+" ? add(left, right) : add(left, neg(right));
    }
    if (isOp(b, u"*") && isNumber(arg(b, 1)) && !isNumber(a)) return mul(arg(b, 1), mul(a, arg(b, 2)));
    // Two signs cancel, or one moves from b to a. Negating b removes what made it look negative,
    // which lets the recursion end.
    if (looksNeg(b, true)) return mul(neg(a), neg(b));
    if (isOp(b, u"-") && looksNeg(a, true)) return mul(neg(a), neg(b));
    if (isOp(b, u"*")) {
        // Only the neighbouring factor is tried: x*(x*y) gives x^2*y.
        if (auto t = combineProd(a, arg(b, 1), false, false, true)) return mul(*t, arg(b, 2));
    } else if (auto t = combineProd(a, b, false, false, false)) {
        return *t;
    }
    // The order decides mixed cases: nan wins over uinf, and uinf over inf.
    if (a == nan()) return a;
    if (b == nan()) return b;
    if (a == uinf()) return a;
    if (b == uinf()) return b;
    if (b == inf()) {
        // Infinity takes the sign of its factor. A factor that may also be zero (3 or 6) has no
        // answer here, because 0*inf is nan.
        const std::int64_t s = signs(a);
        if (s == 1) return neg(b);
        if (s == 4) return b;
        if (s == 3 || s == 6) refuse();
    }
    // After the swap infinity stands on the right, where the rules just above handle it.
    if (a == inf()) return mul(b, a);
    return op2(u"*", a, b);
}

Term divFancy(const Term& a, const Term& b) {
    Step step;
    if (isOne(b)) return a;
    if (equalInt(b, -1)) return neg(a);
    // Turns a/x^(-2) into a*x^2 and 1/x^2 into x^(-2). The latter does not bounce back through
    // mulFancy(), which returns b at once when a is one.
    if (isOp(b, u"^") && (looksNeg(arg(b, 2), false) || isOne(a)))
        return mul(a, normalize(op2(u"^", arg(b, 1), neg(arg(b, 2)))));
    if (isOp(a, u"neg")) return neg(div(arg(a, 1), b));
    if (isOp(b, u"neg")) return neg(div(a, arg(b, 1)));
    // Nested quotients are flattened: (x/y)/b becomes x/(y*b), and below a/(x/y) becomes (a*y)/x.
    if (isOp(a, u"/")) return div(arg(a, 1), mul(arg(a, 2), b));
    if (isOp(b, u"/")) return div(mul(a, arg(b, 2)), arg(b, 1));
    if (isFracNumber(b)) return mul(number(fraction(b.number.denominator(), b.number.numerator())), a);
    // Divides term by term only if a number is among the terms, the counterpart of the rule in
    // mulFancy(): (x+6)/2 becomes x/2+3.
    if ((isOp(a, u"+") || isOp(a, u"-")) && (isNumber(arg(a, 1)) || isNumber(arg(a, 2))) && isNumber(b)) {
        const Term left = div(arg(a, 1), b), right = div(arg(a, 2), b);
        return a.name == u"+" ? add(left, right) : add(left, neg(right));
    }
    if (((isOp(a, u"-") || looksNeg(a, true)) && looksNeg(b, true)) || (isOp(b, u"-") && looksNeg(a, true)))
        return div(neg(a), neg(b));
    const bool aProduct = isOp(a, u"*"), bProduct = isOp(b, u"*");
    // Tries to cancel the leading factors only, 4*x over 2*y first as 4 over 2. Factors further
    // back are not searched.
    if (aProduct && bProduct) {
        if (auto t = combineProd(arg(a, 1), arg(b, 1), false, true, true))
            return div(mul(*t, arg(a, 2)), arg(b, 2));
    } else if (aProduct) {
        if (auto t = combineProd(arg(a, 1), b, false, true, true)) return mul(*t, arg(a, 2));
    } else if (bProduct) {
        if (auto t = combineProd(a, arg(b, 1), false, true, true)) return div(*t, arg(b, 2));
    } else if (auto t = combineProd(a, b, false, true, false)) {
        return *t;
    }
    const auto ia = infinitep(a);
    if (ia) {
        if (infinitep(b)) return nan();
        if (a == nan() || a == uinf()) return a;
        // For an infinite numerator the sign of the divisor must be known from the term itself;
        // with a symbolic divisor the quotient stays as it is.
        if (a == inf()) {
            if (posp(b)) return a;
            if (negp(b)) return neg(a);
            if (isNumber(b)) refuse();
        }
    }
    if (infinitep(b)) {
        if (b == nan()) return b;
        return zeroLike(a);
    }
    return op2(u"/", a, b);
}

namespace {

// Splits a term into base and exponent so that x, x^3 and sqrt(x) can be seen as powers of the
// same x. A plain term has exponent 1.
std::pair<Term, Term> splitFactor(const Term& t) {
    std::pair<Term, Term> result{t, integer(1)};
    if (isOp(t, u"^") && isNumber(arg(t, 2))) result = {arg(t, 1), arg(t, 2)};
    else if (isOp(t, u"sqrt")) result = {arg(t, 1), number(Value::ofFrac(1, 2))};
    else if (isOp(t, u"exp") && isNumber(arg(t, 1))) refuse();
    const Term& base = result.first;
    // A fraction below one is read as its reciprocal with the exponent negated, so 1/2 and 2 share
    // the base 2. base refers into result, but the new pair is built completely before it is
    // assigned.
    if (isFracNumber(base) && base.number.numerator() < base.number.denominator())
        result = {div(integer(1), base), neg(result.second)};
    return result;
}

} // namespace

// Tries to write the product of a and b as one term; invA and invB ask for the reciprocal of that
// side, which is how quotients use it. Returns nullopt when nothing combines, and the caller then
// keeps both factors.
std::optional<Term> combineProd(const Term& a, const Term& b, bool invA, bool invB, bool scalarOkay) {
    Step step;
    if ((invA && zerop(a)) || (invB && zerop(b))) return std::nullopt;
    if (scalarOkay && isNumber(a) && isNumber(b)) {
        Term r;
        if (!invA && !invB) r = mul(a, b);
        else if (invA && !invB) r = div(b, a);
        else if (!invA) r = div(a, b);
        else r = div(div(integer(1), a), b);
        // If the quotient of two numbers is not itself a number, it counts as not combined.
        if (isNumber(r)) return r;
        return std::nullopt;
    }
    if (isOp(a, u"^") && invA && looksNeg(arg(a, 2), true)) return mul(pow(arg(a, 1), neg(arg(a, 2))), b);
    if (isOp(b, u"^") && invB && looksNeg(arg(b, 2), true)) return mul(a, pow(arg(b, 1), neg(arg(b, 2))));
    auto [A, ea] = splitFactor(a);
    auto [B, eb] = splitFactor(b);
    if (invA) ea = neg(ea);
    if (invB) eb = neg(eb);
    if (A == B) {
        Term s = add(ea, eb);
        // An integer exponent and a fractional one on an integer base stay apart, so 2*sqrt(2)
        // does not turn into 2^(3/2). If the exponents add up to zero they are merged anyway.
        const bool mixed = isFracNumber(ea) != isFracNumber(eb);
        if (!(isIntNumber(A) && !zerop(s) && mixed)) {
            Term base = A;
            // A positive number with a negative exponent is written by its reciprocal: 2^(-2)
            // becomes (1/2)^2.
            if ((isIntNumber(A) || isFracNumber(A)) && looksNeg(s, true) && sign(A.number) > 0) {
                base = div(integer(1), A);
                s = neg(s);
            }
            return root(base, s);
        }
    }
    // With equal exponents the bases multiply: sqrt(2)*sqrt(3) is sqrt(6). Both must be
    // nonnegative, as sqrt(-2)*sqrt(-3) is -sqrt(6).
    if (ea == eb && isIntNumber(A) && isIntNumber(B) && A.number.intValue() >= 0 && B.number.intValue() >= 0)
        return root(number(multiply(A.number, B.number)), ea);
    return std::nullopt;
}

// ---- powers, roots and logarithms ---------------------------------------------------------

Term root(const Term& a, const Term& e) {
    // Undoes the split of splitFactor(), so that half powers appear again as sqrt. The operator is
    // built directly, without another round through sqrtTerm().
    if (isNumber(e) && e.number == Value::ofFrac(1, 2)) return op1(u"sqrt", a);
    if (isNumber(e) && e.number == Value::ofFrac(-1, 2)) return div(integer(1), op1(u"sqrt", a));
    return pow(a, e);
}

namespace {
bool isReal(const Term& t) { return signs(t) < 8; }
} // namespace

Term powFancy(const Term& a, const Term& b) {
    Step step;
    const Term &x = arg(a, 1), &y = arg(a, 2);
    // Distributing a power needs an integer exponent or a nonnegative factor. With x and y both -1
    // and exponent 1/2, the left side is 1, but the product of the roots is -1.
    if (isOp(a, u"*") && (knownNumInteger(b) || knownNonneg(x) || knownNonneg(y))) return mul(pow(x, b), pow(y, b));
    if (isOp(a, u"/") && (knownNumInteger(b) || knownNonneg(y))) return div(pow(x, b), pow(y, b));
    // A numerator of one is excluded because 1/y would come back to this same rule without end.
    if (isOp(a, u"/") && knownNonneg(x) && !isOne(x)) return mul(pow(x, b), pow(div(integer(1), y), b));
    // Exponents multiply under the same kind of condition: (x^2)^(1/2) is not x for a negative x.
    if (isOp(a, u"^") && (knownNumInteger(b) || knownNonneg(x))) return pow(x, mul(y, b));
    if (isOp(a, u"sqrt") && (knownNumInteger(b) || knownNonneg(x))) return pow(x, div(b, integer(2)));
    if (isOp(a, u"^") && isNumber(b)) {
        const auto q = quarter(b.number);
        // An even power has lost the sign of a real base, so merging the exponents needs the
        // absolute value.
        if (q && *q >= 1 && *q <= 3 && knownEven(y) && isReal(x)) return absTerm(pow(x, mul(y, b)));
    }
    // Takes the sign out of the base: (-x)^3 becomes -(x^3) and (-x)^2 becomes x^2.
    if (looksNeg(a, true) && isIntNumber(b)) {
        const Term t = pow(neg(a), b);
        return b.number.intValue() % 2 == 0 ? t : neg(t);
    }
    if (isOp(a, u"abs") && isReal(x) && knownEven(b)) return pow(x, b);
    if (const auto found = infinitep(a)) {
        if (*found == nan()) return nan();
        // Splits (-inf)^b into (-1)^b times inf^b, after which the sign tests below see a plain
        // infinity.
        if (isOp(a, u"neg")) return mul(pow(integer(-1), b), pow(arg(a, 1), b));
        if (posp(b)) return a;
        if (negp(b)) return zeroLike(b);
        if (isNumber(b)) return nan();
        if (infinitep(b)) return nan();
        refuse();
    }
    // A power with an infinite exponent is decided only for a number to the power inf.
    if (infinitep(b)) {
        if (!(isNumber(a) && b == inf())) refuse();
        // The square compares the size of the base with 1 whatever its sign. 1/2 gives 1/4, below
        // 1, so the power tends to zero; 2 gives inf; -2 grows without a fixed sign and gives
        // uinf.
        const Value m = multiply(a.number, a.number);
        if (m == Value::ofInt(1) || m == Value::ofFloat(1, 0)) return nan();
        if (compare(m, Value::ofInt(1)) < 0) return zeroLike(a);
        if (compare(a.number, Value::ofInt(1)) > 0) return inf();
        if (compare(a.number, Value::ofInt(-1)) < 0) return uinf();
    }
    return op2(u"^", a, b);
}

Term absTerm(const Term& t) {
    Step step;
    if (isNumber(t)) return number(absolute(t.number));
    if (negp(t)) return neg(t);
    // |-x| is the same as |x|, so the positive-looking form is kept.
    if (looksNeg(t, true)) return op1(u"abs", neg(t));
    const std::int64_t s = signs(t);
    // Here the sign must be proven: nonnegative terms pass unchanged, and terms that are negative
    // or zero are negated.
    if (inSet(s, {2, 4, 6})) return t;
    if (inSet(s, {1, 3})) return neg(t);
    if (const auto found = infinitep(t)) return *found == nan() ? nan() : inf();
    return op1(u"abs", t);
}

Term sqrtTerm(const Term& t) {
    Step step;
    if (isNumber(t)) return number(squareRoot(t.number));
    // These masks hold no positive value, so an argument known to be zero symbolically is refused
    // along with the negative ones.
    if (inSet(signs(t), {1, 2, 3})) throw Unsupported("complex result");
    const Term &x = arg(t, 1), &y = arg(t, 2);
    // The root is split over a product under the same condition as in powFancy(): one factor must
    // be known to be nonnegative.
    if (isOp(t, u"*") && (knownNonneg(x) || knownNonneg(y))) return mul(sqrtTerm(x), sqrtTerm(y));
    if (isOp(t, u"/") && knownNonneg(y)) return div(sqrtTerm(x), sqrtTerm(y));
    // As in powFancy(), a numerator of one would repeat this rule forever.
    if (isOp(t, u"/") && knownNonneg(x) && !isOne(x)) return mul(sqrtTerm(x), sqrtTerm(div(integer(1), y)));
    if (isOp(t, u"^") && knownEven(y) && isReal(x)) return absTerm(pow(x, div(y, integer(2))));
    // The direction keeps the factor: for inf it is 1, and sqrt(1)*inf is inf.
    if (const auto found = infinitep(t)) return mul(sqrtTerm(infiniteDirection(t, *found)), *found);
    return op1(u"sqrt", t);
}

Term lnTerm(const Term& t) {
    if (isNumber(t)) refuse();
    // ln(e^x) is x only for real x, as e^x takes the same value again at intervals of 2*pi*i.
    if (isOp(t, u"^") && isVariable(arg(t, 1), u"e") && isReal(arg(t, 2))) return arg(t, 2);
    if (isVariable(t, u"e")) return integer(1);
    if (infinitep(t)) return t == nan() ? nan() : inf();
    return op1(u"ln", t);
}

Term expTerm(const Term& t) {
    if (isNumber(t)) refuse();
    if (t == inf()) return inf();
    if (t == nan()) return nan();
    // Minus infinity is tested by its exact form; the infinitep() test would not tell it from plus
    // infinity.
    if (isOp(t, u"neg") && t.args.size() == 1 && t.args[0] == inf()) return integer(0);
    return op1(u"exp", t);
}

Term modTerm(const Term& a, const Term& b) {
    if (zerop(a)) return a;
    if (isNumber(a) && isNumber(b)) refuse();
    // For a positive a nothing is taken off. A negative one would have to be raised by the modulus
    // to get the modulus's sign, so it gives the infinity itself.
    if (b == inf()) {
        if (posp(a) || zerop(a)) return a;
        if (negp(a)) return b;
    }
    return op2(u"%", a, b);
}

// ---- simplification, comparison and composition ---------------------------------------------

const std::unordered_set<std::u16string>& functions() {
    // A name in this set is accepted by apply() and counts as a known head in signs() and
    // possibleTypes(). It also needs a branch in simplify(), which otherwise refuses it.
    static const std::unordered_set<std::u16string> names{u"sqrt", u"abs", u"exp", u"ln",  u"min", u"max",
                                                          u"eq",   u"neq", u"lt",  u"gt",  u"leq", u"geq",
                                                          u"land", u"lor", u"lnot", u"%"};
    return names;
}

const std::unordered_map<std::u16string, std::u16string>& flipped() {
    // The comparison that holds after both sides are negated: a < b is the same as -a > -b. The
    // keys also serve simplify() as the list of comparisons.
    static const std::unordered_map<std::u16string, std::u16string> table{
        {u"eq", u"eq"}, {u"neq", u"neq"}, {u"lt", u"gt"}, {u"gt", u"lt"}, {u"leq", u"geq"}, {u"geq", u"leq"}};
    return table;
}

const std::unordered_map<std::u16string, std::u16string>& negated() {
    static const std::unordered_map<std::u16string, std::u16string> table{
        {u"eq", u"neq"}, {u"neq", u"eq"}, {u"lt", u"geq"}, {u"gt", u"leq"}, {u"leq", u"gt"}, {u"geq", u"lt"}};
    return table;
}

const std::unordered_map<std::u16string, std::pair<std::int64_t, std::int64_t>>& operators() {
    // Binding strengths of the left and right operand. For "-" the right is stronger, 181 to 180,
    // so a - (b - c) keeps its parentheses and (a - b) - c loses them. For "*" and "^" the order
    // is reversed, because they group from the right.
    static const std::unordered_map<std::u16string, std::pair<std::int64_t, std::int64_t>> table{
        {u"+", {180, 181}},  {u"-", {180, 181}},   {u"*", {196, 195}},  {u"/", {190, 191}},  {u"^", {201, 200}},
        {u"%", {190, 191}},  {u"eq", {160, 161}},  {u"neq", {160, 161}}, {u"lt", {160, 161}}, {u"gt", {160, 161}},
        {u"leq", {160, 161}}, {u"geq", {160, 161}}, {u"land", {110, 111}}, {u"lor", {100, 101}}};
    return table;
}

const std::unordered_map<std::u16string, std::u16string>& symbols() {
    static const std::unordered_map<std::u16string, std::u16string> table{
        {u"eq", u"="},   {u"neq", u"!="},   {u"lt", u"<"},   {u"gt", u">"},
        {u"leq", u"<="}, {u"geq", u">="}, {u"land", u"&&"}, {u"lor", u"||"}};
    return table;
}

Term simplify(const std::u16string& name, const std::vector<Term>& args) {
    Step step;
    const size_t n = args.size();
    const std::string utf8 = utf16ToUtf8(name);
    if ((name == u"sqrt" || name == u"exp" || name == u"ln") && n == 1) {
        if (symbolicMode()) throw Unsupported("function " + utf8 + " in symbolic mode");
        if (name == u"sqrt") return sqrtTerm(args[0]);
        if (name == u"exp") return expTerm(args[0]);
        return lnTerm(args[0]);
    }
    if (name == u"abs" && n == 1) return absTerm(args[0]);
    if (name == u"min" || name == u"max") {
        if (n == 0) throw Unsupported("arguments");
        // One argument that is neither a number nor infinite leaves the whole call as it is.
        for (const auto& a : args)
            if (!isNumber(a) && !infinitep(a)) return Term::op(name, args);
        Term current = args[0];
        for (size_t i = 1; i < n; ++i) {
            const std::int64_t c = compareTerms(current, args[i]);
            // A pair that cannot be ordered gives nan, and nan stays, since comparing it with
            // anything yields 2 again.
            if (c == 2) current = nan();
            else if ((name == u"max" && c == -1) || (name == u"min" && c == 1)) current = args[i];
        }
        return current;
    }
    if (flipped().count(name) != 0 && n == 2) {
        const std::int64_t c = compareTerms(args[0], args[1]);
        if (c == 2) {
            // An undecided comparison is at least freed of its signs: -x < -y becomes x > y, and a
            // zero on either side may take part.
            const auto negOrZero = [](const Term& t) { return looksNeg(t, true) || zerop(t); };
            if (negOrZero(args[0]) && negOrZero(args[1]))
                return op2(flipped().at(name), neg(args[0]), neg(args[1]));
            return Term::op(name, args);
        }
        bool holds = false;
        if (name == u"eq") holds = c == 0;
        else if (name == u"neq") holds = c != 0;
        else if (name == u"lt") holds = c == -1;
        else if (name == u"gt") holds = c == 1;
        else if (name == u"leq") holds = c != 1;
        else holds = c != -1;
        return integer(holds ? 1 : 0);
    }
    // The result is one of the operands and not 1 or 0: x && 5 gives x. An operand counts as true
    // only when isTrue() can prove that it is not zero.
    if (name == u"land" && n == 2) {
        if (zerop(args[0])) return args[0];
        if (zerop(args[1])) return args[1];
        if (isTrue(args[0])) return args[1];
        if (isTrue(args[1])) return args[0];
        return Term::op(name, args);
    }
    if (name == u"lor" && n == 2) {
        if (zerop(args[0])) return args[1];
        if (zerop(args[1])) return args[0];
        if (isTrue(args[0])) return args[0];
        if (isTrue(args[1])) return args[1];
        return Term::op(name, args);
    }
    if (name == u"lnot" && n == 1) {
        const Term& a = args[0];
        if (zerop(a)) return integer(1);
        if (isTrue(a)) return integer(0);
        // Replaces a negated comparison by its opposite: !(a < b) becomes a >= b. The arguments
        // are already simplified, so the term is built directly.
        if (a.kind == Term::Kind::op && a.args.size() == 2) {
            const auto found = negated().find(a.name);
            if (found != negated().end()) return Term::op(found->second, a.args);
        }
        return Term::op(name, args);
    }
    if (name == u"%" && n == 2) return modTerm(args[0], args[1]);
    throw Unsupported("function " + utf8 + " of a formula");
}

bool isTrue(const Term& t) {
    if (isNumber(t)) return !t.number.isZero();
    // These are the masks without bit 2, so zero is ruled out. False means undecided as much as
    // zero, which is why simplify() tests zerop() separately.
    return inSet(signs(t), {1, 4, 5, 8, 9, 12, 13});
}

// Returns -1, 0 or 1 for less, equal and greater, and 2 when the order cannot be shown. Callers
// must test for 2 before using the result as an order.
std::int64_t compareTerms(const Term& a, const Term& b) {
    Step step;
    if (isNumber(a) && isNumber(b)) return a.number == b.number ? 0 : compare(a.number, b.number);
    // Clears the fraction: 2/3 against x is decided as 2 against 3*x. Multiplying by the
    // denominator keeps the order because it is positive.
    if (isNumber(a) && isFracNumber(a))
        return compareTerms(integer(a.number.numerator()), mul(b, integer(a.number.denominator())));
    if (!isNumber(a)) {
        // The same variable equals itself, but an infinite one does not: inf against inf is
        // undecided.
        if (a.kind == Term::Kind::variable && b.kind == Term::Kind::variable && a.name == b.name)
            return isInfiniteName(a) ? 2 : 0;
        if (a.kind == Term::Kind::op && a == b)
            return (a.name == u"neg" || a.name == u"*" || a.name == u"/") && infinitep(a) ? 2 : 0;
    }
    if (isNumber(b) && !isNumber(a) && isFracNumber(b))
        return compareTerms(mul(a, integer(b.number.denominator())), integer(b.number.numerator()));
    const auto ia = infinitep(a), ib = infinitep(b);
    if (ia) {
        if (*ia == uinf() || *ia == nan()) return 2;
        const Term da = infiniteDirection(a, *ia);
        if (ib) {
            if (*ib == uinf() || *ib == nan()) return 2;
            const Term db = infiniteDirection(b, *ib);
            // Only the directions 1 and -1 are ordered, so inf is above -inf, while two infinities
            // of one direction stay undecided.
            if (equalInt(da, 1) && equalInt(db, -1) && isIntNumber(da) && isIntNumber(db)) return 1;
            if (equalInt(da, -1) && equalInt(db, 1) && isIntNumber(da) && isIntNumber(db)) return -1;
            return 2;
        }
        if (isIntNumber(da) && da.number.intValue() == 1) return 1;
        if (isIntNumber(da) && da.number.intValue() == -1) return -1;
        return 2;
    }
    if (ib) {
        if (*ib == uinf() || *ib == nan()) return 2;
        const Term db = infiniteDirection(b, *ib);
        if (isIntNumber(db) && db.number.intValue() == 1) return -1;
        if (isIntNumber(db) && db.number.intValue() == -1) return 1;
        return 2;
    }
    // exp(x) and e^x are two spellings of one increasing function, so their order is that of the
    // exponents.
    const auto ePower = [](const Term& t) { return isOp(t, u"^") && isVariable(arg(t, 1), u"e"); };
    if (isOp(a, u"exp") && ePower(b)) return compareTerms(arg(a, 1), arg(b, 2));
    if (ePower(a) && isOp(b, u"exp")) return compareTerms(arg(a, 2), arg(b, 1));
    // In the same way sqrt(x) matches x^(1/2) and x^0.5, the latter stored as mantissa 5 with
    // exponent -1.
    const auto halfPower = [](const Term& t) {
        return isOp(t, u"^") && isNumber(arg(t, 2)) &&
               (arg(t, 2).number == Value::ofFrac(1, 2) || arg(t, 2).number == Value::ofFloat(5, -1));
    };
    if ((isOp(a, u"sqrt") && halfPower(b)) || (halfPower(a) && isOp(b, u"sqrt")))
        return compareTerms(arg(a, 1), arg(b, 1));
    if (a.kind == Term::Kind::op && b.kind == Term::Kind::op && a.name == b.name && a.args.size() == b.args.size()) {
        // Equal arguments prove equal terms, but different ones prove nothing about the order of
        // the results, so everything except full equality is 2.
        for (size_t i = 0; i < a.args.size(); ++i) {
            const std::int64_t c = compareTerms(a.args[i], b.args[i]);
            if (c != 0) return 2;
        }
        return 0;
    }
    return 2;
}

namespace {

bool startsWithWordCharacter(const std::u16string& s) {
    if (s.empty()) return false;
    const char16_t c = s[0];
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u".#_([{").find(c) != std::u16string_view::npos;
}

std::u16string composeStep(const Term& t, std::int64_t prec, const FloatFormat& format, bool div);

// Products lean to the right, so the factor printed last is found by following the second
// argument.
const Term& rightmostFactor(const Term& t) {
    const Term* f = &t;
    while (isOp(*f, u"*") && f->args.size() == 2) f = &f->args[1];
    return *f;
}

} // namespace

// prec is the binding strength that the surroundings demand, with 0 for none, and div is set for
// the right side of a quotient. Recursion goes through this function rather than composeStep(), so
// each level is counted and charged.
std::u16string compose(const Term& t, std::int64_t prec, const FloatFormat& format, bool div) {
    Step step;
    std::u16string text = composeStep(t, prec, format, div);
    // Every level copies the text of the levels below it.
    BindSymbolicWork::charge(std::int64_t(text.size()) / 32);
    return text;
}

namespace {

std::u16string composeStep(const Term& t, std::int64_t prec, const FloatFormat& format, bool div) {
    // Composes the same term again with no demands, so the second pass does not reach a
    // parenthesis branch and the recursion ends.
    auto parenthesized = [&] { return u"(" + compose(t, 0, format, false) + u")"; };
    if (isNumber(t)) return Calc::format(t.number, format);
    if (t.kind == Term::Kind::variable) return t.name;
    if (t.name == u"neg" && !t.args.empty()) {
        // As an operand of "^", where 200 or 201 is demanded, a negation gets parentheses: x^(-y).
        // Inside a product, at 195 or 196, it does not.
        if (prec >= 198) return parenthesized();
        return u"-" + compose(t.args[0], 197, format, false);
    }
    if (t.name == u"lnot" && t.args.size() == 1) {
        if (prec >= 1001) return parenthesized();
        return u"!" + compose(t.args[0], 1000, format, false);
    }
    if (t.name == u"if" && t.args.size() == 3) {
        // The condition is written at 91 and the last branch at 90, so a nested if is
        // parenthesized as a condition but runs on as a chain in the last branch.
        if (prec >= 91) return parenthesized();
        return compose(t.args[0], 91, format, false) + u" ? " + compose(t.args[1], 0, format, false) + u" : " +
               compose(t.args[2], 90, format, false);
    }
    const auto found = operators().find(t.name);
    if (found != operators().end() && t.args.size() == 2) {
        const auto [lp, rp] = found->second;
        // A product under a quotient is parenthesized even though the strengths would not ask for
        // it, giving a / (b c).
        if (std::min(lp, rp) < prec || (div && t.name == u"*")) return parenthesized();
        std::u16string L = compose(t.args[0], lp, format, false);
        const std::u16string R = compose(t.args[1], rp, format, t.name == u"/");
        if (t.name == u"^") {
            // A negative number is printed without regard to prec, so the test is made on the
            // text. Without parentheses (-2)^2 would be written -2^2, which reads as -(2^2).
            if (!L.empty() && L[0] == u'-') L = u"(" + L + u")";
            return L + u"^" + R;
        }
        if (t.name == u"*") {
            // A blank stands for multiplication where the right text starts like an operand, as in
            // "2 x". After a variable and before "(" the star is needed, because "x (a + b)" would
            // read as a call of x.
            std::u16string separator = u"*";
            if (startsWithWordCharacter(R)) separator = u" ";
            if (!R.empty() && R[0] == u'(' && rightmostFactor(t.args[0]).kind == Term::Kind::variable)
                separator = u"*";
            return L + separator + R;
        }
        if (t.name == u"/") {
            const Term& first = t.args[0];
            // A whole number over an integer is written closed up, as 2/3; other quotients get
            // blanks around the sign.
            const bool wholeFirst =
                isIntNumber(first) || (isFloatNumber(first) && first.number.exponent() >= 0);
            if (wholeFirst && isIntNumber(t.args[1])) return L + u"/" + R;
        }
        // Operators without an entry in symbols() are spelled by their own name.
        const auto symbol = symbols().find(t.name);
        return L + u" " + (symbol != symbols().end() ? symbol->second : t.name) + u" " + R;
    }
    std::u16string out = t.name + u"(";
    for (size_t i = 0; i < t.args.size(); ++i) {
        if (i > 0) out += u", ";
        out += compose(t.args[i], 0, format, false);
    }
    return out + u")";
}

} // namespace

} // namespace Symbolic
} // namespace quivane::Calc
