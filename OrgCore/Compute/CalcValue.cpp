/*
 * Builds and compares the calculator's values and symbolic terms, takes formula trees apart, and
 * keeps the per-thread limits and settings of a computation. A composite value holds its payload
 * in a shared immutable box whose type is known from the kind tag alone. Term::op computes depth,
 * hash and sign look once from the arguments, and equality later uses the first two to stop early.
 * Comparing argument lists charges the thread's work counter, so an equality test can throw
 * Unsupported. The Bind classes save a thread-local setting and write it back on destruction, so
 * they must end in reverse order on the thread that made them.
 */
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
    // The box has lost its static type, so this cast is valid only because ofVector sets kind and
    // box together. Other kinds get a shared empty vector instead of a reference into a foreign
    // payload.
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
    // Raw fields are compared without reduction, so the fractions 1/2 and 2/4 are unequal unless
    // they were reduced beforehand.
    case Value::Kind::frac: return x.a_ == y.a_ && x.b_ == y.b_;
    // Copies share one box, so the pointer test settles them without walking the elements.
    case Value::Kind::vector: return x.box_ == y.box_ || x.elements() == y.elements();
    case Value::Kind::date: return x.box_ == y.box_ || x.dayNumber() == y.dayNumber();
    case Value::Kind::symbolic: return x.box_ == y.box_ || x.term() == y.term();
    // Unlike IEEE floats, nan equals nan here, so a vector or term that contains one still equals
    // itself.
    case Value::Kind::nan: return true;
    }
    return false;
}

TermList::TermList(std::vector<Term> terms) : items_(std::make_shared<const std::vector<Term>>(std::move(terms))) {}

const std::vector<Term>& TermList::vector() const {
    static const std::vector<Term> none;
    return items_ ? *items_ : none;
}

bool operator==(const TermList& x, const TermList& y) {
    if (x.items_ == y.items_) return true;
    if (x.size() != y.size()) return false;
    // Charged before the walk and only for distinct arrays of equal length: two separate lists of
    // three terms cost 3 units, plus the cost of any nested lists the walk reaches.
    BindSymbolicWork::charge(std::int64_t(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}

bool operator==(const Term& x, const Term& y) {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
    case Term::Kind::number: return x.number == y.number;
    case Term::Kind::variable: return x.name == y.name;
    case Term::Kind::op:
        // Different hashes settle most unequal pairs without a walk.
        return x.hash == y.hash && x.depth == y.depth && x.name == y.name && x.args == y.args;
    }
    return false;
}

namespace {

// The result depends on order, so a - b and b - a normally get different hashes.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // The combining step of boost::hash_combine, widened to 64 bits.
    return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 12) + (h >> 4));
}

// Op terms reuse their stored hash, while numbers and variables leave that field at 0 and are
// hashed here. Vectors and dates contribute only their kind, so different ones collide and
// equality has to look inside them.
std::uint64_t hashOf(const Term& t) {
    switch (t.kind) {
    case Term::Kind::number:
        return mix(mix(std::uint64_t(t.number.kind()) + 1, std::uint64_t(t.number.mantissa())),
                   std::uint64_t(t.number.exponent()));
    case Term::Kind::variable: return mix(7, std::hash<std::u16string>{}(t.name));
    case Term::Kind::op: return t.hash;
    }
    return 0;
}

// Whether a term looks negative when it is a factor or the first part of a difference.
bool looksNegative(const Term& t) {
    if (t.kind == Term::Kind::op) return t.negLooking;
    if (t.kind != Term::Kind::number || !t.number.isNumber()) return false;
    return t.number.mantissa() < 0; // the integer, mantissa or numerator
}

} // namespace

Term Term::op(std::u16string name, std::vector<Term> args) { return op(std::move(name), TermList(std::move(args))); }

Term Term::op(std::u16string name, TermList args) {
    std::int64_t deepest = 0;
    for (const auto& a : args) deepest = std::max(deepest, a.depth);
    // A leaf has depth 1. An argument of depth 399 gives a term of depth 400, which is accepted;
    // one of depth 400 would give 401 and is refused.
    if (deepest + 1 > maxDepth) throw Unsupported("symbolic arithmetic");
    Term t;
    t.kind = Kind::op;
    t.depth = deepest + 1;
    t.hash = mix(11, std::hash<std::u16string>{}(name));
    for (const auto& a : args) t.hash = mix(t.hash, hashOf(a));
    // For a product or quotient either operand counts, for a difference only the first: x * -3
    // looks negative, x - -3 does not.
    const bool first = !args.empty() && looksNegative(args[0]);
    const bool second = args.size() >= 2 && looksNegative(args[1]);
    if (name == u"neg") t.negLooking = true;
    else if (name == u"*" || name == u"/") t.negLooking = first || second;
    else if (name == u"-") t.negLooking = first;
    // The moves come last because the hash and the sign tests above still read name and args.
    t.name = std::move(name);
    t.args = std::move(args);
    return t;
}

namespace {
thread_local std::int64_t work = 0;
thread_local bool bound = false;
thread_local int open = 0; // steps under way
} // namespace

// The count restarts at zero, so a nested binding has the full budget to itself and what it spends
// is not added to the outer count.
BindSymbolicWork::BindSymbolicWork() : savedWork_(work), savedBound_(bound) {
    work = 0;
    bound = true;
}

BindSymbolicWork::~BindSymbolicWork() {
    work = savedWork_;
    bound = savedBound_;
}

void BindSymbolicWork::charge(std::int64_t units) {
    if (!bound && open == 0) return; // a comparison outside any rewrite
    work += units;
    if (work > budget) throw Unsupported("symbolic arithmetic");
}

// Both refusals are thrown before open is raised, so leave() may be called only after enter() has
// returned normally.
void BindSymbolicWork::enter(int maxNesting) {
    if (open >= maxNesting) throw Unsupported("symbolic arithmetic");
    // The outermost step outside a binding starts a new count; steps nested in it add to that
    // count.
    if (!bound && open == 0) work = 0;
    if (++work > budget) throw Unsupported("symbolic arithmetic");
    ++open;
}

void BindSymbolicWork::leave() { --open; }

Node Node::unary(char16_t op, Node operand) {
    Node n{Kind::unary, {}, op, {}, {}};
    n.args.push_back(std::move(operand));
    return n;
}

Node Node::binary(char16_t op, Node left, Node right) {
    Node n{Kind::binary, {}, op, {}, {}};
    // Operands are moved in one by one because an initializer list would copy whole subtrees.
    n.args.reserve(2);
    n.args.push_back(std::move(left));
    n.args.push_back(std::move(right));
    return n;
}

Node::~Node() {
    if (args.empty()) return;
    // Children move to a heap-allocated list before their parent dies, so each destructor run from
    // the loop finds args empty and returns at once. Stack use stays constant however long the
    // operator chain is.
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
    // The buffer need not be null-terminated, so the length is passed explicitly.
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

// Nested vectors are checked recursively: [1, [2, 3]] and the empty vector are constant, [1, nan]
// is not, and neither is a date.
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

// With 12 in force, binding 20 and then 5 inside it gives back 20 and then 12 as the two scopes
// end.
BindPrecision::BindPrecision(std::int64_t digits) : saved_(boundPrecision) { boundPrecision = digits; }
BindPrecision::~BindPrecision() { boundPrecision = saved_; }
BindFractions::BindFractions(bool on) : saved_(boundFractions) { boundFractions = on; }
BindFractions::~BindFractions() { boundFractions = saved_; }
BindSymbolicMode::BindSymbolicMode(bool on) : saved_(boundSymbolicMode) { boundSymbolicMode = on; }
BindSymbolicMode::~BindSymbolicMode() { boundSymbolicMode = saved_; }

} // namespace quivane::Calc
