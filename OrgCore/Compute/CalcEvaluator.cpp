/*
 * Turns the text of a table formula into the text of its value. Control runs from evaluate, which
 * binds the modes for the call and parses, through the tree walk, to the formatter; operands are
 * worked out before the operator or function that takes them, except for the branches of an if. An
 * operator or function computes a plain value where it can, and builds a symbolic term when an
 * operand holds a variable or when the arithmetic declines with Rejected. What can be neither
 * computed nor written as a term ends in Unsupported, and a Rejected that reaches eval is turned
 * into that too.
 */
#include "OrgCore/Compute/CalcEvaluator.h"

#include "OrgCore/Compute/CalcArithmetic.h"
#include "OrgCore/Compute/CalcFormat.h"
#include "OrgCore/Compute/CalcParser.h"
#include "OrgCore/Compute/CalcSymbolic.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Calc {
namespace {

[[noreturn]] void fail(const std::string& reason) { throw Unsupported(reason); }

bool isRawOperator(char16_t op) {
    return op == u'+' || op == u'-' || op == u'*' || op == u'/' || op == u'^' || op == u'%';
}

std::u16string opText(char16_t op) { return std::u16string(1, op); }

// The depth of a tree, without recursion.
std::int64_t depthOf(const Node& root) {
    // The root counts as depth 1, so a sum of two numbers has depth 2. The walk stops at the first
    // node past maxDepth and then returns maxDepth + 1, which is enough for the comparison in
    // eval. The pending pointers refer into the tree, which must stay unchanged meanwhile.
    std::int64_t deepest = 0;
    std::vector<std::pair<const Node*, std::int64_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > Evaluator::maxDepth) break;
        for (const auto& child : node->args) pending.push_back({&child, depth + 1});
    }
    return deepest;
}

} // namespace

// Operators that combine turns into a named function term when an operand is symbolic or nan. The
// names match those evalCall looks up, so x < 1 and lt(x, 1) build their terms through the same
// Symbolic::function. Backslash is in neither this table nor isRawOperator, so combine has no term
// form for it.
const std::unordered_map<char16_t, std::u16string>& Evaluator::symbolicOperators() {
    static const std::unordered_map<char16_t, std::u16string> table{
        {u'=', u"eq"},          {notEqualOp, u"neq"},      {u'<', u"lt"},   {u'>', u"gt"},   {lessEqualOp, u"leq"},
        {greaterEqualOp, u"geq"}, {u'&', u"land"},         {u'|', u"lor"},  {u'%', u"%"}};
    return table;
}

// Names that evalCall refuses in symbolic mode whatever their arguments are. sin, cos and tan are
// missing here because their refusal depends on the angle mode, which evalCall tests separately.
const std::unordered_set<std::u16string>& Evaluator::inexact() {
    static const std::unordered_set<std::u16string> names{
        u"sqrt",   u"exp",  u"ln",      u"log10",   u"log",     u"vsdev",   u"vpsdev",  u"vgmean", u"vhmean", u"vcorr",
        u"vcov",   u"vpcov", u"agmean", u"pow",     u"nroot",   u"hypot",   u"sinh",    u"cosh",   u"tanh",   u"arcsinh",
        u"arccosh", u"arctanh", u"arcsin", u"arccos", u"arctan", u"arctan2", u"fact",   u"dfact"};
    return names;
}

Value Evaluator::eval(const Node& node) const {
    // The depth is measured before evaluation because evalLeaf, evalCall and literal recurse on
    // the machine stack for nested calls, vectors and unary operators. Only chains of binary
    // operators avoid that recursion in evalNode.
    if (depthOf(node) > maxDepth) fail("formula nesting");
    try {
        return evalNode(node);
    } catch (const Rejected&) {
        // Every place that can decline answers for itself; none may leave here.
        fail("division by zero");
    }
}

Value Evaluator::evalNode(const Node& root) const {
    checkInterrupt();
    if (root.kind != Node::Kind::binary) return evalLeaf(root);
    // Binary operators are walked with an explicit stack: operator chains
    // make trees as deep as the formula is long.
    struct Frame {
        const Node* node;
        int stage;
        Value left;
    };
    // A frame's stage says what last holds: at 0 nothing has been done, at 1 last is the value of
    // the left operand, at 2 it is the value of the right one. For 1-2-3 the root waits at stage 1
    // while a second frame computes 1-2 = -1 into last, then takes that as its left value and
    // combines it with 3 to give -4.
    std::vector<Frame> stack{{&root, 0, {}}};
    Value last;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.stage == 0) {
            // The stage is advanced before a child frame is pushed. The push may move the vector's
            // storage and leave the frame reference dangling, hence the continue that fetches it
            // afresh.
            frame.stage = 1;
            const Node& left = frame.node->args[0];
            if (left.kind == Node::Kind::binary) {
                stack.push_back({&left, 0, {}});
                continue;
            }
            last = evalLeaf(left);
        }
        if (frame.stage == 1) {
            frame.left = std::move(last);
            frame.stage = 2;
            const Node& right = frame.node->args[1];
            if (right.kind == Node::Kind::binary) {
                stack.push_back({&right, 0, {}});
                continue;
            }
            last = evalLeaf(right);
        }
        // The result is built in a separate variable because frame refers to the top of the stack
        // and must be read before pop_back destroys it.
        Value result = combine(*frame.node, frame.left, last);
        stack.pop_back();
        last = std::move(result);
    }
    return last;
}

// Applies one operator to two finished operands. Comparison, logic and remainder on a symbolic or
// nan operand become a function term at once; the other operators go to binary even then, and fall
// back to a term only if the arithmetic rejects them.
Value Evaluator::combine(const Node& node, const Value& left, const Value& right) const {
    const char16_t op = node.op;
    const auto& symbolic = symbolicOperators();
    const auto named = symbolic.find(op);
    if ((left.isSymbolic() || right.isSymbolic() || left.isNan() || right.isNan()) && named != symbolic.end())
        return value(Symbolic::function(named->second, {term(left), term(right)}));
    try {
        return binary(op, left, right);
    } catch (const Rejected&) {
        // An arithmetic operator that was rejected is kept unevaluated: if divide rejects 1/0, the
        // result is the term 1/0 and not an error. Comparisons, logic and backslash have no such
        // form and are refused.
        if (isRawOperator(op)) return Value::ofSymbolic(Term::op(opText(op), {term(left), term(right)}));
        fail("division by zero");
    }
}

// Evaluates nodes that are not binary operators, calling evalNode for their operands. The binary
// case hands the node back to evalNode, which does not send binary nodes here, so the two cannot
// bounce a node between them.
Value Evaluator::evalLeaf(const Node& node) const {
    switch (node.kind) {
    case Node::Kind::number: return node.value;
    case Node::Kind::vector: {
        std::vector<Value> values;
        values.reserve(node.args.size());
        for (const auto& e : node.args) values.push_back(evalNode(e));
        return Value::ofVector(std::move(values));
    }
    case Node::Kind::variable: return Value::ofSymbolic(Term::variable(node.name));
    case Node::Kind::unary: {
        const Value operand = evalNode(node.args[0]);
        if (node.op == u'!') {
            switch (operand.kind()) {
            case Value::Kind::symbolic:
            case Value::Kind::nan: return value(Symbolic::function(u"lnot", {term(operand)}));
            case Value::Kind::int_:
            // The mantissa serves as the zero test for integers and floats alike, so !0 is 1 and
            // !5 is 0. A fraction counts as true and so gives 0; dates and vectors are refused.
            case Value::Kind::float_: return Value::ofInt(operand.mantissa() == 0 ? 1 : 0);
            case Value::Kind::frac: return Value::ofInt(0);
            default: fail("condition");
            }
        }
        try {
            return negate(operand);
        } catch (const Rejected&) {
            return Value::ofSymbolic(Term::op(u"neg", {term(operand)}));
        }
    }
    case Node::Kind::binary: return evalNode(node);
    case Node::Kind::call: return evalCall(node);
    }
    fail("formula syntax");
}

Value Evaluator::evalCall(const Node& node) const {
    const std::u16string& name = node.name;
    // The three-argument if is handled before the arguments are evaluated, so that the branch not
    // taken cannot fail the formula: if(0, 1/0, 7) is 7 without looking at 1/0. With another
    // number of arguments the name falls through to the ordinary function path.
    if (name == u"if" && node.args.size() == 3) {
        const Value condition = evalNode(node.args[0]);
        switch (condition.kind()) {
        case Value::Kind::symbolic:
        case Value::Kind::nan:
            // With an undecided condition neither branch can be chosen, so both are kept in the
            // term. They pass through literal, which converts them without doing the arithmetic
            // and refuses forms it does not know.
            return Value::ofSymbolic(
                Term::op(u"if", {term(condition), literal(node.args[1]), literal(node.args[2])}));
        case Value::Kind::frac: return evalNode(node.args[1]);
        case Value::Kind::int_:
        case Value::Kind::float_: return evalNode(node.args[condition.mantissa() != 0 ? 1 : 2]);
        default: fail("condition");
        }
    }
    std::vector<Value> args;
    args.reserve(node.args.size());
    for (const auto& a : node.args) args.push_back(evalNode(a));

    const std::string utf8Name = utf16ToUtf8(name);
    // Symbolic mode refuses these functions even for plain numbers. The test runs after the
    // arguments are evaluated, so a failure inside an argument is reported first.
    if (modes.symbolic) {
        const bool trig = name == u"sin" || name == u"cos" || name == u"tan";
        if (inexact().count(name) != 0 || (trig && !modes.degrees))
            fail("function " + utf8Name + " in symbolic mode");
    }
    // Decides between computing and building a term. A variable anywhere in the arguments, also
    // inside vectors, selects the symbolic road; a nan does so only for functions that Symbolic
    // knows and for vmax and vmin, while other functions receive the nan as a value.
    bool symbolicRoad = false;
    for (const auto& a : args) symbolicRoad = symbolicRoad || hasSymbol(a);
    const bool known = Symbolic::functions().count(name) != 0;
    const bool extreme = name == u"vmax" || name == u"vmin";
    if (!symbolicRoad && (known || extreme))
        for (const auto& a : args) symbolicRoad = symbolicRoad || hasNaN(a);

    auto library = [&] {
        try {
            return call(name, args);
        } catch (const Rejected&) {
            fail("division by zero");
        }
    };
    if (!symbolicRoad) return library();

    bool anyVector = false, allVectors = true;
    for (const auto& a : args) {
        anyVector = anyVector || a.isVector();
        allVectors = allVectors && a.isVector();
    }
    if (known && !anyVector) {
        std::vector<Term> terms;
        for (const auto& a : args) terms.push_back(term(a));
        return value(Symbolic::function(name, terms));
    }
    if (extreme && allVectors) {
        std::vector<Term> terms;
        for (const auto& e : elements(args)) terms.push_back(term(e));
        // When the first argument has no elements, the fold is seeded with the neutral value:
        // minus infinity for vmax, infinity for vmin. This also guarantees that terms.front()
        // below exists. vmax([], [x]) therefore folds over -inf and x.
        if (args.empty() || elements({args.front()}).empty()) {
            terms.insert(terms.begin(),
                         name == u"vmax" ? Term::op(u"neg", {Symbolic::inf()}) : Symbolic::inf());
        }
        const std::u16string fold = name == u"vmax" ? u"max" : u"min";
        return extra(2, [&] {
            Term r = terms.front();
            for (size_t i = 1; i < terms.size(); ++i) {
                try {
                    // Folds pairwise from the left. A pair that cannot be simplified is kept as a
                    // nested max or min term and the fold goes on with it.
                    r = Symbolic::simplify(fold, {r, terms[i]});
                } catch (const Rejected&) {
                    r = Term::op(fold, {r, terms[i]});
                }
            }
            return value(r);
        });
    }
    if (name == u"vsum" || name == u"vprod" || name == u"vmean" || name == u"vcount") {
        // These functions work on vectors whose elements are symbolic, since adding and
        // multiplying elements can itself yield terms. A bare symbolic argument is refused because
        // the number of elements it stands for is unknown.
        for (const auto& a : args)
            if (a.isSymbolic()) fail("function " + utf8Name + " of a formula");
        return library();
    }
    fail("function " + utf8Name + " of a formula");
}

// Both operands arrive already evaluated, so & and | do not short-circuit evaluation. The eq, lt,
// land and similar functions come through here as well, which keeps them in step with the
// operators.
Value Evaluator::binary(char16_t op, const Value& left, const Value& right) const {
    const bool fractionsWanted = modes.preferFractions;
    auto isFalse = [](const Value& v) { return (v.isInt() || v.isFloat()) && v.mantissa() == 0; };
    auto isTrue = [](const Value& v) { return v.isFrac() || ((v.isInt() || v.isFloat()) && v.mantissa() != 0); };
    switch (op) {
    case u'+': return add(left, right);
    case u'-': return add(left, negate(right));
    case u'*': return multiply(left, right);
    case u'/': return divide(left, right, fractionsWanted);
    case u'%': return mod(left, right);
    case u'\\': return idiv(left, right);
    case u'^': return power(left, right, fractionsWanted);
    // Logic returns one of the operands instead of 0 or 1: 3 | 0 is 3, 0 | 5 is 5 and 5 & 7 is 7.
    // Only the left operand is tested; a date, vector or symbolic value there is neither true nor
    // false and is refused.
    case u'|':
        if (isTrue(left)) return left;
        if (isFalse(left)) return right;
        fail("condition");
    case u'&':
        if (isFalse(left)) return left;
        if (isTrue(left)) return right;
        fail("condition");
    default: break;
    }
    // Operators not handled above are treated as comparisons, and the default of the switch below
    // stands for greater-or-equal. A new operator must therefore be handled in the first switch or
    // it would be answered as that comparison.
    const std::int64_t c = compare(left, right);
    bool result = false;
    switch (op) {
    case u'=': result = c == 0; break;
    case notEqualOp: result = c != 0; break;
    case u'<': result = c < 0; break;
    case u'>': result = c > 0; break;
    case lessEqualOp: result = c <= 0; break;
    default: result = c >= 0; break;
    }
    return Value::ofInt(result ? 1 : 0);
}

bool Evaluator::truth(const Value& v) {
    if (v.isFrac()) return true;
    if (v.isInt() || v.isFloat()) return v.mantissa() != 0;
    fail("condition");
}

// Builds the term of a branch without evaluating its operators. Numbers, variables, unary minus
// and the five operators + - * / ^ are accepted; calls, vectors, comparisons and logic are
// refused.
Term Evaluator::literal(const Node& node) const {
    switch (node.kind) {
    case Node::Kind::number:
    case Node::Kind::variable: return term(evalNode(node));
    case Node::Kind::unary: {
        if (node.op != u'-') fail("condition");
        Term inner = literal(node.args[0]);
        // A minus in front of a number is folded into it, so -3 becomes the number -3 and not a
        // neg term around 3.
        if (inner.kind == Term::Kind::number) return Term::ofNumber(negate(inner.number));
        return Term::op(u"neg", {std::move(inner)});
    }
    case Node::Kind::binary:
        if (node.op == u'+' || node.op == u'-' || node.op == u'*' || node.op == u'/' || node.op == u'^')
            return Term::op(opText(node.op), {literal(node.args[0]), literal(node.args[1])});
        fail("condition");
    default: fail("condition");
    }
}

// Flattens depth first and keeps the order: [[1, 2], 3] followed by 4 gives 1, 2, 3, 4. A scalar
// counts as its own element and empty vectors disappear, so the result can be empty.
std::vector<Value> Evaluator::elements(const std::vector<Value>& values) {
    std::vector<Value> out;
    for (const auto& v : values) {
        if (v.isVector()) {
            auto inner = elements(v.elements());
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(v);
        }
    }
    return out;
}

bool Evaluator::hasSymbol(const Value& v) {
    if (v.isSymbolic()) return true;
    if (!v.isVector()) return false;
    for (const auto& e : v.elements())
        if (hasSymbol(e)) return true;
    return false;
}

bool Evaluator::hasNaN(const Value& v) {
    if (v.isNan()) return true;
    if (!v.isVector()) return false;
    for (const auto& e : v.elements())
        if (hasNaN(e)) return true;
    return false;
}

// Tells evaluate whether a formula without a numeric result might owe that to symbolic arithmetic
// rather than to a plain variable. A call, a division, remainder or power counts, and so does a
// product whose factors share a variable: x*x does, x+y and x*y do not.
bool Node::mayExplain() const {
    switch (kind) {
    case Kind::number:
    case Kind::variable: return false;
    case Kind::call: return true;
    case Kind::unary: return args[0].mayExplain();
    case Kind::vector:
        for (const auto& e : args)
            if (e.mayExplain()) return true;
        return false;
    case Kind::binary: {
        if (op == u'*') {
            const auto left = args[0].variables();
            for (const auto& name : args[1].variables())
                if (left.count(name) != 0) return true;
        }
        if (op == u'/' || op == u'%' || op == u'\\' || op == u'^') return true;
        return args[0].mayExplain() || args[1].mayExplain();
    }
    }
    return false;
}

std::u16string evaluate(std::u16string_view text, const Modes& modes, bool numeric) {
    // The bounds are checked before the precision is bound, so nothing below runs outside 3 to 18
    // digits.
    if (modes.precision < 3 || modes.precision > 18) fail("calc precision");
    // The bindings are locals of this function so that they hold during parsing, evaluation and
    // formatting alike. Moving one into a narrower scope would let format run under other settings
    // than the arithmetic did.
    BindPrecision precisionBinding(modes.precision);
    BindFractions fractionsBinding(modes.preferFractions);
    BindSymbolicMode symbolicBinding(modes.symbolic);
    // One budget of symbolic work for the whole formula, its writing included.
    BindSymbolicWork workBinding;
    const Node tree = Parser::parse(text);
    const Evaluator evaluator{modes};
    const Value result = evaluator.eval(tree);
    const bool number = result.isNumber() || (result.isVector() && isConstant(result));
    if (!numeric || number) return format(result, modes.format);
    // When a number was required, x+y ends in the Failure "Number expected", whereas x*x ends in
    // Unsupported because further symbolic work might have changed the outcome.
    if (tree.mayExplain()) fail("symbolic arithmetic");
    throw Failure("Number expected", 0);
}

} // namespace quivane::Calc
