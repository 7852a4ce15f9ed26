#pragma once

#include "OrgCore/Config/Elisp.h"

// The core built-in families register themselves through these; the
// interpreter's constructor calls them through Elisp::core.
namespace quivane::ElispBuiltins {

void numbers(Elisp& lisp);
void lists(Elisp& lisp);
void strings(Elisp& lisp);

// "Wrong type argument: PREDICATE, VALUE"
[[noreturn]] void wrongType(const char16_t* predicate, const Sexp& value);

// An optional argument that is absent, nil or the empty list counts as not given.
inline bool given(const std::vector<Sexp>& args, std::size_t i) {
    return i < args.size() && !Elisp::isNil(args[i]);
}

inline constexpr std::size_t many = static_cast<std::size_t>(-1);

// Integers are 64-bit here where Emacs has bignums: a result that does not fit
// is outside what this interpreter supports, never a wrapped value.
inline Elisp::Unsupported integerSizeError() { return Elisp::Unsupported(u"integer size"); }
[[noreturn]] inline void integerSize() { throw integerSizeError(); }

// A function of two arguments, FUNCTION and SEQUENCE, giving the list of
// FUNCTION's results on each element: mapcar, and seq-map under its own name.
Elisp::HostFunction mapping(const char16_t* name);

} // namespace quivane::ElispBuiltins
