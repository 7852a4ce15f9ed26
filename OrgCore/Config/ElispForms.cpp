#include <set>

#include "OrgCore/Config/Elisp.h"

namespace quivane {

namespace {

using Args = std::span<const Sexp>;
using Bindings = std::vector<std::pair<std::u16string, Sexp>>;

const std::u16string backquote = u"\\`";

Sexp defunForm(Elisp& lisp, Args args) {
    if (args.size() < 2 || !args[0].isSymbol()) throw Elisp::Signal(u"Malformed defun");
    auto body = args.subspan(2);
    if (body.size() >= 2 && body[0].isString()) body = body.subspan(1);
    while (!body.empty() && body[0].isList() && body[0].size() > 0 &&
           (body[0].items()[0].isSymbolNamed(u"declare") || body[0].items()[0].isSymbolNamed(u"interactive")))
        body = body.subspan(1);
    std::vector<Sexp> lambda{Sexp::symbol(u"lambda"), args[1]};
    lambda.insert(lambda.end(), body.begin(), body.end());
    const Sexp function = lisp.closure(Sexp::list(std::move(lambda)));
    const std::u16string& name = args[0].text();
    lisp.define(name, [function](Elisp& l, const std::vector<Sexp>& callArgs) { return l.call(function, callArgs); });
    lisp.defined.insert(name);
    return args[0];
}

Sexp defineVariable(Elisp& lisp, Args args, bool constant) {
    const std::u16string formName = constant ? u"defconst" : u"defvar";
    if (args.empty() || args.size() > 3 || !args[0].isSymbol()) throw Elisp::Signal(u"Malformed " + formName);
    if (constant && args.size() == 1) throw Elisp::Signal(u"Wrong number of arguments: defconst, 1");
    const std::u16string& name = args[0].text();
    lisp.specials.insert(name);
    if (args.size() == 1) return args[0];
    auto& global = lisp.scopes.front()->vars;
    if (!constant && global.count(name)) return args[0];
    Sexp value = lisp.eval(args[1]);
    lisp.scopes.front()->vars[name] = std::move(value);
    return args[0];
}

Sexp incrementForm(Elisp& lisp, Args args, bool decrement) {
    const std::u16string formName = decrement ? u"cl-decf" : u"cl-incf";
    if (args.empty() || args.size() > 2)
        throw Elisp::Signal(u"Wrong number of arguments: " + formName + u", " +
                            ElispText::number(static_cast<std::int64_t>(args.size())));
    if (!args[0].isSymbol()) throw Elisp::Unsupported(formName + u" on a place");
    const std::u16string& name = args[0].text();
    Sexp current = lisp.value(name);
    Sexp delta = args.size() > 1 ? lisp.eval(args[1]) : Sexp::integer(1);
    Sexp updated = lisp.callNamed(decrement ? u"-" : u"+", {current, delta});
    lisp.assign(name, updated);
    return updated;
}

Sexp saveMatchData(Elisp& lisp, Args args) {
    struct Restore {
        Elisp& lisp;
        decltype(Elisp::matchData) saved;
        ~Restore() { lisp.matchData = std::move(saved); }
    } restore{lisp, lisp.matchData};
    return lisp.progn(args);
}

// The dotted symbols (.name) a let-alist body refers to; nested let-alist
// bodies are left to their own form. A loop, so deep bodies are safe.
std::set<std::u16string> dottedSymbols(Args body) {
    std::set<std::u16string> names;
    std::vector<const Sexp*> work;
    for (const auto& f : body) work.push_back(&f);
    while (!work.empty()) {
        const Sexp* v = work.back();
        work.pop_back();
        if (v->isSymbol()) {
            if (v->text().starts_with(u".")) names.insert(v->text());
            continue;
        }
        if (!v->isList() && !v->isDotted() && !v->isVector()) continue;
        const auto items = v->items();
        const bool nested = !v->isVector() && !items.empty() && items[0].isSymbolNamed(u"let-alist");
        if (nested) {
            if (items.size() > 1) work.push_back(&items[1]);
            continue;
        }
        if (v->isDotted()) work.push_back(&v->tail());
        for (const auto& e : items) work.push_back(&e);
    }
    return names;
}

Sexp alistValue(const Sexp& alist, const std::u16string& name) {
    if (name.starts_with(u"..")) throw Elisp::Unsupported(u"let-alist " + name);
    std::vector<std::u16string> keys;
    std::u16string current;
    for (char16_t c : std::u16string_view(name).substr(1)) {
        if (c == u'.') {
            keys.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    keys.push_back(current);
    Sexp value = alist;
    for (const auto& key : keys) {
        const auto entries = Elisp::elements(value);
        const Sexp keySymbol = Sexp::symbol(key);
        Sexp next = Sexp::nil();
        for (const auto& entry : entries) {
            const bool pairLike = (entry.isList() && entry.size() > 0 && !Elisp::isClosure(entry)) || entry.isDotted();
            if (pairLike && entry.items()[0] == keySymbol) {
                next = Elisp::cdr(entry);
                break;
            }
        }
        value = std::move(next);
    }
    return value;
}

Sexp letAlistForm(Elisp& lisp, Args args) {
    if (args.empty()) throw Elisp::Signal(u"Wrong number of arguments: let-alist, 0");
    const Sexp alist = lisp.eval(args[0]);
    const auto body = args.subspan(1);
    auto frame = std::make_shared<Elisp::Frame>();
    for (const auto& name : dottedSymbols(body)) frame->vars[name] = alistValue(alist, name);
    return lisp.binding(std::move(frame), [&] { return lisp.progn(body); });
}

// ---- pcase -------------------------------------------------------------------

[[noreturn]] void unsupportedPattern(const Sexp& pattern) {
    throw Elisp::Unsupported(u"pcase pattern " + pattern.description());
}

void checkPatternDepth(std::int64_t depth) {
    if (depth > Elisp::depthLimit || Elisp::stackLow()) throw Elisp::Signal(u"Lisp nesting exceeds \u2018max-lisp-eval-depth\u2019");
}

bool matches(Elisp& lisp, const Sexp& pattern, const Sexp& value, Bindings& bindings, std::int64_t depth);

// A backquote pattern; list patterns are walked element by element in a loop.
bool backquoted(Elisp& lisp, const Sexp& qpat, const Sexp& value, Bindings& bindings, std::int64_t depth) {
    checkPatternDepth(depth);
    Sexp q = qpat;
    Sexp v = value;
    for (;;) {
        if (q.isVector()) {
            if (!v.isVector() || v.size() != q.size()) return false;
            const auto qs = q.items();
            const auto vs = v.items();
            for (std::size_t i = 0; i < qs.size(); ++i)
                if (!backquoted(lisp, qs[i], vs[i], bindings, depth + 1)) return false;
            return true;
        }
        const bool list = q.isList() && q.size() > 0;
        if (!list && !q.isDotted()) return Elisp::equal(q, v);
        const auto qs = q.items();
        if (list && qs.size() == 2 && qs[0].isSymbolNamed(u",")) return matches(lisp, qs[1], v, bindings, depth + 1);
        if (list && qs[0].isSymbolNamed(u",@")) throw Elisp::Unsupported(u"pcase pattern ,@");
        const bool pairLike = (v.isList() && v.size() > 0) || v.isDotted();
        if (!pairLike) return false;
        if (!backquoted(lisp, qs[0], Elisp::car(v), bindings, depth + 1)) return false;
        v = Elisp::cdr(v);
        q = q.dropFirst(1);
    }
}

bool matches(Elisp& lisp, const Sexp& pattern, const Sexp& value, Bindings& bindings, std::int64_t depth) {
    checkPatternDepth(depth);
    switch (pattern.kind()) {
    case Sexp::Kind::symbol: {
        const auto& name = pattern.text();
        if (name == u"_") return true;
        if (name.starts_with(u":")) return value == pattern;
        if (name == u"nil" || name == u"t") unsupportedPattern(pattern);
        for (const auto& [bound, earlier] : bindings)
            if (bound == name) return Elisp::eq(earlier, value);
        bindings.emplace_back(name, value);
        return true;
    }
    case Sexp::Kind::string: return value == pattern;
    case Sexp::Kind::integer:
    case Sexp::Kind::character: return Elisp::eq(pattern, value);
    case Sexp::Kind::list: {
        if (pattern.size() != 2 || !pattern.items()[0].isSymbol()) unsupportedPattern(pattern);
        const auto& head = pattern.items()[0].text();
        const Sexp& argument = pattern.items()[1];
        if (head == u"quote") return Elisp::equal(argument, value);
        if (head == backquote) return backquoted(lisp, argument, value, bindings, depth + 1);
        if (head == u"pred") {
            const bool lambda = argument.isList() && argument.size() > 0 && argument.items()[0].isSymbolNamed(u"lambda");
            if (!argument.isSymbol() && !lambda) unsupportedPattern(pattern);
            auto frame = std::make_shared<Elisp::Frame>();
            for (const auto& [name, v] : bindings) frame->vars[name] = v;
            const Sexp result = lisp.binding(std::move(frame), [&] {
                return lisp.call(lisp.closure(argument), {value});
            });
            return !Elisp::isNil(result);
        }
        unsupportedPattern(pattern);
    }
    default: unsupportedPattern(pattern);
    }
}

Sexp pcaseForm(Elisp& lisp, Args args) {
    if (args.empty()) throw Elisp::Signal(u"Wrong number of arguments: pcase, 0");
    const Sexp value = lisp.eval(args[0]);
    for (const auto& clause : args.subspan(1)) {
        const auto parts = Elisp::elements(clause);
        if (parts.empty()) continue;
        Bindings bindings;
        if (!matches(lisp, parts[0], value, bindings, 0)) continue;
        auto frame = std::make_shared<Elisp::Frame>();
        for (auto& [name, v] : bindings) frame->vars[name] = std::move(v);
        return lisp.binding(std::move(frame), [&] { return lisp.progn(parts.subspan(1)); });
    }
    return Sexp::nil();
}

// ---- cl-loop -----------------------------------------------------------------

Sexp loopForm(Elisp& lisp, Args args) {
    struct ForClause {
        std::u16string variable;
        bool overList = false;
        Sexp remaining;
        std::optional<Sexp> end;
    };
    struct BodyClause {
        std::u16string keyword;
        Args forms;
    };
    // The loop's variables live in a frame of their own for the whole form.
    lisp.scopes.push_back(std::make_shared<Elisp::Frame>());
    const Elisp::FramePtr frame = lisp.scopes.back();
    struct Pop {
        Elisp& lisp;
        ~Pop() { lisp.scopes.pop_back(); }
    } pop{lisp};

    std::vector<ForClause> fors;
    std::vector<BodyClause> body;
    const auto syntaxError = [] { return Elisp::Signal(u"Syntax error in cl-loop"); };
    std::size_t p = 0;
    while (p < args.size()) {
        const Sexp& element = args[p];
        if (!element.isSymbol()) throw Elisp::Unsupported(u"cl-loop " + element.description());
        const auto& keyword = element.text();
        if (keyword == u"for") {
            if (p + 1 >= args.size()) throw syntaxError();
            const Sexp& variable = args[p + 1];
            if (!variable.isSymbol()) throw Elisp::Unsupported(u"cl-loop destructuring");
            if (p + 2 >= args.size()) throw syntaxError();
            const Sexp& word = args[p + 2];
            if (word.isSymbolNamed(u"in")) {
                if (p + 3 >= args.size()) throw syntaxError();
                Sexp list = lisp.eval(args[p + 3]);
                frame->vars[variable.text()] = Sexp::nil();
                fors.push_back({variable.text(), true, std::move(list), std::nullopt});
                p += 4;
            } else if (word.isSymbolNamed(u"from")) {
                if (p + 3 >= args.size()) throw syntaxError();
                frame->vars[variable.text()] = lisp.eval(args[p + 3]);
                ForClause clause{variable.text(), false, Sexp::nil(), std::nullopt};
                if (p + 4 < args.size() && args[p + 4].isSymbolNamed(u"to")) {
                    if (p + 5 >= args.size()) throw syntaxError();
                    clause.end = lisp.eval(args[p + 5]);
                    p += 6;
                } else {
                    p += 4;
                }
                fors.push_back(std::move(clause));
            } else {
                throw Elisp::Unsupported(u"cl-loop for " + variable.text() + u" " + word.description());
            }
        } else if (keyword == u"collect" || keyword == u"sum") {
            if (p + 1 >= args.size()) throw syntaxError();
            body.push_back({keyword, args.subspan(p + 1, 1)});
            p += 2;
        } else if (keyword == u"do") {
            const std::size_t first = ++p;
            while (p < args.size() && ((args[p].isList() && args[p].size() > 0) || args[p].isDotted())) ++p;
            body.push_back({keyword, args.subspan(first, p - first)});
        } else {
            throw Elisp::Unsupported(u"cl-loop " + keyword);
        }
    }
    if (fors.empty()) throw Elisp::Unsupported(u"cl-loop without for");
    bool collects = false, sums = false;
    for (const auto& b : body) {
        collects = collects || b.keyword == u"collect";
        sums = sums || b.keyword == u"sum";
    }
    if (collects && sums) throw Elisp::Unsupported(u"cl-loop with collect and sum");

    std::vector<Sexp> collected;
    Sexp sum = Sexp::integer(0);
    for (bool first = true;; first = false) {
        ++lisp.steps;
        if (lisp.steps > Elisp::stepLimit) {
            lisp.steps = Elisp::stepLimit + 1;
            throw Elisp::Signal(u"Evaluation took too long");
        }
        if (!first) {
            for (auto& f : fors) {
                if (f.overList) f.remaining = Elisp::cdr(f.remaining);
                else lisp.assign(f.variable, lisp.callNamed(u"+", {lisp.value(f.variable), Sexp::integer(1)}));
            }
        }
        bool exhausted = false;
        for (auto& f : fors) {
            if (f.overList) {
                const bool more = (f.remaining.isList() && f.remaining.size() > 0) || f.remaining.isDotted();
                if (!more) {
                    exhausted = true;
                    break;
                }
                lisp.assign(f.variable, Elisp::car(f.remaining));
            } else if (f.end && Elisp::isNil(lisp.callNamed(u"<=", {lisp.value(f.variable), *f.end}))) {
                exhausted = true;
                break;
            }
        }
        if (exhausted) break;
        for (const auto& b : body) {
            if (b.keyword == u"collect") {
                collected.push_back(lisp.eval(b.forms[0]));
            } else if (b.keyword == u"sum") {
                Sexp v = lisp.eval(b.forms[0]);
                sum = lisp.callNamed(u"+", {sum, v});
            } else {
                lisp.progn(b.forms);
            }
        }
    }
    if (collects) return Elisp::makeList(std::move(collected));
    if (sums) return sum;
    return Sexp::nil();
}

} // namespace

std::optional<Sexp> Elisp::moreSpecial(const std::u16string& name, std::span<const Sexp> args) {
    if (name == u"defun") return defunForm(*this, args);
    if (name == u"defvar") return defineVariable(*this, args, false);
    if (name == u"defconst") return defineVariable(*this, args, true);
    if (name == u"let-alist") return letAlistForm(*this, args);
    if (name == u"pcase") return pcaseForm(*this, args);
    if (name == u"cl-loop") return loopForm(*this, args);
    if (name == u"cl-incf") return incrementForm(*this, args, false);
    if (name == u"cl-decf") return incrementForm(*this, args, true);
    if (name == u"save-match-data") return saveMatchData(*this, args);
    return std::nullopt;
}

std::optional<Sexp> Elisp::afterInPlace(const std::u16string& name, const std::vector<Sexp>& args,
                                        const Sexp& result) {
    if (name == u"sort") {
        if (args.empty()) return std::nullopt;
        if (args.size() == 2) return result;
        for (std::size_t i = 1; i + 1 < args.size(); i += 2)
            if (args[i].isSymbolNamed(u":in-place") && !isNil(args[i + 1])) return result;
        return std::nullopt;
    }
    if (name == u"nreverse") {
        if (args.empty()) return std::nullopt;
        const Sexp& first = args[0];
        if (isNil(first)) return std::nullopt;
        if (first.isList()) return Sexp::list({first.items()[0]});
        return result;
    }
    if (name == u"delete-dups") return result;
    return std::nullopt;
}

} // namespace quivane
