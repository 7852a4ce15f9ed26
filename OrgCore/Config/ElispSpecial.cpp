/*
 * Evaluates special forms, whose arguments arrive unevaluated so that the form decides what runs,
 * when and how often. Elisp::special finds the handler by name in a table and hands other names to
 * moreSpecial. The handlers keep no state between calls; they call back into the evaluator to
 * evaluate, assign and open frames. prog1, push and the dolist and dotimes loops keep a value in a
 * C++ local while more Lisp code runs, so they also put it on pending, where refuseShared looks.
 */
#include "OrgCore/Config/Elisp.h"

namespace quivane {

namespace {

using Args = std::span<const Sexp>;
using Form = Sexp (*)(Elisp&, Args);

bool truthy(const Sexp& v) { return !Elisp::isNil(v); }

// Pops the value list a form pushed on `pending`, however the form ends.
struct PendingHold {
    // pop_back removes whatever is on top, so holds have to end in the reverse order of their
    // creation, which locals of nested calls do.
    Elisp& lisp;
    PendingHold(Elisp& l, Sexp value) : lisp(l) { lisp.pending.push_back({std::move(value)}); }
    ~PendingHold() { lisp.pending.pop_back(); }
    // A copy would pop a second time and take away an entry that belongs to another form.
    PendingHold(const PendingHold&) = delete;
    PendingHold& operator=(const PendingHold&) = delete;
};

Sexp quoteForm(Elisp&, Args args) { return args.empty() ? Sexp::nil() : args[0]; }

Sexp functionForm(Elisp& lisp, Args args) { return args.empty() ? Sexp::nil() : lisp.closure(args[0]); }

// The arguments come without the head symbol, so it is put back: closure then gets (lambda (x) x),
// the same shape functionForm passes on for (function (lambda (x) x)).
Sexp lambdaForm(Elisp& lisp, Args args) {
    std::vector<Sexp> items{Sexp::symbol(u"lambda")};
    items.insert(items.end(), args.begin(), args.end());
    return lisp.closure(Sexp::list(std::move(items)));
}

Sexp prognForm(Elisp& lisp, Args args) { return lisp.progn(args); }

Sexp prog1Form(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    Sexp first = lisp.eval(args[0]);
    // The body may try to change this result in place; with a copy on pending, refuseShared can
    // find it and refuse.
    PendingHold hold(lisp, first);
    lisp.progn(args.subspan(1));
    return first;
}

// Needs a condition and a then form. Whatever follows is the else branch, run in sequence: (if nil
// 1 2 3) gives 3.
Sexp ifForm(Elisp& lisp, Args args) {
    if (args.size() < 2) throw Elisp::Signal(u"Wrong number of arguments: if");
    if (truthy(lisp.eval(args[0]))) return lisp.eval(args[1]);
    return lisp.progn(args.subspan(2));
}

Sexp whenForm(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    return truthy(lisp.eval(args[0])) ? lisp.progn(args.subspan(1)) : Sexp::nil();
}

Sexp unlessForm(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    return truthy(lisp.eval(args[0])) ? Sexp::nil() : lisp.progn(args.subspan(1));
}

Sexp condForm(Elisp& lisp, Args args) {
    for (const auto& clause : args) {
        const auto parts = Elisp::elements(clause);
        if (parts.empty()) continue;
        Sexp test = lisp.eval(parts[0]);
        if (!truthy(test)) continue;
        // A clause with just a test yields the value of that test, which is why it was kept: (cond
        // (nil 1) (5)) gives 5 without evaluating the test twice.
        if (parts.size() == 1) return test;
        return lisp.progn(parts.subspan(1));
    }
    return Sexp::nil();
}

Sexp andForm(Elisp& lisp, Args args) {
    // Starting from t makes (and) without arguments return t.
    Sexp result = Sexp::t();
    for (const auto& f : args) {
        result = lisp.eval(f);
        if (!truthy(result)) return Sexp::nil();
    }
    return result;
}

Sexp orForm(Elisp& lisp, Args args) {
    for (const auto& f : args) {
        Sexp v = lisp.eval(f);
        if (truthy(v)) return v;
    }
    return Sexp::nil();
}

struct LetBinding {
    std::u16string name;
    Sexp init; // nil when the binding has no initial form
};

std::vector<LetBinding> letBindings(const Sexp& list) {
    std::vector<LetBinding> parsed;
    for (const auto& b : Elisp::elements(list)) {
        // Accepts x, (x) and (x FORM); the first two bind nil. FORM is stored unevaluated, because
        // let and let* evaluate it at different times. An entry that is neither a symbol nor a
        // list led by one signals Bad bind.
        if (b.isSymbol()) {
            parsed.push_back({b.text(), Sexp::nil()});
            continue;
        }
        const auto parts = b.isList() ? b.items() : std::span<const Sexp>();
        if (!b.isList() || parts.empty() || !parts[0].isSymbol()) throw Elisp::Signal(u"Bad bind");
        parsed.push_back({parts[0].text(), parts.size() > 1 ? parts[1] : Sexp::nil()});
    }
    return parsed;
}

Sexp letForm(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    const auto parsed = letBindings(args[0]);
    std::vector<Sexp> inits;
    inits.reserve(parsed.size());
    for (const auto& s : parsed) inits.push_back(s.init);
    // The initial forms are evaluated before the frame opens, so none sees the new variables: with
    // x at 1 outside, (let ((x 2) (y x)) y) gives 1. A name bound twice keeps its last value.
    const auto values = lisp.evaluated(inits);
    auto frame = std::make_shared<Elisp::Frame>();
    for (std::size_t i = 0; i < parsed.size(); ++i) frame->vars[parsed[i].name] = values[i];
    return lisp.binding(std::move(frame), [&] { return lisp.progn(args.subspan(1)); });
}

// Each variable gets a frame of its own; the frames are opened in a loop,
// not by recursion, so a long binding list cannot exhaust the stack.
Sexp letStarForm(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    const auto parsed = letBindings(args[0]);
    std::vector<Elisp::BindingRecord> records;
    // Closes the opened frames innermost first, also when an initial form or the body throws. It
    // is declared after records and so destroyed before them, while they can still be read.
    struct Leave {
        Elisp& lisp;
        std::vector<Elisp::BindingRecord>& records;
        ~Leave() {
            for (auto it = records.rbegin(); it != records.rend(); ++it) lisp.leaveBinding(*it);
        }
    } leave{lisp, records};
    // Room is reserved up front so that push_back needs no allocation once enterBinding has opened
    // a frame; a failure at that point would leave the frame without a record to close it by.
    records.reserve(parsed.size());
    for (const auto& s : parsed) {
        // Evaluated with the earlier frames open, so (let* ((x 1) (y x)) y) gives 1.
        Sexp v = lisp.eval(s.init);
        auto frame = std::make_shared<Elisp::Frame>();
        frame->vars[s.name] = std::move(v);
        records.push_back(lisp.enterBinding(std::move(frame)));
    }
    return lisp.progn(args.subspan(1));
}

Sexp setqForm(Elisp& lisp, Args args) {
    Sexp last = Sexp::nil();
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (!args[i].isSymbol()) throw Elisp::Signal(u"Bad setq");
        // A pair is assigned before the next one is evaluated: (setq a 1 b a) leaves b at 1.
        last = lisp.eval(args[i + 1]);
        lisp.assign(args[i].text(), last);
    }
    return last;
}

Sexp pushForm(Elisp& lisp, Args args) {
    if (args.size() < 2 || !args[1].isSymbol()) throw Elisp::Unsupported(u"push on a place");
    const auto& place = args[1].text();
    Sexp old = lisp.value(place);
    // A closure is a list here, and an element put in front would move its head symbol to second
    // place, where isClosure no longer recognises it.
    if (Elisp::isClosure(old)) throw Elisp::Unsupported(u"push on a closure");
    PendingHold hold(lisp, old);
    Sexp element = lisp.eval(args[0]);
    Sexp updated = Elisp::cons(element, old);
    lisp.assign(place, updated);
    return updated;
}

Sexp popForm(Elisp& lisp, Args args) {
    if (args.empty() || !args[0].isSymbol()) throw Elisp::Unsupported(u"pop on a place");
    const auto& place = args[0].text();
    Sexp old = lisp.value(place);
    // Both parts are taken before the assignment, so a throw from cdr or car leaves the variable
    // unchanged.
    Sexp rest = Elisp::cdr(old);
    Sexp first = Elisp::car(old);
    lisp.assign(place, std::move(rest));
    return first;
}

Sexp whileForm(Elisp& lisp, Args args) {
    if (args.empty()) return Sexp::nil();
    while (truthy(lisp.eval(args[0]))) lisp.progn(args.subspan(1));
    return Sexp::nil();
}

// Charges one step per pass, since a loop with an empty body, such as (dotimes (i 1000000000)),
// has no body form to evaluate between passes.
void countIteration(Elisp& lisp) {
    ++lisp.steps;
    if (lisp.steps > Elisp::stepLimit) {
        // The counter is held just past the limit, so code that catches the signal and loops on
        // fails again at its next pass, and the count does not creep upwards.
        lisp.steps = Elisp::stepLimit + 1;
        throw Elisp::Signal(u"Evaluation took too long");
    }
}

Sexp loopForm(Elisp& lisp, Args args, bool overList) {
    const std::u16string name = overList ? u"dolist" : u"dotimes";
    // The header is (VAR SOURCE RESULT) with RESULT optional. The size test also covers a call
    // without arguments, so subspan(1) further down has an element to drop.
    const auto header = args.empty() ? std::span<const Sexp>() : Elisp::elements(args[0]);
    if (header.size() < 2 || !header[0].isSymbol()) throw Elisp::Signal(u"Bad " + name);
    const std::u16string& var = header[0].text();
    Sexp source = lisp.eval(header[1]);
    std::span<const Sexp> items;
    std::int64_t count = 0;
    if (overList) {
        // items points into source, which has to stay alive and unmodified until the loop ends.
        items = Elisp::elements(source);
        count = static_cast<std::int64_t>(items.size());
    } else {
        // A negative count runs no pass, and the result form then sees 0.
        count = std::max<std::int64_t>(0, Elisp::toInt(source));
    }
    PendingHold hold(lisp, source);
    const auto body = args.subspan(1);
    for (std::int64_t i = 0; i < count; ++i) {
        countIteration(lisp);
        // A new frame per pass gives closures made in the body a variable of their own: after
        // three passes of dotimes they hold 0, 1 and 2. Setting the variable in the body does not
        // touch i, so the number of passes stays fixed.
        auto frame = std::make_shared<Elisp::Frame>();
        frame->vars[var] = overList ? items[static_cast<std::size_t>(i)] : Sexp::integer(i);
        lisp.binding(std::move(frame), [&] { return lisp.progn(body); });
    }
    if (header.size() == 2) return Sexp::nil();
    auto frame = std::make_shared<Elisp::Frame>();
    // In (dotimes (i 3 i)) the result form sees 3; in dolist the variable is nil by then.
    frame->vars[var] = overList ? Sexp::nil() : Sexp::integer(count);
    return lisp.binding(std::move(frame), [&] { return lisp.eval(header[2]); });
}

Sexp dolistForm(Elisp& lisp, Args args) { return loopForm(lisp, args, true); }
Sexp dotimesForm(Elisp& lisp, Args args) { return loopForm(lisp, args, false); }

Sexp withOutputToStringForm(Elisp& lisp, Args args) {
    // writeOutput appends to the last entry of outputs, so a new entry diverts printing here, and
    // a nested use diverts it further without touching this one.
    lisp.outputs.emplace_back();
    struct Pop {
        Elisp& lisp;
        ~Pop() { lisp.outputs.pop_back(); }
    } pop{lisp};
    lisp.progn(args);
    // The result is built before the destructor of pop drops the entry.
    return Sexp::string(lisp.outputs.back());
}

Sexp ignoreErrorsForm(Elisp& lisp, Args args) {
    try {
        return lisp.progn(args);
    } catch (const Elisp::Signal&) {
        return Sexp::nil();
    }
}

Sexp conditionCaseForm(Elisp& lisp, Args args) {
    if (args.size() < 2) throw Elisp::Signal(u"Bad condition-case");
    // The signal is copied out so that the handlers run after the catch block has ended. A signal
    // raised by a handler goes to the enclosing form, not back into this one.
    std::optional<Elisp::Signal> caught;
    try {
        return lisp.eval(args[1]);
    } catch (const Elisp::Signal& signal) {
        caught = signal;
    }
    const Elisp::Signal& signal = *caught;
    std::vector<std::u16string> conditions;
    // A signal answers to its own symbol, to error and to t. One raised by user-error is taken by
    // a handler for user-error, error or t, whichever stands first.
    if (signal.symbol) conditions.push_back(*signal.symbol);
    conditions.push_back(u"error");
    conditions.push_back(u"t");
    for (const auto& handler : args.subspan(2)) {
        const auto parts = Elisp::elements(handler);
        if (parts.empty()) continue;
        std::vector<std::u16string> names;
        // The condition is a single symbol or a list of them; the one-item span lets the loop
        // below treat both alike.
        const auto conditionItems = parts[0].isList() ? parts[0].items() : parts.subspan(0, 1);
        for (const auto& c : conditionItems)
            if (c.isSymbol()) names.push_back(c.text());
        bool matches = false;
        for (const auto& n : names)
            for (const auto& c : conditions) matches = matches || n == c;
        if (matches) {
            auto frame = std::make_shared<Elisp::Frame>();
            if (args[0].isSymbol() && !args[0].isNilSymbol()) {
                Sexp errorValue = Elisp::unknownError();
                // The variable receives the symbol followed by the data: after (error "Bad %s"
                // "x") it holds (error "Bad x").
                if (signal.symbol && signal.data) {
                    std::vector<Sexp> items{Sexp::symbol(*signal.symbol)};
                    items.insert(items.end(), signal.data->begin(), signal.data->end());
                    errorValue = Sexp::list(std::move(items));
                }
                frame->vars[args[0].text()] = errorValue;
            }
            return lisp.binding(std::move(frame), [&] { return lisp.progn(parts.subspan(1)); });
        }
        // Without a symbol there is no telling whether the specific condition named here fits.
        // Passing over it might run the wrong handler, so evaluation stops with Unsupported. An
        // earlier handler for error or t has already matched by then.
        if (!signal.symbol && !names.empty()) {
            std::u16string joined;
            for (const auto& n : names) joined += (joined.empty() ? u"" : u" ") + n;
            throw Elisp::Unsupported(u"condition-case on " + joined);
        }
    }
    throw signal;
}

const std::unordered_map<std::u16string, Form>& specialForms() {
    static const std::unordered_map<std::u16string, Form> table = {
        {u"quote", quoteForm},
        {u"function", functionForm},
        {u"lambda", lambdaForm},
        {u"progn", prognForm},
        {u"prog1", prog1Form},
        {u"if", ifForm},
        {u"when", whenForm},
        {u"unless", unlessForm},
        {u"cond", condForm},
        {u"and", andForm},
        {u"or", orForm},
        {u"let", letForm},
        {u"let*", letStarForm},
        {u"setq", setqForm},
        {u"push", pushForm},
        {u"pop", popForm},
        {u"while", whileForm},
        {u"dolist", dolistForm},
        {u"dotimes", dotimesForm},
        {u"with-output-to-string", withOutputToStringForm},
        {u"ignore-errors", ignoreErrorsForm},
        {u"condition-case", conditionCaseForm},
    };
    return table;
}

} // namespace

// The table is asked first, so an entry in it takes precedence over a form of the same name in
// moreSpecial.
std::optional<Sexp> Elisp::special(const std::u16string& name, std::span<const Sexp> args) {
    const auto& table = specialForms();
    if (auto found = table.find(name); found != table.end()) return found->second(*this, args);
    return moreSpecial(name, args);
}

} // namespace quivane
