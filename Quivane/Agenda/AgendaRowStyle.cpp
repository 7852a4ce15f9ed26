/*
 * Derives the symbol, colours and opacity an agenda row is painted with, and the colour and width
 * of a habit graph's cells. Colours named by a theme face are looked up at once, with a system
 * colour as the fallback. Those that hang on status, event, category, keyword or priority are
 * dynamic instead: a callback asks the theme once it is told whether the look is dark. The
 * callbacks hold the shared theme and copies of the row's values, so they don't lean on the row
 * they came from.
 */
#include "Quivane/Agenda/AgendaRowStyle.h"

namespace quivane {

namespace {

FaceColor face(const ThemeSpec& theme, std::u16string_view name, FaceColor fallback) {
    if (std::optional<FaceColor> c = ThemeColors::color(theme, name)) return *c;
    return fallback;
}

FaceColor system(SystemColor c, double opacity = 1) {
    return ThemeColors::system(c, opacity);
}

} // namespace

// Status wins over kind: an overdue deadline gives the exclamation mark and not the flag. A row
// without an icon kind gets no symbol, even when done.
std::optional<std::u16string> AgendaRowStyle::symbolOf(const AgendaRow& row) {
    if (!row.icon) return std::nullopt;
    if (row.status == AgendaRow::Status::done) return u"checkmark.circle.fill";
    if (row.status == AgendaRow::Status::overdue) return u"exclamationmark.circle.fill";
    switch (*row.icon) {
    case AgendaRow::Icon::scheduled:
        return u"calendar";
    case AgendaRow::Icon::deadline:
        return u"flag.fill";
    case AgendaRow::Icon::habit:
        return u"repeat";
    case AgendaRow::Icon::event:
        return u"circle.fill";
    case AgendaRow::Icon::timestamp:
        return row.start ? u"clock" : u"calendar";
    case AgendaRow::Icon::reminder:
        return u"circle";
    }
    return std::nullopt;
}

AgendaRowStyle::AgendaRowStyle(const AgendaRow& row, const std::shared_ptr<const ThemeSpec>& shared,
                               bool selected, bool hovered, bool marked) {
    const ThemeSpec& theme = *shared;
    symbol = symbolOf(row);
    // An empty icon compares unequal to event, so a row without a kind gets 10.
    symbolSize = row.icon == AgendaRow::Icon::event ? 8 : 10;
    const AgendaRow::Status s = row.status;
    status = ThemeColors::dynamic(SystemColor::secondaryLabel,
                                  [shared, s](bool dark) { return shared->statusColor(s, dark); });
    secondary = system(SystemColor::secondaryLabel);
    if (row.event) {
        const AgendaEvent event = *row.event;
        const FaceColor eventColor = ThemeColors::dynamic(
            SystemColor::purple, [shared, event](bool dark) { return shared->eventColor(event, dark); });
        icon = eventColor;
        categoryDot = eventColor;
    } else {
        // With any status but normal, the icon takes the status colour.
        icon = s == AgendaRow::Status::normal ? system(SystemColor::secondaryLabel, 0.8) : status;
        const std::u16string category = row.category;
        categoryDot = ThemeColors::dynamic(SystemColor::label, [shared, category](bool dark) {
            return std::optional<RGBA>(shared->categoryColor(category, dark));
        });
    }
    categoryText = face(theme, u"agenda-category", secondary);
    title = row.isDone ? secondary : face(theme, u"foreground", system(SystemColor::label));
    tags = face(theme, u"tags", secondary);
    if (row.todo) {
        const std::u16string keyword = *row.todo;
        const bool done = row.isDone;
        todo = ThemeColors::dynamic(
            done ? SystemColor::green : SystemColor::red,
            [shared, keyword, done](bool dark) { return shared->todoColor(keyword, done, dark); });
    }
    if (row.priority) {
        const std::u16string letter = *row.priority;
        priority = ThemeColors::dynamic(
            SystemColor::orange, [shared, letter](bool dark) { return shared->priorityColor(letter, dark); });
    }
    if (selected) {
        // Selection is tested first, so a row both selected and hovered gets the selection colour;
        // with neither, the background stays empty.
        background = face(theme, u"selection", system(SystemColor::accent, 0.2));
    } else if (hovered) {
        background = system(SystemColor::label, 0.05);
    }
    if (marked) mark = face(theme, u"agenda-today", system(SystemColor::accent));
    boldGutter = s == AgendaRow::Status::overdue || s == AgendaRow::Status::dueSoon;
    contentOpacity = row.isBlocked ? 0.5 : 1;
}

namespace HabitColors {

// A future face shares its theme name with the plain one and differs in opacity: ready is 0.75,
// readyFuture 0.35.
FaceColor color(Habit::Face f, const ThemeSpec& theme) {
    struct Entry {
        const char16_t* face;
        SystemColor fallback;
        double opacity;
    };
    Entry e{u"habit-clear", SystemColor::blue, 0.7};
    switch (f) {
    case Habit::Face::clear:
        e = {u"habit-clear", SystemColor::blue, 0.7};
        break;
    case Habit::Face::clearFuture:
        e = {u"habit-clear", SystemColor::blue, 0.35};
        break;
    case Habit::Face::ready:
        e = {u"habit-ready", SystemColor::green, 0.75};
        break;
    case Habit::Face::readyFuture:
        e = {u"habit-ready", SystemColor::green, 0.35};
        break;
    case Habit::Face::alert:
        e = {u"habit-alert", SystemColor::yellow, 0.85};
        break;
    case Habit::Face::alertFuture:
        e = {u"habit-alert", SystemColor::yellow, 0.4};
        break;
    case Habit::Face::overdue:
        e = {u"habit-overdue", SystemColor::red, 0.75};
        break;
    case Habit::Face::overdueFuture:
        e = {u"habit-overdue", SystemColor::red, 0.35};
        break;
    }
    // The fallback is made at full opacity and the entry's opacity is applied afterwards, to a
    // theme colour and a system colour alike.
    return face(theme, e.face, system(e.fallback)).withOpacity(e.opacity);
}

int width(std::size_t cells) {
    // Neighbouring cells are 1 apart: 3 cells take 3 * 8 + 2 = 26. Zero is handled apart because
    // cells - 1 would wrap round in the unsigned type.
    return cells == 0 ? 0 : int(cells) * cellWidth + int(cells - 1);
}

} // namespace HabitColors
} // namespace quivane
