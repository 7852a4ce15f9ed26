#include "OrgCore/Compute/CalcSymbolic.h"

#include "OrgCore/Compute/CalcArithmetic.h"

namespace quivane::Calc {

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

bool isNumber(const Term& t) { return t.kind == Term::Kind::number; }
bool isZeroNumber(const Term& t) { return isNumber(t) && t.number.isZero(); }

[[noreturn]] void refuse() { throw Unsupported("symbolic arithmetic"); }

} // namespace

Term add(const Term& a, const Term& b) {
    if (isNumber(a) && isNumber(b)) return term(Calc::add(a.number, b.number));
    if (isZeroNumber(a)) return b;
    if (isZeroNumber(b)) return a;
    refuse();
}

Term neg(const Term& a) {
    if (isNumber(a)) return term(negate(a.number));
    if (a.kind == Term::Kind::variable && (a.name == u"uinf" || a.name == u"nan")) return a;
    refuse();
}

Term mulZero(const Term& zero, const Term& other) {
    if (other.kind == Term::Kind::variable &&
        (other.name == u"inf" || other.name == u"uinf" || other.name == u"nan"))
        return Term::variable(u"nan");
    if ((isNumber(zero) && zero.number.isFloat()) || (isNumber(other) && other.number.isFloat()))
        return Term::ofNumber(Value::ofFloat(0, 0));
    if (other.kind == Term::Kind::op) refuse(); // may hide an infinity
    return Term::ofNumber(Value::ofInt(0));
}

Term mulFancy(const Term&, const Term&) { refuse(); }

Term div(const Term& a, const Term& b) {
    if (isZeroNumber(b)) {
        if (a.kind == Term::Kind::variable && a.name == u"nan") return a;
        if (a.kind == Term::Kind::variable && (a.name == u"inf" || a.name == u"uinf"))
            return Term::variable(u"uinf");
        if (isNumber(a)) throw Rejected(); // a finite quotient by zero stays unevaluated
        refuse();
    }
    if (isNumber(a) && isNumber(b)) return term(divide(a.number, b.number, fractions()));
    refuse();
}

Term pow(const Term& a, const Term& b) {
    if (isNumber(a) && isNumber(b)) return term(power(a.number, b.number, fractions()));
    refuse();
}

Term normalize(const Term& t) {
    if (isNumber(t)) {
        if (t.number.isFloat()) return Term::ofNumber(makeFloat(t.number.mantissa(), t.number.exponent()));
        return t;
    }
    if (t.kind == Term::Kind::variable) return t;
    refuse();
}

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

const std::unordered_set<std::u16string>& functions() {
    static const std::unordered_set<std::u16string> names{u"sqrt", u"abs", u"exp", u"ln",  u"min", u"max",
                                                          u"eq",   u"neq", u"lt",  u"gt",  u"leq", u"geq",
                                                          u"land", u"lor", u"lnot", u"%"};
    return names;
}

Term function(const std::u16string& name, const std::vector<Term>& args) {
    try {
        return simplify(name, args);
    } catch (const Rejected&) {
        return Term::op(name, args);
    }
}

Term simplify(const std::u16string&, const std::vector<Term>&) { refuse(); }

std::u16string compose(const Term&, std::int64_t, const FloatFormat&, bool) { refuse(); }

} // namespace Symbolic
} // namespace quivane::Calc
