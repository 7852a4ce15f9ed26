/*
 * Decides from a character and its near neighbours where a backslash keeps a Markdown reader from
 * taking text as markup. Nothing here keeps state, so a run given to `plain` is judged alone,
 * whatever will stand before or after it. Escaping within a line and escaping at its start are
 * separate steps, because the second depends on where the written line begins. Link targets are
 * treated as a whole instead: left bare, or put in angle brackets.
 */
#include "OrgCore/Export/MarkdownText.h"

#include <cstddef>

namespace quivane::MarkdownText {

namespace {

bool asciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool asciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool asciiAlnum(char16_t c) {
    return asciiLetter(c) || asciiDigit(c);
}
bool hexDigit(char16_t c) {
    return asciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool asciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

bool blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Whether "&" at `at` begins what a reader decodes: a name or a decimal or
// hexadecimal number closed by ";".
bool characterReference(std::u16string_view text, std::size_t at) {
    // A name has at most 32 letters and digits, a decimal number 7 digits, a hexadecimal one 6.
    // The scan stops at that limit and then wants ";", so "&#38;" passes while "&#12345678;" stops
    // before the 8 and fails.
    std::size_t i = at + 1;
    std::size_t most = 32;
    bool (*digit)(char16_t) = asciiAlnum;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        digit = asciiDigit;
        most = 7;
        if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) ++i, digit = hexDigit, most = 6;
    } else if (i >= text.size() || !asciiLetter(text[i])) {
        return false;
    }
    const std::size_t first = i;
    while (i < text.size() && i - first < most && digit(text[i]))
        ++i;
    return i > first && i < text.size() && text[i] == u';';
}

// Blanks may follow the run but not break it: "---  " passes, "- -" doesn't.
bool onlyOf(std::u16string_view rest, char16_t c) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == c)
        ++i;
    while (i < rest.size() && blank(rest[i]))
        ++i;
    return i == rest.size();
}

} // namespace

std::u16string plain(std::u16string_view text) {
    // This set must hold each character the switch below handles; one missing here would go out
    // unescaped in a text that has no other.
    if (text.find_first_of(u"*`[]_<&\\~") == std::u16string_view::npos) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool last = i + 1 == text.size();
        // The zero unit is no letter, digit or "/", so a "_" or "~" that ends the run is escaped.
        const char16_t next = last ? u'\0' : text[i + 1];
        bool escaped = false;
        switch (c) {
        case u'*':
        case u'`':
        case u'[':
        case u']':
            escaped = true;
            break;
        case u'_':
            // "snake_case" stays as it is, "_a" is escaped. The test is ASCII only, so an
            // underscore beside an accented letter is escaped too.
            escaped = !(i > 0 && asciiAlnum(text[i - 1]) && asciiAlnum(next));
            break;
        case u'<':
            escaped = last || asciiLetter(next) || next == u'/' || next == u'!' || next == u'?';
            break;
        case u'&':
            escaped = characterReference(text, i);
            break;
        case u'\\':
            escaped = last || next == u'\n' || next == u'\r' || asciiPunctuation(next);
            break;
        case u'~':
            escaped = next != u'/';
            break;
        default:
            break;
        }
        if (escaped) out += u'\\';
        out += c;
    }
    return out;
}

std::u16string lineStart(std::u16string_view line) {
    std::size_t i = 0;
    while (i < line.size() && blank(line[i]))
        ++i;
    if (i == line.size()) return std::u16string(line);
    const char16_t c = line[i];
    const auto rest = line.substr(i);
    const bool endsOrBlank = i + 1 == line.size() || blank(line[i + 1]);
    std::size_t escapeAt = std::u16string_view::npos;
    if (c == u'#' || c == u'>')
        escapeAt = i;
    else if ((c == u'-' || c == u'+') && (endsOrBlank || (c == u'-' && onlyOf(rest, u'-'))))
        escapeAt = i;
    else if (c == u'=' && onlyOf(rest, u'='))
        escapeAt = i;
    else if (asciiDigit(c)) {
        // Nine digits are the most a list number may have. "12. x" becomes "12\. x"; "1.5" stays,
        // as no blank follows the point, and in a ten-digit number the scan ends on a digit.
        std::size_t j = i;
        while (j < line.size() && j - i < 9 && asciiDigit(line[j]))
            ++j;
        if (j < line.size() && (line[j] == u'.' || line[j] == u')') &&
            (j + 1 == line.size() || blank(line[j + 1])))
            escapeAt = j;
    }
    std::u16string out(line);
    if (escapeAt != std::u16string_view::npos) out.insert(escapeAt, 1, u'\\');
    return out;
}

std::u16string destination(std::u16string_view target) {
    bool angled = target.empty();
    // Bare parentheses must balance. A ")" with none open forces brackets at once, since `open--`
    // is compared before it is lowered; "a(b" ends with one open and is bracketed for that.
    int open = 0;
    for (std::size_t i = 0; i < target.size() && !angled; ++i) {
        const char16_t c = target[i];
        if (c <= 0x20 || c == 0x7F || c == u'<' || c == u'>')
            angled = true;
        else if (c == u'(')
            ++open;
        else if (c == u')')
            angled = open-- == 0;
        else if (c == u'\\')
            angled = i + 1 == target.size() || asciiPunctuation(target[i + 1]);
    }
    if (!angled && open == 0) return std::u16string(target);
    std::u16string out = u"<";
    for (const char16_t c : target) {
        if (c == u'\n')
            out += u"%0A";
        else if (c == u'\r')
            out += u"%0D";
        else {
            if (c == u'<' || c == u'>' || c == u'\\') out += u'\\';
            out += c;
        }
    }
    return out + u">";
}

bool autolinkable(std::u16string_view target) {
    for (const char16_t c : target)
        if (c <= 0x20 || c == 0x7F || c == u'<' || c == u'>') return false;
    return !target.empty();
}

} // namespace quivane::MarkdownText
