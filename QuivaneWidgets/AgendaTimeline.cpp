#include "QuivaneWidgets/AgendaTimeline.h"

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"
#include "QuivaneWidgets/SnapshotReader.h"

namespace quivane {

namespace {

using Hex = AgendaSnapshot::Hex;
using Row = AgendaSnapshot::Row;

Instant startOfDay(Instant at, const CalendarContext& calendar) {
    const DateComponents c = calendar.components(at);
    return calendar.instant(c.year, c.month, c.day).value_or(at);
}

Row sampleRow(std::u16string title, std::u16string gutter, std::u16string status, std::u16string category,
              std::optional<std::u16string> todo, std::optional<std::u16string> priority) {
    Row r;
    r.id = title;
    r.title = std::move(title);
    r.gutter = std::move(gutter);
    r.category = std::move(category);
    r.todo = std::move(todo);
    r.priority = std::move(priority);
    if (status == u"overdue")
        r.statusColor = Hex{u"#d70015", u"#ff6961"};
    else if (status == u"due-soon")
        r.statusColor = Hex{u"#c93400", u"#ff9f0a"};
    else
        r.statusColor = Hex{u"#6c6c70", u"#98989d"};
    r.status = std::move(status);
    if (r.todo == u"TODO") r.todoColor = Hex{u"#d70015", u"#ff6961"};
    if (r.todo == u"NEXT") r.todoColor = Hex{u"#0a66d8", u"#409cff"};
    if (r.priority == u"A") r.priorityColor = Hex{u"#d70015", u"#ff6961"};
    r.categoryColor = Hex{u"#2e6b8f", u"#7fb8d9"};
    return r;
}

} // namespace

std::filesystem::path widgetsFolder() {
    return WorkspaceModel::defaultDirectory() / "Widgets";
}

AgendaSnapshot sampleAgenda(Instant date, const CalendarContext& calendar) {
    AgendaSnapshot s;
    s.generated = date;
    s.colors = {{u"agenda-today", {u"#007aff", u"#0a84ff"}},
                {u"agenda-time", {u"#6c6c70", u"#98989d"}},
                {u"foreground", {u"#1f2328", u"#e6edf3"}}};
    const Instant start = startOfDay(date, calendar);
    // Times are the day's start plus fixed seconds, so on a day the clocks
    // change they differ from the wall-clock times of the gutters.
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };

    AgendaSnapshot::Day today;
    today.day = 0;
    today.date = start;
    today.header = u"Today";
    today.overdue.push_back(
        sampleRow(u"Send the forms", u"3d late", u"overdue", u"home", u"TODO", std::nullopt));
    Row standup = sampleRow(u"Standup", u"09:30", u"normal", u"work", std::nullopt, std::nullopt);
    standup.start = at(34200);
    Row review = sampleRow(u"Review the draft", u"11:00\u201312:00", u"normal", u"work", u"NEXT", u"A");
    review.start = at(39600);
    review.end = at(43200);
    Row dentist = sampleRow(u"Dentist", u"14:00", u"normal", u"home", std::nullopt, std::nullopt);
    dentist.start = at(50400);
    Row expenses = sampleRow(u"File expenses", u"Due today", u"due-soon", u"work", u"TODO", std::nullopt);
    today.rows = {standup, review, dentist, expenses};

    const DateComponents c = calendar.components(start);
    AgendaSnapshot::Day tomorrow;
    tomorrow.day = 1;
    tomorrow.date = calendar.instant(c.year, c.month, c.day + 1).value_or(start + std::chrono::hours(24));
    tomorrow.header = u"Tomorrow";
    tomorrow.rows.push_back(
        sampleRow(u"Plan the week", u"Scheduled", u"normal", u"work", u"TODO", std::nullopt));
    s.days = {std::move(today), std::move(tomorrow)};
    return s;
}

namespace AgendaProvider {

std::shared_ptr<const AgendaSnapshot> read(const std::filesystem::path& folder) {
    const std::optional<std::string> bytes =
        readRegularFile((folder / "agenda.json").string(), maxSnapshotBytes);
    if (!bytes) return nullptr;
    std::optional<AgendaSnapshot> snapshot = readAgendaSnapshot(*bytes);
    if (!snapshot) return nullptr;
    return std::make_shared<const AgendaSnapshot>(std::move(*snapshot));
}

AgendaEntry placeholder(Instant now, const CalendarContext& calendar) {
    return {now, std::make_shared<const AgendaSnapshot>(sampleAgenda(now, calendar))};
}

AgendaEntry snapshot(std::shared_ptr<const AgendaSnapshot> read, bool preview, Instant now,
                     const CalendarContext& calendar) {
    if (!read && preview) return placeholder(now, calendar);
    return {now, std::move(read)};
}

std::vector<AgendaEntry> timeline(std::shared_ptr<const AgendaSnapshot> snapshot, Instant now,
                                  const CalendarContext& calendar) {
    std::vector<AgendaEntry> entries{{now, snapshot}};
    if (snapshot) {
        for (Instant at : snapshot->changes(now, calendar))
            entries.push_back({at, snapshot});
    } else {
        const DateComponents c = calendar.components(now);
        if (std::optional<Instant> next = calendar.instant(c.year, c.month, c.day + 1))
            entries.push_back({*next, snapshot});
    }
    return entries;
}

} // namespace AgendaProvider

} // namespace quivane
