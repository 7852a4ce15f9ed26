/*
 * Reads configuration text line by line into tables, and writes strings back in a form the reader
 * accepts. parse trims each line, skips blank and comment lines, sends a line starting with "[" to
 * readHeader, which appends a table, and hands the rest to readKeyValue, which fills the table
 * appended last. The value readers take the remaining text by reference and move it past what they
 * used, so readKeyValue can check what follows. Errors leave through fail as an exception, so a
 * caller gets either the full list or nothing.
 */
#include "OrgCore/Keymap/TOML.h"

#include <unicode/uchar.h>

#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TOML {

std::optional<std::u16string> Value::string() const {
    if (auto* s = std::get_if<std::u16string>(&payload)) return *s;
    return std::nullopt;
}

std::optional<bool> Value::boolean() const {
    if (auto* b = std::get_if<bool>(&payload)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&payload)) return *i;
    return std::nullopt;
}

namespace {

// Because it never returns, callers may use an optional right after the check that fails on it,
// and readValue may end on a call to it.
[[noreturn]] void fail(std::int64_t line, std::u16string message) {
    throw ParseError(line, std::move(message));
}

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// carriageReturns is true for whole lines only, which removes the "\r" of a CRLF ending. Around
// keys and table names a stray "\r" is kept, so a key containing one is refused.
std::u16string_view trimmed(std::u16string_view s, bool carriageReturns) {
    auto trims = [&](char16_t c) { return isSpaceOrTab(c) || (carriageReturns && c == u'\r'); };
    while (!s.empty() && trims(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && trims(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u16string_view skipBlanks(std::u16string_view s) {
    while (!s.empty() && isSpaceOrTab(s.front()))
        s.remove_prefix(1);
    return s;
}

bool isKeyCharacter(char32_t c) {
    return c == U'_' || c == U'-' || isLetterScalar(c) || isNumberScalar(c);
}

// Walks by code point, not by UTF-16 unit, so a letter outside the BMP is tested as one character.
// An empty key and a key that starts with a combining mark are refused.
bool isValidKey(std::u16string_view key) {
    if (key.empty()) return false;
    for (size_t i = 0; i < key.size();) {
        size_t units = 1;
        const char32_t c = scalarAt(key, i, &units);
        if (!isKeyCharacter(c)) {
            // A combining mark continues the letter before it ("e" + U+0301).
            const auto cat = u_charType(static_cast<UChar32>(c));
            const bool mark =
                cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK;
            if (!mark || i == 0) return false;
        }
        // At least one unit is always consumed, so the loop ends even if a width of 0 is reported.
        i += units ? units : 1;
    }
    return true;
}

// Empty on a digit that is not hexadecimal and on a number that is no Unicode scalar value. "00E9"
// runs through 0, 0, 14 and 14 * 16 + 9 = 233, which is U+00E9.
std::optional<char32_t> hexScalar(std::u16string_view digits) {
    std::uint32_t value = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d); // at most 8 digits: no overflow
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Reads a basic string after its opening quote; `rest` is left after the closing quote.
std::u16string readBasicString(std::u16string_view& rest, std::int64_t line) {
    std::u16string out;
    size_t i = 0;
    for (;;) {
        // The view ends with the line, so a string cannot run on to the next one.
        if (i >= rest.size()) fail(line, u"unclosed string");
        const char16_t c = rest[i];
        if (c == u'"') {
            rest.remove_prefix(i + 1);
            return out;
        }
        if (c != u'\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= rest.size()) fail(line, u"unclosed string");
        const char16_t e = rest[i + 1];
        // i now stands just after the escape letter: the hex digits start at i, and the error
        // branch finds the letter at i - 1.
        i += 2;
        switch (e) {
        case u'"':
            out += u'"';
            break;
        case u'\\':
            out += u'\\';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'u':
        case u'U': {
            const size_t n = e == u'u' ? 4 : 8;
            // i is at most rest.size() here, so the subtraction cannot wrap. The test comes first
            // because substr would quietly return fewer digits; a closing quote among the digits
            // is refused by hexScalar.
            if (rest.size() - i < n) fail(line, u"bad unicode escape");
            auto scalar = hexScalar(rest.substr(i, n));
            if (!scalar) fail(line, u"bad unicode escape");
            appendScalar(out, *scalar);
            i += n;
            break;
        }
        default: {
            std::u16string message = u"bad escape \\";
            // The whole character after the backslash, also when it is outside the BMP.
            size_t units = 1;
            scalarAt(rest, i - 1, &units);
            message += rest.substr(i - 1, units ? units : 1);
            fail(line, std::move(message));
        }
        }
    }
}

// The first character picks the kind: a double quote starts a string with escapes, a single quote
// a literal string, and anything else a bare word that must be true, false or an integer.
Value readValue(std::u16string_view& rest, std::int64_t line) {
    if (rest.empty()) fail(line, u"unsupported value ");
    if (rest.front() == u'"') {
        rest.remove_prefix(1);
        return Value(readBasicString(rest, line));
    }
    if (rest.front() == u'\'') {
        // No escapes here: a backslash stands for itself, and the next single quote ends the
        // string. For '' the quote is found at 1, which gives an empty string.
        const size_t close = rest.find(u'\'', 1);
        if (close == std::u16string_view::npos) fail(line, u"unclosed string");
        Value v(std::u16string(rest.substr(1, close - 1)));
        rest.remove_prefix(close + 1);
        return v;
    }
    size_t end = 0;
    while (end < rest.size()) {
        size_t units = 1;
        const char32_t c = scalarAt(rest, end, &units);
        // "#" ends the word even without a space before it: 5#x reads as 5 and leaves "#x", which
        // readKeyValue accepts as a comment.
        if (c == U'#' || isWhiteSpaceScalar(c)) break;
        end += units ? units : 1;
    }
    const std::u16string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    if (word == u"true") return Value(true);
    if (word == u"false") return Value(false);
    // Underscores are dropped before the number is read, so 1_000 gives 1000. The error message
    // below still shows the word as it was written.
    std::u16string digits;
    for (char16_t c : word)
        if (c != u'_') digits += c;
    if (auto n = parseInt64(std::u16string_view(digits))) return Value(*n);
    fail(line, u"unsupported value " + std::u16string(word));
}

// Expects text to start with "[". The name runs to the first closing bracket, and dots or quotes
// in it have no meaning. It is not compared with earlier tables, so a repeated header adds another
// table.
void readHeader(std::u16string_view text, std::int64_t line, std::vector<Table>& tables) {
    const bool isArray = text.size() >= 2 && text[1] == u'[';
    const size_t open = isArray ? 2 : 1;
    const size_t close = text.find(isArray ? u"]]" : u"]", open);
    if (close == std::u16string_view::npos) fail(line, u"unclosed table header");
    const auto after = skipBlanks(text.substr(close + (isArray ? 2 : 1)));
    if (!after.empty() && after.front() != u'#') fail(line, u"text after table header");
    const auto name = trimmed(text.substr(open, close - open), false);
    if (name.empty()) fail(line, u"empty table name");
    Table table;
    table.name = std::u16string(name);
    table.isArrayElement = isArray;
    table.line = line;
    tables.push_back(std::move(table));
}

void readKeyValue(std::u16string_view text, std::int64_t line, Table& table) {
    // The first "=" splits the line. That is enough because a key cannot contain one, while a
    // value such as "a=b" may.
    const size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) fail(line, u"expected key = value");
    const auto key = trimmed(text.substr(0, eq), false);
    if (!isValidKey(key)) fail(line, u"bad key");
    auto rest = skipBlanks(text.substr(eq + 1));
    Value value = readValue(rest, line);
    rest = skipBlanks(rest);
    if (!rest.empty() && rest.front() != u'#') fail(line, u"text after value");
    std::u16string k(key);
    // Checked before either container changes: emplace would silently keep the old value while
    // keys gained a second entry. The name is copied into values first and only then moved into
    // keys.
    if (table.values.count(k)) fail(line, u"duplicate key " + k);
    table.values.emplace(k, std::move(value));
    table.keys.push_back(std::move(k));
}

} // namespace

std::vector<Table> parse(std::u16string_view text) {
    // Starts with the unnamed root table, so tables.back() is valid from the first line and keys
    // above any header land there.
    std::vector<Table> tables(1);
    std::int64_t line = 0;
    size_t start = 0;
    for (;;) {
        ++line;
        size_t end = text.find(u'\n', start);
        const bool last = end == std::u16string_view::npos;
        // The last line has no line feed. A text ending in one yields a final empty line, which is
        // skipped, and an empty text yields just the root table.
        if (last) end = text.size();
        const auto content = trimmed(text.substr(start, end - start), true);
        if (!content.empty() && content.front() != u'#') {
            if (content.front() == u'[')
                readHeader(content, line, tables);
            else
                readKeyValue(content, line, tables.back());
        }
        if (last) break;
        start = end + 1;
    }
    return tables;
}

std::u16string quoted(std::u16string_view value) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out = u"\"";
    for (char16_t c : value) {
        switch (c) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'"':
            out += u"\\\"";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            // TOML forbids other control characters in a string: one pasted
            // carriage return would make the whole file unreadable.
            if (c < 0x20 || c == 0x7F) {
                out += u"\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += u'"';
    return out;
}

// Uses the same test as readKeyValue, so writer and reader cannot disagree about which keys are
// valid.
bool isBareKey(std::u16string_view key) {
    return isValidKey(key);
}

} // namespace quivane::TOML
