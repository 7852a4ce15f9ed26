#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgPresentation/Theme/RGBA.h"
#include "QuivaneWidgets/WidgetColors.h"

namespace quivane {

// The sizes a widget is drawn in: the three desktop sizes, and the one-line
// and round forms Up Next also lays out.
enum class WidgetFamily { small, medium, large, inlineAccessory, circular };
std::u16string_view familyName(WidgetFamily family);
std::optional<WidgetFamily> familyNamed(std::u16string_view name);

// The text styles of the widgets (sizes in points in the painter).
enum class TextStyle {
    caption,
    captionSemibold,
    caption2,
    caption2Medium,
    caption2Semibold,
    subheadlineSemibold,
    headline,
    body,
    title2Semibold,
    badge, // the TODO chip and the priority badge
};
std::u16string_view styleName(TextStyle style);

struct StyledText {
    std::u16string text;
    TextStyle style = TextStyle::caption;
    RGBA color;
    int maxLines = 0; // 0: as many as it takes
    bool operator==(const StyledText&) const = default;
};

// One agenda row: two lines in the small size, one wide line otherwise.
struct RowView {
    bool compact = false;
    StyledText gutter;
    StyledText title;
    std::optional<StyledText> todo;     // a chip filled with its colour at 0.14
    std::optional<StyledText> priority; // in a ring of its colour
    RGBA categoryColor;                 // the wide row's dot
    bool operator==(const RowView&) const = default;
};

// One day of a habit's consistency strip.
struct CellView {
    std::int64_t day = 0;
    RGBA fill;
    bool dot = false;    // done that day
    bool border = false; // today, not done
    bool operator==(const CellView&) const = default;
};

struct HabitRowView {
    bool compact = false; // title above the strip
    StyledText title;
    std::vector<CellView> cells;
    double cellWidth = 0;
    double cellHeight = 0;
    RGBA borderColor;
    std::u16string label; // "Done 5 of 7 days"
    bool operator==(const HabitRowView&) const = default;
};

struct ViewItem {
    enum class Kind { text, row, divider, habit };
    Kind kind = Kind::text;
    StyledText text;
    RowView row;
    HabitRowView habit;
    std::optional<std::u16string> url; // a tap target of its own
    RGBA dividerColor;
};

struct ViewHeader {
    StyledText leading;
    std::vector<StyledText> trailing;
};

// Everything one widget shows for one timeline entry, in one size and
// scheme: what the painter draws, the dump prints and a click opens.
struct WidgetView {
    RGBA background;
    std::u16string url;                // where a tap outside the row links goes
    std::optional<StyledText> message; // alone, centred in the whole widget
    std::optional<ViewHeader> header;
    std::vector<ViewItem> items;
    double spacing = 6;
    bool centred = false;      // a centred stack (the round form)
    std::optional<RGBA> plate; // the round form's backing disc
    std::u16string accessibleName;
};

} // namespace quivane
