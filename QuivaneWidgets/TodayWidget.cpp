#include "QuivaneWidgets/TodayWidget.h"

#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "OrgApp/Shell/AppLink.h"

namespace quivane {

namespace {

using WidgetColors::System;

std::u16string count(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

std::vector<ViewItem> rows(const std::vector<AgendaSnapshot::Row>& list, bool compact,
                           std::u16string_view empty, ColorScheme scheme) {
    std::vector<ViewItem> items;
    if (list.empty()) {
        ViewItem item;
        item.text = {std::u16string(empty), TextStyle::caption,
                     WidgetColors::system(System::secondary, scheme)};
        items.push_back(std::move(item));
    }
    for (const AgendaSnapshot::Row& r : list) {
        ViewItem item;
        item.kind = ViewItem::Kind::row;
        item.row = compact ? smallRow(r, scheme) : wideRow(r, scheme);
        // Rows of the small size are no tap targets of their own.
        if (!compact)
            if (std::optional<AppLink> link = r.link()) item.url = link->url();
        items.push_back(std::move(item));
    }
    return items;
}

template <typename T> std::vector<T> first(const std::vector<T>& list, std::size_t n) {
    return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size()))};
}

} // namespace

RowView smallRow(const AgendaSnapshot::Row& row, ColorScheme scheme) {
    RowView v;
    v.compact = true;
    const RGBA secondary = WidgetColors::system(System::secondary, scheme);
    v.gutter = {row.gutter, TextStyle::caption2Medium,
                WidgetColors::rowColor(row.statusColor, scheme, secondary), 0};
    v.title = {row.title, TextStyle::caption, WidgetColors::system(System::primary, scheme), 1};
    return v;
}

RowView wideRow(const AgendaSnapshot::Row& row, ColorScheme scheme) {
    RowView v;
    const RGBA secondary = WidgetColors::system(System::secondary, scheme);
    v.gutter = {row.gutter, TextStyle::caption2Medium,
                WidgetColors::rowColor(row.statusColor, scheme, secondary), 1};
    if (row.todo)
        v.todo = StyledText{*row.todo, TextStyle::badge,
                            WidgetColors::rowColor(row.todoColor, scheme, secondary), 1};
    if (row.priority)
        v.priority = StyledText{
            *row.priority, TextStyle::badge,
            WidgetColors::rowColor(row.priorityColor, scheme, WidgetColors::system(System::orange, scheme)),
            1};
    v.title = {row.title, TextStyle::caption, WidgetColors::system(System::primary, scheme), 1};
    v.categoryColor = WidgetColors::rowColor(row.categoryColor, scheme, secondary);
    return v;
}

std::u16string formatDate(Instant date, std::u16string_view skeleton, const CalendarContext& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString(skeleton.data(), static_cast<int32_t>(skeleton.size())), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.adoptCalendar(calendar.makeCalendar().release());
    icu::UnicodeString out;
    format.format(static_cast<UDate>(date.time_since_epoch().count()), out);
    return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
}

namespace TodayView {

WidgetView make(const AgendaEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar) {
    WidgetView view;
    view.url = AppLink::agenda().url();
    const AgendaSnapshot* s = entry.snapshot.get();
    view.background = s ? WidgetColors::color(s->colors, u"agenda-background", scheme)
                              .value_or(WidgetColors::system(System::windowBackground, scheme))
                        : WidgetColors::system(System::windowBackground, scheme);
    const RGBA secondary = WidgetColors::system(System::secondary, scheme);
    if (!s) {
        view.message = StyledText{u"Open quivane to show your agenda here.", TextStyle::caption, secondary};
        return view;
    }
    const bool small = family == WidgetFamily::small;
    view.spacing = small ? 4 : 6;

    ViewHeader header;
    header.leading = {formatDate(entry.date, small ? u"EEEd" : u"EEEEdMMM", calendar),
                      TextStyle::subheadlineSemibold,
                      WidgetColors::color(s->colors, u"agenda-today", scheme)
                          .value_or(WidgetColors::system(System::accent, scheme)),
                      1};
    const std::int64_t overdue = s->overdueCount(entry.date, calendar);
    if (overdue > 0 && !small) {
        RGBA color = WidgetColors::system(System::red, scheme);
        const AgendaSnapshot::Day* day = s->day(entry.date, calendar);
        if (day && !day->overdue.empty() && day->overdue.front().statusColor)
            color = WidgetColors::pick(*day->overdue.front().statusColor, scheme)
                        .value_or(WidgetColors::system(System::primary, scheme));
        header.trailing.push_back({count(overdue) + u" overdue", TextStyle::caption2Semibold, color, 1});
    }
    const std::int64_t open = s->openCount(entry.date, calendar);
    header.trailing.push_back(
        {small ? count(open) : count(open) + u" open", TextStyle::caption2Semibold, secondary, 1});
    view.header = std::move(header);

    const std::vector<AgendaSnapshot::Row> upcoming = s->upcoming(entry.date, calendar);
    const std::size_t limit = small ? 3 : family == WidgetFamily::large ? 6 : 4;
    const std::vector<AgendaSnapshot::Row> shown = first(upcoming, limit);
    view.items = rows(shown, small, u"Nothing left today", scheme);
    if (family == WidgetFamily::large)
        if (const AgendaSnapshot::Day* next = s->dayAfter(entry.date, calendar)) {
            std::vector<AgendaSnapshot::Row> list;
            for (const auto* part : {&next->rows, &next->overdue})
                for (const AgendaSnapshot::Row& r : *part)
                    if (!r.isDone) list.push_back(r);
            ViewItem divider;
            divider.kind = ViewItem::Kind::divider;
            divider.dividerColor =
                WidgetColors::withOpacity(WidgetColors::system(System::primary, scheme), 0.12);
            view.items.push_back(divider);
            ViewItem heading;
            heading.text = {u"Tomorrow", TextStyle::captionSemibold, secondary, 1};
            view.items.push_back(heading);
            for (ViewItem& item : rows(first(list, 9 - shown.size()), false, u"Nothing scheduled", scheme))
                view.items.push_back(std::move(item));
        }
    return view;
}

} // namespace TodayView

} // namespace quivane
