#include "OrgApp/Calendar/CalendarEvents.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include <unistd.h>

#include <libical/ical.h>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Bounds.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/NextExistingTime.h"
#include "OrgDocument/FileStorage.h"
#include "OrgDocument/RecoveryStore.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Any program that syncs the store may leave a named pipe or a link to a
// device there: only a regular file within the bound is read, never waited on.
std::optional<std::string> readFile(const fs::path& path) {
    return readRegularFile(path.string(), Bounds::calendarItem.bytes);
}

std::u16string trimmedText(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t b = 0;
    while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    return utf8ToUtf16(text.substr(b));
}

std::u16string text(const char* s) {
    return s ? utf8ToUtf16(s) : std::u16string();
}

bool writable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void writeAtomically(const fs::path& target, const std::string& bytes) {
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw CalendarEvents::SaveError(CalendarEvents::SaveError::Kind::failed,
                                            "The calendar file couldn't be written.");
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        throw CalendarEvents::SaveError(CalendarEvents::SaveError::Kind::failed, error.message());
    }
}

std::int64_t floorSeconds(Instant t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

struct Reader {
    const CalendarContext& calendar;

    // The moment of a stamp: UTC and zoned times as written, floating times
    // and dates in the user's zone.
    std::optional<Instant> instant(icaltimetype t) const {
        if (icaltime_is_null_time(t)) return std::nullopt;
        if (icaltime_is_date(t)) return calendar.instant(t.year, t.month, t.day);
        if (icaltime_is_utc(t) || t.zone) {
            const icaltimezone* zone = t.zone ? t.zone : icaltimezone_get_utc_timezone();
            return Instant(std::chrono::seconds(icaltime_as_timet_with_zone(t, zone)));
        }
        std::optional<Instant> minute = calendar.instant(t.year, t.month, t.day, t.hour, t.minute);
        if (!minute) return std::nullopt;
        return *minute + std::chrono::seconds(t.second);
    }
};

struct Occurrence {
    icalcomponent* event = nullptr; // the master or an override
    icaltimetype original{};        // the occurrence's start as the master's rule gives it
    bool repeating = false;         // the master repeats
    Instant start{}, end{};
};

bool repeats(icalcomponent* event) {
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

// A stamp of the series `master` belongs to (an exception date, the
// occurrence an override replaces), written in the zone its start names so
// that every reader finds the same moment again.
icalproperty* seriesStamp(icalproperty* property, icaltimetype t, icalcomponent* master) {
    if (icaltime_is_date(t) || icaltime_is_utc(t)) return property;
    const char* tzid = nullptr;
    if (icalproperty* start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY))
        if (icalparameter* p = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER))
            tzid = icalparameter_get_tzid(p);
    if (!tzid && t.zone) tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(t.zone));
    if (tzid) icalproperty_add_parameter(property, icalparameter_new_tzid(tzid));
    return property;
}

// A stamp property's time with the zone its TZID names (looked up in the
// file's zones, else the built-in ones); libical's plain getters leave it
// floating, which would read it in the user's zone.
icaltimetype stampOf(icalproperty* property, icalcomponent* event) {
    if (!property) return icaltime_null_time();
    return icalproperty_get_datetime_with_component(property, event);
}

icaltimetype recurrenceID(icalcomponent* event) {
    return stampOf(icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY), event);
}

std::vector<icalcomponent*> eventsOf(icalcomponent* root) {
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) events.push_back(root);
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        events.push_back(c);
    return events;
}

// Which occurrences a walk hands on: those overlapping the range, or those
// starting in it (an occurrence looked for by its start).
enum class Match { overlapping, startingIn };

// What a walk's caller wants after an occurrence: more, none more of this
// event, or only those starting in the range (the ones begun before it are
// all alike to the caller: they cover its first day, which is full).
enum class Next { more, stop, fromRange };

// The iterator of a repeat rule, moved on to a little before `earliest`
// where the rule allows it: walking a daily rule from the year 1012 to
// today is hundreds of thousands of steps. The jump lands two days early at
// midnight, since the library keeps only the date of a jump for some
// frequencies; the walk skips what lies before the range.
icalrecur_iterator* ruleIterator(icalrecurrencetype rule, icaltimetype dtstart, Instant start,
                                 Instant earliest) {
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    const Instant jump = earliest - std::chrono::hours(48);
    if (!it || rule.count != 0 || jump <= start) return it;
    // The library's own (proleptic Gregorian) day; the zone's offset is
    // inside the two days' margin.
    const icaltimetype day = icaltime_from_timet_with_zone(static_cast<time_t>(floorSeconds(jump)), 0,
                                                           icaltimezone_get_utc_timezone());
    icaltimetype at = dtstart;
    at.year = static_cast<int>(day.year);
    at.month = static_cast<int>(day.month);
    at.day = static_cast<int>(day.day);
    if (!icaltime_is_date(at)) at.hour = at.minute = at.second = 0;
    if (icalrecur_iterator_set_start(it, at)) return it;
    // Past the rule's end, or a rule the library can't jump in: walked from
    // its start, as far as the walk's bound.
    icalrecur_iterator_free(it);
    return icalrecur_iterator_new(rule, dtstart);
}

// Whether a stamp names a moment of the Gregorian calendar as written:
// libical takes "08006758" for the 58th day of the 67th month of the year
// 800, and its day of the year and its adjustments of such a stamp overflow
// or walk for minutes. The agenda shows no item it can't place.
bool placeable(icaltimetype t) {
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > icaltime_days_in_month(t.month, t.year))
        return false;
    return icaltime_is_date(t) ||
           (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second <= 60);
}

// An event's start is missing or can't be placed, or its end as written can't.
bool unplaceable(icalcomponent* event) {
    const icaltimetype dtstart = icalcomponent_get_dtstart(event);
    if (icaltime_is_null_time(dtstart) || !placeable(dtstart)) return true;
    if (icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const icaltimetype dtend = icalproperty_get_dtend(end);
        if (!icaltime_is_null_time(dtend) && !placeable(dtend)) return true;
    }
    return false;
}

// What the walk of one item found besides its occurrences.
struct Walked {
    bool cut = false;     // it stopped at a bound before the range's end
    bool refused = false; // an event of it can't be placed, and was passed over
};

// Every occurrence of the calendar's events that overlaps [from, to) (or
// starts in it), until `each` wants no more of an event. The walk of the
// whole item, its events, rule steps and dates together, takes at most
// Bounds::calendarItemSteps steps; past them the item is cut.
Walked occurrences(icalcomponent* root, const Reader& reader, Instant from, Instant to,
                   const std::function<Next(const Occurrence&)>& each, Match match = Match::overlapping) {
    Walked walked;
    std::vector<icalcomponent*> events;
    for (icalcomponent* e : eventsOf(root)) {
        if (unplaceable(e))
            walked.refused = true;
        else
            events.push_back(e);
    }

    // Overrides by UID and the moment of the occurrence they replace.
    std::set<std::pair<std::string, Instant>> overrides;
    for (icalcomponent* e : events) {
        icaltimetype rid = recurrenceID(e);
        if (icaltime_is_null_time(rid) || !icalcomponent_get_uid(e) || !placeable(rid)) continue;
        if (std::optional<Instant> at = reader.instant(rid)) overrides.emplace(icalcomponent_get_uid(e), *at);
    }
    auto wanted = [&](Instant s, Instant e) {
        if (match == Match::startingIn) return s >= from && s < to;
        return s < to && (e > from || (e == s && s >= from));
    };
    std::int64_t steps = 0;
    // One more step of the item's walk; false once they are spent.
    auto step = [&] {
        if (steps == Bounds::calendarItemSteps) {
            walked.cut = true;
            return false;
        }
        ++steps;
        return true;
    };

    for (icalcomponent* e : events) {
        if (!step()) break;
        const icaltimetype dtstart = icalcomponent_get_dtstart(e);
        std::optional<Instant> start = reader.instant(dtstart);
        if (!start) continue;
        std::optional<Instant> end = reader.instant(icalcomponent_get_dtend(e));
        const bool isDate = icaltime_is_date(dtstart);
        // A date event's days, from the two days' numbers: the span of
        // stamps thousands of years apart fits in 64 bits.
        const std::int64_t dateSpan =
            isDate && end && *end > *start
                ? std::max<std::int64_t>(1, Days::absolute(*end, reader.calendar) -
                                                Days::absolute(*start, reader.calendar))
                : 1;
        const auto length = end && *end > *start ? *end - *start : Instant::duration(0);
        auto endOf = [&](icaltimetype occurrence, Instant s) -> Instant {
            if (!isDate) return s + length;
            const Days::Date last = Days::date(Days::absolute(occurrence.year, occurrence.month, occurrence.day) +
                                               dateSpan);
            return reader.calendar.instant(last.year, last.month, last.day).value_or(s);
        };
        const icaltimetype overridden = recurrenceID(e);
        const bool isOverride = !icaltime_is_null_time(overridden);
        if (isOverride || !repeats(e)) {
            Occurrence o{e, isOverride ? overridden : dtstart, false, *start, endOf(dtstart, *start)};
            if (wanted(o.start, o.end)) each(o);
            continue;
        }
        const std::string uid = icalcomponent_get_uid(e) ? icalcomponent_get_uid(e) : "";
        std::set<Instant> excluded;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p && step();
             p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype x = stampOf(p, e);
            if (!placeable(x)) continue;
            if (std::optional<Instant> at = reader.instant(x)) excluded.insert(*at);
        }
        auto emit = [&](icaltimetype occurrence) {
            if (!placeable(occurrence)) return Next::more;
            std::optional<Instant> s = reader.instant(occurrence);
            if (!s) return Next::more;
            if (excluded.contains(*s)) return Next::more;
            if (overrides.contains({uid, *s})) return Next::more; // the override stands for it
            Occurrence o{e, occurrence, true, *s, endOf(occurrence, *s)};
            if (!wanted(o.start, o.end)) return Next::more;
            const Next next = each(o);
            // Once in the range, every occurrence starts in it.
            return next == Next::fromRange && o.start >= from ? Next::more : next;
        };
        bool goesOn = true;
        if (icalproperty* rule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
            // An occurrence overlapping the range starts at most its length
            // (a date event's days, for the longest month) before it.
            const auto spanDays = std::chrono::hours(24) * std::min<std::int64_t>(dateSpan + 1, 4'000'000);
            const Instant earliest =
                match == Match::startingIn ? from : from - std::max<Instant::duration>(length, spanDays);
            const icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
            icalrecur_iterator* it = ruleIterator(recurrence, dtstart, *start, earliest);
            bool jumped = false;
            while (it && goesOn && step()) {
                icaltimetype next = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(next)) break;
                std::optional<Instant> s = placeable(next) ? reader.instant(next) : std::nullopt;
                if (s && *s >= to) break;
                const Next wants = emit(next);
                goesOn = wants != Next::stop;
                if (wants == Next::fromRange && !jumped) {
                    jumped = true;
                    icalrecur_iterator_free(it);
                    it = ruleIterator(recurrence, dtstart, *start, from);
                }
            }
            if (it) icalrecur_iterator_free(it);
        } else {
            goesOn = emit(dtstart) != Next::stop;
        }
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); p && goesOn && step();
             p = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
            icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
            icaltimetype t = icaltime_is_null_time(rd.time) ? rd.period.start : rd.time;
            if (!icaltime_is_null_time(t)) {
                if (!t.zone && !icaltime_is_utc(t)) t.zone = dtstart.zone;
                goesOn = emit(t) != Next::stop;
            }
        }
        if (walked.cut) break;
    }
    return walked;
}

std::u16string occurrenceID(icalcomponent* event, Instant start) {
    const char* uid = icalcomponent_get_uid(event);
    return text(uid) + u"@" + u16(std::to_string(floorSeconds(start)));
}

icaltimetype utcStamp(Instant t) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(floorSeconds(t)), 0,
                                         icaltimezone_get_utc_timezone());
}

icaltimetype dateStamp(Instant t, const CalendarContext& calendar) {
    DateComponents c = calendar.components(t);
    icaltimetype d = icaltime_null_date();
    d.year = static_cast<int>(c.year);
    d.month = static_cast<int>(c.month);
    d.day = static_cast<int>(c.day);
    return d;
}

void replaceProperty(icalcomponent* event, icalproperty_kind kind, icalproperty* property) {
    while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, p);
        icalproperty_free(p);
    }
    if (property) icalcomponent_add_property(event, property);
}

// The draft's fields written into the event; everything else stays.
void apply(icalcomponent* event, const EventDraft& draft, const CalendarContext& calendar) {
    replaceProperty(event, ICAL_SUMMARY_PROPERTY, icalproperty_new_summary(utf16ToUtf8(draft.title).c_str()));
    replaceProperty(event, ICAL_DURATION_PROPERTY, nullptr);
    if (draft.isAllDay) {
        icaltimetype start = dateStamp(draft.start, calendar);
        icaltimetype end = dateStamp(draft.end, calendar);
        // DTEND is the day after the last one; a draft ending on its first day lasts that day.
        if (icaltime_compare_date_only(end, start) <= 0) {
            end = start;
            icaltime_adjust(&end, 1, 0, 0, 0);
        }
        replaceProperty(event, ICAL_DTSTART_PROPERTY, icalproperty_new_dtstart(start));
        replaceProperty(event, ICAL_DTEND_PROPERTY, icalproperty_new_dtend(end));
    } else {
        const Instant end = std::max(draft.end, draft.start);
        replaceProperty(event, ICAL_DTSTART_PROPERTY, icalproperty_new_dtstart(utcStamp(draft.start)));
        replaceProperty(event, ICAL_DTEND_PROPERTY, icalproperty_new_dtend(utcStamp(end)));
    }
    replaceProperty(event, ICAL_LOCATION_PROPERTY,
                    draft.location.empty() ? nullptr
                                           : icalproperty_new_location(utf16ToUtf8(draft.location).c_str()));
    replaceProperty(
        event, ICAL_DTSTAMP_PROPERTY,
        icalproperty_new_dtstamp(utcStamp(Instant(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())))));
}

// The items' names, folders aside: a pipe or a link to a device among them
// is refused by the reader, and counted.
std::vector<fs::path> itemFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".ics" && !it->is_directory(error)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

// One occurrence of a repeating event saved into another calendar. An
// override must stay in its series' file, so the occurrence becomes an event
// of its own there (a new UID, with the alarms and other properties it had)
// and leaves the series: its override, if any, is dropped and the master
// skips its date. The new event is written first, so a failure in between
// leaves the occurrence twice rather than nowhere.
std::u16string moveOccurrence(icalcomponent* root, const Occurrence& match, const EventDraft& draft,
                              const fs::path& file, const fs::path& folder, const CalendarContext& calendar) {
    icalcomponent* copy = icalcomponent_new_clone(match.event);
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                   ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
        replaceProperty(copy, kind, nullptr);
    const std::string uid = newUUID();
    icalcomponent_set_uid(copy, uid.c_str());
    apply(copy, draft, calendar);
    Component moved(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                        icalproperty_new_prodid("-//dulvo//quivane//EN"), nullptr));
    // The zones that the properties kept may name.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); z;
             z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT))
            icalcomponent_add_component(moved.get(), icalcomponent_new_clone(z));
    icalcomponent_add_component(moved.get(), copy);
    const std::u16string id =
        occurrenceID(copy, Reader{calendar}.instant(icalcomponent_get_dtstart(copy)).value_or(draft.start));

    const char* seriesUID = icalcomponent_get_uid(match.event);
    const std::string series = seriesUID ? seriesUID : "";
    icalcomponent* master = nullptr;
    for (icalcomponent* e : eventsOf(root))
        if (e != match.event && icaltime_is_null_time(icalcomponent_get_recurrenceid(e)) &&
            icalcomponent_get_uid(e) && icalcomponent_get_uid(e) == series)
            master = e;
    if (match.repeating) master = match.event;
    bool emptied = false;
    if (!match.repeating) { // an override
        if (match.event == root) {
            emptied = true;
        } else {
            icalcomponent_remove_component(root, match.event);
            icalcomponent_free(match.event);
            emptied = eventsOf(root).empty();
        }
    }
    if (master)
        icalcomponent_add_property(
            master, seriesStamp(icalproperty_new_exdate(match.original), match.original, master));

    writeAtomically(folder / (uid + ".ics"), icalcomponent_as_ical_string(moved.get()));
    if (emptied) {
        std::error_code error;
        fs::remove(file, error);
        if (error) throw CalendarEvents::SaveError(CalendarEvents::SaveError::Kind::failed, error.message());
    } else {
        writeAtomically(file, icalcomponent_as_ical_string(root));
    }
    return id;
}

} // namespace

EventDraft EventDraft::from(const AgendaEvent& event) {
    return {event.title,     event.start, event.end, event.isAllDay, event.location.value_or(u""),
            event.calendarID};
}

EventDraft EventDraft::entry(std::u16string title, std::int64_t day, std::optional<std::int64_t> start,
                             std::optional<std::int64_t> end, const CalendarContext& calendar) {
    const Days::Date d = Days::date(day);
    const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const Instant midnight = calendar.instant(d.year, d.month, d.day).value_or(now);
    EventDraft draft;
    draft.title = std::move(title);
    if (!start) {
        draft.start = draft.end = midnight;
        draft.isAllDay = true;
        return draft;
    }
    auto at = [&](std::int64_t t) {
        return nextExistingInstant(calendar, d.year, d.month, d.day, t / 100, t % 100).value_or(midnight);
    };
    draft.start = at(*start);
    draft.end = end ? at(*end) : draft.start + std::chrono::hours(1);
    if (draft.end <= draft.start) draft.end = draft.start + std::chrono::hours(1);
    return draft;
}

CalendarEvents::CalendarEvents(fs::path root, CalendarContext calendar,
                               std::optional<std::u16string> defaultCalendar)
    : root_(std::move(root)), calendar_(std::move(calendar)), defaultCalendar_(std::move(defaultCalendar)) {}

fs::path CalendarEvents::defaultRoot() {
    return dataDirectory() / "Calendars";
}

bool CalendarEvents::isAuthorized() const {
    std::error_code error;
    return fs::is_directory(root_, error) && ::access(root_.c_str(), R_OK | X_OK) == 0;
}

std::vector<CalendarEvents::Calendar> CalendarEvents::calendars() const {
    std::vector<Calendar> result;
    if (!isAuthorized()) return result;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.') && it->is_directory(error)) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        Calendar c;
        c.id = utf8ToUtf16(folder.filename().string());
        std::u16string title = trimmedText(readFile(folder / "displayname").value_or(""));
        c.title = title.empty() ? c.id : title;
        c.color = RGBA::fromHex(trimmedText(readFile(folder / "color").value_or("")));
        result.push_back(std::move(c));
    }
    return result;
}

std::vector<CalendarEvents::Calendar> CalendarEvents::writableCalendars() const {
    std::vector<Calendar> result;
    for (Calendar& c : calendars())
        if (writable(root_ / utf16ToUtf8(c.id))) result.push_back(std::move(c));
    return result;
}

bool CalendarEvents::chooses(std::u16string_view id, std::u16string_view title,
                             const std::vector<std::u16string>& chosen) {
    // Titles come from files written elsewhere, possibly decomposed.
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), id) != chosen.end() ||
           std::any_of(chosen.begin(), chosen.end(),
                       [wanted = toNFC(title)](const std::u16string& name) { return toNFC(name) == wanted; });
}

namespace {

// The items of one calendar the agenda passed over, counted by why, in the
// order the reasons first came.
struct Refusals {
    std::vector<std::pair<std::string, int>> reasons;
    int items = 0;

    void add(std::string reason) {
        ++items;
        for (auto& [known, count] : reasons)
            if (known == reason) {
                ++count;
                return;
            }
        reasons.emplace_back(std::move(reason), 1);
    }
    // "2 items not shown: not a regular file", and with several reasons
    // "3 items not shown: a date that can't be placed (2); not a regular
    // file (1)".
    std::u16string sentence() const {
        std::string out = std::to_string(items) + (items == 1 ? " item" : " items") + " not shown: ";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            out += (i > 0 ? "; " : "") + reasons[i].first;
            if (reasons.size() > 1) out += " (" + std::to_string(reasons[i].second) + ")";
        }
        return utf8ToUtf16(out);
    }
};

// Why the bounded reader refused a file: "not a regular file", "larger than
// 16 MiB, the most a calendar item may hold", "can't be read: Permission
// denied".
std::string refusalWords(const FileReadError& error) {
    const std::string sentence = error.what();
    if (sentence.starts_with("it is ")) return sentence.substr(6);
    return "can't be read: " + sentence;
}

// A row of its own for what a calendar leaves out of the range: the first
// day's, opening nothing.
AgendaEvent notice(const CalendarEvents::Calendar& c, std::u16string_view kind, std::u16string text, Instant from) {
    AgendaEvent e;
    e.id = std::u16string(kind) + u":" + c.id;
    e.title = std::move(text);
    e.calendarID = c.id;
    e.calendarTitle = c.title;
    e.color = c.color;
    e.start = e.end = from;
    e.isAllDay = true;
    e.isNotice = true;
    return e;
}

} // namespace

std::vector<AgendaEvent> CalendarEvents::events(Instant from, Instant to,
                                                const std::vector<std::u16string>& chosen) const {
    std::vector<AgendaEvent> result;
    const Reader reader{calendar_};
    // The range's days, which bound what one item shows on each.
    const std::pair<std::int64_t, std::int64_t> days =
        AgendaEvent{.start = from, .end = std::max(from, to)}.days(calendar_);
    const std::int64_t firstDay = days.first, lastDay = days.second;
    std::int64_t rows = 0; // of every calendar, notices aside
    bool storeFull = false;
    for (const Calendar& c : calendars()) {
        if (storeFull) break;
        if (!chooses(c.id, c.title, chosen)) continue;
        Refusals refused;
        for (const fs::path& file : itemFiles(root_ / utf16ToUtf8(c.id))) {
            std::string bytes;
            try {
                bytes = readBoundedFile(file.string(), Bounds::calendarItem);
            } catch (const FileReadError& error) {
                if (error.reason() != FileReadError::Reason::missing) refused.add(refusalWords(error));
                continue;
            }
            Component root(icalparser_parse_string(bytes.c_str()));
            if (!root) {
                refused.add("not calendar data");
                continue;
            }
            // The item's occurrences a day of the range holds, and in all.
            std::vector<int> onDay(static_cast<std::size_t>(lastDay - firstDay + 1), 0);
            std::int64_t fullDays = 0;
            int kept = 0;
            bool cut = false;
            const std::size_t itemStart = result.size();
            const Walked walked = occurrences(root.get(), reader, from, to, [&](const Occurrence& o) {
                if (rows == Bounds::calendarRowsInARange) {
                    storeFull = true;
                    return Next::stop;
                }
                if (kept == Bounds::calendarOccurrencesInAll) {
                    cut = true;
                    return Next::stop;
                }
                AgendaEvent e;
                e.id = occurrenceID(o.event, o.start);
                e.title = text(icalcomponent_get_summary(o.event));
                e.calendarID = c.id;
                e.calendarTitle = c.title;
                e.color = c.color;
                e.start = o.start;
                e.end = o.end;
                e.isAllDay = icaltime_is_date(icalcomponent_get_dtstart(o.event));
                if (const char* location = icalcomponent_get_location(o.event); location && *location)
                    e.location = utf8ToUtf16(location);
                auto [first, last] = e.days(calendar_);
                first = std::clamp(first, firstDay, lastDay);
                last = std::clamp(last, first, lastDay);
                for (std::int64_t d = first; d <= last; ++d)
                    if (onDay[static_cast<std::size_t>(d - firstDay)] == Bounds::calendarOccurrencesADay) {
                        cut = true;
                        // Every day full: nothing more of this item can be shown.
                        if (fullDays == static_cast<std::int64_t>(onDay.size())) return Next::stop;
                        return onDay.front() == Bounds::calendarOccurrencesADay ? Next::fromRange
                                                                                : Next::more;
                    }
                for (std::int64_t d = first; d <= last; ++d)
                    if (++onDay[static_cast<std::size_t>(d - firstDay)] == Bounds::calendarOccurrencesADay)
                        ++fullDays;
                ++kept;
                ++rows;
                result.push_back(std::move(e));
                return Next::more;
            });
            if (walked.refused) refused.add("a date that can't be placed");
            if (cut || walked.cut)
                for (std::size_t i = itemStart; i < result.size(); ++i)
                    result[i].isCut = true;
            if (storeFull) {
                // Said once, by the calendar that reached the bound.
                result.push_back(notice(c, u"full",
                                        utf8ToUtf16("Not every event shown: the calendars show at most " +
                                                    std::to_string(Bounds::calendarRowsInARange) +
                                                    " in one range"),
                                        from));
                break;
            }
        }
        if (refused.items > 0) result.push_back(notice(c, u"refused", refused.sentence(), from));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const AgendaEvent& a, const AgendaEvent& b) { return a.start < b.start; });
    return result;
}

bool CalendarEvents::isRepeating(const AgendaEvent& event) const {
    if (!isAuthorized()) return false;
    const Reader reader{calendar_};
    bool found = false, repeating = false;
    for (const fs::path& file : itemFiles(root_ / utf16ToUtf8(event.calendarID))) {
        if (event.isNotice) break;
        std::optional<std::string> bytes = readFile(file);
        if (!bytes || found) continue;
        Component root(icalparser_parse_string(bytes->c_str()));
        if (!root) continue;
        // Found by its start: an occurrence lasting centuries overlaps as
        // many others as began in them.
        occurrences(
            root.get(), reader, event.start - std::chrono::seconds(1), event.start + std::chrono::seconds(1),
            [&](const Occurrence& o) {
                if (found || occurrenceID(o.event, o.start) != event.id)
                    return found ? Next::stop : Next::more;
                found = true;
                repeating = o.repeating || !icaltime_is_null_time(icalcomponent_get_recurrenceid(o.event));
                return Next::stop;
            },
            Match::startingIn);
    }
    return repeating;
}

std::u16string CalendarEvents::save(const EventDraft& draft,
                                    const std::optional<AgendaEvent>& replacing) const {
    if (!isAuthorized()) throw SaveError::noAccess();
    std::u16string calendarID = draft.calendarID;
    if (calendarID.empty()) {
        const std::vector<Calendar> choices = writableCalendars();
        if (defaultCalendar_ && std::any_of(choices.begin(), choices.end(),
                                            [&](const Calendar& c) { return c.id == *defaultCalendar_; }))
            calendarID = *defaultCalendar_;
        else if (!choices.empty())
            calendarID = choices.front().id;
    }
    const fs::path folder = root_ / utf16ToUtf8(calendarID);
    std::error_code error;
    if (calendarID.empty() || calendarID.find(u'/') != std::u16string::npos || calendarID.starts_with(u'.') ||
        !fs::is_directory(folder, error))
        throw SaveError::noCalendar();
    if (!writable(folder)) throw SaveError::noAccess();

    if (!replacing) {
        Component root(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                           icalproperty_new_prodid("-//dulvo//quivane//EN"), nullptr));
        icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        const std::string uid = newUUID();
        icalcomponent_set_uid(event, uid.c_str());
        apply(event, draft, calendar_);
        icalcomponent_add_component(root.get(), event);
        writeAtomically(folder / (uid + ".ics"), icalcomponent_as_ical_string(root.get()));
        return occurrenceID(
            event, Reader{calendar_}.instant(icalcomponent_get_dtstart(event)).value_or(draft.start));
    }

    const Reader reader{calendar_};
    // The event is looked for in every calendar, its own first: another
    // program may have moved it since the agenda read it.
    std::vector<fs::path> searched;
    for (const Calendar& c : calendars())
        searched.push_back(root_ / utf16ToUtf8(c.id));
    const auto own = std::find(searched.begin(), searched.end(), root_ / utf16ToUtf8(replacing->calendarID));
    if (own != searched.end()) std::rotate(searched.begin(), own, own + 1);
    std::vector<fs::path> files;
    for (const fs::path& f : searched)
        for (fs::path& file : itemFiles(f))
            files.push_back(std::move(file));
    for (const fs::path& file : files) {
        const fs::path from = file.parent_path();
        std::optional<std::string> bytes = readFile(file);
        if (!bytes) continue;
        Component root(icalparser_parse_string(bytes->c_str()));
        if (!root) continue;
        std::optional<Occurrence> match;
        occurrences(
            root.get(), reader, replacing->start - std::chrono::seconds(1),
            replacing->start + std::chrono::seconds(1),
            [&](const Occurrence& o) {
                if (!match && occurrenceID(o.event, o.start) == replacing->id) match = o;
                return match ? Next::stop : Next::more;
            },
            Match::startingIn);
        if (!match) continue;
        // The source file changes in every case, the target's folder too
        // when the event moves: both must be writable before anything is.
        if (!writable(from)) throw SaveError::noAccess();
        const bool isOverride = !icaltime_is_null_time(icalcomponent_get_recurrenceid(match->event));
        if (from != folder && (match->repeating || isOverride))
            return moveOccurrence(root.get(), *match, draft, file, folder, calendar_);
        icalcomponent* target = match->event;
        if (match->repeating) {
            // One occurrence of a repeating event: an overriding copy of the
            // master with its alarms and other properties, without the rules.
            target = icalcomponent_new_clone(match->event);
            for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY,
                                           ICAL_EXRULE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
                replaceProperty(target, kind, nullptr);
            icalcomponent_add_property(target, seriesStamp(icalproperty_new_recurrenceid(match->original),
                                                           match->original, match->event));
            if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
                icalcomponent_add_component(root.get(), target);
        }
        apply(target, draft, calendar_);
        const std::u16string id =
            occurrenceID(target, reader.instant(icalcomponent_get_dtstart(target)).value_or(draft.start));
        const bool moves = !match->repeating && !isOverride && from != folder;
        // A file of the same name in the other calendar is another item:
        // the moved one takes a new name rather than replacing it.
        fs::path destination = file;
        if (moves) {
            destination = folder / file.filename();
            if (fs::exists(fs::symlink_status(destination, error)))
                destination = folder / (newUUID() + ".ics");
        }
        writeAtomically(destination, icalcomponent_as_ical_string(root.get()));
        if (match->repeating && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
            icalcomponent_free(target);
        if (moves) fs::remove(file, error);
        return id;
    }
    throw SaveError::gone();
}

std::optional<fs::path> CalendarEvents::itemFile(std::u16string_view calendarID, std::u16string_view uid) const {
    if (calendarID.empty() || calendarID.find(u'/') != std::u16string_view::npos || calendarID.starts_with(u'.') ||
        uid.empty())
        return std::nullopt;
    const std::string wanted = utf16ToUtf8(uid);
    for (const fs::path& file : itemFiles(root_ / utf16ToUtf8(calendarID))) {
        std::optional<std::string> bytes = readFile(file);
        if (!bytes) continue;
        Component root(icalparser_parse_string(bytes->c_str()));
        if (!root) continue;
        for (icalcomponent* e = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            const char* own = icalcomponent_get_uid(e);
            if (own && wanted == own) return file;
        }
    }
    return std::nullopt;
}

} // namespace quivane
