/*
 * Parses Lisp source text into Sexp values in a single forward pass over Unicode scalars. read
 * collects every top-level form with its line, while readFirst stops after one and reports how
 * much text it used. Both rely on Reader::form, which looks at the next character and hands
 * strings, characters and atoms to the smaller methods, keeping open lists on its own stack. The
 * position and line number in the Reader are shared by these methods, so each must leave the index
 * just past what it consumed.
 */
#include "OrgCore/Config/LispReader.h"

#include <cstdlib>
#include <locale.h>
#include <optional>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::LispReader {

namespace {

// Lies beyond the last code point, U+10FFFF, so it cannot be confused with a character of the
// text.
constexpr char32_t endOfText = 0xFFFFFFFF;

// Shared by strings and character literals. An empty result means the escaped character stands for
// itself.
std::optional<char32_t> escapeFor(char32_t c) {
    switch (c) {
    case U'a': return 7;
    case U'b': return 8;
    case U'd': return 127;
    case U'e': return 27;
    case U'f': return 12;
    case U'n': return 10;
    case U'r': return 13;
    case U's': return 32;
    case U't': return 9;
    case U'v': return 11;
    default: return std::nullopt;
    }
}

// These characters end an atom without a space before them. "#", "?" and "." are not among them,
// so a name such as a.b stays whole.
bool isDelimiter(char32_t c) {
    switch (c) {
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'"':
    case U'\'':
    case U'`':
    case U',':
    case U';': return true;
    default: return false;
    }
}

std::string asciiOf(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    // Characters outside ASCII become 0x7F, which parseCDouble rejects, so they cannot be mistaken
    // for part of a number.
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
    return out;
}

} // namespace

// Reads a whole text as a double by the C rules, independent of the process
// locale; nothing when any of it is left over.
std::optional<double> parseCDouble(const std::string& text);
std::optional<double> parseCDouble(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Empty text needs its own test: strtod_l would consume nothing, the end would equal the
    // start, and the check below would accept it as 0.
    if (text.empty() || text.find('\x7f') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Always throws, and callers rely on it not returning, for they go on without a check of their
// own.
void Reader::fail(std::u16string message) const { throw ReadError(line, std::move(message)); }

char32_t Reader::next() {
    if (atEnd()) return endOfText;
    const char32_t c = scalars[index++];
    // Lines are counted here, so code that moves the index directly must not step over a newline.
    // The comment loop in skipSpace therefore stops before it and leaves it to this method.
    if (c == U'\n') ++line;
    return c;
}

void Reader::skipSpace() {
    while (!atEnd()) {
        const char32_t c = scalars[index];
        if (c == U';') {
            while (!atEnd() && scalars[index] != U'\n') ++index;
        } else if (isWhiteSpaceScalar(c)) {
            next();
        } else {
            return;
        }
    }
}

// Starts after the opening quote, which form has already consumed, and consumes the closing one.
std::u16string Reader::string() {
    std::u16string out;
    for (;;) {
        if (atEnd()) fail(u"unclosed string");
        const char32_t c = next();
        if (c == U'"') return out;
        if (c != U'\\') {
            appendScalar(out, c);
            continue;
        }
        if (atEnd()) fail(u"unclosed string");
        const char32_t e = next();
        // A backslash before a space or a line break contributes nothing, which lets a string
        // continue on the next source line.
        if (e == U' ' || e == U'\n') continue;
        if (auto mapped = escapeFor(e)) appendScalar(out, *mapped);
        else appendScalar(out, e);
    }
}

// Starts after the question mark. It loops because modifier prefixes can be chained: \C-\M-x skips
// both prefixes and yields x.
Sexp Reader::character() {
    for (;;) {
        if (atEnd()) fail(u"bad character");
        const char32_t c = next();
        if (c != U'\\') return Sexp::character(c);
        if (atEnd()) fail(u"bad character");
        const char32_t e = next();
        if (auto mapped = escapeFor(e)) return Sexp::character(*mapped);
        // A modifier letter counts only with a hyphen after it; otherwise, as in \S alone, the
        // letter itself is the character.
        const bool modifier = e == U'A' || e == U'C' || e == U'H' || e == U'M' || e == U'S';
        if (modifier && !atEnd() && scalars[index] == U'-') {
            ++index;
            continue;
        }
        return Sexp::character(e);
    }
}

std::u16string Reader::atom() {
    std::u16string out;
    while (!atEnd()) {
        const char32_t c = scalars[index];
        if (isWhiteSpaceScalar(c) || isDelimiter(c)) break;
        next();
        if (c == U'\\' && !atEnd()) {
            appendScalar(out, next());
            continue;
        }
        appendScalar(out, c);
    }
    return out;
}

// Tries an integer, then a float, and otherwise makes a symbol, so it does not fail. Thus "+5"
// gives 5, "1e3" gives 1000.0, and "+" or "1+" remain symbols.
Sexp Reader::number(const std::u16string& text) {
    std::u16string_view u = text;
    if (!u.empty() && u[0] == u'+') u.remove_prefix(1);
    if (!u.empty()) {
        std::u16string_view digits = u;
        if (digits[0] == u'+' || digits[0] == u'-') digits.remove_prefix(1);
        bool allDigits = !digits.empty();
        for (char16_t c : digits) allDigits = allDigits && c >= u'0' && c <= u'9';
        if (allDigits) {
            std::u16string_view signedText = u;
            if (signedText[0] == u'+') signedText.remove_prefix(1);
            if (auto value = parseInt64(signedText)) return Sexp::integer(*value);
        }
    }
    if (!text.empty() && (text.find(u'.') != std::u16string::npos || text.find(u'e') != std::u16string::npos)) {
        const char16_t first = text[0];
        // Without this test of the first character, words that merely contain "e" or a dot, such
        // as else, would be tried as numbers.
        if ((first >= u'0' && first <= u'9') || first == u'+' || first == u'-' || first == u'.') {
            if (auto value = parseCDouble(asciiOf(text))) return Sexp::floating(*value);
        }
    }
    return Sexp::symbol(text);
}

Sexp Reader::form() {
    // An explicit stack of open lists and pending shorthands keeps deep text
    // from recursing.
    struct Open {
        // True for a list or vector, which gathers elements until close; false for a shorthand,
        // which waits for exactly one form.
        bool isList = false;
        char32_t close = 0;
        std::vector<Sexp> elements;
        // Set once the dot is read. The next form then goes to tail, after which only the closing
        // bracket is accepted.
        bool afterDot = false;
        std::optional<Sexp> tail;
        const char16_t* shorthand = nullptr;
    };
    std::vector<Open> stack;
    auto open = [&](Open o) {
        // Shorthands take a place on the stack as well, so a long run of quotes is also limited.
        if (stack.size() >= maxNesting) fail(u"too deeply nested");
        stack.push_back(std::move(o));
    };
    for (;;) {
        // Inside a list: close it, take a dot, or fall through to read an element.
        if (!stack.empty() && stack.back().isList) {
            auto& top = stack.back();
            skipSpace();
            std::optional<Sexp> finished;
            if (top.tail) {
                // At the end of the text this yields endOfText, which matches no bracket, so an
                // unclosed dotted list fails here too.
                const char32_t c = next();
                if (c != top.close) fail(u"bad dotted list");
                if (top.close == U']') fail(u"bad vector");
                finished = Sexp::dotted(std::move(top.elements), std::move(*top.tail));
            } else if (!top.afterDot) {
                if (atEnd()) fail(u"unclosed list");
                const char32_t c = scalars[index];
                if (c == top.close) {
                    next();
                    finished = top.close == U']' ? Sexp::vector(std::move(top.elements))
                                                 : (top.elements.empty() ? Sexp::emptyList()
                                                                         : Sexp::list(std::move(top.elements)));
                } else if (c == U'.' && index + 1 < scalars.size() &&
                           (isWhiteSpaceScalar(scalars[index + 1]) || isDelimiter(scalars[index + 1]))) {
                    // The dot stands alone only before a blank or delimiter, so (a .5) holds two
                    // elements.
                    next();
                    top.afterDot = true;
                }
            }
            if (finished) {
                // The value was built first because top refers to the entry removed here.
                stack.pop_back();
                Sexp value = std::move(*finished);
                // deliver below
                for (;;) {
                    if (stack.empty()) return value;
                    auto& up = stack.back();
                    if (!up.isList) {
                        // A finished form completes every shorthand waiting directly for it,
                        // innermost first: ''(a) becomes (quote (quote (a))).
                        value = Sexp::list({Sexp::symbol(up.shorthand), std::move(value)});
                        stack.pop_back();
                        continue;
                    }
                    if (up.afterDot && !up.tail) up.tail = std::move(value);
                    else up.elements.push_back(std::move(value));
                    break;
                }
                continue;
            }
        }

        // Read the start of one form.
        skipSpace();
        std::optional<Sexp> value;
        const char32_t c = next();
        if (c == endOfText) {
            // Reached when a shorthand or dot has nothing after it, or when the text has no form
            // at all.
            fail(u"unexpected end of file");
        } else if (c == U'"') {
            value = Sexp::string(string());
        } else if (c == U'#' && !atEnd() && scalars[index] == U'\'') {
            next();
            open(Open{.shorthand = u"function"});
        } else if (c == U'#') {
            std::u16string name(1, u'#');
            name += atom();
            value = Sexp::symbol(std::move(name));
        } else if (c == U'\'') {
            open(Open{.shorthand = u"quote"});
        } else if (c == U'`') {
            open(Open{.shorthand = u"\\`"});
        } else if (c == U',' && !atEnd() && scalars[index] == U'@') {
            // The two-character form is tested before the plain comma, which would otherwise take
            // it and leave "@" to the next atom.
            next();
            open(Open{.shorthand = u",@"});
        } else if (c == U',') {
            open(Open{.shorthand = u","});
        } else if (c == U'(' || c == U'[') {
            open(Open{.isList = true, .close = c == U'(' ? U')' : U']'});
        } else if (c == U')' || c == U']') {
            fail(c == U')' ? u"unexpected )" : u"unexpected ]");
        } else if (c == U'?') {
            value = character();
        } else {
            --index; // the scalar was not a newline, so the line count stands
            value = number(atom());
        }
        // Nothing was completed, only a list or shorthand opened, so the loop goes on to its
        // contents.
        if (!value) continue;
        // Delivers a simple value by the same rules as a closed list. In '(1 . 2), 1 joins the
        // elements, 2 becomes the tail, and the closing bracket then lets the quote wrap the
        // whole.
        for (;;) {
            if (stack.empty()) return std::move(*value);
            auto& up = stack.back();
            if (!up.isList) {
                value = Sexp::list({Sexp::symbol(up.shorthand), std::move(*value)});
                stack.pop_back();
                continue;
            }
            if (up.afterDot && !up.tail) up.tail = std::move(*value);
            else up.elements.push_back(std::move(*value));
            break;
        }
    }
}

std::vector<Form> read(std::u16string_view text) {
    Reader reader(toScalars(text));
    std::vector<Form> forms;
    for (;;) {
        // Skipping first makes the recorded line that of the form itself, and lets trailing blanks
        // or comments end the loop instead of failing in form.
        reader.skipSpace();
        if (reader.atEnd()) return forms;
        const auto line = reader.line;
        forms.push_back({reader.form(), line});
    }
}

std::pair<Sexp, std::int64_t> readFirst(std::u16string_view text) {
    Reader reader(toScalars(text));
    Sexp sexp = reader.form();
    // Must follow form, which moves the index. Leading blanks count and later text is ignored: "
    // (a) b" gives 5.
    const std::u16string consumed = fromScalars(std::u32string_view(reader.scalars).substr(0, reader.index));
    return {std::move(sexp), graphemeCount(consumed)};
}

} // namespace quivane::LispReader
