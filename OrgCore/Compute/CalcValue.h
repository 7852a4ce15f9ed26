#pragma once

// The calculator's shared vocabulary: values, symbolic terms, formula trees,
// evaluation modes, its two failure kinds and the settings that one
// computation binds for its own extent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// 128-bit intermediates for mantissa alignment, products and quotients.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

namespace Calc {

struct Term;

// A calculator value. Equality is structural: int 1, float(1, 0) and
// float(10, -1) are three different values.
class Value {
public:
    enum class Kind : std::uint8_t { int_, float_, vector, date, frac, symbolic, nan };

    Value() = default; // the integer 0

    static Value ofInt(std::int64_t n) { return Value(Kind::int_, n, 0); }
    // Raw float; arithmetic makes floats only through makeFloat.
    static Value ofFloat(std::int64_t mantissa, std::int64_t exponent) {
        return Value(Kind::float_, mantissa, exponent);
    }
    // Raw fraction; arithmetic makes fractions only through fraction().
    static Value ofFrac(std::int64_t numerator, std::int64_t denominator) {
        return Value(Kind::frac, numerator, denominator);
    }
    static Value ofVector(std::vector<Value> elements);
    static Value ofDate(Value dayNumber);
    static Value ofSymbolic(Term term);
    static Value nan() { return Value(Kind::nan, 0, 0); }

    Kind kind() const { return kind_; }
    bool isInt() const { return kind_ == Kind::int_; }
    bool isFloat() const { return kind_ == Kind::float_; }
    bool isFrac() const { return kind_ == Kind::frac; }
    bool isVector() const { return kind_ == Kind::vector; }
    bool isDate() const { return kind_ == Kind::date; }
    bool isSymbolic() const { return kind_ == Kind::symbolic; }
    bool isNan() const { return kind_ == Kind::nan; }
    // An integer, float or fraction.
    bool isNumber() const { return kind_ == Kind::int_ || kind_ == Kind::float_ || kind_ == Kind::frac; }
    // The integer 0 or the float zero.
    bool isZero() const { return (kind_ == Kind::int_ || kind_ == Kind::float_) && a_ == 0; }

    std::int64_t intValue() const { return a_; }
    std::int64_t mantissa() const { return a_; }
    std::int64_t exponent() const { return b_; }
    std::int64_t numerator() const { return a_; }
    std::int64_t denominator() const { return b_; }
    const std::vector<Value>& elements() const;
    const Value& dayNumber() const;
    const Term& term() const;

    friend bool operator==(const Value& x, const Value& y);

private:
    Value(Kind kind, std::int64_t a, std::int64_t b) : kind_(kind), a_(a), b_(b) {}

    Kind kind_ = Kind::int_;
    std::int64_t a_ = 0;
    std::int64_t b_ = 0;
    std::shared_ptr<const void> box_; // vector elements, date payload or term
};

// The arguments of an op term: one immutable array shared by every copy of
// the term and by every term rebuilt around it, so rewriting never copies a
// sub-term.
class TermList {
public:
    TermList() = default;
    TermList(std::vector<Term> terms);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Term& operator[](std::size_t i) const;
    const Term* begin() const;
    const Term* end() const;
    const std::vector<Term>& vector() const;
    // Whether both lists are one shared array.
    bool sameAs(const TermList& other) const { return items_ == other.items_; }

    friend bool operator==(const TermList& x, const TermList& y);

private:
    std::shared_ptr<const std::vector<Term>> items_;
};

// A term of the symbolic layer.
struct Term {
    enum class Kind : std::uint8_t { number, variable, op };

    // Rewriting can nest terms without end; deeper terms are refused.
    static constexpr std::int64_t maxDepth = 400;

    Kind kind = Kind::number;
    Value number;               // number
    std::u16string name;        // variable, op
    TermList args;              // op
    std::int64_t depth = 1;     // of the tree, kept by op()
    // Kept by op(): a structural hash (equal terms have equal hashes) and
    // whether the term looks negative: a negation, a negative number, or a
    // product, quotient or difference whose leading parts look negative.
    std::uint64_t hash = 0;
    bool negLooking = false;

    static Term ofNumber(Value v) {
        Term t;
        t.number = std::move(v);
        return t;
    }
    static Term variable(std::u16string name) {
        Term t;
        t.kind = Kind::variable;
        t.name = std::move(name);
        return t;
    }
    // Throws Unsupported "symbolic arithmetic" past maxDepth.
    static Term op(std::u16string name, std::vector<Term> args);
    static Term op(std::u16string name, TermList args);

    friend bool operator==(const Term& x, const Term& y);
};

inline std::size_t TermList::size() const { return items_ ? items_->size() : 0; }
inline const Term& TermList::operator[](std::size_t i) const { return (*items_)[i]; }
inline const Term* TermList::begin() const { return items_ ? items_->data() : nullptr; }
inline const Term* TermList::end() const { return items_ ? items_->data() + items_->size() : nullptr; }

// The work the symbolic layer may spend on one computation: its rewrite
// steps and the term nodes its comparisons visit. Inside a binding the budget
// covers everything until the binding ends; outside one, each operation the
// symbolic layer is entered with starts afresh. Past the budget the formula
// is refused "symbolic arithmetic".
class BindSymbolicWork {
public:
    BindSymbolicWork();
    ~BindSymbolicWork();
    BindSymbolicWork(const BindSymbolicWork&) = delete;
    BindSymbolicWork& operator=(const BindSymbolicWork&) = delete;

    static constexpr std::int64_t budget = 400'000;
    // Counts units of work while the symbolic layer is at work (inside a
    // binding or a step); throws Unsupported past the budget.
    static void charge(std::int64_t units);
    // One rewrite step begins, nested at most maxNesting deep (each costs a
    // unit); leave() ends it.
    static void enter(int maxNesting);
    static void leave();

private:
    std::int64_t savedWork_;
    bool savedBound_;
};

// A parsed formula.
struct Node {
    enum class Kind : std::uint8_t { number, vector, unary, binary, call, variable };

    Kind kind = Kind::number;
    Value value;             // number
    char16_t op = 0;         // unary, binary: the operator character
    std::u16string name;     // call, variable
    std::vector<Node> args;  // vector elements, the operand(s), call arguments

    static Node number(Value v) { return Node{Kind::number, std::move(v), 0, {}, {}}; }
    static Node vector(std::vector<Node> elements) { return Node{Kind::vector, {}, 0, {}, std::move(elements)}; }
    static Node unary(char16_t op, Node operand);
    static Node binary(char16_t op, Node left, Node right);
    static Node call(std::u16string name, std::vector<Node> args) {
        return Node{Kind::call, {}, 0, std::move(name), std::move(args)};
    }
    static Node variable(std::u16string name) { return Node{Kind::variable, {}, 0, std::move(name), {}}; }

    Node() = default;
    Node(Kind k, Value v, char16_t o, std::u16string n, std::vector<Node> a)
        : kind(k), value(std::move(v)), op(o), name(std::move(n)), args(std::move(a)) {}
    Node(const Node&) = default;
    Node(Node&&) noexcept = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) noexcept = default;
    // Long operator chains make deep trees; they are taken apart without recursion.
    ~Node();

    // The variable names the tree mentions (not the names of called functions).
    std::set<std::u16string> variables() const;
    // Whether an exact numeric evaluation of the tree can end in a term.
    bool mayExplain() const;

    friend bool operator==(const Node&, const Node&) = default;
};

// Operator characters of binary nodes that are not plain ASCII.
inline constexpr char16_t notEqualOp = u'\u2260';
inline constexpr char16_t lessEqualOp = u'\u2264';
inline constexpr char16_t greaterEqualOp = u'\u2265';

// How floats are written: a case and a digit count.
struct FloatFormat {
    enum class Kind : std::uint8_t { float_, fix, sci, eng };
    Kind kind = Kind::float_;
    std::int64_t digits = 0;

    static FloatFormat floating(std::int64_t n) { return {Kind::float_, n}; }
    static FloatFormat fix(std::int64_t n) { return {Kind::fix, n}; }
    static FloatFormat sci(std::int64_t n) { return {Kind::sci, n}; }
    static FloatFormat eng(std::int64_t n) { return {Kind::eng, n}; }
    friend bool operator==(const FloatFormat&, const FloatFormat&) = default;
};

// The settings of one evaluation.
struct Modes {
    std::int64_t precision = 12;
    FloatFormat format = FloatFormat::floating(8);
    bool degrees = true;
    bool preferFractions = false;
    bool symbolic = false;
    // The present as seconds since 1970-01-01 UTC; absent: the system clock
    // when a date function runs.
    std::optional<double> now;
    // An IANA zone identifier; the system's current zone by default.
    std::u16string timeZone = systemTimeZone();

    static std::u16string systemTimeZone();
    friend bool operator==(const Modes&, const Modes&) = default;
};

// An error of the formula itself, with the character position where it was found.
class Failure : public UserError {
public:
    Failure(std::string reason, std::int64_t position = 0);
    const std::string& reason() const { return reason_; }
    std::int64_t position() const { return position_; }
    friend bool operator==(const Failure& x, const Failure& y) {
        return x.reason_ == y.reason_ && x.position_ == y.position_;
    }

private:
    std::string reason_;
    std::int64_t position_;
};

// A refusal: the formula needs something this calculator does not do, so no
// answer is given rather than a possibly different one.
class Unsupported : public UserError {
public:
    explicit Unsupported(std::string reason, std::optional<std::u16string> formula = std::nullopt);
    const std::string& reason() const { return reason_; }
    const std::optional<std::u16string>& formula() const { return formula_; }
    friend bool operator==(const Unsupported& x, const Unsupported& y) {
        return x.reason_ == y.reason_ && x.formula_ == y.formula_;
    }

private:
    std::string reason_;
    std::optional<std::u16string> formula_;
};

// An operation declines: the caller keeps it as an unevaluated term. Never
// reaches the user.
class Rejected : public std::exception {
public:
    const char* what() const noexcept override { return "rejected"; }
};

// Names that are never variables of a formula, and the built-in constants.
const std::unordered_set<std::u16string>& reserved();
const std::unordered_set<std::u16string>& constants();

// An integer, float, fraction, or a vector of constants at any depth.
bool isConstant(const Value& v);

// The settings bound for the extent of one computation (per thread). Each
// binding restores the previous value when it ends, on success and failure.
std::int64_t precision();    // 12 outside any binding
bool fractions();            // false outside any binding
bool symbolicMode();         // false outside any binding

class BindPrecision {
public:
    explicit BindPrecision(std::int64_t digits);
    ~BindPrecision();
    BindPrecision(const BindPrecision&) = delete;
    BindPrecision& operator=(const BindPrecision&) = delete;

private:
    std::int64_t saved_;
};

class BindFractions {
public:
    explicit BindFractions(bool on);
    ~BindFractions();
    BindFractions(const BindFractions&) = delete;
    BindFractions& operator=(const BindFractions&) = delete;

private:
    bool saved_;
};

class BindSymbolicMode {
public:
    explicit BindSymbolicMode(bool on);
    ~BindSymbolicMode();
    BindSymbolicMode(const BindSymbolicMode&) = delete;
    BindSymbolicMode& operator=(const BindSymbolicMode&) = delete;

private:
    bool saved_;
};

} // namespace Calc
} // namespace quivane
