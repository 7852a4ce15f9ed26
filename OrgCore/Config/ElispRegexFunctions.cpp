/*
 * Provides the Lisp functions that match, replace, quote and split strings, built on ElispRegex.
 * regexFunctions registers them, and those that search go through Elisp::stringMatch, which
 * settles the start position, fetches the translated pattern from a cache and applies
 * case-fold-search. stringMatch hands its result back without storing it, and the caller decides
 * whether it becomes lisp.matchData. That shared field is what match-beginning, match-end,
 * match-string and replaceMatch read, so a match has to be stored before any of them is used.
 * Positions are scalar indices throughout and become UTF-16 offsets only where a string is cut.
 */
#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Config/ElispBuiltins.h"
#include "OrgCore/Config/ElispRegex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

using Args = std::vector<Sexp>;
using ElispBuiltins::given;

const std::u16string invalidReplacement = u"Invalid use of \u2018\\\u2019 in replacement text";

// Scalar positions of one string, built once for code that slices it often.
class ScalarIndex {
public:
    // The text is viewed, not copied, so it must outlive the index. offsets_ begins with 0 and
    // ends with the text's size, which makes an empty slice at the end valid.
    explicit ScalarIndex(std::u16string_view text) : text_(text) {
        offsets_.push_back(0);
        for (size_t k = 0; k < text.size();) {
            k = scalarOffsetAfter(k);
            offsets_.push_back(k);
        }
    }
    std::int64_t count() const { return static_cast<std::int64_t>(offsets_.size()) - 1; }
    // The scalars from..to; callers keep 0 <= from <= to <= count.
    std::u16string_view slice(std::int64_t from, std::int64_t to) const {
        const size_t a = offsets_[static_cast<size_t>(from)];
        const size_t b = offsets_[static_cast<size_t>(to)];
        return text_.substr(a, b - a);
    }

private:
    // Pairs are recognised by the same rule as in scalarCount and firstMatch. They have to agree,
    // because match positions are used directly as indices into this table.
    size_t scalarOffsetAfter(size_t k) const {
        const bool pair = text_[k] >= 0xD800 && text_[k] <= 0xDBFF && k + 1 < text_.size() &&
                          text_[k + 1] >= 0xDC00 && text_[k + 1] <= 0xDFFF;
        return k + (pair ? 2 : 1);
    }
    std::u16string_view text_;
    std::vector<size_t> offsets_;
};

[[noreturn]] void argsOutOfRange() { throw Elisp::Signal(u"Args out of range"); }

std::u16string decimal(std::int64_t n) { return ElispText::number(n); }

// Restores the match data on every way out of a function that must leave it
// as it found it.
class MatchDataGuard {
public:
    explicit MatchDataGuard(Elisp& lisp) : lisp_(lisp), saved_(lisp.matchData) {}
    ~MatchDataGuard() { lisp_.matchData = std::move(saved_); }
    // A copy would restore the saved data a second time, over whatever had been set in between.
    MatchDataGuard(const MatchDataGuard&) = delete;
    MatchDataGuard& operator=(const MatchDataGuard&) = delete;

private:
    Elisp& lisp_;
    Elisp::MatchData saved_;
};

Elisp::HostFunction stringMatchBuiltin(bool setsMatchData) {
    const std::u16string name = setsMatchData ? u"string-match" : u"string-match-p";
    return [name, setsMatchData](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {2, 4}, name);
        const auto& regexp = Elisp::string(args[0]);
        const auto& string = Elisp::string(args[1]);
        auto match = lisp.stringMatch(regexp, string, args.size() > 2 ? args[2] : Sexp::nil());
        // A failed search returns before anything is stored, so the earlier match data survives.
        if (!match) return Sexp::nil();
        // Read before the match is moved from on the next line.
        const std::int64_t start = (*match)[0] ? (*match)[0]->first : 0;
        if (setsMatchData) lisp.matchData = std::move(*match);
        return Sexp::integer(start);
    };
}

// A negative group number signals, while one past the last group gives nil, just like a group that
// took no part.
Elisp::HostFunction matchBound(bool end) {
    const std::u16string name = end ? u"match-end" : u"match-beginning";
    return [name, end](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 1}, name);
        const std::int64_t n = Elisp::toInt(args[0]);
        if (n < 0) throw Elisp::Signal(u"Args out of range: " + decimal(n));
        if (static_cast<std::uint64_t>(n) >= lisp.matchData.size()) return Sexp::nil();
        const auto& element = lisp.matchData[static_cast<size_t>(n)];
        if (!element) return Sexp::nil();
        return Sexp::integer(end ? element->second : element->first);
    };
}

Elisp::HostFunction matchString(const char16_t* which) {
    const std::u16string name = which;
    return [name](Elisp& lisp, const Args& args) -> Sexp {
        Elisp::arity(args, {1, 2}, name);
        // Without a string argument the text would have to come from a buffer, which is refused.
        if (args.size() != 2 || Elisp::isNil(args[1])) throw Elisp::Unsupported(name + u" in a buffer");
        const std::int64_t n = Elisp::toInt(args[0]);
        if (n < 0 || static_cast<std::uint64_t>(n) >= lisp.matchData.size()) return Sexp::nil();
        const auto element = lisp.matchData[static_cast<size_t>(n)];
        if (!element) return Sexp::nil();
        // The stored positions are applied to whatever string is passed, so it should be the one
        // that was searched. If it is too short for them, substring signals.
        return Sexp::string(Elisp::substring(Elisp::string(args[1]), *element));
    };
}

Sexp replaceMatchBuiltin(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, 5}, u"replace-match");
    if (args.size() < 4 || Elisp::isNil(args[3])) throw Elisp::Unsupported(u"replace-match in a buffer");
    const auto& newtext = Elisp::string(args[0]);
    const auto& string = Elisp::string(args[3]);
    const std::int64_t subexp = given(args, 4) ? Elisp::toInt(args[4]) : 0;
    return Sexp::string(lisp.replaceMatch(newtext, given(args, 1), given(args, 2), string, subexp));
}

// Copies the text between matches unchanged and replaces each match in turn. With "a+", "x" and
// "baac", the match 1..3 adds "b" and "x", pos becomes 3, and the tail "c" completes "bxc". Text
// before the start argument is left out of the result.
Sexp replaceRegexpInString(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {3, 7}, u"replace-regexp-in-string");
    const auto& regexp = Elisp::string(args[0]);
    const auto& string = Elisp::string(args[2]);
    const ScalarIndex index(string);
    const std::int64_t n = index.count();
    const std::int64_t start = given(args, 6) ? Elisp::toInt(args[6]) : 0;
    if (start < 0) throw Elisp::Unsupported(u"replace-regexp-in-string from the end");

    // The loop overwrites the match data in each round, and a replacement function or a failed
    // replacement can throw, so the restore is left to a destructor.
    MatchDataGuard guard(lisp);
    std::int64_t pos = start;
    std::u16string result;
    while (pos < n) {
        auto match = lisp.stringMatch(regexp, string, Sexp::integer(pos));
        if (!match || !(*match)[0]) break;
        const std::int64_t mb = (*match)[0]->first;
        std::int64_t me = (*match)[0]->second;
        // Without this step pos would not advance. Replacing "x*" by "-" in "ab" takes "a" and
        // then "b" as pieces and gives "-a-b". At the end of the string me stays at n, the piece
        // is empty, and the loop stops.
        if (mb == me) me = std::min(mb + 1, n); // an empty match takes the next scalar along
        // The replacement is worked out on the piece alone, so the match
        // data is made relative to it.
        for (auto& element : *match)
            if (element) element = std::pair(element->first - mb, element->second - mb);
        // Stored before the replacement is worked out, because both a replacement function and
        // replaceMatch read it.
        lisp.matchData = std::move(*match);
        const std::u16string piece(index.slice(mb, me));

        std::u16string replacement;
        if (args[1].isString()) {
            replacement = args[1].text();
        } else {
            const auto& whole = lisp.matchData[0];
            // The whole match, not the piece: after an empty match the piece holds one scalar more
            // than was matched.
            const Sexp matched = Sexp::string(Elisp::substring(piece, *whole));
            replacement = Elisp::string(lisp.call(args[1], {matched}));
        }
        const bool fixedCase = given(args, 3);
        const bool literal = given(args, 4);
        const std::int64_t subexp = given(args, 5) ? Elisp::toInt(args[5]) : 0;
        result += index.slice(pos, mb);
        result += lisp.replaceMatch(replacement, fixedCase, literal, piece, subexp);
        chargeAllocation(static_cast<std::int64_t>(result.size()));
        pos = me;
    }
    // Matches end at n at the latest, so this holds only when the start argument was past the end.
    // The slice below would then read outside the index.
    if (pos > n) argsOutOfRange();
    result += index.slice(pos, n);
    return Sexp::string(std::move(result));
}

// "a.b*" becomes "a\.b\*". Parentheses, braces and bars stay bare because in Emacs syntax a
// backslash would turn them into operators. All the quoted characters are ASCII, so surrogate
// pairs pass through intact.
Sexp regexpQuote(Elisp&, const Args& args) {
    Elisp::arity(args, {1, 1}, u"regexp-quote");
    const auto& text = Elisp::string(args[0]);
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (std::u16string_view(u"[*.\\?+^$").find(c) != std::u16string_view::npos) out.push_back(u'\\');
        out.push_back(c);
    }
    return Sexp::string(std::move(out));
}

Sexp splitString(Elisp& lisp, const Args& args) {
    Elisp::arity(args, {1, 4}, u"split-string");
    const auto& string = Elisp::string(args[0]);
    const ScalarIndex index(string);
    const std::int64_t n = index.count();
    std::u16string separators = u"[ \f\t\n\r\v]+";
    bool keepNulls = false;
    if (given(args, 1)) {
        separators = Elisp::string(args[1]);
        // Empty pieces are kept only when separators are given without the third argument; with
        // the default separators they are dropped.
        keepNulls = !given(args, 2);
    }
    std::optional<std::u16string> leading;
    std::optional<std::u16string> trailing;
    if (given(args, 3)) {
        const auto& trim = Elisp::string(args[3]);
        // The shy group keeps an alternation inside the trim pattern under the anchor: "a\|b"
        // becomes "\`\(?:a\|b\)". Being shy, it adds no group number.
        leading = u"\\`\\(?:" + trim + u"\\)";
        trailing = u"\\(?:" + trim + u"\\)\\'";
    }

    std::vector<Sexp> pieces;
    // Trims one piece when asked and adds it to the result. Whether it is empty is judged after
    // trimming, so a piece made up entirely of trimmed text is dropped unless empty pieces are
    // kept.
    auto collect = [&](std::int64_t from, std::int64_t to) {
        std::u16string piece(index.slice(from, to));
        if (leading) {
            const std::int64_t length = scalarCount(piece);
            std::int64_t cutStart = 0;
            if (auto m = lisp.stringMatch(*leading, piece, Sexp::integer(0)); m && (*m)[0]) {
                cutStart = (*m)[0]->second;
                lisp.matchData = std::move(*m);
            }
            std::int64_t cutEnd = length;
            // Searching from cutStart stops the two cuts from overlapping. For the piece " "
            // trimmed by " +", cutStart is 1; a search from 0 would find the same space again, set
            // cutEnd to 0 and make substring signal.
            if (auto m = lisp.stringMatch(*trailing, piece, Sexp::integer(cutStart)); m && (*m)[0])
                cutEnd = (*m)[0]->first;
            if (cutStart > 0 || cutEnd < length) piece = Elisp::substring(piece, {cutStart, cutEnd});
        }
        if (!piece.empty() || keepNulls) pieces.push_back(Sexp::string(std::move(piece)));
    };

    // The start of the current piece and the start of the next search are kept apart because they
    // differ after an empty match.
    std::int64_t thisStart = 0;
    std::int64_t searchFrom = 0;
    while (true) {
        auto match = lisp.stringMatch(separators, string, Sexp::integer(searchFrom));
        if (!match || !(*match)[0]) break;
        const std::int64_t mb = (*match)[0]->first;
        const std::int64_t me = (*match)[0]->second;
        lisp.matchData = std::move(*match);
        if (thisStart < mb || keepNulls) collect(thisStart, mb);
        // Moves on by at least one scalar, so an empty separator cannot loop: "ab" split by ""
        // gives "", "a", "b", "". As the loop ends once me reaches n, searchFrom does not pass n,
        // which stringMatch would signal.
        searchFrom = std::max(searchFrom + 1, me);
        thisStart = me;
        if (me >= n) break;
    }
    // Adds what follows the last separator, or the whole string when none was found.
    collect(thisStart, n);
    return Elisp::makeList(std::move(pieces));
}

bool changesUnderCaseMapping(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEMAPPED);
}

// What to do to the replacement's ASCII letters: leave them, raise them all, or raise those at the
// start of a word.
enum class CaseAction { none, allCaps, capitalize };

// How Emacs would adapt a replacement to the case of the text it replaces.
CaseAction caseAction(const std::u32string& replaced, const ElispSyntax& syntax) {
    if (replaced.empty()) return CaseAction::none;
    const bool pastASCII = std::any_of(replaced.begin(), replaced.end(), [](char32_t c) { return c > 0x7F; });
    if (pastASCII) {
        const char32_t first = replaced.front();
        // A lowercase first letter already rules out both changes, so the answer is known without
        // looking at the rest.
        if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_LOWERCASE) &&
            u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_CHANGES_WHEN_UPPERCASED))
            return CaseAction::none;
        // Any other text with cased letters is refused, while text without case needs no adapting.
        if (std::any_of(replaced.begin(), replaced.end(), changesUnderCaseMapping))
            throw Elisp::Unsupported(u"replace-match case past ASCII");
        return CaseAction::none;
    }
    bool someLower = false, someUpper = false, someNonCapitalInitial = false, someMultiLetterWord = false;
    // Starting from a newline lets the first character count as the start of a word.
    char32_t previous = U'\n';
    for (char32_t c : replaced) {
        const bool afterWord = syntax.isWord(previous);
        if (c >= U'a' && c <= U'z') {
            someLower = true;
            if (afterWord) someMultiLetterWord = true;
            else someNonCapitalInitial = true;
        } else if (c >= U'A' && c <= U'Z') {
            someUpper = true;
            if (afterWord) someMultiLetterWord = true;
        } else if (!afterWord && syntax.isWord(c)) {
            someNonCapitalInitial = true;
        }
        previous = c;
    }
    // The order matters: "FOO" would pass the next test as well and be taken for merely
    // capitalised.
    if (!someLower && someMultiLetterWord) return CaseAction::allCaps;
    if (!someNonCapitalInitial && someMultiLetterWord) return CaseAction::capitalize;
    // Reached without any word of several letters, so a lone "A" counts as all capitals.
    if (!someNonCapitalInitial && someUpper) return CaseAction::allCaps;
    return CaseAction::none;
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

} // namespace

// Translates a pattern on first use and keeps it under its text. Translation comes before
// insertion, so a refused pattern leaves no entry and is refused again next time.
const ElispRegex& Elisp::regex(const std::u16string& pattern) {
    if (auto it = regexes.find(pattern); it != regexes.end()) return *it->second;
    auto translated = std::make_shared<const ElispRegex>(pattern, syntax);
    return *regexes.emplace(pattern, std::move(translated)).first->second;
}

// Looked up for each match, so a change to the variable takes effect without translating again. If
// it cannot be read, folding is on, matching the value regexFunctions sets at the start.
bool Elisp::caseFold() {
    try {
        return !isNil(value(u"case-fold-search"));
    } catch (const Signal&) {
        return true;
    } catch (const Unsupported&) {
        return true;
    }
}

std::optional<Elisp::MatchData> Elisp::stringMatch(const std::u16string& regexp, const std::u16string& string,
                                                   const Sexp& start) {
    const std::int64_t n = scalarCount(string);
    std::int64_t from = 0;
    if (!isNil(start)) {
        from = toInt(start);
        // A negative start counts back from the end: with 5 scalars, -2 becomes 3, while -6
        // becomes -1 and signals below.
        if (from < 0) from += n;
    }
    if (from < 0 || from > n)
        throw Signal(u"Args out of range: " + printed(Sexp::string(string), true) + u", " + printed(start, false));
    const ElispRegex& translated = regex(regexp);
    return translated.firstMatch(string, from, caseFold());
}

std::u16string Elisp::substring(const std::u16string& string, std::pair<std::int64_t, std::int64_t> range) {
    const auto [from, to] = range;
    // scalarOffset clamps its index, so without this check a bad range would quietly give the
    // wrong text, and a reversed one would wrap b - a around.
    if (from < 0 || to < from || to > scalarCount(string)) argsOutOfRange();
    const size_t a = scalarOffset(string, from);
    const size_t b = scalarOffset(string, to);
    return string.substr(a, b - a);
}

// Returns the whole string with one group's range replaced; for "key=val" with group 1 at 4..7 and
// newtext "x" that is "key=x". matchData must come from a match on this same string, because its
// positions are used as they are. It is read but not changed.
std::u16string Elisp::replaceMatch(const std::u16string& newtext, bool fixedCase, bool literal,
                                   const std::u16string& string, std::int64_t subexp) {
    if (subexp < 0 || static_cast<std::uint64_t>(subexp) >= matchData.size() || !matchData[static_cast<size_t>(subexp)])
        throw Signal(u"replace-match subexpression does not exist");
    const auto range = *matchData[static_cast<size_t>(subexp)];

    std::u16string replacement;
    if (literal) {
        replacement = newtext;
    } else {
        // Expands the escapes: with group 1 matching "foo", "<\1>" becomes "<foo>". A backslash at
        // the end, or before any character not handled below, signals.
        for (size_t k = 0; k < newtext.size(); ++k) {
            const char16_t c = newtext[k];
            if (c != u'\\') {
                replacement.push_back(c);
                continue;
            }
            if (k + 1 >= newtext.size()) throw Signal(invalidReplacement);
            const char16_t next = newtext[++k];
            if (next == u'\\') {
                replacement.push_back(u'\\');
            } else if (next == u'?') {
                // Kept together with its backslash, unlike the other escapes.
                replacement += u"\\?";
            } else if (next == u'&' || (next >= u'1' && next <= u'9')) {
                const size_t group = next == u'&' ? 0 : static_cast<size_t>(next - u'0');
                // A group that does not exist or took no part adds nothing, and that is not an
                // error.
                if (group < matchData.size() && matchData[group]) replacement += substring(string, *matchData[group]);
            } else {
                throw Signal(invalidReplacement);
            }
        }
    }

    const std::u16string replaced = substring(string, range);
    // Runs after the escapes are expanded, so text inserted from a group is adapted too.
    if (!fixedCase) {
        const CaseAction action = caseAction(toScalars(replaced), syntax);
        if (action != CaseAction::none) {
            // Checked only when a change is due; otherwise a replacement past ASCII goes through
            // untouched.
            if (std::any_of(replacement.begin(), replacement.end(), [](char16_t c) { return c > 0x7F; }))
                throw Unsupported(u"replace-match case past ASCII");
            char16_t previous = u'\n';
            for (auto& c : replacement) {
                const char16_t original = c;
                // Letters are raised but not lowered, so with capitalize "foo bAR" becomes "Foo
                // BAR". The word test looks at the previous character as it was before being
                // raised.
                if (action == CaseAction::allCaps || !syntax.isWord(previous)) c = asciiUpper(c);
                previous = original;
            }
        }
    }

    const size_t lo = scalarOffset(string, range.first);
    const size_t hi = scalarOffset(string, range.second);
    return string.substr(0, lo) + replacement + string.substr(hi);
}

void Elisp::regexFunctions(Elisp& lisp) {
    lisp.set(u"case-fold-search", Sexp::t());
    lisp.define(u"string-match", stringMatchBuiltin(true));
    lisp.define(u"string-match-p", stringMatchBuiltin(false));
    lisp.define(u"match-beginning", matchBound(false));
    lisp.define(u"match-end", matchBound(true));
    lisp.define(u"match-string", matchString(u"match-string"));
    lisp.define(u"match-string-no-properties", matchString(u"match-string-no-properties"));
    lisp.define(u"replace-match", replaceMatchBuiltin);
    lisp.define(u"replace-regexp-in-string", replaceRegexpInString);
    lisp.define(u"regexp-quote", regexpQuote);
    lisp.define(u"split-string", splitString);
}

} // namespace quivane
