/*
 * Gives the Elisp interpreter host functions for arithmetic, strings and sequences, plus a few
 * float constants, and installs them through Elisp::library. A call arrives as a vector of
 * evaluated Sexp arguments; the function checks and converts them, computes with ordinary C++
 * values and wraps the answer in a new Sexp. Lisp-level errors leave as Elisp::Signal, while
 * argument forms that are not handled leave as Elisp::Unsupported. Functions that take a predicate
 * or key call back into the interpreter, so Lisp code can run, and throw, in the middle of a loop.
 * The destructive ones (sort, nreverse, delete-dups) share lisp.inPlaceVariable, which they read
 * and clear before doing their work.
 */
#include <sys/random.h>

#include <cmath>
#include <map>

#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Args = std::vector<Sexp>;
using Number = Elisp::Number;
using ElispBuiltins::given;
using ElispBuiltins::integerSize;
using ElispBuiltins::many;

// Integers above 2^53 in magnitude may be rounded here, so code that needs exact integer results
// has to test for std::int64_t first, as expt does.
double asDouble(const Number& n) {
    return std::holds_alternative<double>(n) ? std::get<double>(n) : static_cast<double>(std::get<std::int64_t>(n));
}

double floatArg(const Sexp& v) { return asDouble(Elisp::number(v)); }

// ---- numbers ---------------------------------------------------------------

Elisp::HostFunction unaryFloat(const char16_t* name, double (*f)(double)) {
    // The name is copied into a string the lambda owns, so the returned function does not depend
    // on the caller's pointer staying valid.
    const std::u16string which = name;
    return [which, f](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, which);
        return Sexp::floating(f(floatArg(args[0])));
    };
}

Sexp logBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"log");
    const double x = floatArg(args[0]);
    if (!given(args, 1)) return Sexp::floating(std::log(x));
    const double base = floatArg(args[1]);
    // Bases 10 and 2 go to their own functions because the quotient of two rounded logarithms can
    // miss an exact power: log(1000) / log(10) comes out just under 3, while log10(1000) is 3.
    if (base == 10.0) return Sexp::floating(std::log10(x));
    if (base == 2.0) return Sexp::floating(std::log2(x));
    return Sexp::floating(std::log(x) / std::log(base));
}

Sexp atanBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"atan");
    const double y = floatArg(args[0]);
    // With one argument the result lies between -pi/2 and pi/2; with two, atan2 uses both signs to
    // choose the quadrant and also copes with a zero second argument.
    if (!given(args, 1)) return Sexp::floating(std::atan(y));
    return Sexp::floating(std::atan2(y, floatArg(args[1])));
}

Sexp exptBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 2}, u"expt");
    const Number base = Elisp::number(args[0]);
    const Number power = Elisp::number(args[1]);
    // Only two integers with a power of zero or more stay exact. A negative power or a float on
    // either side goes to std::pow, so 2 to the -1 gives 0.5.
    if (std::holds_alternative<std::int64_t>(base) && std::holds_alternative<std::int64_t>(power) &&
        std::get<std::int64_t>(power) >= 0) {
        std::int64_t b = std::get<std::int64_t>(base);
        std::int64_t p = std::get<std::int64_t>(power);
        std::int64_t result = 1;
        // Squares the base once per bit of the power and multiplies it in where the bit is set.
        // For 3 to the 5th: result 3, base 9; bit clear, base 81; result 243.
        while (p > 0) {
            if (p & 1)
                if (__builtin_mul_overflow(result, b, &result)) integerSize();
            // Leaves before a squaring that nothing would use. For 2 to the 62nd the last factor
            // is 2^32, and squaring it once more would report an overflow although the result
            // fits.
            if (p < 2) break;
            p >>= 1;
            if (__builtin_mul_overflow(b, b, &b)) integerSize();
        }
        return Sexp::integer(result);
    }
    return Sexp::floating(std::pow(asDouble(base), asDouble(power)));
}

Sexp isnanBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"isnan");
    // The type test has to come first, since real() is read only from a float; an integer is
    // reported as a wrong type rather than answered with nil.
    if (!args[0].isFloat()) ElispBuiltins::wrongType(u"floatp", args[0]);
    return Elisp::boolean(std::isnan(args[0].real()));
}

std::uint64_t randomBits() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues from the bytes
    // already filled. A return of zero or less, such as an interrupted call, adds nothing and the
    // request is repeated.
    while (got < sizeof value) {
        const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    return value;
}

// A uniform draw below a limit by multiplying and rejecting the biased zone.
std::uint64_t randomBelow(std::uint64_t limit) {
    // Unsigned wraparound makes this 2^64 mod limit, the number of low halves to reject so that
    // each result has equally many draws behind it. For limit 3 it is 1, so only a product whose
    // low half is 0 is drawn again. The limit must not be zero, because it is the divisor.
    const std::uint64_t threshold = (0 - limit) % limit;
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(randomBits()) * limit;
        // The high 64 bits of the product are the draw scaled to 0 .. limit - 1; the low 64 bits
        // serve only for the rejection test.
        if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::uint64_t>(product >> 64);
    }
}

Sexp randomBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {0, 1}, u"random");
    const Sexp limit = args.empty() ? Sexp::nil() : args[0];
    if (limit.isInteger()) {
        // Zero and negative limits have to stop here: zero would divide by zero in randomBelow,
        // and a negative one would become a huge unsigned limit.
        if (limit.number() <= 0) throw Elisp::Signal(u"Args out of range: " + ElispText::number(limit.number()));
        return Sexp::integer(static_cast<std::int64_t>(randomBelow(static_cast<std::uint64_t>(limit.number()))));
    }
    if (Elisp::isNil(limit) || limit.isSymbolNamed(u"t")) {
        // Without a limit, or with t, the draw from 0 .. 2^62 - 1 is moved down by 2^61, giving
        // -2^61 .. 2^61 - 1. The argument t is treated exactly like no argument and reseeds
        // nothing.
        const std::int64_t span = std::int64_t(1) << 62;
        return Sexp::integer(static_cast<std::int64_t>(randomBelow(static_cast<std::uint64_t>(span))) -
                             (std::int64_t(1) << 61));
    }
    throw Elisp::Unsupported(u"random with a seed");
}

// Folds any number of integers, including none, in which case the identity itself is the answer.
// It must therefore leave the other operand unchanged: -1, with all bits set, for "and", and 0 for
// "or" and "xor".
Elisp::HostFunction bitwise(std::int64_t identity, std::int64_t (*op)(std::int64_t, std::int64_t)) {
    return [identity, op](Elisp&, const Args& args) -> Sexp {
        std::int64_t acc = identity;
        for (const auto& a : args) acc = op(acc, Elisp::toInt(a));
        return Sexp::integer(acc);
    };
}

Sexp ashBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 2}, u"ash");
    const std::int64_t value = Elisp::toInt(args[0]);
    const std::int64_t count = Elisp::toInt(args[1]);
    if (count >= 0) {
        if (count >= 63) integerSize();
        // The shift is done unsigned so that bits may fall off the top, then undone to see whether
        // any mattered. 3 shifted by 62 reads as -2^62, and shifting that back gives -1 instead of
        // 3, so it is reported as too large.
        const auto shifted = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << count);
        if ((shifted >> count) != value) integerSize();
        return Sexp::integer(shifted);
    }
    // From 63 places on only the sign is left. Answering here also keeps the shift below in its
    // defined range and avoids negating the smallest 64-bit integer.
    if (count <= -63) return Sexp::integer(value < 0 ? -1 : 0);
    // The arithmetic shift rounds towards negative infinity, so -5 shifted right by one gives -3,
    // not -2.
    return Sexp::integer(value >> (-count));
}

// The lambdas capture nothing, so they convert to the plain function pointers that unaryFloat and
// bitwise take; inside them the double argument also selects the right overload of each std
// function.
void mathFunctions(Elisp& lisp) {
    lisp.define(u"sqrt", unaryFloat(u"sqrt", [](double x) { return std::sqrt(x); }));
    lisp.define(u"exp", unaryFloat(u"exp", [](double x) { return std::exp(x); }));
    lisp.define(u"sin", unaryFloat(u"sin", [](double x) { return std::sin(x); }));
    lisp.define(u"cos", unaryFloat(u"cos", [](double x) { return std::cos(x); }));
    lisp.define(u"tan", unaryFloat(u"tan", [](double x) { return std::tan(x); }));
    lisp.define(u"asin", unaryFloat(u"asin", [](double x) { return std::asin(x); }));
    lisp.define(u"acos", unaryFloat(u"acos", [](double x) { return std::acos(x); }));
    lisp.define(u"log", logBuiltin);
    lisp.define(u"atan", atanBuiltin);
    lisp.define(u"expt", exptBuiltin);
    lisp.define(u"isnan", isnanBuiltin);
    lisp.define(u"random", randomBuiltin);
    lisp.define(u"logand", bitwise(-1, [](std::int64_t a, std::int64_t b) { return a & b; }));
    lisp.define(u"logior", bitwise(0, [](std::int64_t a, std::int64_t b) { return a | b; }));
    lisp.define(u"logxor", bitwise(0, [](std::int64_t a, std::int64_t b) { return a ^ b; }));
    lisp.define(u"ash", ashBuiltin);
}

// ---- strings ---------------------------------------------------------------

Sexp stringJoinBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"string-join");
    const std::u16string separator = given(args, 1) ? Elisp::string(args[1]) : std::u16string();
    std::u16string out;
    // A flag is used instead of testing whether out is empty, because an empty first element still
    // needs a separator after it: "" and "a" joined with "," give ",a".
    bool first = true;
    for (const auto& element : Elisp::elements(args[0])) {
        const std::u16string text = Elisp::printedString(element);
        if (!first) out += separator;
        out += text;
        first = false;
        checkAllocation(static_cast<std::int64_t>(out.size()));
    }
    return Sexp::string(std::move(out));
}

Sexp stringToCharBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"string-to-char");
    // Decoding to scalars first means a character stored as a surrogate pair yields its one code
    // point, not half of it. An empty string gives 0.
    const auto scalars = toScalars(Elisp::string(args[0]));
    return Sexp::integer(scalars.empty() ? 0 : static_cast<std::int64_t>(scalars[0]));
}

Sexp charToStringBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"char-to-string");
    std::u16string out;
    appendScalar(out, Elisp::scalar(Elisp::toInt(args[0])));
    return Sexp::string(std::move(out));
}

Sexp stringPadBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 4}, u"string-pad");
    const auto& text = Elisp::string(args[0]);
    const std::int64_t length = Elisp::toInt(args[1]);
    if (length < 0) ElispBuiltins::wrongType(u"natnump", args[1]);
    // Lengths are counted in scalars, not UTF-16 units. "ab" padded to 5 has a shortfall of 3; a
    // string that is already long enough is returned as it is, never cut.
    const std::int64_t shortfall = length - static_cast<std::int64_t>(toScalars(text).size());
    if (shortfall <= 0) return args[0];
    // This limit applies to the padding added, not to the final length, and it comes before the
    // loop that builds the padding.
    if (shortfall > 1'000'000) throw Elisp::Signal(u"Too long for string-pad");
    const char32_t padding = given(args, 2) ? Elisp::scalar(Elisp::toInt(args[2])) : U' ';
    std::u16string pad;
    for (std::int64_t i = 0; i < shortfall; ++i) appendScalar(pad, padding);
    // A fourth argument that counts as given puts the padding in front of the text; otherwise it
    // follows.
    return Sexp::string(given(args, 3) ? pad + text : text + pad);
}

Sexp stringWidthBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 3}, u"string-width");
    const auto scalars = toScalars(Elisp::string(args[0]));
    const auto count = static_cast<std::int64_t>(scalars.size());
    const std::int64_t from = given(args, 1) ? Elisp::toInt(args[1]) : 0;
    const std::int64_t to = given(args, 2) ? Elisp::toInt(args[2]) : count;
    // The bounds are scalar positions, with the end exclusive. An empty range is accepted, but
    // negative positions are not counted from the end.
    if (!(0 <= from && from <= to && to <= count)) throw Elisp::Signal(u"Args out of range");
    std::int64_t width = 0;
    for (std::int64_t i = from; i < to; ++i) {
        const char32_t c = scalars[static_cast<std::size_t>(i)];
        // A newline takes no columns and a tab a flat 8, whatever column it starts in, so "a",
        // tab, "b", newline measures 1 + 8 + 1 + 0 = 10. Characters outside the two one-column
        // ranges are refused rather than given a guessed width.
        if (c == 10) continue;
        if (c == 9) width += 8;
        else if ((c >= 0x20 && c <= 0x7E) || (c >= 0xC0 && c <= 0x27F)) width += 1;
        else {
            std::u16string what = u"string-width of ";
            appendScalar(what, c);
            throw Elisp::Unsupported(std::move(what));
        }
    }
    return Sexp::integer(width);
}

Sexp stringSearchBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {2, 3}, u"string-search");
    // Both strings are decoded so that the start and the returned position count characters;
    // searching the UTF-16 text would shift positions after each surrogate pair.
    const auto needle = toScalars(Elisp::string(args[0]));
    const auto haystack = toScalars(Elisp::string(args[1]));
    const std::int64_t start = given(args, 2) ? Elisp::toInt(args[2]) : 0;
    // A start equal to the length is valid: an empty needle is found there, and anything longer
    // gives nil.
    if (start < 0 || start > static_cast<std::int64_t>(haystack.size()))
        throw Elisp::Signal(u"Args out of range: " + ElispText::number(start));
    const auto position = haystack.find(needle, static_cast<std::size_t>(start));
    if (position == std::u32string::npos) return Sexp::nil();
    return Sexp::integer(static_cast<std::int64_t>(position));
}

Sexp stringReplaceBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {3, 3}, u"string-replace");
    const auto& from = Elisp::string(args[0]);
    // An empty pattern would match at the same position forever, since the scan advances by the
    // pattern's length.
    if (from.empty()) throw Elisp::Signal(u"Wrong length argument: 0");
    const auto& in = Elisp::string(args[2]);
    const auto& to = Elisp::string(args[1]);
    std::u16string out;
    std::size_t position = 0;
    for (;;) {
        const auto found = in.find(from, position);
        if (found == std::u16string::npos) break;
        out.append(in, position, found - position);
        out += to;
        // The scan resumes in the input after the match, so inserted text is never searched again.
        // Replacing "aa" by "a" in "aaaa" matches at 0 and 2 and gives "aa".
        position = found + from.size();
        checkAllocation(static_cast<std::int64_t>(out.size()));
    }
    out.append(in, position, std::u16string::npos);
    return Sexp::string(std::move(out));
}

void stringFunctions(Elisp& lisp) {
    lisp.define(u"string-join", stringJoinBuiltin);
    lisp.define(u"string-to-char", stringToCharBuiltin);
    lisp.define(u"char-to-string", charToStringBuiltin);
    lisp.define(u"string-pad", stringPadBuiltin);
    lisp.define(u"string-width", stringWidthBuiltin);
    lisp.define(u"string-search", stringSearchBuiltin);
    lisp.define(u"string-replace", stringReplaceBuiltin);
}

// ---- sequences -------------------------------------------------------------

// Takes the variable recorded for a destructive call and refuses to go on
// when another value shares the argument's structure.
void inPlaceCheck(Elisp& lisp, const std::u16string& name, const Args& args) {
    // The record is copied before it is cleared, so refuseShared can still be given it, and
    // cleared before anything that might throw, so it cannot be taken for the record of a later
    // call.
    const auto variable = lisp.inPlaceVariable;
    lisp.inPlaceVariable.reset();
    if (Elisp::afterInPlace(name, args, Sexp::nil())) lisp.refuseShared(args[0], variable, name);
}

Sexp lastBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"last");
    const std::int64_t n = given(args, 1) ? Elisp::toInt(args[1]) : 1;
    const Sexp& list = args[0];
    // A dotted list is handled separately because asking for zero or fewer cells gives its tail
    // after the dot, where a proper list gives nil.
    if (list.isDotted()) {
        if (n <= 0) return list.tail();
        const auto count = static_cast<std::int64_t>(list.size());
        return list.dropFirst(static_cast<std::size_t>(std::max<std::int64_t>(0, count - n)));
    }
    if (list.isList() && !Elisp::isClosure(list)) {
        if (n <= 0) return Sexp::nil();
        const auto count = static_cast<std::int64_t>(list.size());
        // For five elements and n = 2 this drops 3. When n exceeds the count the difference is
        // clamped to 0 and the whole list comes back; n is positive here, so the subtraction
        // cannot overflow.
        return list.dropFirst(static_cast<std::size_t>(std::max<std::int64_t>(0, count - n)));
    }
    if (list.isNilSymbol()) return Sexp::nil();
    (void)Elisp::elements(list); // a closure is refused, anything else is not a list
    return Sexp::nil();
}

Sexp butlastBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"butlast");
    const std::int64_t n = given(args, 1) ? Elisp::toInt(args[1]) : 1;
    // The argument is returned before it is looked at, so with n below 1 even a value that is not
    // a list passes through.
    if (n < 1) return args[0];
    const auto items = Elisp::elements(args[0]);
    const auto count = static_cast<std::int64_t>(items.size());
    // Ensures that count - n below is at least 1, so the end iterator stays inside the items.
    if (n >= count) return Sexp::nil();
    return Sexp::list(std::vector<Sexp>(items.begin(), items.begin() + (count - n)));
}

Sexp deleteDupsBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, 1}, u"delete-dups");
    // The sharing check precedes the work. The result is a newly built list that keeps the first
    // of each group of equal elements; the argument itself is not written to here.
    inPlaceCheck(lisp, u"delete-dups", args);
    const auto items = Elisp::elements(args[0]);
    return Elisp::makeList(Elisp::uniqueEqual({items.begin(), items.end()}));
}

Sexp nreverseBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, 1}, u"nreverse");
    inPlaceCheck(lisp, u"nreverse", args);
    // All three branches build a new value from a reversed copy. Strings are reversed by scalar,
    // because reversing UTF-16 units would swap the halves of surrogate pairs.
    const Sexp& seq = args[0];
    if (seq.isVector()) {
        const auto items = seq.items();
        return Sexp::vector(std::vector<Sexp>(items.rbegin(), items.rend()));
    }
    if (seq.isString()) {
        auto scalars = toScalars(seq.text());
        std::reverse(scalars.begin(), scalars.end());
        return Sexp::string(fromScalars(scalars));
    }
    const auto items = Elisp::elements(seq);
    return Elisp::makeList(std::vector<Sexp>(items.rbegin(), items.rend()));
}

Sexp seqReduceBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {3, 3}, u"seq-reduce");
    Sexp acc = args[2];
    // The function receives the accumulator first and the element second. For an empty sequence it
    // is never called and the initial value is returned.
    for (const auto& element : Elisp::sequence(args[1])) acc = lisp.call(args[0], {acc, element});
    return acc;
}

// The elements of a sequence, in order, for which the predicate's answer
// (non-nil or nil) is `accepted`.
std::vector<Sexp> elementsWhere(Elisp& lisp, const Sexp& predicate, const Sexp& seq, bool accepted) {
    std::vector<Sexp> kept;
    for (const auto& element : Elisp::sequence(seq))
        if (!Elisp::isNil(lisp.call(predicate, {element})) == accepted) kept.push_back(element);
    return kept;
}

Elisp::HostFunction seqFilter(const char16_t* name, bool keepAccepted) {
    const std::u16string which = name;
    // The flag says which answer keeps an element, which lets seq-filter and seq-remove share this
    // body. The result is a list even when the input is a vector or string.
    return [which, keepAccepted](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        return Elisp::makeList(elementsWhere(lisp, args[0], args[1], keepAccepted));
    };
}

Sexp seqUniqBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 2}, u"seq-uniq");
    if (given(args, 1)) throw Elisp::Unsupported(u"seq-uniq with a test");
    return Elisp::makeList(Elisp::uniqueEqual(Elisp::sequence(args[0])));
}

Sexp clReduceBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {2, many}, u"cl-reduce");
    const auto keys = Elisp::keywords(args, 2, {u":initial-value"}, u"cl-reduce");
    const auto items = Elisp::sequence(args[1]);
    std::size_t next = 0;
    Sexp acc;
    // The keyword's presence is tested, not its value, so an explicit nil is a real initial value
    // and is passed to the function.
    if (auto initial = keys.find(u":initial-value"); initial != keys.end()) {
        acc = initial->second;
    } else {
        // With no initial value an empty sequence calls the function with no arguments, and a
        // single element is returned without any call. For + over 1 2 3 the accumulator goes 1, 3,
        // 6.
        if (items.empty()) return lisp.call(args[0], {});
        acc = items[0];
        next = 1;
    }
    for (; next < items.size(); ++next) acc = lisp.call(args[0], {acc, items[next]});
    return acc;
}

Elisp::HostFunction clRemove(const char16_t* name, bool removeAccepted) {
    const std::u16string which = name;
    return [which, removeAccepted](Elisp& lisp, const Args& args) -> Sexp {
        // Extra arguments pass the arity check only so that the keyword parser can judge them; its
        // allowed list is empty, so any keyword is refused by name instead of being ignored.
        Elisp::arity(args, {2, many}, which);
        (void)Elisp::keywords(args, 2, {}, which);
        // The flag is inverted because elementsWhere is told what to keep, not what to remove. The
        // result takes the kind of the input, unlike that of seqFilter.
        return Elisp::sameKind(elementsWhere(lisp, args[0], args[1], !removeAccepted), args[1]);
    };
}

// The comparison used when no :test is given. Numbers match only within their own kind, so 1 does
// not match 1.0, and strings, lists and vectors never match, even with themselves; finding those
// needs a :test.
bool defaultMatch(const Sexp& item, const Sexp& element) {
    const Sexp a = Elisp::normalized(item);
    const Sexp b = Elisp::normalized(element);
    if (a.isFloat()) return b.isFloat() && a.real() == b.real();
    if (a.isInteger()) return b.isInteger() && a.number() == b.number();
    if (a.isSymbol()) return b.isSymbol() && a.text() == b.text();
    return false;
}

Elisp::HostFunction clFind(const char16_t* name, bool position) {
    const std::u16string which = name;
    return [which, position](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {2, many}, which);
        const auto keys = Elisp::keywords(args, 2, {u":test"}, which);
        std::optional<Sexp> test;
        // A :test of nil counts as absent and falls back to defaultMatch.
        if (auto found = keys.find(u":test"); found != keys.end() && !Elisp::isNil(found->second))
            test = found->second;
        const auto items = Elisp::sequence(args[1]);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool match = test ? !Elisp::isNil(lisp.call(*test, {args[0], items[i]}))
                                    : defaultMatch(args[0], items[i]);
            // The first match ends the search, with positions counted from 0. For cl-find, a
            // matched element that is nil looks the same to the caller as no match.
            if (match) return position ? Sexp::integer(static_cast<std::int64_t>(i)) : items[i];
        }
        return Sexp::nil();
    };
}

// A stable top-down merge sort whose comparison may fail.
void mergeSort(std::vector<Sexp>& values, std::size_t begin, std::size_t end,
               const std::function<bool(const Sexp&, const Sexp&)>& less, std::vector<Sexp>& scratch) {
    if (end - begin < 2) return;
    const std::size_t middle = begin + (end - begin) / 2;
    mergeSort(values, begin, middle, less, scratch);
    mergeSort(values, middle, end, less, scratch);
    // Cleared only after both recursive calls, because they use the same buffer for their own
    // merges.
    scratch.clear();
    std::size_t i = begin, j = middle;
    while (i < middle && j < end) {
        // The right element goes first only when it is strictly less; on a tie the left one does,
        // which is what makes the sort stable. Elements are copied, not moved, so if the
        // comparison throws, values still holds every element. A comparison that contradicts
        // itself affects only the order, since the loop tests bound both indexes.
        if (less(values[j], values[i])) scratch.push_back(values[j++]);
        else scratch.push_back(values[i++]);
    }
    while (i < middle) scratch.push_back(values[i++]);
    while (j < end) scratch.push_back(values[j++]);
    std::move(scratch.begin(), scratch.end(), values.begin() + static_cast<std::ptrdiff_t>(begin));
}

Sexp sortBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, many}, u"sort");
    // Taken and cleared before the arguments are examined, because the errors below and the key
    // and predicate calls could otherwise leave the record behind.
    const auto variable = lisp.inPlaceVariable;
    lisp.inPlaceVariable.reset();
    std::optional<Sexp> key;
    std::optional<Sexp> predicate;
    bool reverse = false;
    // Exactly two arguments is the older form, sequence and predicate, where a nil predicate means
    // the default order. A lone keyword there is reported as missing its value. Any other count is
    // read as keyword pairs.
    if (args.size() == 2) {
        if (args[1].isSymbol() && args[1].text().starts_with(u":"))
            throw Elisp::Signal(u"Odd number of keyword arguments for sort");
        if (!Elisp::isNil(args[1])) predicate = args[1];
    } else {
        const auto keys = Elisp::keywords(args, 1, {u":key", u":lessp", u":reverse", u":in-place"}, u"sort");
        if (auto k = keys.find(u":key"); k != keys.end() && !Elisp::isNil(k->second)) key = k->second;
        if (auto p = keys.find(u":lessp"); p != keys.end() && !Elisp::isNil(p->second)) predicate = p->second;
        if (auto r = keys.find(u":reverse"); r != keys.end()) reverse = !Elisp::isNil(r->second);
    }
    const Sexp& seq = args[0];
    if (seq.isString()) throw Elisp::Unsupported(u"sort on a string");
    const auto items = seq.isVector() ? seq.items() : Elisp::elements(seq);
    // Shared structure is refused before the key function or predicate runs, so no Lisp code has
    // had an effect by then.
    if (Elisp::afterInPlace(u"sort", args, Sexp::nil())) lisp.refuseShared(seq, variable, u"sort");
    std::vector<Sexp> keys;
    keys.reserve(items.size());
    // Keys are computed once per element, in order, rather than at each comparison, so a slow or
    // side-effecting key function runs a predictable number of times.
    for (const auto& item : items) keys.push_back(key ? lisp.call(*key, {item}) : item);
    std::vector<Sexp> indices;
    indices.reserve(items.size());
    // Positions are sorted instead of elements, so each comparison can reach its precomputed key.
    // They are wrapped as integers because stableSort works on Sexp values: keys 2 1 3 give
    // positions 1 0 2.
    for (std::size_t i = 0; i < items.size(); ++i) indices.push_back(Sexp::integer(static_cast<std::int64_t>(i)));
    const auto less = [&](const Sexp& i, const Sexp& j) {
        const Sexp* a = &keys[static_cast<std::size_t>(i.number())];
        const Sexp* b = &keys[static_cast<std::size_t>(j.number())];
        // Reversing swaps the operands instead of flipping the finished result, so elements with
        // equal keys keep their original order.
        if (reverse) std::swap(a, b);
        if (predicate) return !Elisp::isNil(lisp.call(*predicate, {*a, *b}));
        return Elisp::valueLess(*a, *b);
    };
    const auto sorted = Elisp::stableSort(std::move(indices), less);
    std::vector<Sexp> result;
    result.reserve(sorted.size());
    for (const auto& index : sorted) result.push_back(items[static_cast<std::size_t>(index.number())]);
    if (seq.isVector()) return Sexp::vector(std::move(result));
    return Elisp::makeList(std::move(result));
}

void sequenceFunctions(Elisp& lisp) {
    lisp.define(u"last", lastBuiltin);
    lisp.define(u"butlast", butlastBuiltin);
    lisp.define(u"delete-dups", deleteDupsBuiltin);
    lisp.define(u"nreverse", nreverseBuiltin);
    lisp.define(u"sort", sortBuiltin);
    lisp.define(u"seq-reduce", seqReduceBuiltin);
    lisp.define(u"seq-filter", seqFilter(u"seq-filter", true));
    lisp.define(u"seq-remove", seqFilter(u"seq-remove", false));
    lisp.define(u"seq-map", ElispBuiltins::mapping(u"seq-map"));
    lisp.define(u"seq-uniq", seqUniqBuiltin);
    lisp.define(u"cl-reduce", clReduceBuiltin);
    lisp.define(u"cl-remove-if", clRemove(u"cl-remove-if", true));
    lisp.define(u"cl-remove-if-not", clRemove(u"cl-remove-if-not", false));
    lisp.define(u"cl-find", clFind(u"cl-find", false));
    lisp.define(u"cl-position", clFind(u"cl-position", true));
}

} // namespace

// Reads the key and value pairs that follow the first `after` arguments. Callers look keys up with
// find, which lets them tell an absent key from one given as nil.
std::map<std::u16string, Sexp> Elisp::keywords(const std::vector<Sexp>& args, std::size_t after,
                                                const std::vector<std::u16string>& allowed,
                                                const std::u16string& name) {
    std::map<std::u16string, Sexp> found;
    // Returning here also keeps the unsigned subtraction below from wrapping when there are fewer
    // arguments than `after`.
    if (args.size() <= after) return found;
    if ((args.size() - after) % 2 != 0) throw Signal(u"Odd number of keyword arguments for " + name);
    for (std::size_t i = after; i + 1 < args.size(); i += 2) {
        const Sexp& key = args[i];
        const bool known =
            key.isSymbol() && std::find(allowed.begin(), allowed.end(), key.text()) != allowed.end();
        if (!known) throw Unsupported(name + u" with " + key.description());
        // emplace leaves an existing entry alone, so when a keyword is repeated the first value
        // wins.
        found.emplace(key.text(), args[i + 1]);
    }
    return found;
}

Sexp Elisp::sameKind(std::vector<Sexp> items, const Sexp& input) {
    // A string result is made by printing the list of kept items; the other kinds take the items
    // directly.
    if (input.isString()) return Sexp::string(printedString(makeList(std::move(items))));
    if (input.isVector()) return Sexp::vector(std::move(items));
    return makeList(std::move(items));
}

// Keeps the first of each set of equal items, in input order. The printed form only narrows the
// candidates and `equal` decides, so two different values that print alike are both kept.
std::vector<Sexp> Elisp::uniqueEqual(const std::vector<Sexp>& items) {
    std::unordered_map<std::u16string, std::vector<std::size_t>> buckets;
    std::vector<Sexp> kept;
    for (const auto& item : items) {
        // Strings that are canonically equivalent print the same once
        // composed, so they share a bucket.
        auto& bucket = buckets[toNFC(printed(normalized(item), true))];
        bool seen = false;
        // Buckets hold positions in kept rather than pointers, because kept reallocates as it
        // grows.
        for (std::size_t k : bucket) seen = seen || equal(kept[k], item, true);
        if (seen) continue;
        bucket.push_back(kept.size());
        kept.push_back(item);
    }
    return kept;
}

std::vector<Sexp> Elisp::stableSort(std::vector<Sexp> values,
                                    const std::function<bool(const Sexp&, const Sexp&)>& less) {
    std::vector<Sexp> scratch;
    // Reserved for the largest merge, the final one over all values, so one buffer serves the
    // whole recursion without growing.
    scratch.reserve(values.size());
    mergeSort(values, 0, values.size(), less, scratch);
    return values;
}

bool Elisp::valueLess(const Sexp& a, const Sexp& b) {
    const bool aNumber = a.isInteger() || a.isCharacter() || a.isFloat();
    const bool bNumber = b.isInteger() || b.isCharacter() || b.isFloat();
    if (aNumber && bNumber) {
        // Two integers are compared as integers, since converting to double could make neighbours
        // above 2^53 look equal. Once a float is involved both sides become double, and a NaN is
        // then less than nothing.
        if (!a.isFloat() && !b.isFloat()) return a.number() < b.number();
        const double x = a.isFloat() ? a.real() : static_cast<double>(a.number());
        const double y = b.isFloat() ? b.real() : static_cast<double>(b.number());
        return x < y;
    }
    // Text is ordered by code point. Comparing UTF-16 units would put characters stored as
    // surrogate pairs before those from U+E000 to U+FFFF.
    if (a.isString() && b.isString()) return toScalars(a.text()) < toScalars(b.text());
    if (a.isSymbol() && b.isSymbol() && !a.isNilSymbol() && !b.isNilSymbol())
        return toScalars(a.text()) < toScalars(b.text());
    // Mixed kinds, nil and lists have no order here, so a default sort over them stops with this
    // error instead of returning an arbitrary order.
    throw Unsupported(u"value< on " + a.description() + u" and " + b.description());
}

// The built-ins above have internal linkage and are reached through these three calls, so a new
// one has to be added to a group function before Lisp code can use it.
void Elisp::library(Elisp& lisp) {
    lisp.set(u"float-pi", Sexp::floating(3.141592653589793));
    lisp.set(u"pi", Sexp::floating(3.141592653589793));
    lisp.set(u"float-e", Sexp::floating(2.718281828459045));
    mathFunctions(lisp);
    stringFunctions(lisp);
    sequenceFunctions(lisp);
}

} // namespace quivane
