/*
 * Implements the list, sequence and function-calling primitives of the Lisp interpreter and binds
 * them to their Lisp names. A builtin checks its argument count first, which is what makes the
 * later args[0] and args[1] accesses valid, then works on Sexp values and returns a new one or a
 * slice. Small factories produce the closures for families of builtins that differ by a name, a
 * test or a flag, such as eq against equal. lists() does the registration, so a name exists in
 * Lisp once lists() has run on that interpreter. Builtins that take a Lisp function call back into
 * the interpreter through Elisp::call.
 */
#include <cmath>

#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Args = std::vector<Sexp>;
using ElispBuiltins::given;
using ElispBuiltins::many;

Elisp::HostFunction unary(const char16_t* name, Sexp (*f)(const Sexp&)) {
    // The name is copied into a string the closure owns, so the returned function does not depend
    // on the lifetime of the caller's pointer.
    const std::u16string which = name;
    return [which, f](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, which);
        return f(args[0]);
    };
}

Elisp::HostFunction predicate(const char16_t* name, bool (*test)(const Sexp&)) {
    const std::u16string which = name;
    return [which, test](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, which);
        return Elisp::boolean(test(args[0]));
    };
}

Elisp::HostFunction identityTest(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        return Elisp::boolean(Elisp::eq(args[0], args[1]));
    };
}

// Drops n elements from the front. Zero or a negative n skips the loop and returns the value
// unchanged. Dotted lists and closures go one cdr at a time, and as soon as a plain list turns up
// the rest is done in one slice.
Sexp nthcdr(std::int64_t n, Sexp list) {
    // Steps run on slices, so long lists cost one step per element at most.
    for (std::int64_t i = 0; i < n; ++i) {
        if (Elisp::isNil(list)) return Sexp::nil();
        if (list.isList() && !Elisp::isClosure(list)) {
            const auto remaining = static_cast<std::int64_t>(list.size());
            // n - i is the number of steps still to take, because earlier rounds may have used
            // some on cdr. For (a b c) with n = 2 the slice is (c); with n = 3 nothing remains and
            // the answer is nil, which also keeps dropFirst within the list.
            if (n - i >= remaining) return Sexp::nil();
            return list.dropFirst(static_cast<std::size_t>(n - i));
        }
        list = Elisp::cdr(list);
    }
    return list;
}

// Shared body of elt and aref. They differ in one case: past the end of a list, elt gives nil
// where aref signals. A negative index signals in both, and so does an index past the end of a
// string or vector.
Sexp indexBuiltin(const std::u16string& name, const Args& args, bool nilPastEnd) {
    Elisp::arity(args, {2, 2}, name);
    const Sexp& seq = args[0];
    std::int64_t length = 0;
    if (seq.isString()) {
        // Strings are indexed by Unicode scalar, not by UTF-16 unit, so a character stored as a
        // surrogate pair takes one position. The result is the scalar's integer value.
        const auto scalars = toScalars(seq.text());
        const std::int64_t index = Elisp::toInt(args[1]);
        length = static_cast<std::int64_t>(scalars.size());
        if (index < 0 || index >= length) throw Elisp::Signal(u"Args out of range");
        return Sexp::integer(scalars[static_cast<std::size_t>(index)]);
    }
    const auto items = seq.isVector() ? seq.items() : Elisp::elements(seq);
    const std::int64_t index = Elisp::toInt(args[1]);
    length = static_cast<std::int64_t>(items.size());
    if (nilPastEnd && seq.isList() && index >= length) return Sexp::nil();
    if (index < 0 || index >= length) throw Elisp::Signal(u"Args out of range");
    return items[static_cast<std::size_t>(index)];
}

// Adds the elements of one sequence to out. A string contributes the integer value of its scalars,
// so "ab" adds 97 and 98.
void appendSequence(std::vector<Sexp>& out, const Sexp& value) {
    if (value.isVector()) {
        const auto items = value.items();
        // The combined size is checked before the insert, so the limit applies before the memory
        // is requested.
        checkAllocation(static_cast<std::int64_t>(out.size() + items.size()));
        out.insert(out.end(), items.begin(), items.end());
    } else if (value.isString()) {
        for (char32_t c : toScalars(value.text())) out.push_back(Sexp::integer(c));
    } else {
        const auto items = Elisp::elements(value);
        checkAllocation(static_cast<std::int64_t>(out.size() + items.size()));
        out.insert(out.end(), items.begin(), items.end());
    }
}

// Copies the elements of the arguments before the last, then treats the last one separately
// because it decides how the result ends. (append '(1 2) 3) collects 1 and 2 and ends as (1 2 .
// 3); (append '(1) '(2 . 3)) also gives (1 2 . 3), since the dotted tail is carried over.
Sexp appendBuiltin(Elisp&, const Args& args) {
    if (args.empty()) return Sexp::nil();
    std::vector<Sexp> items;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) appendSequence(items, args[i]);
    const Sexp& last = args.back();
    std::optional<Sexp> tail;
    if (last.isDotted() || last.isList()) {
        const auto rest = last.items();
        checkAllocation(static_cast<std::int64_t>(items.size() + rest.size()));
        items.insert(items.end(), rest.begin(), rest.end());
        if (last.isDotted()) tail = last.tail();
    } else if (!last.isNilSymbol()) {
        tail = last;
    }
    if (tail) {
        // With no elements in front of it the tail is the whole result: (append nil 3) is 3, not a
        // dotted list without a head.
        if (items.empty()) return *tail;
        return Sexp::dotted(std::move(items), *tail);
    }
    return Elisp::makeList(std::move(items));
}

Sexp lengthBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"length");
    const Sexp& v = args[0];
    // Counts scalars, the same unit indexBuiltin uses, so for a string the valid indexes run from
    // 0 to length - 1.
    if (v.isString()) return Sexp::integer(static_cast<std::int64_t>(toScalars(v.text()).size()));
    if (v.isVector()) return Sexp::integer(static_cast<std::int64_t>(v.size()));
    return Sexp::integer(static_cast<std::int64_t>(Elisp::elements(v).size()));
}

// Returns a reversed copy. Strings are reversed by grapheme cluster, so a combining mark stays
// behind its base letter instead of moving to its neighbour.
Sexp reverseBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"reverse");
    const Sexp& v = args[0];
    if (v.isString()) {
        const auto& text = v.text();
        const auto bounds = graphemeBoundaries(text);
        std::u16string out;
        out.reserve(text.size());
        // Walks pairs of neighbouring boundaries from the end. For an e with a combining accent
        // followed by x the boundaries are 0, 2, 3: units 2 to 3 are copied first, then units 0 to
        // 2 as one piece. The loop needs at least one boundary in the vector, otherwise size() - 1
        // would wrap.
        for (std::size_t i = bounds.size() - 1; i > 0; --i)
            out.append(text, static_cast<std::size_t>(bounds[i - 1]),
                       static_cast<std::size_t>(bounds[i] - bounds[i - 1]));
        return Sexp::string(std::move(out));
    }
    const auto items = Elisp::elements(v);
    return Elisp::makeList(std::vector<Sexp>(items.rbegin(), items.rend()));
}

// Builds the integers from the first argument to the second, both ends included when the step
// lands on them: 1, 10, 3 gives 1 4 7 10, and 5, 1, -2 gives 5 3 1. Without an end the result is a
// list holding just the start.
Sexp numberSequenceBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 3}, u"number-sequence");
    const std::int64_t from = Elisp::toInt(args[0]);
    if (!given(args, 1)) return Sexp::list({Sexp::integer(from)});
    const std::int64_t to = Elisp::toInt(args[1]);
    const std::int64_t stepSize = given(args, 2) ? Elisp::toInt(args[2]) : 1;
    if (stepSize == 0) throw Elisp::Signal(u"The increment can not be zero");
    // The subtraction is done in doubles because the int64 difference could overflow. From 0 with
    // step 1, an end of 999999 passes and yields a million elements, while 1000000 is refused. A
    // step pointing away from the end makes the quotient negative, passes here and produces an
    // empty list.
    if ((static_cast<double>(to) - static_cast<double>(from)) / static_cast<double>(stepSize) >= 1000000.0)
        throw Elisp::Signal(u"Too many elements for number-sequence");
    std::vector<Sexp> out;
    std::int64_t value = from;
    while (stepSize > 0 ? value <= to : value >= to) {
        out.push_back(Sexp::integer(value));
        // Stops when the next value would leave the int64 range. Without this, an end close to
        // INT64_MAX could let the value wrap round and keep the loop going.
        if (__builtin_add_overflow(value, stepSize, &value)) break;
    }
    return Elisp::makeList(std::move(out));
}

// Returns the rest of the list starting at the first match, not a boolean: looking for b in (a b
// c) gives (b c). A second argument that is not a plain list gives nil.
Elisp::HostFunction membership(const char16_t* name, bool byEquality) {
    const std::u16string which = name;
    return [which, byEquality](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        const Sexp& list = args[1];
        if (!list.isList()) return Sexp::nil();
        const auto items = list.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool match = byEquality ? Elisp::equal(items[i], args[0]) : Elisp::eq(items[i], args[0]);
            if (match) return list.dropFirst(i);
        }
        return Sexp::nil();
    };
}

// Finds the first entry whose key matches and returns the whole entry. Atoms and closures inside
// the list are passed over, so a mixed list does not cause a signal here.
Elisp::HostFunction association(const char16_t* name, bool byEquality) {
    const std::u16string which = name;
    return [which, byEquality](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 3}, which);
        for (const auto& element : Elisp::elements(args[1])) {
            Sexp key;
            if (element.isList() || element.isDotted()) {
                if (Elisp::isClosure(element)) continue;
                // An empty list has no first element to read, so its key is nil.
                key = element.size() ? element.items()[0] : Sexp::nil();
            } else if (!element.isNilSymbol()) {
                continue;
            }
            const bool match = byEquality ? Elisp::equal(key, args[0]) : Elisp::eq(key, args[0]);
            if (match) return element;
        }
        return Sexp::nil();
    };
}

// Builds a new list from the elements that do not match, in their old order. The argument list is
// left untouched, so callers have to use the return value.
Elisp::HostFunction deletion(const char16_t* name, bool byEquality) {
    const std::u16string which = name;
    return [which, byEquality](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        std::vector<Sexp> kept;
        for (const auto& element : Elisp::elements(args[1])) {
            const bool match = byEquality ? Elisp::equal(element, args[0]) : Elisp::eq(element, args[0]);
            if (!match) kept.push_back(element);
        }
        return Elisp::makeList(std::move(kept));
    };
}

Sexp funcallBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, many}, u"funcall");
    return lisp.call(args[0], Args(args.begin() + 1, args.end()));
}

Sexp applyBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, many}, u"apply");
    // This early return also protects the copy below: with one argument, begin() + 1 lies after
    // end() - 1 and the range would be invalid.
    if (args.size() == 1) return lisp.call(args[0], {});
    // The middle arguments are passed as they are and the last one is spread. (apply f 1 2 '(3 4))
    // starts with 1 and 2, then adds 3 and 4, so f receives four arguments.
    Args callArgs(args.begin() + 1, args.end() - 1);
    const auto rest = Elisp::elements(args.back());
    checkAllocation(static_cast<std::int64_t>(callArgs.size() + rest.size()));
    callArgs.insert(callArgs.end(), rest.begin(), rest.end());
    return lisp.call(args[0], callArgs);
}

Sexp mapcBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {2, 2}, u"mapc");
    for (const auto& item : Elisp::sequence(args[1])) lisp.call(args[0], {item});
    // The call results are dropped; the sequence itself is the return value.
    return args[1];
}

Sexp mapconcatBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {2, 3}, u"mapconcat");
    const std::u16string separator = args.size() > 2 ? Elisp::string(args[2]) : std::u16string();
    std::u16string out;
    bool first = true;
    for (const auto& item : Elisp::sequence(args[1])) {
        const std::u16string text = Elisp::printedString(lisp.call(args[0], {item}));
        // A flag is used instead of testing whether out is empty, because the first piece may be
        // an empty string. Pieces "" and "b" joined with "," must give ",b".
        if (!first) out += separator;
        out += text;
        first = false;
        // Checked after each piece, so a long sequence or separator is stopped while the text
        // grows and not at the end.
        checkAllocation(static_cast<std::int64_t>(out.size()));
    }
    return Sexp::string(std::move(out));
}

} // namespace

namespace ElispBuiltins {

// Factory for builtins that collect call results in order. It sits outside the unnamed namespace,
// so it has external linkage, unlike the helpers above.
Elisp::HostFunction mapping(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        const auto items = Elisp::sequence(args[1]);
        std::vector<Sexp> results;
        results.reserve(items.size());
        for (const auto& item : items) results.push_back(lisp.call(args[0], {item}));
        return Elisp::makeList(std::move(results));
    };
}

void lists(Elisp& lisp) {
    lisp.define(u"not", predicate(u"not", [](const Sexp& v) { return Elisp::isNil(v); }));
    lisp.define(u"null", predicate(u"null", [](const Sexp& v) { return Elisp::isNil(v); }));
    lisp.define(u"eq", identityTest(u"eq"));
    // eql and eq share one test here, and so do memql and memq below.
    lisp.define(u"eql", identityTest(u"eql"));
    lisp.define(u"equal", [](Elisp&, const Args& args) {
        Elisp::arity(args, {2, 2}, u"equal");
        return Elisp::boolean(Elisp::equal(args[0], args[1]));
    });
    lisp.define(u"listp", predicate(u"listp", [](const Sexp& v) {
                    return v.isList() || v.isDotted() || v.isNilSymbol();
                }));
    lisp.define(u"consp", predicate(u"consp", [](const Sexp& v) {
                    return v.isDotted() || (v.isList() && v.size() > 0);
                }));
    // nil can appear as a symbol or as an empty list, so the empty list has to count as a symbol
    // as well. listp makes the matching allowance for the nil symbol.
    lisp.define(u"symbolp", predicate(u"symbolp", [](const Sexp& v) { return v.isSymbol() || v.isEmptyList(); }));
    lisp.define(u"car", unary(u"car", Elisp::car));
    lisp.define(u"cdr", unary(u"cdr", Elisp::cdr));
    lisp.define(u"cadr", unary(u"cadr", [](const Sexp& v) { return Elisp::car(Elisp::cdr(v)); }));
    lisp.define(u"cddr", unary(u"cddr", [](const Sexp& v) { return Elisp::cdr(Elisp::cdr(v)); }));
    lisp.define(u"cons", [](Elisp&, const Args& args) {
        Elisp::arity(args, {2, 2}, u"cons");
        return Elisp::cons(args[0], args[1]);
    });
    lisp.define(u"list", [](Elisp&, const Args& args) { return Elisp::makeList(args); });
    lisp.define(u"nth", [](Elisp&, const Args& args) {
        Elisp::arity(args, {2, 2}, u"nth");
        const std::int64_t n = Elisp::toInt(args[0]);
        // car of the shortened list. A negative n leaves the list whole, so it yields the first
        // element.
        return Elisp::car(nthcdr(n, args[1]));
    });
    lisp.define(u"nthcdr", [](Elisp&, const Args& args) {
        Elisp::arity(args, {2, 2}, u"nthcdr");
        const std::int64_t n = Elisp::toInt(args[0]);
        return nthcdr(n, args[1]);
    });
    lisp.define(u"elt", [](Elisp&, const Args& args) { return indexBuiltin(u"elt", args, true); });
    lisp.define(u"aref", [](Elisp&, const Args& args) { return indexBuiltin(u"aref", args, false); });
    lisp.define(u"append", appendBuiltin);
    lisp.define(u"length", lengthBuiltin);
    lisp.define(u"reverse", reverseBuiltin);
    lisp.define(u"number-sequence", numberSequenceBuiltin);
    lisp.define(u"memq", membership(u"memq", false));
    lisp.define(u"member", membership(u"member", true));
    lisp.define(u"memql", membership(u"memql", false));
    lisp.define(u"assoc", association(u"assoc", true));
    lisp.define(u"assq", association(u"assq", false));
    lisp.define(u"identity", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"identity");
        return args[0];
    });
    lisp.define(u"ignore", [](Elisp&, const Args&) { return Sexp::nil(); });
    lisp.define(u"funcall", funcallBuiltin);
    lisp.define(u"apply", applyBuiltin);
    lisp.define(u"mapcar", mapping(u"mapcar"));
    lisp.define(u"mapc", mapcBuiltin);
    lisp.define(u"mapconcat", mapconcatBuiltin);
    lisp.define(u"delq", deletion(u"delq", false));
    lisp.define(u"delete", deletion(u"delete", true));
}

} // namespace ElispBuiltins

} // namespace quivane
