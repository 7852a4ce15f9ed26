/*
 * Lists the agenda from today on and turns its open, timed lines into notifications with an id, a
 * fire time and texts. Both upcoming overloads take their day span and options from wanted and
 * hand the agenda to remindersOf, so they differ only in how the sources are held and whether
 * lines are given. The same instant sets the first day, the clock passed to the agenda and the
 * earliest fire time, which keeps the three consistent.
 */
#include "OrgCore/Agenda/Reminders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Reminders {

namespace {

std::u16string trimmed(std::u16string_view text) {
    while (!text.empty() && isWhiteSpaceScalar(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpaceScalar(text.back())) text.remove_suffix(1);
    return std::u16string(text);
}

std::vector<Reminder> remindersOf(const std::vector<AgendaDay>& agenda, Instant now,
                                  const CalendarContext& calendar, std::int64_t lead, std::int64_t limit) {
    using namespace std::chrono;
    std::vector<Reminder> out;
    for (const auto& day : agenda) {
        const auto date = Days::date(day.day);
        if (!calendar.instant(date.year, date.month, date.day)) continue;
        for (const auto& item : day.items) {
            // This check also guarantees that timeOfDay and path are set, so both are dereferenced
            // below without another test.
            if (!mayRemind(item)) continue;
            const auto t = *item.timeOfDay;
            // The time is packed as hours times 100 plus minutes: 1430 is 14 and 30.
            const auto hour = t / 100;
            const auto minute = t % 100;
            // The time as written on that day's clock, so a day on which the
            // clocks change still fires at the written time (hours past 24
            // roll into the next day).
            const auto event = calendar.instant(date.year, date.month, date.day, hour, minute);
            if (!event || *event <= now) continue;
            // Warning times beyond any calendar only push the fire time to now.
            const auto warn = std::clamp<std::int64_t>(item.warntime.value_or(lead), -1'000'000'000, 1'000'000'000);
            auto fire = *event - minutes(warn);
            // With the event at 14:30, a lead of 15 and now at 14:20, the fire time 14:15 has
            // passed, so it becomes 14:20:01.
            if (now + seconds(1) >= fire) fire = now + seconds(1);
            char time[48];
            // The hour isn't padded but the minute is, so 905 reads "9:05".
            std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
            std::u16string body = utf8ToUtf16(time);
            // Trimming comes first so that a colon followed by blanks is the last character and
            // gets removed.
            auto extra = trimmed(item.extra);
            if (extra.ends_with(u':')) extra.pop_back();
            if (!extra.empty()) body += u" \u00B7 " + extra;
            body += u" \u00B7 " + item.category;
            const auto heading = item.headingLine ? *item.headingLine : trimmed(item.text);
            Reminder r;
            // Neither the lead nor the fire time is part of the id, so a changed warning time
            // keeps the same id. Changing the order or separators changes every id.
            r.id = u"quivane." + *item.path + u"|" + heading + u"|" + AgendaText::number(day.day) + u"|" +
                   AgendaText::number(t) + u"|" + AgendaItem::rawValue(item.kind);
            r.fireDate = fire;
            r.eventDate = *event;
            r.title = item.title();
            r.body = std::move(body);
            r.path = *item.path;
            r.offset = item.markerOffset ? *item.markerOffset : item.headingOffset.value_or(0);
            out.push_back(std::move(r));
        }
    }
    // Sorting has to precede the cut so that the limit keeps the earliest reminders. A negative
    // limit keeps them all.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.fireDate < b.fireDate; });
    if (limit >= 0 && out.size() > size_t(limit)) out.resize(size_t(limit));
    return out;
}

} // namespace

bool mayRemind(const AgendaItem& item) {
    using K = AgendaItem::Kind;
    // Other kinds are refused even when they carry a time of day.
    const bool remindable =
        item.kind == K::deadline || item.kind == K::scheduled || item.kind == K::timestamp || item.kind == K::block;
    return remindable && item.timeOfDay && item.path && !item.isDone;
}

Agenda::DaysWanted wanted(Instant now, const CalendarContext& calendar, std::int64_t days) {
    const auto today = Days::absolute(now, calendar);
    return {today, days, today, AgendaOptions(), true};
}

std::vector<Reminder> upcoming(const std::vector<AgendaSource>& sources, Instant now,
                               const CalendarContext& calendar, std::int64_t days, std::int64_t lead,
                               std::int64_t limit) {
    const auto w = wanted(now, calendar, days);
    const auto clock = calendar.components(now);
    return remindersOf(Agenda::list(sources, w.start, w.days, w.today, {clock.hour, clock.minute}, w.options),
                       now, calendar, lead, limit);
}

std::vector<Reminder> upcoming(const std::vector<std::shared_ptr<const AgendaSource>>& sources, Instant now,
                               const CalendarContext& calendar, std::int64_t days, std::int64_t lead,
                               std::int64_t limit, std::vector<Agenda::GivenLines> given) {
    const auto w = wanted(now, calendar, days);
    const auto clock = calendar.components(now);
    return remindersOf(Agenda::list(sources, w.start, w.days, w.today, {clock.hour, clock.minute}, w.options,
                                    nullptr, std::move(given)),
                       now, calendar, lead, limit);
}

} // namespace quivane::Reminders
