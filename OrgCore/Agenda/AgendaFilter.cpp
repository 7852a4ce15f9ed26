/*
 * Reads a typed filter line into signed terms, tests agenda rows against them, and writes them
 * back as text. Parsing sorts words by the known tags and categories it is given, so each term
 * lands in the list whose test will later be run on a row. The sign sits in the first character of
 * a stored term and is cut off by position, so a term put into a list by other means needs one
 * too. Efforts on both sides pass through the same duration reader and are compared as minutes.
 */
#include "OrgCore/Agenda/AgendaFilter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Group 1 is the sign, 3 a plain word, 4 an effort comparison and 6 the body of a /regex/, whose
// closing slash may be left out. A plain word stops at "+" or "-", so "+a-b" reads as the two
// terms "+a" and "-b".
const Regex& wordRegex() {
    static const Regex r(u"^[ \\t]*([-+])?(([^-+<>=/ \\t]+)|([<>=][0-9:]+)|(/([^/]+)/?))");
    return r;
}
const Regex& quotedHyphen() {
    static const Regex r(u"\"([^\"]*)-([^\"]*)\"");
    return r;
}
const Regex& clockDuration() {
    static const Regex r(u"([0-9]+):([0-9]{2})(?::([0-9]{2}))?");
    return r;
}
const Regex& unitDuration() {
    static const Regex r(u"([0-9]+(?:\\.[0-9]*)?)[ \\t]*(min|h|d|w|m|y)\\b");
    return r;
}

// A plain decimal number: sign, digits, optional fraction and exponent,
// nothing else (no "inf", "nan" or hexadecimal forms).
std::optional<double> decimal(std::u16string_view text) {
    std::string ascii;
    for (const char16_t c : text) {
        // Only ASCII passes, which keeps the narrowing to char lossless and the isdigit calls in
        // range.
        if (c > 0x7F) return std::nullopt;
        ascii += char(c);
    }
    size_t i = 0;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    size_t digits = 0;
    while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++digits;
    if (i < ascii.size() && ascii[i] == '.') {
        ++i;
        while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
        ++i;
        if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i]))) ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != ascii.size()) return std::nullopt;
    const char* begin = ascii.data();
    // from_chars takes a leading "-" but not a leading "+", so the plus is stepped over. The
    // checks above make sure that more text follows it.
    if (*begin == '+') ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // A well-formed number too large for a double ends here as no value.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

double number(std::u16string_view digits) { return decimal(digits).value_or(0); }

bool white(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

void addOnce(std::vector<std::u16string>& list, std::u16string term) {
    if (std::find(list.begin(), list.end(), term) == list.end()) list.push_back(std::move(term));
}

// A search that cannot run (a pattern that does not compile or runs too
// long) finds nothing.
bool found(const std::u16string& pattern, std::uint32_t flags, std::u16string_view text) {
    const auto regex = Regex::tryCompile(pattern, flags);
    if (!regex) return false;
    try {
        return regex->search(text).has_value();
    } catch (const RegexError&) {
        return false;
    }
}

} // namespace

// Tries a clock form, then a bare number of minutes, then a sum of number and unit pairs:
// "1:30:30" gives 90.5, "45" gives 45 and "1h 30min" gives 60 + 30 = 90. Text between the pairs is
// passed over, and text with no pair at all gives no value.
std::optional<double> AgendaFilter::durationMinutes(std::u16string_view text) {
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    if (clockDuration().matchesWhole(text)) {
        const auto m = clockDuration().search(text);
        double minutes = number(m->group(text, 1)) * 60 + number(m->group(text, 2));
        if (m->matched(3)) minutes += number(m->group(text, 3)) / 60;
        return minutes;
    }
    if (auto plain = decimal(text)) return plain;
    const auto matches = unitDuration().findAll(text);
    if (matches.empty()) return std::nullopt;
    double total = 0;
    for (const auto& m : matches) {
        const auto unit = m.group(text, 2);
        // A month counts as 30 days and a year as 365.25 days, so "12m" (518400) is less than "1y"
        // (525960).
        const double factor = unit == u"min" ? 1 : unit == u"h" ? 60 : unit == u"d" ? 1440 : unit == u"w" ? 10080
                              : unit == u"m"   ? 43200
                                               : 525960;
        total += number(m.group(text, 1)) * factor;
    }
    return total;
}

// An empty name asks whether the item has tags at all. A name in braces is a pattern searched for
// inside each tag, with case respected, while a plain name must equal a tag exactly.
bool AgendaFilter::hasTag(std::u16string_view name, const std::vector<std::u16string>& itemTags) {
    if (name.empty()) return !itemTags.empty();
    if (AgendaText::characters(name) >= 2 && name.front() == u'{' && name.back() == u'}') {
        const std::u16string pattern(name.substr(1, name.size() - 2));
        return std::any_of(itemTags.begin(), itemTags.end(), [&](const auto& t) { return found(pattern, Regex::none, t); });
    }
    return std::find(itemTags.begin(), itemTags.end(), name) != itemTags.end();
}

// Both bounds are inclusive: "+<1:00" wants 60 minutes, so an effort of "0:45" or "1:00" passes
// and "1:15" does not. Operators other than "<" and ">" test for equality, and an unreadable
// wanted duration counts as 0.
bool AgendaFilter::compareEffort(std::u16string_view term, const std::optional<std::u16string>& effort) {
    if (!term.empty()) term.remove_prefix(1); // the sign
    const char16_t op = term.empty() ? u'\0' : term.front();
    if (!term.empty()) term.remove_prefix(1);
    const double wanted = durationMinutes(term).value_or(0);
    std::optional<double> minutes;
    if (effort) minutes = durationMinutes(*effort);
    // A missing or unreadable effort counts as 2^63 minutes, so it fails an ordinary "<" term and
    // passes a ">" term.
    const double have = minutes ? *minutes : std::ldexp(1.0, 63);
    if (op == u'<') return have <= wanted;
    if (op == u'>') return have >= wanted;
    return have == wanted;
}

// With "work" and "urgent" as known tags, "+work -urgent <1:00 /plan/" gives the tags "+work" and
// "-urgent", the effort "+<1:00" and the regexp "+plan". A term typed without a sign is stored
// with "+".
AgendaFilter::Parsed AgendaFilter::parse(std::u16string_view input, const std::set<std::u16string>& knownTags,
                                         const std::set<std::u16string>& knownCategories) const {
    Parsed out;
    std::u16string text(input);
    if (text.size() >= 2 && text[0] == u'+' && (text[1] == u'+' || text[1] == u'-')) {
        out.filter = *this;
        // Dropping the first "+" leaves the second character as the sign of the first term:
        // "+-urgent" goes on as "-urgent".
        text.erase(0, 1);
    }
    // The last hyphen of a quoted name would read as a sign.
    text = quotedHyphen().replaceAll(text, u"\"$1~~~$2\"");
    std::u16string_view rest(text);
    // Match offsets count from the start of `rest`, so the groups must be read before its prefix
    // is removed. `rest` also points into `text`, which must not change during the loop.
    while (auto m = wordRegex().search(rest)) {
        const std::u16string sign = m->matched(1) ? std::u16string(m->group(rest, 1)) : u"+";
        if (m->matched(4)) {
            addOnce(out.filter.efforts, sign + std::u16string(m->group(rest, 4)));
        } else if (m->matched(6)) {
            addOnce(out.filter.regexps, sign + std::u16string(m->group(rest, 6)));
        } else {
            std::u16string word(m->group(rest, 3));
            for (size_t at; (at = word.find(u"~~~")) != std::u16string::npos;) word.replace(at, 3, u"-");
            std::u16string name = word;
            if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.substr(1, name.size() - 2);
            // Tags are tried first, with any quotes still on the word, so a name that is both a
            // tag and a category becomes a tag term. Categories are looked up without the quotes.
            if (knownTags.contains(word))
                addOnce(out.filter.tags, sign + word);
            else if (knownCategories.contains(name))
                addOnce(out.filter.categories, sign + name);
            else
                out.ignored.push_back(sign + word);
        }
        if (m->end() == 0) break;
        rest.remove_prefix(size_t(m->end()));
    }
    return out;
}

bool AgendaFilter::keeps(const AgendaItem& item) const {
    // A row without a path passes whatever the filter holds.
    if (!item.path) return true;
    if (!categories.empty()) {
        const auto plus = std::count_if(categories.begin(), categories.end(), [](const auto& t) { return t.starts_with(u'+'); });
        auto satisfied = [&](const std::u16string& t) {
            const bool same = std::u16string_view(t).substr(1) == item.category;
            return t.starts_with(u'-') ? !same : same;
        };
        // An item has a single category, so two different "+" names could not both match it. From
        // two "+" terms on, one satisfied term is enough: "+work" and "+home" together keep the
        // rows of either.
        const bool pass = plus >= 2 ? std::any_of(categories.begin(), categories.end(), satisfied)
                                    : std::all_of(categories.begin(), categories.end(), satisfied);
        if (!pass) return false;
    }
    for (const auto& t : tags) {
        const bool has = hasTag(std::u16string_view(t).substr(1), item.tags);
        if (t.starts_with(u'-') ? has : !has) return false;
    }
    for (const auto& t : efforts)
        if (!compareEffort(t, item.effort)) return false;
    // A pattern that cannot run counts as no hit, so a "+" term then drops the row and a "-" term
    // lets it through.
    for (const auto& t : regexps) {
        const bool hit = found(t.substr(1), Regex::caseInsensitive, item.text);
        if (t.starts_with(u'-') ? hit : !hit) return false;
    }
    return true;
}

std::u16string AgendaFilter::description() const {
    std::u16string out;
    for (const auto& t : categories) {
        const auto name = t.substr(1);
        // A name with a hyphen is quoted, or parse would split it at the hyphen.
        out += t.substr(0, 1) + (name.find(u'-') != std::u16string::npos ? u"\"" + name + u"\"" : name);
    }
    for (const auto& t : tags) out += t;
    // The "+" is left out here because parse supplies it for unsigned terms: "+<1:00" is written
    // "<1:00" and "+plan" becomes "/plan/".
    for (const auto& t : efforts) out += (t.starts_with(u'-') ? u"-" : u"") + t.substr(1);
    for (const auto& t : regexps) out += (t.starts_with(u'-') ? u"-/" : u"/") + t.substr(1) + u"/";
    return out;
}

} // namespace quivane
