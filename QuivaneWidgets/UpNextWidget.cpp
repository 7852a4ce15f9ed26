#include "QuivaneWidgets/UpNextWidget.h"

#include "OrgApp/Shell/AppLink.h"

namespace quivane::UpNextView {

namespace {

using WidgetColors::System;

std::u16string count(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

ViewItem text(std::u16string s, TextStyle style, RGBA color, int lines) {
    ViewItem item;
    item.text = {std::move(s), style, color, lines};
    return item;
}

} // namespace

std::optional<AgendaSnapshot::Row> next(const AgendaEntry& entry, const CalendarContext& calendar) {
    if (!entry.snapshot) return std::nullopt;
    std::vector<AgendaSnapshot::Row> upcoming = entry.snapshot->upcoming(entry.date, calendar);
    if (upcoming.empty()) return std::nullopt;
    return std::move(upcoming.front());
}

WidgetView make(const AgendaEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar) {
    WidgetView view;
    view.background = WidgetColors::system(System::windowBackground, scheme);
    const std::optional<AgendaSnapshot::Row> row = next(entry, calendar);
    const std::optional<AppLink> link = row ? row->link() : std::nullopt;
    view.url = (link ? *link : AppLink::agenda()).url();
    const std::int64_t open = entry.snapshot ? entry.snapshot->openCount(entry.date, calendar) : 0;
    const RGBA primary = WidgetColors::system(System::primary, scheme);
    const RGBA secondary = WidgetColors::system(System::secondary, scheme);
    switch (family) {
    case WidgetFamily::circular:
        view.centred = true;
        view.spacing = -2;
        view.plate = WidgetColors::withOpacity(secondary, 0.25);
        view.items = {text(count(open), TextStyle::title2Semibold, primary, 1),
                      text(u"open", TextStyle::caption2, primary, 1)};
        view.accessibleName = count(open) + u" open today";
        break;
    case WidgetFamily::inlineAccessory: {
        std::u16string line = row                          ? row->gutter + u" " + row->title
                              : entry.snapshot && open > 0 ? count(open) + u" open today"
                                                           : u"Agenda clear";
        view.spacing = 0;
        view.items = {text(std::move(line), TextStyle::body, primary, 1)};
        break;
    }
    default:
        view.spacing = 0;
        if (row) {
            view.items = {text(row->gutter, TextStyle::headline, primary, 1),
                          text(row->title, TextStyle::body, primary, 2)};
        } else {
            view.items = {
                text(u"Agenda", TextStyle::headline, primary, 1),
                text(entry.snapshot ? u"Nothing left today" : u"Open quivane", TextStyle::body, primary, 0)};
        }
        break;
    }
    return view;
}

} // namespace quivane::UpNextView
