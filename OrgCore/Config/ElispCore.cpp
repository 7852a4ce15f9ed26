#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace ElispBuiltins {
void wrongType(const char16_t* predicate, const Sexp& value) {
    throw Elisp::Signal(u"Wrong type argument: " + std::u16string(predicate) + u", " + value.description());
}
} // namespace ElispBuiltins

void Elisp::core(Elisp& lisp) {
    ElispBuiltins::numbers(lisp);
    ElispBuiltins::lists(lisp);
    ElispBuiltins::strings(lisp);
}

void Elisp::arity(const std::vector<Sexp>& args, std::pair<std::size_t, std::size_t> range,
                  const std::u16string& name) {
    if (args.size() >= range.first && args.size() <= range.second) return;
    throw Signal(u"Wrong number of arguments: " + name + u", " + ElispText::number(static_cast<std::int64_t>(args.size())));
}

std::int64_t Elisp::toInt(const Sexp& value) {
    if (value.isInteger() || value.isCharacter()) return value.number();
    ElispBuiltins::wrongType(u"integerp", value);
}

Elisp::Number Elisp::number(const Sexp& value) {
    if (value.isInteger() || value.isCharacter()) return value.number();
    if (value.isFloat()) return value.real();
    ElispBuiltins::wrongType(u"number-or-marker-p", value);
}

const std::u16string& Elisp::string(const Sexp& value) {
    if (value.isString()) return value.text();
    ElispBuiltins::wrongType(u"stringp", value);
}

std::u16string Elisp::stringOrSymbol(const Sexp& value) {
    if (value.isString() || value.isSymbol()) return value.text();
    if (value.isEmptyList()) return u"nil"; // the empty list is nil to every built-in
    ElispBuiltins::wrongType(u"stringp", value);
}

char32_t Elisp::scalar(std::int64_t code) {
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        throw Signal(u"Invalid character: " + ElispText::number(code));
    return static_cast<char32_t>(code);
}

std::span<const Sexp> Elisp::elements(const Sexp& value) {
    if (value.isList()) {
        if (isClosure(value)) throw Unsupported(u"a closure as a list");
        return value.items();
    }
    if (value.isNilSymbol()) return {};
    ElispBuiltins::wrongType(u"listp", value);
}

Sexp Elisp::makeList(std::vector<Sexp> items) {
    if (items.empty()) return Sexp::nil();
    return Sexp::list(std::move(items));
}

namespace {
[[noreturn]] void listpWithData(const Sexp& value) {
    throw Elisp::Signal(u"Wrong type argument: listp, " + value.description(), u"wrong-type-argument",
                        std::vector<Sexp>{Sexp::symbol(u"listp"), value});
}
} // namespace

Sexp Elisp::car(const Sexp& value) {
    if (isClosure(value)) throw Unsupported(u"car on a closure");
    if (value.isList() || value.isDotted()) return value.size() ? value.items()[0] : Sexp::nil();
    if (value.isNilSymbol()) return Sexp::nil();
    listpWithData(value);
}

Sexp Elisp::cdr(const Sexp& value) {
    if (isClosure(value)) throw Unsupported(u"cdr on a closure");
    if (value.isList() || value.isDotted()) return value.dropFirst(1);
    if (value.isNilSymbol()) return Sexp::nil();
    listpWithData(value);
}

Sexp Elisp::cons(const Sexp& head, const Sexp& tail) {
    if (isNil(tail)) return Sexp::list({head});
    if (tail.isList() || tail.isDotted()) return tail.prepended(head);
    return Sexp::dotted({head}, tail);
}

std::vector<Sexp> Elisp::sequence(const Sexp& value) {
    if (value.isVector()) {
        const auto items = value.items();
        return {items.begin(), items.end()};
    }
    if (value.isString()) {
        std::vector<Sexp> codes;
        for (char32_t c : toScalars(value.text())) codes.push_back(Sexp::integer(c));
        return codes;
    }
    const auto items = elements(value);
    return {items.begin(), items.end()};
}

} // namespace quivane
