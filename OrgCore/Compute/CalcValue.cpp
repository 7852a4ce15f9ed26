#include "OrgCore/Compute/CalcValue.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quivane::Calc {

Value Value::ofVector(std::vector<Value> elements) {
    Value v(Kind::vector, 0, 0);
    v.box_ = std::make_shared<const std::vector<Value>>(std::move(elements));
    return v;
}

Value Value::ofDate(Value dayNumber) {
    Value v(Kind::date, 0, 0);
    v.box_ = std::make_shared<const Value>(std::move(dayNumber));
    return v;
}

Value Value::ofSymbolic(Term term) {
    Value v(Kind::symbolic, 0, 0);
    v.box_ = std::make_shared<const Term>(std::move(term));
    return v;
}

const std::vector<Value>& Value::elements() const {
    static const std::vector<Value> none;
    return kind_ == Kind::vector ? *static_cast<const std::vector<Value>*>(box_.get()) : none;
}

const Value& Value::dayNumber() const {
    static const Value zero;
    return kind_ == Kind::date ? *static_cast<const Value*>(box_.get()) : zero;
}

const Term& Value::term() const {
    static const Term zero;
    return kind_ == Kind::symbolic ? *static_cast<const Term*>(box_.get()) : zero;
}

bool operator==(const Value& x, const Value& y) {
    if (x.kind_ != y.kind_) return false;
    switch (x.kind_) {
    case Value::Kind::int_:
    case Value::Kind::float_:
    case Value::Kind::frac: return x.a_ == y.a_ && x.b_ == y.b_;
    case Value::Kind::vector: return x.box_ == y.box_ || x.elements() == y.elements();
    case Value::Kind::date: return x.box_ == y.box_ || x.dayNumber() == y.dayNumber();
    case Value::Kind::symbolic: return x.box_ == y.box_ || x.term() == y.term();
    case Value::Kind::nan: return true;
    }
    return false;
}

bool operator==(const Term& x, const Term& y) {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
    case Term::Kind::number: return x.number == y.number;
    case Term::Kind::variable: return x.name == y.name;
    case Term::Kind::op: return x.name == y.name && x.args == y.args;
    }
    return false;
}

Term Term::op(std::u16string name, std::vector<Term> args) {
    std::int64_t deepest = 0;
    for (const auto& a : args) deepest = std::max(deepest, a.depth);
    if (deepest + 1 > maxDepth) throw Unsupported("symbolic arithmetic");
    return Term{Kind::op, {}, std::move(name), std::move(args), deepest + 1};
}

Node Node::unary(char16_t op, Node operand) {
    Node n{Kind::unary, {}, op, {}, {}};
    n.args.push_back(std::move(operand));
    return n;
}

Node Node::binary(char16_t op, Node left, Node right) {
    Node n{Kind::binary, {}, op, {}, {}};
    n.args.reserve(2);
    n.args.push_back(std::move(left));
    n.args.push_back(std::move(right));
    return n;
}

Node::~Node() {
    if (args.empty()) return;
    std::vector<Node> pending = std::move(args);
    while (!pending.empty()) {
        Node last = std::move(pending.back());
        pending.pop_back();
        for (auto& child : last.args) pending.push_back(std::move(child));
        last.args.clear(); // its children are empty shells now
    }
}

std::set<std::u16string> Node::variables() const {
    // An explicit stack: trees built by callers need not come from the
    // depth-limited parser.
    std::set<std::u16string> names;
    std::vector<const Node*> pending{this};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        if (n->kind == Kind::variable) names.insert(n->name);
        else if (n->kind != Kind::number)
            for (const auto& child : n->args) pending.push_back(&child);
    }
    return names;
}

std::u16string Modes::systemTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return std::u16string(id.getBuffer(), static_cast<size_t>(id.length()));
}

Failure::Failure(std::string reason, std::int64_t position)
    : UserError(reason), reason_(std::move(reason)), position_(position) {}

Unsupported::Unsupported(std::string reason, std::optional<std::u16string> formula)
    : UserError(reason), reason_(std::move(reason)), formula_(std::move(formula)) {}

const std::unordered_set<std::u16string>& reserved() {
    static const std::unordered_set<std::u16string> names{
        u"CommuteRules", u"Decls",        u"DistribRules",     u"EvalRules", u"FactorRules",
        u"FitRules",     u"Holidays",     u"IntegAfterRules",  u"InvertRules", u"JumpRules",
        u"MergeRules",   u"Modes",        u"NegateRules"};
    return names;
}

const std::unordered_set<std::u16string>& constants() {
    static const std::unordered_set<std::u16string> names{u"pi", u"e",   u"phi",  u"gamma",
                                                          u"i",  u"inf", u"uinf", u"nan"};
    return names;
}

bool isConstant(const Value& v) {
    if (v.isNumber()) return true;
    if (!v.isVector()) return false;
    for (const auto& e : v.elements())
        if (!isConstant(e)) return false;
    return true;
}

namespace {
thread_local std::int64_t boundPrecision = 12;
thread_local bool boundFractions = false;
thread_local bool boundSymbolicMode = false;
} // namespace

std::int64_t precision() { return boundPrecision; }
bool fractions() { return boundFractions; }
bool symbolicMode() { return boundSymbolicMode; }

BindPrecision::BindPrecision(std::int64_t digits) : saved_(boundPrecision) { boundPrecision = digits; }
BindPrecision::~BindPrecision() { boundPrecision = saved_; }
BindFractions::BindFractions(bool on) : saved_(boundFractions) { boundFractions = on; }
BindFractions::~BindFractions() { boundFractions = saved_; }
BindSymbolicMode::BindSymbolicMode(bool on) : saved_(boundSymbolicMode) { boundSymbolicMode = on; }
BindSymbolicMode::~BindSymbolicMode() { boundSymbolicMode = saved_; }

} // namespace quivane::Calc
