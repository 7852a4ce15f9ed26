/*
 * Compares and normalises Lisp values, and refuses operations the evaluator cannot carry out
 * faithfully on them. A closure is held as an ordinary list, and list sharing cannot be observed,
 * so refuseClosures and refuseShared throw Unsupported where a builtin would expose the one or an
 * in-place change might have to show through the other. equal, eq and normalized follow one
 * convention: a character counts as its integer and the empty list as nil. Nested values are
 * walked with explicit work stacks, so deep nesting costs heap and not call stack.
 */
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Support/Unicode.h"

#include <functional>

namespace quivane {

namespace {

bool isContainer(const Sexp& v) { return v.isList() || v.isDotted() || v.isVector(); }

// Visits a value and every element (and dotted tail) inside it, at any depth,
// with an explicit stack. Stops as soon as the visitor returns true.
bool anyPart(const Sexp& value, const std::function<bool(const Sexp&)>& visit) {
    std::vector<const Sexp*> work{&value};
    while (!work.empty()) {
        const Sexp* v = work.back();
        work.pop_back();
        if (visit(*v)) return true;
        if (!isContainer(*v)) continue;
        if (v->isDotted()) work.push_back(&v->tail());
        for (const auto& e : v->items()) work.push_back(&e);
    }
    return false;
}

} // namespace

// Recognises a closure by shape alone: a list of three or more items with the symbol closure first
// and an integer second. (closure 0 x) passes, (closure 0) and (closure x 0) do not.
bool Elisp::isClosure(const Sexp& value) {
    return value.isList() && value.size() >= 3 && value.items()[0].isSymbolNamed(u"closure") &&
           value.items()[1].isInteger();
}

bool Elisp::containsClosure(const Sexp& value) {
    return anyPart(value, [](const Sexp& v) { return isClosure(v); });
}

// Maps a builtin to the first argument index at which a closure may stand. With 0 a closure is
// accepted anywhere; with 1, as for cl-find, one at index 0 is refused and one at index 1 or later
// passes. A builtin without an entry accepts no closure argument.
const std::unordered_map<std::u16string, std::size_t>& Elisp::closureArguments() {
    static const std::unordered_map<std::u16string, std::size_t> table = [] {
        std::unordered_map<std::u16string, std::size_t> t;
        for (const auto* name :
             {u"funcall", u"apply", u"mapcar", u"mapc", u"mapconcat", u"seq-map", u"seq-filter", u"seq-remove",
              u"seq-reduce", u"cl-reduce", u"cl-remove-if", u"cl-remove-if-not", u"sort", u"list", u"identity",
              u"ignore", u"null", u"not"})
            t[name] = 0;
        for (const auto* name : {u"cl-find", u"cl-position", u"replace-regexp-in-string"}) t[name] = 1;
        for (const auto* name : {u"org-lookup-first", u"org-lookup-last", u"org-lookup-all"}) t[name] = 3;
        return t;
    }();
    return table;
}

// Builtins that look into their arguments or print them, where a nested closure would show as
// plain list data. For these, refuseClosures searches list and vector arguments at any depth; for
// other names it checks just the argument itself.
const std::unordered_set<std::u16string>& Elisp::closureInspectors() {
    static const std::unordered_set<std::u16string> table = {
        u"equal", u"eq",     u"eql",        u"member", u"memq",          u"memql",  u"assoc",
        u"assq",  u"delete", u"delq",       u"delete-dups", u"seq-uniq", u"format", u"format-message",
        u"message", u"error", u"user-error", u"prin1-to-string", u"princ", u"prin1", u"print"};
    return table;
}

void Elisp::refuseClosures(const std::u16string& name, const std::vector<Sexp>& args) const {
    // Names found in defined are exempt, so the two tables are not applied to them.
    if (closures.empty() || args.empty() || defined.count(name)) return;
    const auto& positions = closureArguments();
    const auto accepted = positions.find(name);
    const bool inspector = closureInspectors().count(name) > 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (isClosure(args[i])) {
            // For org-lookup-first, whose entry is 3, a closure at index 2 is refused and one at
            // index 3 passes.
            if (accepted == positions.end() || i < accepted->second) throw Unsupported(name + u" on a closure");
        } else if (inspector && containsClosure(args[i])) {
            throw Unsupported(name + u" on a closure");
        }
    }
}

Sexp Elisp::normalized(const Sexp& value) {
    auto needs = [](const Sexp& v) { return v.isCharacter() || v.isEmptyList(); };
    // A value with nothing to replace is returned as it stands, which spares the rebuild below.
    if (!anyPart(value, needs)) return value;
    auto atom = [](const Sexp& v) -> Sexp {
        if (v.isCharacter()) return Sexp::integer(v.number());
        if (v.isEmptyList()) return Sexp::nil();
        return v;
    };
    if (!isContainer(value)) return atom(value);
    // One container being rebuilt. source is read in place, so the value passed in must outlive
    // the loop; out collects finished children, and next is the child to take up when control
    // returns to this job.
    struct Job {
        const Sexp* source;
        std::vector<Sexp> out;
        std::size_t next = 0;
    };
    std::vector<Job> stack;
    stack.push_back({&value, {}, 0});
    Sexp finished;
    for (;;) {
        Job& job = stack.back();
        const Sexp& v = *job.source;
        const auto items = v.items();
        // The dotted tail counts as one more child after the items: (1 2 . 3) has a total of 3,
        // and its tail ends up last in out.
        const std::size_t total = items.size() + (v.isDotted() ? 1 : 0);
        bool descended = false;
        while (job.next < total) {
            const Sexp& child = job.next < items.size() ? items[job.next] : v.tail();
            ++job.next;
            if (isContainer(child) && !child.isEmptyList()) {
                // This push may reallocate the stack and leave job dangling, so the inner loop is
                // left at once and the outer one fetches the top again. next has already moved on,
                // so the parent resumes after this child.
                stack.push_back({&child, {}, 0});
                descended = true;
                break;
            }
            job.out.push_back(atom(child));
        }
        if (descended) continue;
        Sexp built;
        if (v.isVector()) {
            built = Sexp::vector(std::move(job.out));
        } else if (v.isDotted()) {
            Sexp tail = std::move(job.out.back());
            job.out.pop_back();
            built = Sexp::dotted(std::move(job.out), std::move(tail));
        } else {
            // out is empty here only when the whole value is the empty list, since an empty child
            // goes through atom and gets no job.
            built = job.out.empty() ? Sexp::nil() : Sexp::list(std::move(job.out));
        }
        stack.pop_back();
        if (stack.empty()) return built;
        stack.back().out.push_back(std::move(built));
    }
}

// Equality after normalising (characters as integers, the empty list as nil),
// compared without building the normalised values.
bool Elisp::equal(const Sexp& a, const Sexp& b, bool canonical) {
    std::vector<std::pair<const Sexp*, const Sexp*>> work{{&a, &b}};
    // Folds kinds as normalized would, so character 97 and integer 97 meet in the integer case,
    // and the empty list meets the symbol nil.
    auto kindOf = [](const Sexp& v) {
        if (v.isCharacter()) return Sexp::Kind::integer;
        if (v.isEmptyList()) return Sexp::Kind::symbol;
        return v.kind();
    };
    while (!work.empty()) {
        const auto [x, y] = work.back();
        work.pop_back();
        const auto kind = kindOf(*x);
        if (kind != kindOf(*y)) return false;
        switch (kind) {
        case Sexp::Kind::symbol: {
            const auto& xn = x->isEmptyList() ? Sexp::nil().text() : x->text();
            const auto& yn = y->isEmptyList() ? Sexp::nil().text() : y->text();
            if (xn != yn) return false;
            break;
        }
        case Sexp::Kind::integer:
        case Sexp::Kind::character:
            if (x->number() != y->number()) return false;
            break;
        case Sexp::Kind::string:
            if (canonical ? !canonicallyEqual(x->text(), y->text()) : !(*x == *y)) return false;
            break;
        case Sexp::Kind::floating:
            if (!(*x == *y)) return false;
            break;
        case Sexp::Kind::list:
        case Sexp::Kind::dotted:
        case Sexp::Kind::vector: {
            // Sizes have to agree before the index loop, which reads ys with the bounds of xs.
            if (x->size() != y->size()) return false;
            if (x->isDotted()) work.push_back({&x->tail(), &y->tail()});
            const auto xs = x->items();
            const auto ys = y->items();
            // Pushed from the back so that the first elements are popped and compared first; a
            // dotted tail, pushed earlier, comes last.
            for (std::size_t i = xs.size(); i-- > 0;) work.push_back({&xs[i], &ys[i]});
            break;
        }
        }
    }
    return true;
}

// Numbers and symbols compare by value. Two strings, vectors or non-empty lists are never eq here,
// even when both arguments are the same object.
bool Elisp::eq(const Sexp& a, const Sexp& b) {
    const Sexp x = a.isCharacter() ? Sexp::integer(a.number()) : (a.isEmptyList() ? Sexp::nil() : a);
    const Sexp y = b.isCharacter() ? Sexp::integer(b.number()) : (b.isEmptyList() ? Sexp::nil() : b);
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
    case Sexp::Kind::floating: return x.real() == y.real();
    case Sexp::Kind::integer: return x.number() == y.number();
    case Sexp::Kind::symbol: return x.text() == y.text();
    default: return false;
    }
}

// Refuses an in-place change of value when another value the evaluator holds might share structure
// with it. Likeness stands in for sharing, so the test errs towards refusing. variable, when
// given, names the binding that is left out of the search.
void Elisp::refuseShared(const Sexp& value, const std::optional<std::u16string>& variable,
                         const std::u16string& operation) const {
    std::function<bool(const Sexp&)> shares;
    if (value.isString() || value.isVector()) {
        shares = [&](const Sexp& other) { return other == value; };
    } else if (value.isList() && value.size() > 0) {
        const Sexp& last = value.items().back();
        // Lists that share a tail end in the same element: (1 2 3) and its cdr (2 3) both end in
        // 3. An unrelated (9 3) is refused as well.
        shares = [&](const Sexp& other) {
            return other.isList() && other.size() > 0 && equal(other.items().back(), last);
        };
    } else if (value.isDotted()) {
        const Sexp& last = value.items().back();
        shares = [&](const Sexp& other) {
            return other.isDotted() && other.tail() == value.tail() && equal(other.items().back(), last);
        };
    } else {
        return;
    }
    const Frame* holder = nullptr;
    if (variable) {
        // Searched from the innermost scope outwards, so an outer, shadowed binding of the same
        // name is still checked like any other holder.
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if ((*it)->vars.count(*variable)) {
                holder = it->get();
                break;
            }
    }
    std::unordered_set<const Frame*> visited;
    auto refuse = [&] { throw Unsupported(operation + u" on a list another value shares"); };
    auto walkFrames = [&](const std::vector<FramePtr>& frames) {
        for (const auto& frame : frames) {
            // A frame can be reached through scopes, hiddenScopes and closures alike; one scan of
            // it is enough.
            if (!visited.insert(frame.get()).second) continue;
            for (const auto& [name, v] : frame->vars) {
                if (frame.get() == holder && variable && name == *variable) continue;
                if (anyPart(v, shares)) refuse();
            }
        }
    };
    walkFrames(scopes);
    for (const auto& frames : hiddenScopes) walkFrames(frames);
    for (const auto& frames : closures) walkFrames(frames);
    for (const auto& v : hiddenValues)
        if (anyPart(v, shares)) refuse();
    // The newest entry of pending is left out. Writing i + 1 keeps the bound right for an empty
    // vector, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < pending.size(); ++i)
        for (const auto& v : pending[i])
            if (anyPart(v, shares)) refuse();
}

} // namespace quivane
