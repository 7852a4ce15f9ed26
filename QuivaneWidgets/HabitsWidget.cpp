#include "QuivaneWidgets/HabitsWidget.h"

#include <algorithm>

#include "OrgApp/Shell/AppLink.h"
#include "OrgCore/Agenda/Days.h"

namespace quivane::HabitsView {

namespace {

using WidgetColors::System;

std::u16string count(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

struct FaceStyle {
    System builtIn;
    std::u16string_view key;
    double opacity;
};

FaceStyle style(Habit::Face face) {
    switch (face) {
    case Habit::Face::clear:
        return {System::blue, u"habit-clear", 0.7};
    case Habit::Face::clearFuture:
        return {System::blue, u"habit-clear", 0.3};
    case Habit::Face::ready:
        return {System::green, u"habit-ready", 0.8};
    case Habit::Face::readyFuture:
        return {System::green, u"habit-ready", 0.3};
    case Habit::Face::alert:
        return {System::yellow, u"habit-alert", 0.85};
    case Habit::Face::alertFuture:
        return {System::yellow, u"habit-alert", 0.35};
    case Habit::Face::overdue:
        return {System::red, u"habit-overdue", 0.8};
    case Habit::Face::overdueFuture:
        return {System::red, u"habit-overdue", 0.3};
    }
    return {System::blue, u"habit-clear", 0.7};
}

} // namespace

RGBA cellColor(Habit::Face face, const std::map<std::u16string, AgendaSnapshot::Hex>& colors,
               ColorScheme scheme) {
    const FaceStyle s = style(face);
    RGBA color = WidgetColors::system(s.builtIn, scheme);
    if (const auto it = colors.find(std::u16string(s.key)); it != colors.end())
        color =
            WidgetColors::pick(it->second, scheme).value_or(WidgetColors::system(System::primary, scheme));
    return WidgetColors::withOpacity(color, s.opacity);
}

WidgetView make(const HabitEntry& entry, WidgetFamily family, ColorScheme scheme,
                const CalendarContext& calendar) {
    WidgetView view;
    view.background = WidgetColors::system(System::windowBackground, scheme);
    view.url = AppLink::agenda().url();
    const RGBA primary = WidgetColors::system(System::primary, scheme);
    const RGBA secondary = WidgetColors::system(System::secondary, scheme);
    const HabitSnapshot* s = entry.snapshot.get();
    if (!s) {
        view.message = StyledText{u"Open quivane to show your habits here.", TextStyle::caption, secondary};
        return view;
    }
    if (s->habits.empty()) {
        view.message = StyledText{u"No habits in the agenda. Give an entry STYLE: habit.", TextStyle::caption,
                                  secondary};
        return view;
    }
    const bool small = family != WidgetFamily::medium && family != WidgetFamily::large;
    const std::size_t limit = family == WidgetFamily::large ? 9 : family == WidgetFamily::medium ? 4 : 3;
    const std::int64_t today = Days::absolute(entry.date, calendar);
    const auto done = std::count_if(s->habits.begin(), s->habits.end(), [&](const HabitSnapshot::Entry& e) {
        return std::find(e.habit.doneDates.begin(), e.habit.doneDates.end(), today) !=
               e.habit.doneDates.end();
    });
    view.spacing = small ? 6 : 8;
    view.header =
        ViewHeader{{u"Habits", TextStyle::subheadlineSemibold, primary, 1},
                   {{count(done) + u"/" + count(static_cast<std::int64_t>(s->habits.size())) + u" today",
                     TextStyle::caption2Semibold, secondary, 1}}};
    for (std::size_t i = 0; i < std::min(limit, s->habits.size()); ++i) {
        const HabitSnapshot::Entry& habit = s->habits[i];
        ViewItem item;
        item.kind = ViewItem::Kind::habit;
        HabitRowView& row = item.habit;
        row.compact = small;
        row.title = {habit.title, TextStyle::caption, primary, 1};
        row.cellWidth = small ? 12 : 5;
        row.cellHeight = small ? 8 : 12;
        row.borderColor = primary;
        std::int64_t doneCells = 0;
        for (const Habit::Cell& c : habit.habit.graph(today, small ? 6 : 21, small ? 1 : 7)) {
            row.cells.push_back(
                {c.day, cellColor(c.face, s->colors, scheme), c.glyph == u'*', c.glyph == u'!'});
            doneCells += c.glyph == u'*';
        }
        row.label = u"Done " + count(doneCells) + u" of " +
                    count(static_cast<std::int64_t>(row.cells.size())) + u" days";
        // A habit without a file (the sample's) has no heading to open.
        item.url =
            habit.path.empty() ? AppLink::agenda().url() : AppLink::entry(habit.path, habit.offset).url();
        view.items.push_back(std::move(item));
    }
    return view;
}

} // namespace quivane::HabitsView
