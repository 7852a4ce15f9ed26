#pragma once

// The symbolic layer: values become terms and back, and terms are rewritten
// into a simplified normal form by ordered rule lists (sums, products and
// quotients, powers and roots, named functions), then written as formula text.

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

// int, float and fraction become number terms, a symbolic value its term,
// not-a-number the variable "nan"; vectors and dates fail "symbolic arithmetic".
Term term(const Value& v);
// number(v) gives v, the variable "nan" not-a-number, any other term a symbolic value.
Value value(const Term& t);

namespace Symbolic {

// Infinity, infinity without direction and not-a-number as terms.
const Term& inf();
const Term& uinf();
const Term& nan();

// Normal form and dispatch.
Term normalize(const Term& t);
Term apply(const std::u16string& name, const std::vector<Term>& args);
Term function(const std::u16string& name, const std::vector<Term>& args);

// Entry operations.
Term add(const Term& a, const Term& b);
Term neg(const Term& a);
Term mul(const Term& a, const Term& b);
Term div(const Term& a, const Term& b);
Term pow(const Term& a, const Term& b);
Term mulZero(const Term& zero, const Term& other);

// Predicates and accessors.
bool zerop(const Term& t);
bool equalInt(const Term& t, std::int64_t n);
bool negp(const Term& t);
bool posp(const Term& t);
bool looksNeg(const Term& t, bool loose);
std::optional<Term> infinitep(const Term& t);
bool containsConstant(const Term& t);
bool containsHead(const Term& t, const std::u16string& name);
// The index-th argument (from 1); the integer 0 when there is none.
const Term& arg(const Term& t, std::int64_t index);
// f of the two values when both terms are numbers, else nothing.
template <typename F>
std::optional<Term> numeric(const Term& a, const Term& b, F&& f) {
    if (a.kind != Term::Kind::number || b.kind != Term::Kind::number) return std::nullopt;
    return term(f(a.number, b.number));
}
// A number term as a float at the working precision; other terms unchanged.
Term toFloat(const Term& t);

// Sign and type inference.
std::int64_t signs(const Term& t, const std::optional<Term>& origin = std::nullopt);
std::int64_t negSigns(std::int64_t s);
bool knownNonneg(const Term& t);
bool knownNumInteger(const Term& t);
bool knownEven(const Term& t);
bool knownOdd(const Term& t);
std::int64_t possibleTypes(const Term& t, bool num);

// Sums.
Term sub(const Term& a, const Term& b);
Term addFancy(const Term& a, const Term& b);
std::optional<Term> combineSums(const Term& a, const Term& b);
std::optional<Term> combineSum(const Term& a, const Term& b, bool negA, bool negB, bool scalarOkay);
Term infiniteDirection(const Term& a, const Term& i);
Term substitute(const Term& t, const Term& i);

// Products and quotients.
Term mulFancy(const Term& a, const Term& b);
Term divFancy(const Term& a, const Term& b);
std::optional<Term> combineProd(const Term& a, const Term& b, bool invA, bool invB, bool scalarOkay);

// Powers, roots, logarithms.
Term powFancy(const Term& a, const Term& b);
Term root(const Term& a, const Term& e);
Term absTerm(const Term& t);
Term sqrtTerm(const Term& t);
Term lnTerm(const Term& t);
Term expTerm(const Term& t);
Term modTerm(const Term& a, const Term& b);

// Simplification, comparison and composition.
const std::unordered_set<std::u16string>& functions();
const std::unordered_map<std::u16string, std::u16string>& flipped();
const std::unordered_map<std::u16string, std::u16string>& negated();
const std::unordered_map<std::u16string, std::pair<std::int64_t, std::int64_t>>& operators();
const std::unordered_map<std::u16string, std::u16string>& symbols();
Term simplify(const std::u16string& name, const std::vector<Term>& args);
std::int64_t compareTerms(const Term& a, const Term& b);
bool isTrue(const Term& t);
std::u16string compose(const Term& t, std::int64_t contextPrecedence, const FloatFormat& format, bool div);

} // namespace Symbolic
} // namespace quivane::Calc
