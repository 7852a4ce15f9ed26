#pragma once

// The border between numbers and terms. Values become terms and back here;
// the entry operations of symbolic arithmetic settle what numbers alone can
// settle and refuse the rest until symbolic simplification exists.

#include <unordered_set>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

// int, float and fraction become number terms, a symbolic value its term,
// not-a-number the variable "nan"; vectors and dates fail "symbolic arithmetic".
Term term(const Value& v);
// number(v) gives v, the variable "nan" not-a-number, any other term a symbolic value.
Value value(const Term& t);

namespace Symbolic {

Term add(const Term& a, const Term& b);
Term neg(const Term& a);
Term mulZero(const Term& zero, const Term& other);
Term mulFancy(const Term& a, const Term& b);
Term div(const Term& a, const Term& b);
Term pow(const Term& a, const Term& b);
Term normalize(const Term& t);

// Infinity, infinity without direction and not-a-number as terms.
const Term& inf();
const Term& uinf();
const Term& nan();
// The function names the simplifier knows.
const std::unordered_set<std::u16string>& functions();
// A named function through the simplifier; Rejected keeps it unevaluated.
Term function(const std::u16string& name, const std::vector<Term>& args);
Term simplify(const std::u16string& name, const std::vector<Term>& args);
// A term written as formula text.
std::u16string compose(const Term& t, std::int64_t contextPrecedence, const FloatFormat& format, bool div);

} // namespace Symbolic
} // namespace quivane::Calc
