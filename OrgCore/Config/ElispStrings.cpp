/*
 * Supplies the builtins for text and output and registers them under their Lisp names in
 * strings(). Builtins that differ in little more than a name or a flag come from factories whose
 * lambdas keep their own copy of the name. Strings are held as UTF-16; substring, trimming and
 * ordering convert to scalars first, so a surrogate pair counts as one character. The printing
 * functions write to the innermost entry of outputs, while message collects its lines in messages.
 */
#include <algorithm>

#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Args = std::vector<Sexp>;
using ElispBuiltins::given;
using ElispBuiltins::many;

// outputs must hold at least one entry. The charge comes before the append, so a charge that
// throws leaves the output as it was.
void writeOutput(Elisp& lisp, const std::u16string& text) {
    chargeAllocation(static_cast<std::int64_t>(text.size()));
    lisp.outputs.back() += text;
}

Elisp::HostFunction printing(const char16_t* name, bool escape, bool lines) {
    const std::u16string which = name;
    return [which, escape, lines](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 2}, which);
        std::u16string text = Elisp::printed(args[0], escape);
        if (lines) text = u"\n" + text + u"\n";
        writeOutput(lisp, text);
        // The argument itself is returned, not its printed text, so a printing call can stand
        // inside another expression.
        return args[0];
    };
}

Elisp::HostFunction signalling(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        std::u16string text = args.empty() ? std::u16string() : Elisp::format(args);
        // data takes its copy before the next line moves text away. (user-error "No %s" "file")
        // raises the symbol user-error with the data ("No file"), which condition-case can match
        // and bind.
        Sexp data = Sexp::string(text);
        throw Elisp::Signal(std::move(text), which, std::vector<Sexp>{std::move(data)});
    };
}

Elisp::HostFunction textEquality(const char16_t* name) {
    const std::u16string which = name;
    return [which](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 2}, which);
        // Symbols count by name, so (string= 'abc "abc") holds. The plain comparison goes first
        // and spares identical texts the Unicode one.
        const auto a = Elisp::stringOrSymbol(args[0]);
        const auto b = Elisp::stringOrSymbol(args[1]);
        return Elisp::boolean(a == b || canonicallyEqual(a, b));
    };
}

Elisp::HostFunction caseMapping(const char16_t* name, bool upper) {
    const std::u16string which = name;
    return [which, upper](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, which);
        // An integer is taken as a character code and a code is returned: upcase of 97 gives 65.
        // The mapping works on strings, so the code makes a round trip through one.
        if (args[0].isInteger()) {
            std::u16string one;
            appendScalar(one, Elisp::scalar(args[0].number()));
            const std::u16string mapped = upper ? toUpperFull(one) : toLowerFull(one);
            const auto scalars = toScalars(mapped);
            return Sexp::integer(scalars.empty() ? args[0].number() : static_cast<std::int64_t>(scalars[0]));
        }
        const auto& text = Elisp::string(args[0]);
        return Sexp::string(upper ? toUpperFull(text) : toLowerFull(text));
    };
}

Elisp::HostFunction affixTest(const char16_t* name, bool prefix) {
    const std::u16string which = name;
    return [which, prefix](Elisp&, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 3}, which);
        // Both sides are normalised, so a precomposed letter matches the same letter written with
        // a combining mark. The offsets below refer to the normalised text.
        const std::u16string text = toNFC(Elisp::string(args[1]));
        const std::u16string affix = toNFC(Elisp::string(args[0]));
        // Whole user-perceived characters: the affix must end (or start) at a
        // character boundary of the text, so "e" is no prefix of "e" with a mark.
        const std::u16string_view view(text);
        if (!(prefix ? view.starts_with(affix) : view.ends_with(affix))) return Elisp::boolean(false);
        // Counted in UTF-16 units. For a suffix the subtraction cannot wrap, because ends_with has
        // just shown that affix is no longer than text.
        const auto cut = static_cast<std::int64_t>(prefix ? affix.size() : text.size() - affix.size());
        const auto bounds = graphemeBoundaries(text);
        // The search relies on bounds being in ascending order. In x followed by U+0301 the
        // boundaries are 0 and 2, so the prefix x, with its cut at 1, fails although the units
        // match.
        return Elisp::boolean(std::binary_search(bounds.begin(), bounds.end(), cut));
    };
}

Sexp capitalizeBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, 1}, u"capitalize");
    const auto& text = Elisp::string(args[0]);
    // The case step of 32 used below is that of ASCII letters, so other text is refused before
    // anything is built. The check also keeps the index into the syntax classes below 128.
    for (char16_t c : text)
        if (c > 0x7F) throw Elisp::Unsupported(u"capitalize past ASCII");
    std::u16string out;
    out.reserve(text.size());
    bool inWord = false;
    for (char16_t c : text) {
        if (!inWord && c >= u'a' && c <= u'z') out.push_back(static_cast<char16_t>(c - 32));
        else if (inWord && c >= u'A' && c <= u'Z') out.push_back(static_cast<char16_t>(c + 32));
        else out.push_back(c);
        // The syntax table decides what belongs to a word. If the hyphen is not of class w there,
        // foo-BAR becomes Foo-Bar; a digit of class w starts a word, so 3rd stays as it is.
        inWord = lisp.syntax.classes[c] == u'w';
    }
    return Sexp::string(std::move(out));
}

Sexp substringBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 3}, u"substring");
    const auto scalars = toScalars(Elisp::string(args[0]));
    const auto n = static_cast<std::int64_t>(scalars.size());
    std::int64_t from = 0;
    std::int64_t to = n;
    if (given(args, 1)) {
        from = Elisp::toInt(args[1]);
        // Negative positions count from the end: for "hello", -3 and -1 become 2 and 4 and select
        // "ll".
        if (from < 0) from += n;
    }
    if (given(args, 2)) {
        to = Elisp::toInt(args[2]);
        if (to < 0) to += n;
    }
    // A from beyond n needs no test of its own, since the other two conditions rule it out. A
    // position still negative after n was added, such as -7 on five characters, fails here too.
    if (from < 0 || to > n || to < from) throw Elisp::Signal(u"Args out of range");
    return Sexp::string(fromScalars(std::u32string_view(scalars).substr(static_cast<std::size_t>(from),
                                                                        static_cast<std::size_t>(to - from))));
}

bool isTrimmed(char32_t c) { return isBlankScalar(c) || isLineBreakScalar(c); }

Sexp stringTrimBuiltin(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"string-trim");
    const auto scalars = toScalars(Elisp::string(args[0]));
    std::size_t begin = 0;
    // The second loop stops at begin, so a text made up of blanks yields the empty string and the
    // length below cannot wrap.
    std::size_t end = scalars.size();
    while (begin < end && isTrimmed(scalars[begin])) ++begin;
    while (end > begin && isTrimmed(scalars[end - 1])) --end;
    return Sexp::string(fromScalars(std::u32string_view(scalars).substr(begin, end - begin)));
}

// Takes whatever printedString accepts: (concat "ab" nil '(99 100)) gives "abcd".
Sexp concatBuiltin(Elisp&, const Args& args) {
    std::u16string out;
    for (const auto& a : args) {
        const std::u16string text = Elisp::printedString(a);
        // The combined size is checked before the append, so out does not grow when
        // checkAllocation throws.
        checkAllocation(static_cast<std::int64_t>(out.size() + text.size()));
        out += text;
    }
    return Sexp::string(std::move(out));
}

Sexp messageBuiltin(Elisp& lisp, const Args& args) {
    if (args.empty() || Elisp::isNil(args[0])) return Sexp::nil();
    std::u16string text = Elisp::format(args);
    // The extra one is for the newline, which goes to messages but not into the returned string.
    // text is moved into the result after it has been appended.
    chargeAllocation(static_cast<std::int64_t>(text.size()) + 1);
    lisp.messages += text;
    lisp.messages += u"\n";
    return Sexp::string(std::move(text));
}

} // namespace

// Turns a string into itself, nil into nothing, and a list or vector into the characters its
// elements encode. One element that is neither integer nor character rejects the whole value.
std::u16string Elisp::printedString(const Sexp& value) {
    if (value.isString()) return value.text();
    if (isNil(value)) return {};
    if (value.isList() || value.isVector()) {
        const auto items = value.isVector() ? value.items() : elements(value);
        std::u16string out;
        for (const auto& item : items) {
            if (!item.isInteger() && !item.isCharacter()) ElispBuiltins::wrongType(u"integerp", item);
            appendScalar(out, scalar(item.number()));
        }
        return out;
    }
    // wrongType has to throw, as no value is returned after it. Numbers, dotted lists and symbols
    // other than nil end up here.
    ElispBuiltins::wrongType(u"sequencep", value);
}

namespace ElispBuiltins {

void strings(Elisp& lisp) {
    lisp.define(u"stringp", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"stringp");
        return Elisp::boolean(args[0].isString());
    });
    lisp.define(u"error", signalling(u"error"));
    lisp.define(u"user-error", signalling(u"user-error"));
    lisp.define(u"princ", printing(u"princ", false, false));
    lisp.define(u"prin1", printing(u"prin1", true, false));
    lisp.define(u"print", printing(u"print", true, true));
    lisp.define(u"terpri", [](Elisp& l, const Args&) {
        writeOutput(l, u"\n");
        return Sexp::t();
    });
    lisp.define(u"message", messageBuiltin);
    lisp.define(u"prin1-to-string", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 2}, u"prin1-to-string");
        // A second argument turns escaping off, hence the negation.
        return Sexp::string(Elisp::printed(args[0], !given(args, 1)));
    });
    lisp.define(u"concat", concatBuiltin);
    lisp.define(u"format", [](Elisp&, const Args& args) { return Sexp::string(Elisp::format(args)); });
    lisp.define(u"format-message", [](Elisp&, const Args& args) { return Sexp::string(Elisp::format(args)); });
    lisp.define(u"string=", textEquality(u"string="));
    lisp.define(u"string-equal", textEquality(u"string-equal"));
    lisp.define(u"string<", [](Elisp&, const Args& args) {
        Elisp::arity(args, {2, 2}, u"string<");
        const auto a = toScalars(Elisp::stringOrSymbol(args[0]));
        const auto b = toScalars(Elisp::stringOrSymbol(args[1]));
        // Comparing scalars puts U+FF5E before U+1F600, although the surrogate 0xD83D that opens
        // the latter is the smaller UTF-16 unit. A proper prefix sorts first, so "ab" is less than
        // "abc".
        return Elisp::boolean(a < b);
    });
    lisp.define(u"string-lessp", [](Elisp& l, const Args& args) { return l.callNamed(u"string<", args); });
    lisp.define(u"upcase", caseMapping(u"upcase", true));
    lisp.define(u"downcase", caseMapping(u"downcase", false));
    lisp.define(u"capitalize", capitalizeBuiltin);
    lisp.define(u"substring", substringBuiltin);
    lisp.define(u"string-prefix-p", affixTest(u"string-prefix-p", true));
    lisp.define(u"string-suffix-p", affixTest(u"string-suffix-p", false));
    lisp.define(u"string-empty-p", [](Elisp&, const Args& args) {
        Elisp::arity(args, {1, 1}, u"string-empty-p");
        return Elisp::boolean(Elisp::stringOrSymbol(args[0]).empty());
    });
    lisp.define(u"string-trim", stringTrimBuiltin);
}

} // namespace ElispBuiltins

} // namespace quivane
