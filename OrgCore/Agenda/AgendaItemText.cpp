#include <cstdint>
#include <string_view>

#include <unicode/uchar.h>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace {

// Anchored, so a cookie counts only right after the keyword. The match takes the blanks behind it
// too: erasing it from "[#A] Pay rent" leaves "Pay rent". A lower-case letter does not match.
const Regex& priorityCookie() {
    static const Regex r(u"^\\[#([A-Z]|[0-9]+)\\][ \\t]*");
    return r;
}
// The digits are optional, so the unfilled "[/]" and "[%]" match as well as "[2/5]" and "[40%]".
// Group 1 is the part inside the brackets.
const Regex& statisticsCookie() {
    static const Regex r(u"\\[([0-9]*(?:%|/[0-9]*))\\]");
    return r;
}
// A range joined by "--" is one match, so removing it leaves no stray dashes in the title.
const Regex& anyTimestamp() {
    static const Regex r(u"<%%\\([^>\\n]*>|<[0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\n]*>(?:--<[0-9]{4}-[0-9]{2}-[0-9]{2}[^>\\n]*>)?"
                         u"|\\[[0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]\\n]*\\](?:--\\[[0-9]{4}-[0-9]{2}-[0-9]{2}[^\\]\\n]*\\])?");
    return r;
}
// Every priority cookie holds "[#", every statistics cookie "[".
bool mayHoldPriority(std::u16string_view text) {
    return text.find(u"[#") != std::u16string_view::npos;
}
bool mayHoldCookie(std::u16string_view text) {
    return text.find(u'[') != std::u16string_view::npos;
}

// Each run of spaces and tabs as one space.
std::u16string oneBlank(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u' ' && text[i] != u'\t') {
            out += text[i];
            continue;
        }
        out += u' ';
        while (i + 1 < text.size() && (text[i + 1] == u' ' || text[i + 1] == u'\t'))
            ++i;
    }
    return out;
}

// White space and line breaks of every kind (separators, tab to carriage
// return, next line).
bool white(char16_t c) {
    // Tab to carriage return and U+0085 are control characters by general category, so the
    // separator test below would miss them.
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::u16string trimmed(std::u16string_view text) {
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    return std::u16string(text);
}

} // namespace

std::u16string AgendaItem::afterKeyword() const {
    auto t = trimmed(text);
    if (todo && !todo->empty() && t.starts_with(*todo)) {
        const auto after = t.size() > todo->size() ? t[todo->size()] : u'\0';
        if (t.size() == todo->size() || after == u' ' || after == u'\t') t = trimmed(std::u16string_view(t).substr(todo->size()));
    }
    return t;
}

namespace {

std::u16string titleOf(std::u16string t, std::u16string_view text) {
    // Each pattern is matched only where the text holds the characters
    // every match of it begins with: a matcher costs microseconds, and a
    // week of a big file makes tens of thousands of titles.
    if (mayHoldPriority(t))
        if (auto m = priorityCookie().search(t)) t.erase(0, size_t(m->end()));
    if (mayHoldCookie(t)) t = statisticsCookie().replaceAll(t, u"");
    if (t.find_first_of(u"<[") != std::u16string::npos) t = anyTimestamp().replaceAll(t, u"");
    t = Links::displayFormat(t);
    // Cutting a cookie or timestamp from the middle leaves the blanks of both sides: "Pack [1/3]
    // bags" has two by now, and they become one.
    t = trimmed(oneBlank(t));
    if (t.empty()) return trimmed(text);
    return t;
}

std::optional<std::u16string> priorityOf(std::u16string_view t) {
    if (!mayHoldPriority(t)) return std::nullopt;
    if (auto m = priorityCookie().search(t)) return std::u16string(m->group(t, 1));
    return std::nullopt;
}

std::optional<std::u16string> progressOf(std::u16string_view t) {
    if (!mayHoldCookie(t)) return std::nullopt;
    if (auto m = statisticsCookie().search(t)) return std::u16string(m->group(t, 1));
    return std::nullopt;
}

} // namespace

std::u16string AgendaItem::title() const {
    return titleOf(afterKeyword(), text);
}

std::optional<std::u16string> AgendaItem::priorityLetter() const {
    return priorityOf(afterKeyword());
}

std::optional<std::u16string> AgendaItem::progress() const {
    return progressOf(afterKeyword());
}

AgendaItem::Shown AgendaItem::shown() const {
    std::u16string t = afterKeyword();
    Shown out;
    out.priority = priorityOf(t);
    out.progress = progressOf(t);
    // Last, because t is moved from here and titleOf cuts the very cookies that the two reads
    // above look for.
    out.title = titleOf(std::move(t), text);
    return out;
}

std::u16string AgendaAge::compact(std::int64_t days) {
    // Unsigned, so the most negative count has an absolute value too.
    const std::uint64_t n = days < 0 ? std::uint64_t(0) - std::uint64_t(days) : std::uint64_t(days);
    // The cast back to signed cannot overflow: n itself is passed only up to 13, and larger counts
    // only after a division.
    auto num = [](std::uint64_t v) { return AgendaText::number(std::int64_t(v)); };
    if (n <= 13) return num(n) + u"d";
    if (n <= 59) return num(n / 7) + u"w";
    // 360 to 364 days divide to 12 months, which the cap holds at 11 because a year starts at 365.
    if (n <= 364) return num(std::min<std::uint64_t>(n / 30, 11)) + u"mo";
    const auto years = n / 365;
    const auto rest = n % 365;
    if (rest <= 29) return num(years) + u"y";
    // The same cap for the days beyond whole years: 395 days leave 30 and give "1y 1mo", while 729
    // leave 364 and give "1y 11mo".
    const auto months = rest > 329 ? 11 : rest / 30;
    return num(years) + u"y " + num(months) + u"mo";
}

} // namespace quivane
