#include "OrgCore/Agenda/AgendaSearch.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/ElispRegex.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

const Regex& slashesRegex() {
    static const Regex r(u"/+");
    return r;
}

const Regex& termRegex() {
    static const Regex r(
        u"^&?([-+:])?(\\{[^}]+\\}|(?:((?:[\\p{L}\\p{N}_]|\\\\[^\\s])+)([<=>]=?|[!/]=|<>)(\\*)?"
        u"(\\{[^}]+\\}|\"[^\"]*\"|-?[.0-9]+(?:[eE][-+]?[0-9]+)?))|[\\p{L}\\p{N}_@#%]+)");
    return r;
}

const Regex& timeValueRegex() {
    static const Regex r(u"^\"[\\[<](?:[0-9]+|now|today|tomorrow|[+-][0-9]+[dmwy]).*[\\]>]\"$");
    return r;
}

// A user-written Emacs pattern searched case-insensitively; a pattern that
// cannot be translated or compiled, or a search past the limits, finds nothing.
bool emacsSearch(std::u16string_view pattern, std::u16string_view text) {
    try {
        ElispRegex regex{std::u16string(pattern), ElispSyntax::org()};
        return regex.firstMatch(text, 0, true).has_value();
    } catch (...) {
        return false;
    }
}

std::u16string unescapeName(std::u16string_view name) {
    std::u16string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'\\' && i + 1 < name.size()) ++i;
        out.push_back(name[i]);
    }
    return out;
}

// One term pattern match after another from the start of an alternative.
template <typename F>
void readTerms(std::u16string_view text, F&& onTerm) {
    size_t at = 0;
    while (at < text.size()) {
        const auto rest = text.substr(at);
        auto m = termRegex().matchAt(rest, 0);
        if (!m || m->end() <= 0) break;
        onTerm(rest, *m);
        at += static_cast<size_t>(m->end());
    }
}

std::u16string_view group(std::u16string_view text, const Regex::Match& m, size_t g) {
    return m.matched(g) ? m.group(text, g) : std::u16string_view{};
}

std::u16string joined(std::span<const std::u16string> tags) {
    std::u16string out = u":";
    for (const auto& t : tags) out += t + u":";
    return out;
}

double toSeconds(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count()) / 1000.0;
}

// Texts and numbers are compared with the same operators; the rest ("<>", "!=",
// "/=") means unequal.
template <typename T>
bool compared(std::u16string_view op, const T& a, const T& b) {
    if (op == u"<") return a < b;
    if (op == u">") return a > b;
    if (op == u"<=" || op == u"=<") return a <= b;
    if (op == u">=" || op == u"=>") return a >= b;
    if (op == u"=" || op == u"==") return a == b;
    return a != b;
}

// A match is a choice of alternatives ("|"), each a list of terms that must
// all hold; terms are tried in order and the walk stops as soon as it knows.
template <typename Alternatives, typename Holds>
bool someAlternativeHolds(const Alternatives& alternatives, const Holds& holds) {
    for (const auto& alternative : alternatives)
        if (std::all_of(alternative.begin(), alternative.end(), holds)) return true;
    return false;
}

} // namespace

bool TagsMatcher::Term::operator==(const Term& other) const {
    if (kind != other.kind || name != other.name || op != other.op || !(value == other.value) ||
        needsValue != other.needsValue)
        return false;
    if (!inner || !other.inner) return inner == other.inner;
    return *inner == *other.inner;
}

std::vector<std::u16string> TagsMatcher::split(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    for (;;) {
        const auto bar = text.find(u'|', start);
        pieces.emplace_back(text.substr(start, bar == std::u16string_view::npos ? std::u16string_view::npos
                                                                                : bar - start));
        if (bar == std::u16string_view::npos) break;
        start = bar + 1;
    }
    if (!pieces.empty() && pieces.front().empty()) pieces.erase(pieces.begin());
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

double TagsMatcher::number(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    static const Regex numberRegex(u"^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?");
    const auto rest = text.substr(i);
    auto m = numberRegex.matchAt(rest, 0);
    if (!m) return 0;
    std::string ascii = utf16ToUtf8(m->group(rest));
    if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
    double value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return 0;
    return value;
}

TagsMatcher::TagsMatcher(std::u16string_view match, bool todoOnlyDefault) : todoOnly(todoOnlyDefault) {
    // 1. The TODO part follows the last run of slashes, unless a quote follows it.
    std::u16string_view tagPart = match;
    std::optional<std::u16string_view> todoPart;
    const auto slashes = slashesRegex().findAll(match);
    if (!slashes.empty()) {
        const auto& last = slashes.back();
        if (match.substr(static_cast<size_t>(last.start())).find(u'"') == std::u16string_view::npos) {
            tagPart = match.substr(0, static_cast<size_t>(last.start()));
            auto rest = match.substr(static_cast<size_t>(last.end()));
            if (!rest.empty() && rest.front() == u'!') {
                rest.remove_prefix(1);
                todoOnly = true;
            }
            bool blank = true;
            for (char16_t c : rest)
                if (!isWhiteSpaceScalar(c)) blank = false;
            if (!blank) todoPart = rest;
        }
    }

    // 2. The tag part.
    bool blankTags = true;
    for (char16_t c : tagPart)
        if (!isWhiteSpaceScalar(c)) blankTags = false;
    if (!blankTags) {
        auto pieces = split(tagPart);
        std::vector<std::u16string> alternatives;
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::u16string alt = pieces[i];
            while (!alt.empty() && alt.back() == u'\\' && i + 1 < pieces.size()) alt += u"|" + pieces[++i];
            alternatives.push_back(std::move(alt));
        }
        std::vector<std::vector<Term>> parsed;
        for (const auto& alt : alternatives) {
            std::vector<Term> terms;
            readTerms(alt, [&](std::u16string_view text, const Regex::Match& m) {
                const auto sign = group(text, m, 1);
                const auto whole = group(text, m, 2);
                Term term;
                if (!whole.empty() && whole.front() == u'{') {
                    term.kind = Term::Kind::tagRegex;
                    term.name = std::u16string(whole.substr(1, whole.size() - 2));
                } else if (!m.matched(3)) {
                    term.kind = Term::Kind::tag;
                    term.name = std::u16string(whole);
                } else {
                    term.kind = Term::Kind::property;
                    term.name = toUpperFull(unescapeName(group(text, m, 3)));
                    term.op = std::u16string(group(text, m, 4));
                    term.needsValue = m.matched(5);
                    const auto operand = group(text, m, 6);
                    if (!operand.empty() && operand.front() == u'{') {
                        term.value = {Value::Kind::regex, std::u16string(operand.substr(1, operand.size() - 2)), 0};
                    } else if (!operand.empty() && operand.front() == u'"') {
                        const auto inside = std::u16string(operand.substr(1, operand.size() - 2));
                        const bool time = timeValueRegex().matchesWhole(operand);
                        term.value = {time ? Value::Kind::time : Value::Kind::string, inside, 0};
                    } else {
                        term.value = {Value::Kind::number, {}, number(operand)};
                    }
                }
                if (sign == u"-") {
                    Term negation;
                    negation.kind = Term::Kind::negation;
                    negation.inner = std::make_shared<const Term>(std::move(term));
                    terms.push_back(std::move(negation));
                } else {
                    terms.push_back(std::move(term));
                }
            });
            parsed.push_back(std::move(terms));
        }
        tags = std::move(parsed);
    }

    // 3. The TODO part.
    if (todoPart) {
        std::vector<std::vector<TodoTerm>> parsed;
        for (const auto& alt : split(*todoPart)) {
            std::vector<TodoTerm> records;
            readTerms(alt, [&](std::u16string_view text, const Regex::Match& m) {
                const auto whole = group(text, m, 2);
                TodoTerm record;
                if (!whole.empty() && whole.front() == u'{') {
                    record.regex = true;
                    record.keyword = std::u16string(whole.substr(1, whole.size() - 2));
                } else {
                    record.keyword = std::u16string(whole);
                }
                record.negated = group(text, m, 1) == u"-";
                records.push_back(std::move(record));
            });
            parsed.push_back(std::move(records));
        }
        todo = std::move(parsed);
    }
}

bool TagsMatcher::compare(std::u16string_view op, const std::u16string& a, const std::u16string& b) {
    return compared(op, a, b);
}

bool TagsMatcher::compare(std::u16string_view op, double a, double b) { return compared(op, a, b); }

double TagsMatcher::seconds(std::u16string_view text, Instant, const CalendarContext& calendar) {
    static const Regex dateRegex(u"([0-9]{4})-([0-9]{2})-([0-9]{2})");
    const auto date = dateRegex.search(text);
    if (!date) return 0;
    const auto year = parseInt64(date->group(text, 1));
    const auto month = parseInt64(date->group(text, 2));
    const auto day = parseInt64(date->group(text, 3));
    if (!year || !month || !day) return 0;
    const std::int64_t hour = Days::hourOf(text);
    std::int64_t minute = 0;
    static const Regex timeRegex(u" ([0-9]{1,2}):([0-9]{2})");
    if (auto t = timeRegex.search(text, date->end())) {
        if (parseInt64(t->group(text, 1)) == hour) minute = parseInt64(t->group(text, 2)).value_or(0);
    }
    const auto instant = calendar.instant(*year, *month, *day, hour, minute);
    return instant ? toSeconds(*instant) : 0;
}

double TagsMatcher::matcherTime(std::u16string_view text, Instant now, const CalendarContext& calendar) {
    const auto c = calendar.components(now);
    const auto start = calendar.instant(c.year, c.month, c.day);
    const double t0 = start ? toSeconds(*start) : 0;
    constexpr double day = 86400;
    if (text == u"<now>") return toSeconds(now);
    if (text == u"<today>") return t0;
    if (text == u"<tomorrow>") return t0 + day;
    if (text == u"<yesterday>") return t0 - day;
    static const Regex relative(u"^<([-+][0-9]+)([hdwmy])>$");
    if (auto m = relative.matchAt(text, 0); m && m->end() == static_cast<std::int64_t>(text.size())) {
        auto count = m->group(text, 1);
        if (!count.empty() && count.front() == u'+') count.remove_prefix(1);
        const double n = number(count);
        switch (m->group(text, 2).front()) {
        case u'h': return toSeconds(now) + n * 3600;
        case u'd': return t0 + n * day;
        case u'w': return t0 + n * 7 * day;
        case u'm': return t0 + n * 31 * day;
        default: return t0 + n * 365.25 * day;
        }
    }
    return seconds(text, now, calendar);
}

bool TagsMatcher::matches(const Heading& heading, const Source& source, Instant now,
                          const CalendarContext& calendar) const {
    if (todoOnly && (!heading.todo || heading.isDone)) return false;
    std::vector<std::u16string> names;
    for (const auto& [name, inherited] : heading.tags) names.push_back(name);

    auto value = [&](const std::u16string& name) -> std::optional<std::u16string> {
        if (name == u"LEVEL") return utf8ToUtf16(std::to_string(heading.level));
        if (name == u"CATEGORY") return heading.category;
        if (name == u"TODO") return heading.todo;
        if (name == u"ITEM") return heading.title;
        if (name == u"PRIORITY") return heading.priority ? *heading.priority : source.defaultPriority;
        if (name == u"FILE") return source.path;
        if (name == u"TAGS") {
            if (heading.localTags.empty()) return std::nullopt;
            return joined(heading.localTags);
        }
        if (name == u"ALLTAGS") {
            if (names.empty()) return std::nullopt;
            return joined(names);
        }
        if (name == u"SCHEDULED" || name == u"DEADLINE" || name == u"CLOSED") {
            auto it = heading.planning.find(name);
            if (it == heading.planning.end()) return std::nullopt;
            return it->second;
        }
        if (name == u"TIMESTAMP") return heading.firstActive;
        if (name == u"TIMESTAMP_IA") return heading.firstInactive;
        auto it = heading.matchProperties.find(name);
        if (it == heading.matchProperties.end()) return std::nullopt;
        return it->second;
    };

    // Terms nest only through negations; walk them without recursion.
    auto evaluate = [&](const Term& first) {
        bool negate = false;
        const Term* term = &first;
        while (term->kind == Term::Kind::negation && term->inner) {
            negate = !negate;
            term = term->inner.get();
        }
        bool holds = false;
        switch (term->kind) {
        case Term::Kind::tag:
            for (const auto& n : names)
                if (n == term->name) holds = true;
            break;
        case Term::Kind::tagRegex:
            for (const auto& n : names)
                if (emacsSearch(term->name, n)) holds = true;
            break;
        case Term::Kind::property: {
            const auto found = value(term->name);
            if (term->needsValue && !found) break;
            const std::u16string text = found.value_or(u"");
            switch (term->value.kind) {
            case Value::Kind::string: holds = compare(term->op, text, term->value.text); break;
            case Value::Kind::number: holds = compare(term->op, number(text), term->value.number); break;
            case Value::Kind::time: {
                const double a = seconds(text, now, calendar);
                const double b = matcherTime(term->value.text, now, calendar);
                holds = a > 0 && b > 0 && compare(term->op, a, b);
                break;
            }
            case Value::Kind::regex: {
                const bool found = emacsSearch(term->value.text, text);
                holds = term->op == u"/=" ? !found : found;
                break;
            }
            }
            break;
        }
        case Term::Kind::negation: break;
        }
        return holds != negate;
    };

    auto todoHolds = [&](const TodoTerm& record) {
        if (!heading.todo) return record.negated;
        const bool hit =
            record.regex ? emacsSearch(record.keyword, *heading.todo) : *heading.todo == record.keyword;
        return hit != record.negated;
    };

    if (tags && !someAlternativeHolds(*tags, evaluate)) return false;
    if (todo && !someAlternativeHolds(*todo, todoHolds)) return false;
    return true;
}

} // namespace quivane
