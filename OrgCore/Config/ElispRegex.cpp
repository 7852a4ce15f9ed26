/*
 * Rewrites an Emacs regular expression into ICU syntax, compiles the result with and without case
 * folding, and searches text with it. Translator makes one pass from left to right over the
 * pattern's scalars, appending to its output while a few flags record how the next scalar is to be
 * read. The ElispRegex constructor takes over that output along with facts about the pattern, such
 * as whether folding matters. firstMatch weighs those facts against the text before it searches,
 * and refuses what the translation cannot answer. ICU works in UTF-16 offsets, so positions are
 * converted from scalar indices on the way in and back again on the way out.
 */
#include "OrgCore/Config/ElispRegex.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// Digits come out lowest first and are then written in reverse, so 0x1F becomes \x{1f}. The
// do-while gives zero its one digit, \x{0}, and eight slots hold any 32-bit value. Escaped this
// way, a scalar cannot be read by ICU as an operator.
void appendHex(std::u16string& out, char32_t c) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    out += u"\\x{";
    char16_t buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    while (n > 0) out.push_back(buffer[--n]);
    out += u"}";
}

bool isASCIIAlnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool isASCIILetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// The walk over the Emacs pattern. The flags say how the next scalar reads:
// Emacs takes "*" at the start of a pattern or group literally, "^" as an
// anchor only where a new alternative begins, and so on.
class Translator {
public:
    // The pattern and the syntax table are kept by reference, so both must outlive the translator.
    Translator(const std::u16string& pattern, const ElispSyntax& syntax)
        : pattern_(pattern), p_(toScalars(pattern)), syntax_(syntax) {}

    std::u16string out;
    std::int64_t groups = 0;
    bool foldable = false;
    bool asciiClasses = false;

    void run() {
        opening();
        while (i_ < p_.size()) {
            const char32_t c = p_[i_];
            if (c == U'.') {
                // Spelled out as a set because ICU's own dot also stops at line terminators other
                // than newline.
                out += u"[^\\n]";
                ++i_;
                atom();
            } else if (c == U'*' || c == U'+' || c == U'?') {
                repetition(c);
            } else if (c == U'$') {
                dollar();
            } else if (c == U'^' && caretAnchors_) {
                // Matches at the start of the text or just after a newline. starLiteral_ stays
                // true, so the star in "^*" is still a literal, while clearing caretAnchors_ makes
                // the second caret of "^^" one.
                out += u"(?:(?<![\\s\\S])|(?<=\\n))";
                caretAnchors_ = false;
                ++i_;
            } else if (c == U'[') {
                bracket();
            } else if (c == U'\\') {
                backslash();
            } else {
                ++i_;
                literal(c);
            }
        }
        // Groups still open here never met their closing \).
        if (!openGroups_.empty()) unsupported(u"\\(");
        // An empty pattern matches the empty string at any position; the empty group says so
        // explicitly.
        if (out.empty()) out = u"(?:)";
    }

    [[noreturn]] void unsupported(const std::u16string& construct) const {
        throw Elisp::Unsupported(u"regexp " + construct + u" in " + Elisp::printed(Sexp::string(pattern_), true));
    }

private:
    const std::u16string& pattern_;
    std::u32string p_;
    const ElispSyntax& syntax_;
    size_t i_ = 0;
    bool caretAnchors_ = true;
    bool starLiteral_ = true;
    // True right after something a repetition can apply to. It is cleared once a repetition is
    // used, and afterRepeat_ then tells a second operator apart from one that has nothing before
    // it.
    bool repeatable_ = false;
    bool afterRepeat_ = false;
    // Read only while afterRepeat_ is set, which is why atom, assertion and opening need not reset
    // it.
    bool lazyAllowed_ = false;
    // Numbers of the groups still open, innermost last. A shy group is pushed as 0, so \) can pop
    // either kind the same way.
    std::vector<std::int64_t> openGroups_;
    // Groups a back-reference may name. The 0 of a shy group lands here too but is harmless, since
    // references run from 1 to 9.
    std::set<std::int64_t> closedGroups_;

    void atom() {
        caretAnchors_ = false;
        starLiteral_ = false;
        repeatable_ = true;
        afterRepeat_ = false;
    }
    // After an assertion nothing can be repeated and a star is not literal either, so "\b*" is
    // refused.
    void assertion() { caretAnchors_ = starLiteral_ = repeatable_ = afterRepeat_ = false; }
    void opening() {
        caretAnchors_ = true;
        starLiteral_ = true;
        repeatable_ = false;
        afterRepeat_ = false;
    }

    void literal(char32_t c) {
        // ASCII letters and digits go out bare, which keeps the translation readable; everything
        // else is escaped.
        if (isASCIIAlnum(c)) out.push_back(static_cast<char16_t>(c));
        else appendHex(out, c);
        if (ElispRegex::isLetter(c)) foldable = true;
        atom();
    }

    bool restStartsWith(size_t at, std::u32string_view what) const {
        // The bound is checked first because substr throws when the position lies past the end.
        return at <= p_.size() && std::u32string_view(p_).substr(at).starts_with(what);
    }

    void repetition(char32_t c) {
        ++i_;
        // Tested first, because repeatable_ is already false after a repetition and the later
        // checks would misreport the case.
        if (afterRepeat_) {
            if (c == U'?' && lazyAllowed_) {
                out += u"?";
                lazyAllowed_ = false;
                return;
            }
            unsupported(std::u16string(1, static_cast<char16_t>(c)) + u" after a repetition");
        }
        if (repeatable_) {
            out.push_back(static_cast<char16_t>(c));
            repeatable_ = false;
            afterRepeat_ = true;
            lazyAllowed_ = true;
            return;
        }
        if (starLiteral_) return literal(c);
        unsupported(std::u16string(1, static_cast<char16_t>(c)));
    }

    void dollar() {
        ++i_;
        // The dollar is an anchor only at the end of the pattern or of an alternative or group; in
        // "a$b" it is a literal. i_ has already moved past it, so the tests look at what follows.
        if (i_ == p_.size() || restStartsWith(i_, U"\\)") || restStartsWith(i_, U"\\|")) {
            out += u"(?=\\n|(?![\\s\\S]))";
            assertion();
        } else {
            literal(U'$');
        }
    }

    std::u16string setOf(char16_t classChar, bool negated) const {
        return ElispRegex::set(syntax_.codes(classChar), negated);
    }
    std::u16string wordSet() const { return setOf(u'w', false); }
    // Symbol boundaries treat word and symbol constituents as one set, so both lists are joined
    // before the set is built.
    std::u16string symbolSet() const {
        auto codes = syntax_.codes(u'w');
        const auto symbols = syntax_.codes(u'_');
        codes.insert(codes.end(), symbols.begin(), symbols.end());
        return ElispRegex::set(codes, false);
    }

    void backslash() {
        if (i_ + 1 >= p_.size()) unsupported(u"\\ at the end");
        const char32_t c = p_[i_ + 1];
        // Both scalars are consumed before the switch, so in the cases below p_[i_] is whatever
        // follows the escape.
        i_ += 2;
        switch (c) {
        case U'|':
            out += u"|";
            opening();
            return;
        case U'(':
            // "\(?:" is the one form with a question mark that is accepted; other forms after
            // "\(?" are refused.
            if (i_ < p_.size() && p_[i_] == U'?') {
                if (i_ + 1 < p_.size() && p_[i_ + 1] == U':') {
                    i_ += 2;
                    out += u"(?:";
                    openGroups_.push_back(0);
                    opening();
                    return;
                }
                unsupported(u"\\(?");
            }
            // Numbered by opening order, as ICU numbers its capturing groups. The shy groups and
            // look-arounds emitted here do not capture, so both counts stay in step and results
            // need no renumbering.
            ++groups;
            out += u"(";
            openGroups_.push_back(groups);
            opening();
            return;
        case U')':
            if (openGroups_.empty()) unsupported(u"\\)");
            closedGroups_.insert(openGroups_.back());
            openGroups_.pop_back();
            out += u")";
            // A closed group counts as one atom, so a following repetition covers the whole of it.
            atom();
            return;
        case U'{':
            return interval();
        case U's':
        case U'S':
            return syntaxClass(c == U'S');
        case U'w':
        case U'W':
            out += setOf(u'w', c == U'W');
            asciiClasses = true;
            atom();
            return;
        case U'b':
        case U'B':
        case U'<':
        case U'>': {
            // Boundaries are built from look-arounds over the syntax table's word set, since ICU's
            // \b uses its own idea of a word. \b wants a word character on exactly one side, \B on
            // both sides or neither.
            const auto w = wordSet();
            if (c == U'b') out += u"(?:(?<=" + w + u")(?!" + w + u")|(?<!" + w + u")(?=" + w + u"))";
            else if (c == U'B') out += u"(?:(?<=" + w + u")(?=" + w + u")|(?<!" + w + u")(?!" + w + u"))";
            else if (c == U'<') out += u"(?<!" + w + u")(?=" + w + u")";
            else out += u"(?<=" + w + u")(?!" + w + u")";
            asciiClasses = true;
            assertion();
            return;
        }
        case U'_': {
            if (i_ >= p_.size() || (p_[i_] != U'<' && p_[i_] != U'>')) unsupported(u"\\_");
            const auto s = symbolSet();
            out += p_[i_] == U'<' ? u"(?<!" + s + u")(?=" + s + u")" : u"(?<=" + s + u")(?!" + s + u")";
            ++i_;
            asciiClasses = true;
            assertion();
            return;
        }
        case U'`':
            out += u"(?<![\\s\\S])";
            assertion();
            return;
        case U'\'':
            out += u"(?![\\s\\S])";
            assertion();
            return;
        default:
            break;
        }
        if (c >= U'1' && c <= U'9') {
            const std::int64_t n = c - U'0';
            // A reference to a group that is still open, or has not been opened, is refused.
            if (!closedGroups_.contains(n)) unsupported(u"\\" + std::u16string(1, static_cast<char16_t>(c)));
            // The wrapper keeps a following digit out of the reference: "\(a\)\10" becomes
            // (a)(?:\1)0, group 1 and then a literal zero.
            out += u"(?:\\";
            out.push_back(static_cast<char16_t>(c));
            out += u")";
            atom();
            return;
        }
        // Letters and digits with no case above are refused rather than taken as themselves.
        // Escaped punctuation is a plain literal, so "\." becomes \x{2e}.
        if (isASCIIAlnum(c) || c == U'}') unsupported(u"\\" + std::u16string(1, static_cast<char16_t>(c)));
        literal(c);
    }

    // Starts just after "\{". "a\{2,5\}" becomes a{2,5}, an omitted minimum is written as 0, so
    // "\{,3\}" gives {0,3}, and an omitted maximum stays open. "\{\}" is refused. Digits are
    // copied as text, which leaves their size for ICU to judge.
    void interval() {
        if (!repeatable_) unsupported(u"\\{");
        std::u16string minimum;
        std::u16string maximum;
        bool comma = false;
        while (i_ < p_.size() && p_[i_] >= U'0' && p_[i_] <= U'9') minimum.push_back(static_cast<char16_t>(p_[i_++]));
        if (i_ < p_.size() && p_[i_] == U',') {
            comma = true;
            ++i_;
            while (i_ < p_.size() && p_[i_] >= U'0' && p_[i_] <= U'9')
                maximum.push_back(static_cast<char16_t>(p_[i_++]));
        }
        if (!restStartsWith(i_, U"\\}")) unsupported(u"\\{");
        i_ += 2;
        if (!comma && minimum.empty()) unsupported(u"\\{");
        out += u"{" + (minimum.empty() ? u"0" : minimum);
        if (comma) out += u"," + maximum;
        out += u"}";
        repeatable_ = false;
        afterRepeat_ = true;
        // Leaves a question mark after an interval to be refused, since ICU would read {2}? as a
        // lazy repetition.
        lazyAllowed_ = false;
    }

    void syntaxClass(bool negated) {
        if (i_ >= p_.size()) unsupported(u"\\s");
        const char32_t k = p_[i_];
        char16_t classChar;
        // A space and a hyphen name the same class.
        if (k == U' ' || k == U'-') classChar = u' ';
        else if (k == U'"' || k == U'(' || k == U')' || k == U'.' || k == U'_' || k == U'w')
            classChar = static_cast<char16_t>(k);
        else {
            std::u16string name = u"\\s";
            appendScalar(name, k);
            unsupported(name);
        }
        ++i_;
        const auto codes = syntax_.codes(classChar);
        // A class with no members needs its own form, as there is nothing to list in a set:
        // [^\s\S] matches nothing, and its negation matches any character.
        if (codes.empty()) out += negated ? u"[\\s\\S]" : u"[^\\s\\S]";
        else out += ElispRegex::set(codes, negated);
        asciiClasses = true;
        atom();
    }

    void bracket() {
        ++i_;
        out += u"[";
        if (i_ < p_.size() && p_[i_] == U'^') {
            out += u"^";
            ++i_;
        }
        if (i_ >= p_.size()) unsupported(u"[");
        // A closing bracket in first place is a member, so "[]a]" becomes [\x{5d}\x{61}]. The same
        // holds after a leading caret.
        bool first = true;
        while (true) {
            if (i_ >= p_.size()) unsupported(u"[");
            const char32_t c = p_[i_];
            if (c == U']' && !first) {
                ++i_;
                out += u"]";
                atom();
                return;
            }
            first = false;
            if (c == U'[' && i_ + 1 < p_.size() && p_[i_ + 1] == U':') {
                namedClass();
                continue;
            }
            // A hyphen makes a range only when something other than the closing bracket follows
            // it; in "[a-]" it is a member. A backslash gets no special treatment inside brackets
            // and is escaped like any other member.
            if (i_ + 2 < p_.size() && p_[i_ + 1] == U'-' && p_[i_ + 2] != U']') {
                const char32_t end = p_[i_ + 2];
                if (end < c) unsupported(u"range");
                appendHex(out, c);
                out += u"-";
                appendHex(out, end);
                // True for a range that overlaps A to z or reaches past ASCII. The test is coarse:
                // "[0-9]" ends at 0x39 and stays unfoldable, while a range of just the punctuation
                // between Z and a counts as foldable.
                if ((end >= 0x41 && c <= 0x7A) || end >= 0x80) foldable = true;
                i_ += 3;
                continue;
            }
            appendHex(out, c);
            if (ElispRegex::isLetter(c)) foldable = true;
            ++i_;
        }
    }

    // Called with i_ on the inner "[" and leaves it just past ":]". Only members are written,
    // because the enclosing bracket is already open. Classes with a fixed range, such as digit,
    // leave asciiClasses alone and so do not by themselves make firstMatch refuse text past ASCII.
    void namedClass() {
        const size_t nameStart = i_ + 2;
        size_t close = nameStart;
        while (close + 1 < p_.size() && !(p_[close] == U':' && p_[close + 1] == U']')) ++close;
        if (close + 1 >= p_.size()) unsupported(u"[:");
        const std::u16string name = fromScalars(std::u32string_view(p_).substr(nameStart, close - nameStart));
        i_ = close + 2;
        auto ascii = [&](const char16_t* text) {
            out += text;
            asciiClasses = true;
        };
        if (name == u"alpha") ascii(u"A-Za-z");
        else if (name == u"alnum") ascii(u"0-9A-Za-z");
        else if (name == u"upper" || name == u"lower") {
            ascii(name == u"upper" ? u"A-Z" : u"a-z");
            // Folding widens these two to the other case, whereas alpha and alnum already hold
            // both.
            foldable = true;
        } else if (name == u"digit") out += u"0-9";
        else if (name == u"xdigit") out += u"0-9A-Fa-f";
        else if (name == u"cntrl") out += u"\\x{0}-\\x{1f}";
        else if (name == u"ascii") out += u"\\x{0}-\\x{7f}";
        else if (name == u"nonascii") out += u"\\x{80}-\\x{10ffff}";
        else if (name == u"space" || name == u"word") {
            // Codes are listed one by one instead of through set, which would add brackets of its
            // own.
            for (auto code : syntax_.codes(name == u"space" ? u' ' : u'w')) appendHex(out, code);
            asciiClasses = true;
        } else if (name == u"blank") ascii(u"\\x{9}\\x{20}");
        else if (name == u"punct") {
            for (char32_t code = 0x21; code <= 0x7E; ++code)
                if (!isASCIIAlnum(code)) appendHex(out, code);
            asciiClasses = true;
        } else if (name == u"graph") ascii(u"\\x{21}-\\x{7e}");
        else if (name == u"print") ascii(u"\\x{20}-\\x{7e}");
        else unsupported(u"[:" + name + u":]");
    }
};

// Whether folding a scalar from U+0080 on could reach ASCII (U+017F long s
// folds to "s", U+212A Kelvin to "k"), where ICU's Unicode folding and the
// ASCII-oriented result expected part ways.
bool foldsIntoASCII(char32_t c) {
    // Both directions are needed: long s reaches ASCII through its uppercase, the Kelvin sign
    // through its lowercase. Surrogate units are far above 0x80, so looking at single units is
    // enough.
    std::u16string one;
    appendScalar(one, c);
    const auto mapped = toLowerFull(one) + toUpperFull(one);
    for (char16_t u : mapped)
        if (u < 0x80) return true;
    return false;
}

} // namespace

ElispRegex::ElispRegex(std::u16string pattern_, const ElispSyntax& syntax) : pattern(std::move(pattern_)) {
    // Given the member rather than the parameter, which has been moved from by now.
    Translator t(pattern, syntax);
    t.run();
    translation = std::move(t.out);
    groups = t.groups;
    foldable = t.foldable;
    asciiClasses = t.asciiClasses;
    for (char32_t c : toScalars(pattern))
        if (c >= 0x80 && isLetter(c)) nonASCIILetters = true;
    plain_ = Regex::tryCompile(translation);
    folded_ = Regex::tryCompile(translation, Regex::caseInsensitive);
    // Once construction succeeds both compiled forms exist, and firstMatch relies on that when it
    // dereferences them without a check.
    if (!plain_ || !folded_) t.unsupported(u"syntax");
}

bool ElispRegex::isLetter(char32_t c) {
    if (c < 0x80) return isASCIILetter(c);
    // Surrogates and values past the Unicode range are ruled out before ICU is asked.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_CHANGES_WHEN_CASEMAPPED) ||
           u_hasBinaryProperty(u, UCHAR_CHANGES_WHEN_CASEFOLDED);
}

std::u16string ElispRegex::set(const std::vector<std::uint32_t>& codes, bool negated) {
    std::u16string out = negated ? u"[^" : u"[";
    for (auto code : codes) appendHex(out, code);
    out += u"]";
    return out;
}

// Refusals come first, then the range check, then the search. A start outside the text gives no
// match here; Elisp::stringMatch raises its own signal for that before calling.
std::optional<ElispRegex::Groups> ElispRegex::firstMatch(std::u16string_view text, std::int64_t start,
                                                         bool caseFold) const {
    bool pastASCII = false;
    for (char16_t u : text)
        if (u > 0x7F) {
            pastASCII = true;
            break;
        }
    if (asciiClasses && pastASCII) throw Elisp::Unsupported(u"regexp classes on text past ASCII");
    // With folding on, a non-ASCII letter in the pattern is refused whatever the text holds.
    // Otherwise only text scalars that map into ASCII matter, so "a" may be searched in text
    // holding U+00E9 but not in text holding the Kelvin sign.
    if (caseFold && foldable && (nonASCIILetters || pastASCII)) {
        bool refuse = nonASCIILetters;
        for (char32_t c : toScalars(text)) {
            if (refuse) break;
            if (c >= 0x80 && foldsIntoASCII(c)) refuse = true;
        }
        if (refuse) throw Elisp::Unsupported(u"case folding past ASCII");
    }

    // Scalar index to UTF-16 offset, only needed past ASCII.
    std::vector<std::int64_t> offsets;
    // One entry for the start of each scalar plus one for the end: "a", U+1F600, "b" gives 0, 1,
    // 3, 4. For ASCII text both kinds of index are equal and the table is skipped.
    if (pastASCII) {
        offsets.reserve(text.size() + 1);
        offsets.push_back(0);
        for (size_t k = 0; k < text.size();) {
            size_t units = 1;
            if (text[k] >= 0xD800 && text[k] <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                text[k + 1] <= 0xDFFF)
                units = 2;
            k += units;
            offsets.push_back(static_cast<std::int64_t>(k));
        }
    }
    const auto count = pastASCII ? static_cast<std::int64_t>(offsets.size()) - 1 : static_cast<std::int64_t>(text.size());
    // A start equal to the count is allowed, so an empty match at the very end can be found.
    if (start < 0 || start > count) return std::nullopt;
    const std::int64_t from = pastASCII ? offsets[static_cast<size_t>(start)] : start;

    std::optional<Regex::Match> match;
    try {
        match = (caseFold ? *folded_ : *plain_).search(text, from);
    } catch (const RegexError&) {
        // A pattern that backtracks without end must not hang its caller.
        throw Elisp::Signal(u"Regular expression " + Elisp::printed(Sexp::string(pattern), true) +
                            u" took too long to match");
    }
    if (!match) return std::nullopt;

    auto toScalar = [&](std::int64_t unit) -> std::int64_t {
        if (!pastASCII) return unit;
        // The table is sorted, so a binary search inverts it: offset 3 in the example above is
        // scalar 2.
        return std::lower_bound(offsets.begin(), offsets.end(), unit) - offsets.begin();
    };
    Groups result;
    result.reserve(static_cast<size_t>(groups) + 1);
    for (std::int64_t g = 0; g <= groups; ++g) {
        if (!match->matched(static_cast<size_t>(g))) {
            // An absent group still takes its slot, so an element's index remains its group
            // number.
            result.emplace_back(std::nullopt);
            continue;
        }
        result.emplace_back(Range{toScalar(match->start(static_cast<size_t>(g))),
                                  toScalar(match->end(static_cast<size_t>(g)))});
    }
    return result;
}

// Steps two units over a surrogate pair and one over anything else, so "a" followed by U+1F600 is
// three units but two scalars.
std::int64_t scalarCount(std::u16string_view text) {
    std::int64_t n = 0;
    for (size_t k = 0; k < text.size(); ++n) {
        const bool pair = text[k] >= 0xD800 && text[k] <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                          text[k + 1] <= 0xDFFF;
        k += pair ? 2 : 1;
    }
    return n;
}

// Walks from the start on each call, so its cost grows with the index. An index past the end gives
// the text's size, and a negative one gives 0.
std::size_t scalarOffset(std::u16string_view text, std::int64_t index) {
    size_t k = 0;
    for (std::int64_t n = 0; n < index && k < text.size(); ++n) {
        const bool pair = text[k] >= 0xD800 && text[k] <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
                          text[k + 1] <= 0xDFFF;
        k += pair ? 2 : 1;
    }
    return k;
}

} // namespace quivane
