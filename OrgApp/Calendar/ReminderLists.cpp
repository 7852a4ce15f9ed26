/*
 * Turns the unfinished to-dos in the calendar store's .ics files into agenda events. A read runs
 * from the store's folders, through the chosen lists and their item files, to libical components;
 * each open VTODO becomes a short-lived record, which is then given a point in time. To-dos
 * without a usable due date drop out on the way. The asynchronous entry point runs this same
 * synchronous read on a pool thread and posts the result back to the application object's thread.
 * The object's only state is the root path, so a worker can rebuild it from a copy.
 */
#include "OrgApp/Calendar/ReminderLists.h"

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <libical/ical.h>

#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// Any program that syncs the store may leave a named pipe or a link to a
// device there: only a regular file within the bound is read, never waited on.
std::optional<std::string> readFile(const fs::path& path) {
    return readRegularFile(path.string(), Bounds::calendarItem.bytes);
}

// Owns a parsed libical tree and frees it at scope end; null is allowed. Pointers to inner
// components are borrowed and die with it.
struct Component {
    icalcomponent* c = nullptr;
    explicit Component(icalcomponent* c) : c(c) {}
    ~Component() {
        if (c) icalcomponent_free(c);
    }
    // A copy would free the same tree twice.
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
};

// Null and invalid UTF-8 both give an empty string, so callers test for empty only.
std::u16string text(const char* s) {
    return s && isValidUtf8(s) ? utf8ToUtf16(s) : std::u16string();
}

// The item files of a collection: regular ".ics" files, in name order.
std::vector<fs::path> itemFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code overloads nothing here throws for a missing or unreadable folder: the
    // loop ends and the files found so far are returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.') || !name.ends_with(".ics")) continue;
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes repeated reads give the same order, also among
    // reminders due at the same instant.
    std::sort(files.begin(), files.end());
    return files;
}

// Either sign is enough: a COMPLETED property counts whatever STATUS says.
bool completed(icalcomponent* todo) {
    if (icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY)) return true;
    if (icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY))
        return icalproperty_get_status(status) == ICAL_STATUS_COMPLETED;
    return false;
}

// DUE:20240503T093000Z gives 2024, 5, 3, 9, 30 and zone "UTC". DUE;VALUE=DATE:20240503 leaves
// hour, minute and zone unset. A time with neither Z nor TZID gets no zone and is later read in
// the caller's calendar.
std::optional<DueComponents> due(icalcomponent* todo) {
    icalproperty* property = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY);
    if (!property) return std::nullopt;
    const icaltimetype t = icalproperty_get_due(property);
    if (icaltime_is_null_time(t)) return std::nullopt;
    DueComponents d;
    d.year = t.year;
    d.month = t.month;
    d.day = t.day;
    if (!icaltime_is_date(t)) {
        d.hour = t.hour;
        d.minute = t.minute;
        if (icaltime_is_utc(t)) {
            d.zone = u"UTC";
        } else if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
            d.zone = text(icalparameter_get_tzid(tzid));
        }
    }
    return d;
}

// A reminder of the store: one VTODO of a collection's item.
class StoredReminder : public ReminderRecord {
  public:
    // The list is kept by reference, so it must outlive the record.
    StoredReminder(std::u16string id, std::u16string title, std::optional<DueComponents> due,
                   const ReminderLists::List& list)
        : id_(std::move(id)), title_(std::move(title)), due_(std::move(due)), list_(list) {}
    std::u16string recordID() const override { return id_; }
    std::u16string recordTitle() const override { return title_; }
    std::optional<DueComponents> recordDue() const override { return due_; }
    std::u16string recordListID() const override { return list_.id; }
    std::u16string recordListTitle() const override { return list_.title; }
    std::optional<RGBA> recordListColor() const override { return list_.color; }

  private:
    std::u16string id_, title_;
    std::optional<DueComponents> due_;
    const ReminderLists::List& list_;
};

} // namespace

ReminderLists::ReminderLists(fs::path root) : root_(std::move(root)) {}

fs::path ReminderLists::defaultRoot() {
    return CalendarEvents::defaultRoot();
}

std::vector<ReminderLists::List> ReminderLists::lists() const {
    std::vector<List> result;
    // The collections are the store's folders, listed; their titles and
    // colours come from "displayname" and "color".
    for (const CalendarEvents::Calendar& c : CalendarEvents(root_, CalendarContext::utc()).calendars())
        result.push_back({c.id, c.title, c.color});
    return result;
}

std::optional<AgendaEvent> ReminderLists::event(const ReminderRecord& record,
                                                const CalendarContext& calendar) {
    const std::optional<DueComponents> d = record.recordDue();
    if (!d || !d->year || !d->month || !d->day) return std::nullopt;
    // The due date's own zone wins over the caller's calendar. A zone that can't be resolved
    // yields no event rather than one at a wrong time.
    std::optional<CalendarContext> zone = calendar;
    if (d->zone) zone = CalendarContext::inZone(*d->zone);
    if (!zone) return std::nullopt;
    // A date without a time is placed at midnight in the zone.
    const std::optional<Instant> at =
        zone->instant(*d->year, *d->month, *d->day, d->hour.value_or(0), d->minute.value_or(0));
    if (!at) return std::nullopt;
    AgendaEvent e;
    e.id = record.recordID();
    e.title = record.recordTitle();
    e.calendarID = record.recordListID();
    e.calendarTitle = record.recordListTitle();
    e.color = record.recordListColor();
    e.start = *at;
    // A reminder is a moment, so start and end are equal; a missing hour is what marks it as all
    // day.
    e.end = *at;
    e.isAllDay = !d->hour;
    e.isReminder = true;
    return e;
}

std::vector<AgendaEvent> ReminderLists::collect(Instant before, const std::vector<std::u16string>& chosen,
                                                const CalendarContext& calendar) const {
    std::vector<AgendaEvent> result;
    const std::vector<List> all = lists();
    // These pointers, and the records made below, refer into `all`, which must stay unchanged
    // until the loop ends.
    std::vector<const List*> selected;
    for (const List& list : all)
        if (CalendarEvents::chooses(list.id, list.title, chosen)) selected.push_back(&list);
    for (const List* list : selected) {
        for (const fs::path& file : itemFiles(root_ / utf16ToUtf8(list->id))) {
            const std::optional<std::string> bytes = readFile(file);
            if (!bytes) continue;
            Component root(icalparser_parse_string(bytes->c_str()));
            // An unreadable or unparsable file is skipped, and the others are still collected.
            if (!root.c) continue;
            const auto take = [&](icalcomponent* todo) {
                if (completed(todo)) return;
                std::u16string id = text(icalcomponent_get_uid(todo));
                // Without a usable UID the file name stands in: "milk.ics" gives the id "milk".
                if (id.empty()) id = utf8ToUtf16(file.stem().string());
                const StoredReminder record(std::move(id), text(icalcomponent_get_summary(todo)), due(todo),
                                            *list);
                // `before` is exclusive, and there is no lower bound, so overdue reminders stay
                // in.
                if (std::optional<AgendaEvent> e = event(record, calendar); e && e->start < before)
                    result.push_back(std::move(*e));
            };
            // The to-do may be the file's outermost component or sit inside a VCALENDAR; the loop
            // below sees only children, so the root is tested separately.
            if (icalcomponent_isa(root.c) == ICAL_VTODO_COMPONENT) take(root.c);
            for (icalcomponent* todo = icalcomponent_get_first_component(root.c, ICAL_VTODO_COMPONENT); todo;
                 todo = icalcomponent_get_next_component(root.c, ICAL_VTODO_COMPONENT))
                take(todo);
        }
    }
    // Stable, so equal start times keep the list and file name order from above.
    std::stable_sort(result.begin(), result.end(),
                     [](const AgendaEvent& a, const AgendaEvent& b) { return a.start < b.start; });
    return result;
}

void ReminderLists::reminders(Instant before, const std::vector<std::u16string>& chosen,
                              const CalendarContext& calendar,
                              std::function<void(std::vector<AgendaEvent>)> done) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so `done` runs here, before
    // the call returns.
    if (!app) {
        done(collect(before, chosen, calendar));
        return;
    }
    // Reading a thousand items takes a while: a worker reads, the main
    // thread gets the answer.
    QPointer<QCoreApplication> target(app);
    // The worker captures copies and never `this`, so this object may be destroyed while the read
    // is still running.
    const fs::path root = root_;
    QThreadPool::globalInstance()->start([root, before, chosen, calendar, done = std::move(done), target] {
        std::vector<AgendaEvent> events = ReminderLists(root).collect(before, chosen, calendar);
        // When the application object is gone, the result is dropped and `done` is not called.
        if (!target) return;
        QMetaObject::invokeMethod(
            target.data(), [done, events = std::move(events)]() mutable { done(std::move(events)); },
            Qt::QueuedConnection);
    });
}

} // namespace quivane
