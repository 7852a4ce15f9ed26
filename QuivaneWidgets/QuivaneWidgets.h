#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuivaneWidgets/AgendaTimeline.h"
#include "QuivaneWidgets/HabitTimeline.h"
#include "QuivaneWidgets/WidgetView.h"

// `quivane-widgets` shows the Today, Up Next and Habits widgets on the desktop
// from the snapshot files the main program writes into the data folder's
// "Widgets" folder. It opens nothing for writing: a click hands the row's
// "quivane:" link to the desktop, which gives it to the running program.
namespace quivane {

// The three widgets the program offers, in this order.
enum class WidgetKind { today, habits, upNext };

struct WidgetInfo {
    WidgetKind kind;
    std::u16string_view id;   // "dulvo.quivane.today", ...
    std::u16string_view name; // "today", "habits", "up-next" on the command line
    std::u16string_view displayName;
    std::u16string_view description;
    std::vector<WidgetFamily> families;
    WidgetFamily defaultFamily;
};

namespace QuivaneWidgets {

const std::vector<WidgetInfo>& widgets();
const WidgetInfo& info(WidgetKind kind);
std::optional<WidgetKind> kindNamed(std::u16string_view name);
// The families a widget lays out: its own, and for Up Next the one-line and
// round forms too.
bool lays(WidgetKind kind, WidgetFamily family);

// Which entries a widget shows: its timeline, or the one entry of a preview
// (the sample when there is no file) or of a placeholder (always the sample).
enum class Source { timeline, preview, placeholder };

// One widget's timeline, read from the folder, as the views of its entries.
struct Dated {
    Instant date{};
    WidgetView view;
};
std::vector<Dated> views(WidgetKind kind, WidgetFamily family, ColorScheme scheme, Source source,
                         const std::filesystem::path& folder, Instant now, const CalendarContext& calendar);

// The view current at `now`: the entry with the latest date not after it
// (the first entry when all are later).
std::size_t current(const std::vector<Dated>& entries, Instant now);

// The timeline and every entry's texts, colours and links of the widgets,
// as JSON.
std::string dump(const std::vector<WidgetKind>& kinds, std::optional<WidgetFamily> family, ColorScheme scheme,
                 Source source, const std::filesystem::path& folder, Instant now,
                 const CalendarContext& calendar);

} // namespace QuivaneWidgets

} // namespace quivane
