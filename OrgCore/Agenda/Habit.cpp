#include "OrgCore/Agenda/Habit.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

const Regex& repeatRegex() {
    static const Regex r(u"[+.]?\\+[0-9]+[hdwmy](/[0-9]+[hdwmy])?");
    return r;
}
const Regex& durationRegex() {
    static const Regex r(u"([0-9]+)([dwmy])");
    return r;
}

} // namespace

std::int64_t Habit::deadline() const {
    if (deadlineDay) return *deadlineDay;
    if (deadlineRepeatDays) return scheduled + scheduledRepeat - 1;
    return scheduled;
}

std::int64_t Habit::urgency(std::int64_t today) const {
    const auto d = deadline();
    std::int64_t u = 1000 + 10 * (today - scheduled);
    if (scheduled != d && today == d) u += 50;
    const auto k = today - d + 1;
    u += k > 0 ? 100 * k : 10 * k;
    return u;
}

std::optional<std::int64_t> Habit::days(std::u16string_view text) {
    const auto m = durationRegex().search(text);
    if (!m) return std::nullopt;
    const auto count = m->group(text, 1);
    if (count.size() > 15) return std::nullopt; // beyond any sensible day count
    double n = 0;
    for (const char16_t c : count) n = n * 10 + (c - u'0');
    const auto unit = m->group(text, 2);
    const double factor = unit == u"d" ? 1 : unit == u"w" ? 7 : unit == u"m" ? 30.4 : 365.25;
    return static_cast<std::int64_t>(std::floor(n * factor));
}

std::optional<Habit> Habit::parse(std::u16string_view entry, std::u16string_view scheduled,
                                  const std::vector<std::u16string>& doneKeywords) {
    const auto day = Days::absoluteOf(scheduled);
    if (!day) return std::nullopt;
    const auto repeat = repeatRegex().search(scheduled);
    if (!repeat) return std::nullopt;
    const auto r = repeat->group(scheduled, 0);
    const auto sr = days(r);
    if (!sr || *sr < 1) return std::nullopt;
    Habit habit;
    habit.scheduled = *day;
    habit.scheduledRepeat = *sr;
    size_t mark = 0;
    while (mark < r.size() && (r[mark] == u'.' || r[mark] == u'+')) ++mark;
    habit.repeatType = std::u16string(r.substr(0, mark));
    static const Regex interval(u"/[0-9]+[dwmy]");
    if (auto slash = interval.search(r)) {
        const auto dr = days(slash->group(r, 0).substr(1));
        if (!dr || *sr >= *dr) return std::nullopt;
        habit.deadlineRepeatDays = *dr;
        habit.deadlineDay = *day + *dr - *sr;
    }
    std::u16string keywords;
    for (const auto& k : doneKeywords) {
        if (!keywords.empty()) keywords += u'|';
        keywords += AgendaText::escaped(k);
    }
    const std::u16string date = u"\\[([0-9]{4}-[0-9]{2}-[0-9]{2} ?[^\\]\\r\\n>]*?)\\]";
    const Regex log(u"^[ \\t]*-[ \\t]+(?:State \"(?:" + keywords + u")\".*" + date + u"|CLOSING NOTE " + date + u")",
                    Regex::caseInsensitive | Regex::multiline);
    std::int64_t from = 0;
    while (habit.doneDates.size() < maxDoneDates) {
        const auto m = log.search(entry, from);
        if (!m) break;
        const auto captured = m->matched(1) ? m->group(entry, 1) : m->group(entry, 2);
        if (auto done = Days::absoluteOf(captured)) habit.doneDates.insert(habit.doneDates.begin(), *done);
        from = m->end() > m->start() ? m->end() : m->end() + 1;
    }
    return habit;
}

std::string Habit::encode() const {
    nlohmann::json j;
    j["scheduled"] = scheduled;
    j["scheduledRepeat"] = scheduledRepeat;
    if (deadlineDay) j["deadlineDay"] = *deadlineDay;
    if (deadlineRepeatDays) j["deadlineRepeatDays"] = *deadlineRepeatDays;
    j["doneDates"] = doneDates;
    j["repeatType"] = utf16ToUtf8(repeatType);
    return j.dump();
}

Habit Habit::decode(std::string_view json) {
    try {
        const auto j = nlohmann::json::parse(json);
        Habit h;
        h.scheduled = j.at("scheduled").get<std::int64_t>();
        h.scheduledRepeat = j.at("scheduledRepeat").get<std::int64_t>();
        if (j.contains("deadlineDay") && !j["deadlineDay"].is_null()) h.deadlineDay = j["deadlineDay"].get<std::int64_t>();
        if (j.contains("deadlineRepeatDays") && !j["deadlineRepeatDays"].is_null())
            h.deadlineRepeatDays = j["deadlineRepeatDays"].get<std::int64_t>();
        h.doneDates = j.at("doneDates").get<std::vector<std::int64_t>>();
        h.repeatType = utf8ToUtf16(j.at("repeatType").get<std::string>());
        return h;
    } catch (const nlohmann::json::exception&) {
        throw UserError("The habit record is damaged.");
    }
}

} // namespace quivane
