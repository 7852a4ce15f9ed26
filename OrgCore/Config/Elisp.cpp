/*
 * Evaluates Lisp forms: it looks up and binds variables, calls built-in functions and runs lambdas
 * and closures. eval hands lists to evalList, which picks a lambda, special form, host form or
 * function; apply binds parameters in a new frame and runs the body through binding. Variables
 * live in a stack of shared frames whose first entry is the global one, and lexical mode swaps
 * special variables into that global frame for the extent of a binding. Interpreter state changed
 * for a call is put back by guard objects, so it survives a signal passing through. Steps, nesting
 * depth, remaining stack and allocations are limited.
 */
#include "OrgCore/Config/Elisp.h"

#include <pthread.h>

#include <cstdint>

#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

const std::u16string nestingMessage = u"Lisp nesting exceeds \u2018max-lisp-eval-depth\u2019";

// The first matching prefix wins, so text after it is ignored: a void-variable message ending in a
// variable's name still maps to void-variable. Rewording a message thrown elsewhere without its
// prefix here loses the symbol.
std::optional<std::u16string> symbolForMessage(const std::u16string& message) {
    static const std::pair<std::u16string_view, std::u16string_view> table[] = {
        {u"Arithmetic error", u"arith-error"},
        {u"Args out of range", u"args-out-of-range"},
        {u"Invalid function", u"invalid-function"},
        {u"Symbol\u2019s value as variable is void", u"void-variable"},
        {u"Wrong number of arguments", u"wrong-number-of-arguments"},
        {u"Wrong type argument", u"wrong-type-argument"},
    };
    for (const auto& [prefix, symbol] : table)
        if (std::u16string_view(message).starts_with(prefix)) return std::u16string(symbol);
    return std::nullopt;
}

// Bytes of this thread's stack left below the current frame.
std::size_t stackRemaining() {
    thread_local std::uintptr_t low = 0;
    thread_local bool known = false;
    if (!known) {
        // Set before the lookup, so a failed lookup is not repeated on later calls.
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0) low = reinterpret_cast<std::uintptr_t>(address);
            pthread_attr_destroy(&attr);
        }
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // With the stack's low end unknown, the largest size is reported, so the stack test does not
    // trip and the depth limit alone bounds nesting.
    if (low == 0) return SIZE_MAX;
    return here > low ? here - low : 0;
}

[[noreturn]] void memoryExhausted() { throw Elisp::Signal(u"Memory exhausted"); }

bool isSelfEvaluatingSymbol(const std::u16string& name) {
    return name == u"nil" || name == u"t" || (!name.empty() && name[0] == u':');
}

// Makes the interpreter's allocation budget the one charged on this thread
// while it runs, and puts back whatever was there before.
struct BudgetScope {
    AllocationBudget* previous;
    explicit BudgetScope(AllocationBudget* budget) : previous(currentAllocationBudget()) {
        currentAllocationBudget() = budget;
    }
    ~BudgetScope() { currentAllocationBudget() = previous; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

// Sets a flag for the rest of the scope and puts back its earlier value on
// the way out, a signal included.
struct FlagScope {
    bool& flag;
    bool previous;
    FlagScope(bool& f, bool value) : flag(f), previous(f) { flag = value; }
    ~FlagScope() { flag = previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

} // namespace

namespace ElispText {
std::u16string number(std::int64_t value) { return u16(std::to_string(value)); }
} // namespace ElispText

Elisp::Signal::Signal(std::u16string message_, std::optional<std::u16string> symbol_,
                      std::optional<std::vector<Sexp>> data_)
    : UserError(utf16ToUtf8(message_)), message(std::move(message_)), symbol(std::move(symbol_)),
      data(std::move(data_)) {
    // The member is read because message_ has been moved from by now. The symbol needs only a
    // matching prefix, but the empty data list below needs the exact text.
    if (!symbol) symbol = symbolForMessage(message);
    if (!data && message == u"Arithmetic error") data = std::vector<Sexp>();
}

Elisp::Unsupported::Unsupported(std::u16string what) : UserError(utf16ToUtf8(what)), whatText(std::move(what)) {}

bool Elisp::stackLow() { return stackRemaining() < stackMargin; }

Elisp::Elisp() {
    // set() writes to scopes.front(), so the global frame must exist before the built-ins are
    // registered.
    scopes.push_back(std::make_shared<Frame>());
    budget_.remaining = allocationLimit;
    budget_.exhausted = &memoryExhausted;
    core(*this);
    library(*this);
    regexFunctions(*this);
}

// Functions and forms stay in the shared table and are found there by lookup. Variables are copied
// in through set(), so this interpreter can change them without affecting others, and they count
// as special.
Elisp::Elisp(SharedBuiltins) : shared_(builtins()) {
    scopes.push_back(std::make_shared<Frame>());
    budget_.remaining = allocationLimit;
    budget_.exhausted = &memoryExhausted;
    for (const auto& [name, value] : shared_->variables) set(name, value);
}

std::shared_ptr<const Elisp::Builtins> Elisp::builtins() {
    static const std::shared_ptr<const Builtins> table = [] {
        // This must be the default constructor: the SharedBuiltins one calls builtins() and would
        // re-enter the initialization of this static. The temporary interpreter dies at the end,
        // so a registered function must not keep a reference to it.
        Elisp full;
        auto made = std::make_shared<Builtins>();
        made->functions = std::move(full.functions);
        made->forms = std::move(full.forms);
        made->variables = full.scopes.front()->vars;
        return made;
    }();
    return table;
}

// The interpreter's own definitions hide shared ones of the same name. The pointer refers to the
// table entry itself, which define() can overwrite, so callers copy the function before running
// it.
const Elisp::HostFunction* Elisp::findFunction(const std::u16string& name) const {
    if (auto found = functions.find(name); found != functions.end()) return &found->second;
    if (shared_) {
        if (auto found = shared_->functions.find(name); found != shared_->functions.end()) return &found->second;
    }
    return nullptr;
}

const Elisp::HostFunction* Elisp::findForm(const std::u16string& name) const {
    if (auto found = forms.find(name); found != forms.end()) return &found->second;
    if (shared_) {
        if (auto found = shared_->forms.find(name); found != shared_->forms.end()) return &found->second;
    }
    return nullptr;
}

Elisp::~Elisp() = default;

void Elisp::define(const std::u16string& name, HostFunction function) { functions[name] = std::move(function); }

void Elisp::defineForm(const std::u16string& name, HostFunction form) { forms[name] = std::move(form); }

void Elisp::set(const std::u16string& name, Sexp value) {
    scopes.front()->vars[name] = std::move(value);
    // Marking the name special makes later lexical-mode bindings of it dynamic. assign() creates
    // globals without this mark.
    specials.insert(name);
}

const Sexp& Elisp::unknownError() {
    // The explicit length 6 covers the leading null character and five letters; without it the
    // string would end at the null and be empty.
    static const Sexp value = Sexp::symbol(std::u16string(u"\0error", 6));
    return value;
}

// Searches from the innermost frame out to the global one. A variable holding the unknownError()
// marker is refused rather than read, and unboundUnsupported decides whether a missing variable is
// a refusal or a Lisp signal.
Sexp Elisp::value(const std::u16string& name) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        auto found = (*it)->vars.find(name);
        if (found == (*it)->vars.end()) continue;
        if (found->second.isSymbol() && found->second.text() == unknownError().text())
            throw Unsupported(u"the data of this error");
        return found->second;
    }
    if (unboundUnsupported) throw Unsupported(u"variable " + name);
    throw Signal(u"Symbol\u2019s value as variable is void: " + name, std::nullopt,
                 std::vector<Sexp>{Sexp::symbol(name)});
}

// Writes to the innermost frame that has the name, or creates a global. Closures share frames with
// the running code, so those that captured the frame see the new value.
void Elisp::assign(const std::u16string& name, Sexp v) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        auto found = (*it)->vars.find(name);
        if (found != (*it)->vars.end()) {
            found->second = std::move(v);
            return;
        }
    }
    scopes.front()->vars[name] = std::move(v);
}

// In dynamicOnly mode the whole frame moves into the global one; in lexical mode only its special
// names do. With global x = 1 and x special, binding x = 2 and y = 3 sets global x to 2, records
// 1, and leaves y in the frame. With neither flag the frame stays whole and the lookup order alone
// gives dynamic scope.
Elisp::BindingRecord Elisp::enterBinding(FramePtr frame) {
    BindingRecord record;
    if (dynamicOnly || lexical) {
        auto& global = scopes.front()->vars;
        // Names are collected first because extracting entries while iterating over the map would
        // invalidate the iterator.
        std::vector<std::u16string> names;
        for (const auto& entry : frame->vars)
            if (dynamicOnly || specials.count(entry.first)) names.push_back(entry.first);
        for (const auto& name : names) {
            std::optional<Sexp> previous;
            if (auto g = global.find(name); g != global.end()) {
                previous = g->second;
                hiddenValues.push_back(g->second);
            }
            // The entry has to leave the frame, or it would hide the global value from value() and
            // assign().
            auto node = frame->vars.extract(name);
            global[name] = std::move(node.mapped());
            record.moved.emplace_back(name, std::move(previous));
        }
    }
    // Pushed even when it has been emptied, since leaveBinding pops one frame unconditionally.
    scopes.push_back(std::move(frame));
    return record;
}

// Undoes enterBinding in reverse, dropping one hiddenValues entry for each restored value, so
// bindings must end last in, first out. A name that had no global value before is erased and
// becomes void again. It runs from a destructor, possibly during unwinding, so it must not throw.
void Elisp::leaveBinding(BindingRecord& record) noexcept {
    scopes.pop_back();
    auto& global = scopes.front()->vars;
    for (auto it = record.moved.rbegin(); it != record.moved.rend(); ++it) {
        if (it->second) {
            global[it->first] = std::move(*it->second);
            hiddenValues.pop_back();
        } else {
            global.erase(it->first);
        }
    }
    record.moved.clear();
}

Sexp Elisp::binding(FramePtr frame, const std::function<Sexp()>& body) {
    BindingRecord record = enterBinding(std::move(frame));
    struct Leave {
        Elisp& lisp;
        BindingRecord& record;
        ~Leave() { lisp.leaveBinding(record); }
    } leave{*this, record};
    return body();
}

Sexp Elisp::binding(const std::vector<std::pair<std::u16string, Sexp>>& vars, const std::function<Sexp()>& body) {
    auto frame = std::make_shared<Frame>();
    // If a name occurs twice, the later value wins.
    for (const auto& [name, v] : vars) frame->vars[name] = v;
    return binding(std::move(frame), body);
}

Sexp Elisp::eval(const Sexp& form) {
    ++steps;
    // A host that runs this evaluation on a worker may ask it to stop.
    if ((steps & 1023) == 0) checkInterrupt();
    if (steps > stepLimit) {
        // Since the count is held above the limit, a handler that catches this signal gains
        // nothing: the next eval signals again as long as steps is not reset.
        steps = stepLimit + 1; // stays at the limit, never wraps
        throw Signal(u"Evaluation took too long");
    }
    ++depth;
    if (depth > depthLimit || stackRemaining() < stackMargin) {
        // Lowered by hand because DepthGuard does not exist yet at this point.
        --depth;
        throw Signal(nestingMessage);
    }
    struct DepthGuard {
        std::int64_t& depth;
        ~DepthGuard() { --depth; }
    } depthGuard{depth};
    BudgetScope budgetScope(&budget_);

    switch (form.kind()) {
    case Sexp::Kind::symbol: {
        const auto& name = form.text();
        if (isSelfEvaluatingSymbol(name)) return form;
        return value(name);
    }
    case Sexp::Kind::character: return Sexp::integer(form.number());
    case Sexp::Kind::string:
    case Sexp::Kind::integer:
    case Sexp::Kind::floating:
    case Sexp::Kind::vector: return form;
    case Sexp::Kind::dotted: throw Signal(u"Invalid function");
    case Sexp::Kind::list: return evalList(form);
    }
    return form;
}

Sexp Elisp::evalList(const Sexp& form) {
    const auto items = form.items();
    if (items.empty()) return Sexp::nil();
    const Sexp& head = items[0];
    const auto args = items.subspan(1);
    if (head.isList() && head.size() > 0 && head.items()[0].isSymbolNamed(u"lambda")) {
        // The closure is made before the arguments are evaluated, then called with their values.
        const Sexp function = closure(head);
        const auto values = evaluated(args);
        return call(function, values);
    }
    if (!head.isSymbol()) throw Signal(u"Invalid function: " + head.description());
    const std::u16string& name = head.text();
    // An empty result means the name is not a special form. Special and host forms receive their
    // arguments unevaluated, and both take precedence over functions.
    if (auto result = special(name, args)) return std::move(*result);
    if (const HostFunction* found = findForm(name)) {
        const HostFunction form = *found;
        return form(*this, std::vector<Sexp>(args.begin(), args.end()));
    }
    if (findFunction(name)) return callFunctionForm(name, args);
    throw Unsupported(u"function " + name);
}

Sexp Elisp::callFunctionForm(const std::u16string& name, std::span<const Sexp> argForms) {
    pending.emplace_back();
    struct PendingGuard {
        Elisp& lisp;
        ~PendingGuard() {
            lisp.pending.pop_back();
            lisp.inPlaceVariable.reset();
        }
    } guard{*this};
    // This reference is held while nested calls add and remove their own entries, so pending must
    // be a container whose growth at the end leaves references valid.
    auto& args = pending.back();
    args.reserve(argForms.size());
    for (const auto& argForm : argForms) args.push_back(eval(argForm));
    refuseClosures(name, args);
    // Records the first argument when it is a plain variable: x in (f x 1), nothing in (f (g x)
    // 1). After the call, afterInPlace may supply a new value for that variable.
    std::optional<std::u16string> variable;
    if (!argForms.empty() && argForms[0].isSymbol() && !isSelfEvaluatingSymbol(argForms[0].text()))
        variable = argForms[0].text();
    const HostFunction* found = findFunction(name);
    if (!found) throw Unsupported(u"function " + name);
    const HostFunction function = *found; // a call may redefine the name
    // Set only after the arguments are evaluated, because nested calls clear it when they finish.
    inPlaceVariable = variable;
    Sexp result = function(*this, args);
    inPlaceVariable.reset();
    if (variable) {
        if (auto after = afterInPlace(name, args, result)) assign(*variable, std::move(*after));
    }
    return result;
}

std::vector<Sexp> Elisp::evaluated(std::span<const Sexp> formsToEvaluate) {
    pending.emplace_back();
    struct PendingGuard {
        Elisp& lisp;
        ~PendingGuard() { lisp.pending.pop_back(); }
    } guard{*this};
    auto& values = pending.back();
    values.reserve(formsToEvaluate.size());
    for (const auto& f : formsToEvaluate) values.push_back(eval(f));
    // Returns a copy, made before the guard removes the entry that values refers to.
    return values;
}

Sexp Elisp::progn(std::span<const Sexp> body) {
    Sexp result = Sexp::nil();
    for (const auto& f : body) result = eval(f);
    return result;
}

// Turns a lambda into a numbered closure and returns other forms unchanged. With three closures
// recorded, (lambda (x) x) becomes (closure 3 (x) x). The number is an index into closures, so
// existing entries must keep their positions.
Sexp Elisp::closure(const Sexp& form) {
    if (!form.isList() || form.size() < 2 || !form.items()[0].isSymbolNamed(u"lambda")) return form;
    const auto number = static_cast<std::int64_t>(closures.size());
    if (!lexical || dynamicOnly) {
        // The empty entry only keeps the numbering in step; call() recognizes the number in
        // dynamicClosures and does not read its scope.
        closures.emplace_back();
        dynamicClosures.insert(number);
    } else {
        // Captures the frames by pointer and skips the global one, which apply() puts back in
        // front.
        closures.emplace_back(scopes.begin() + 1, scopes.end());
    }
    std::vector<Sexp> items{Sexp::symbol(u"closure"), Sexp::integer(number)};
    const auto rest = form.items().subspan(1);
    items.insert(items.end(), rest.begin(), rest.end());
    return Sexp::list(std::move(items));
}

Sexp Elisp::call(const Sexp& function, const std::vector<Sexp>& args) {
    BudgetScope budgetScope(&budget_);
    if (isClosure(function)) {
        const auto items = function.items();
        const std::int64_t number = items[1].number();
        if (number < 0 || number >= static_cast<std::int64_t>(closures.size()))
            throw Unsupported(u"a closure as a list");
        if (dynamicClosures.count(number)) {
            std::vector<Sexp> lambda{Sexp::symbol(u"lambda")};
            // Drops the closure symbol and the number, so (closure 3 (x) x) is called as (lambda
            // (x) x).
            lambda.insert(lambda.end(), items.begin() + 2, items.end());
            return call(Sexp::list(std::move(lambda)), args);
        }
        // Copied because the body may create closures, and growing the list could invalidate a
        // reference into it.
        const std::vector<FramePtr> scope = closures[static_cast<std::size_t>(number)];
        const FlagScope lexicalBody(dynamicOnly, false);
        return apply(items[2], items.subspan(3), args, &scope);
    }
    if (function.isList() && function.size() > 1 && function.items()[0].isSymbolNamed(u"lambda")) {
        const auto items = function.items();
        if (lexical) {
            const FlagScope dynamicBody(dynamicOnly, true);
            // An empty scope hides the caller's local frames, so the body sees globals and its own
            // parameters. The null scope used below keeps the caller's frames visible instead.
            const std::vector<FramePtr> none;
            return apply(items[1], items.subspan(2), args, &none);
        }
        return apply(items[1], items.subspan(2), args, nullptr);
    }
    if (function.isSymbol()) return callNamed(function.text(), args);
    throw Signal(u"Invalid function: " + function.description());
}

Sexp Elisp::callNamed(const std::u16string& name, const std::vector<Sexp>& args) {
    BudgetScope budgetScope(&budget_);
    const HostFunction* found = findFunction(name);
    if (!found) throw Unsupported(u"function " + name);
    const HostFunction function = *found;
    refuseClosures(name, args);
    // The arguments come as values, not from a variable form, so a name left by an enclosing call
    // must not be taken for theirs.
    inPlaceVariable.reset();
    return function(*this, args);
}

Sexp Elisp::apply(const Sexp& parameters, std::span<const Sexp> body, const std::vector<Sexp>& args,
                  const std::vector<FramePtr>* scope) {
    auto frame = std::make_shared<Frame>();
    // For (a &optional b &rest c), one argument 1 gives a = 1, b = nil and an empty c; arguments 1
    // 2 3 4 give a = 1, b = 2 and c = (3 4).
    enum class Mode { required, optional, rest } mode = Mode::required;
    std::size_t position = 0;
    for (const auto& parameter : elements(parameters)) {
        if (!parameter.isSymbol()) throw Signal(u"Bad lambda list");
        const auto& name = parameter.text();
        if (name == u"&optional") {
            mode = Mode::optional;
            continue;
        }
        if (name == u"&rest") {
            mode = Mode::rest;
            continue;
        }
        if (mode == Mode::rest) {
            std::vector<Sexp> rest;
            if (position < args.size()) rest.assign(args.begin() + static_cast<std::ptrdiff_t>(position), args.end());
            frame->vars[name] = makeList(std::move(rest));
            // Marks the arguments as used up, so the surplus check after the loop passes.
            position = args.size();
        } else if (position < args.size()) {
            frame->vars[name] = args[position++];
        } else if (mode == Mode::optional) {
            frame->vars[name] = Sexp::nil();
        } else {
            throw Signal(u"Wrong number of arguments");
        }
    }
    if (position < args.size()) throw Signal(u"Wrong number of arguments");
    auto run = [&] { return progn(body); };
    if (!scope) return binding(std::move(frame), run);
    hiddenScopes.push_back(scopes);
    struct Restore {
        Elisp& lisp;
        // Runs after binding() has popped its frame from the replaced stack, so the caller's
        // frames return untouched.
        ~Restore() {
            lisp.scopes = std::move(lisp.hiddenScopes.back());
            lisp.hiddenScopes.pop_back();
        }
    } restore{*this};
    // The current global frame stays first because set, assign and the binding functions treat
    // scopes.front() as global.
    std::vector<FramePtr> replaced{scopes.front()};
    replaced.insert(replaced.end(), scope->begin(), scope->end());
    scopes = std::move(replaced);
    return binding(std::move(frame), run);
}

} // namespace quivane
