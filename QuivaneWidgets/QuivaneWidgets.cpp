#include "QuivaneWidgets/QuivaneWidgets.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"
#include "QuivaneWidgets/HabitsWidget.h"
#include "QuivaneWidgets/TodayWidget.h"
#include "QuivaneWidgets/UpNextWidget.h"

namespace quivane {

std::u16string_view familyName(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return u"small";
    case WidgetFamily::medium:
        return u"medium";
    case WidgetFamily::large:
        return u"large";
    case WidgetFamily::inlineAccessory:
        return u"inline";
    case WidgetFamily::circular:
        return u"circular";
    }
    return u"small";
}

std::optional<WidgetFamily> familyNamed(std::u16string_view name) {
    for (WidgetFamily f : {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large,
                           WidgetFamily::inlineAccessory, WidgetFamily::circular})
        if (familyName(f) == name) return f;
    return std::nullopt;
}

std::u16string_view styleName(TextStyle style) {
    switch (style) {
    case TextStyle::caption:
        return u"caption";
    case TextStyle::captionSemibold:
        return u"caption-semibold";
    case TextStyle::caption2:
        return u"caption2";
    case TextStyle::caption2Medium:
        return u"caption2-medium";
    case TextStyle::caption2Semibold:
        return u"caption2-semibold";
    case TextStyle::subheadlineSemibold:
        return u"subheadline-semibold";
    case TextStyle::headline:
        return u"headline";
    case TextStyle::body:
        return u"body";
    case TextStyle::title2Semibold:
        return u"title2-semibold";
    case TextStyle::badge:
        return u"badge";
    }
    return u"caption";
}

namespace QuivaneWidgets {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

std::string hex(const RGBA& c) {
    // Alpha always written, so that opacities read the same in every entry.
    RGBA opaque = c;
    opaque.alpha = 1;
    std::string s = utf8(opaque.hex());
    static const char* digits = "0123456789abcdef";
    const int a = static_cast<int>(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255));
    s += digits[a >> 4];
    s += digits[a & 15];
    return s;
}

Json text(const StyledText& t) {
    Json j = {{"text", utf8(t.text)}, {"style", utf8(styleName(t.style))}, {"color", hex(t.color)}};
    if (t.maxLines) j["lines"] = t.maxLines;
    return j;
}

Json item(const ViewItem& i) {
    Json j;
    switch (i.kind) {
    case ViewItem::Kind::text:
        j = {{"kind", "text"}};
        j.update(text(i.text));
        break;
    case ViewItem::Kind::divider:
        j = {{"kind", "divider"}, {"color", hex(i.dividerColor)}};
        break;
    case ViewItem::Kind::row:
        j = {{"kind", i.row.compact ? "small-row" : "wide-row"},
             {"gutter", text(i.row.gutter)},
             {"title", text(i.row.title)}};
        if (i.row.todo) j["todo"] = text(*i.row.todo);
        if (i.row.priority) j["priority"] = text(*i.row.priority);
        if (!i.row.compact) j["category"] = hex(i.row.categoryColor);
        break;
    case ViewItem::Kind::habit: {
        Json cells = Json::array();
        for (const CellView& c : i.habit.cells) {
            Json cell = {{"day", c.day}, {"fill", hex(c.fill)}};
            if (c.dot) cell["dot"] = true;
            if (c.border) cell["border"] = true;
            cells.push_back(std::move(cell));
        }
        j = {{"kind", "habit"},
             {"title", text(i.habit.title)},
             {"label", utf8(i.habit.label)},
             {"cell", {i.habit.cellWidth, i.habit.cellHeight}},
             {"cells", std::move(cells)}};
        break;
    }
    }
    if (i.url) j["url"] = utf8(*i.url);
    return j;
}

Json view(const WidgetView& v) {
    Json j = {{"background", hex(v.background)}, {"url", utf8(v.url)}};
    if (v.message) j["message"] = text(*v.message);
    if (v.header) {
        Json trailing = Json::array();
        for (const StyledText& t : v.header->trailing)
            trailing.push_back(text(t));
        j["header"] = {{"leading", text(v.header->leading)}, {"trailing", std::move(trailing)}};
    }
    Json items = Json::array();
    for (const ViewItem& i : v.items)
        items.push_back(item(i));
    j["items"] = std::move(items);
    if (!v.accessibleName.empty()) j["accessibleName"] = utf8(v.accessibleName);
    return j;
}

} // namespace

const std::vector<WidgetInfo>& widgets() {
    static const std::vector<WidgetInfo> all = {
        {WidgetKind::today,
         u"dulvo.quivane.today",
         u"today",
         u"Today",
         u"What's left of today's agenda.",
         {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large},
         WidgetFamily::medium},
        {WidgetKind::habits,
         u"dulvo.quivane.habits",
         u"habits",
         u"Habits",
         u"Your habits and how consistently you've kept them.",
         {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large},
         WidgetFamily::medium},
        {WidgetKind::upNext,
         u"dulvo.quivane.up-next",
         u"up-next",
         u"Up Next",
         u"The next agenda entry, or how many are open today.",
         {WidgetFamily::small},
         WidgetFamily::small},
    };
    return all;
}

const WidgetInfo& info(WidgetKind kind) {
    for (const WidgetInfo& w : widgets())
        if (w.kind == kind) return w;
    return widgets().front();
}

std::optional<WidgetKind> kindNamed(std::u16string_view name) {
    for (const WidgetInfo& w : widgets())
        if (w.name == name) return w.kind;
    return std::nullopt;
}

bool lays(WidgetKind kind, WidgetFamily family) {
    const WidgetInfo& w = info(kind);
    if (std::find(w.families.begin(), w.families.end(), family) != w.families.end()) return true;
    return kind == WidgetKind::upNext &&
           (family == WidgetFamily::inlineAccessory || family == WidgetFamily::circular);
}

std::vector<Dated> views(WidgetKind kind, WidgetFamily family, ColorScheme scheme, Source source,
                         const std::filesystem::path& folder, Instant now, const CalendarContext& calendar) {
    std::vector<Dated> out;
    if (kind == WidgetKind::habits) {
        std::vector<HabitEntry> entries;
        if (source == Source::placeholder)
            entries = {HabitProvider::placeholder(now, calendar)};
        else if (source == Source::preview)
            entries = {HabitProvider::snapshot(HabitProvider::read(folder), true, now, calendar)};
        else
            entries = HabitProvider::timeline(HabitProvider::read(folder), now, calendar);
        for (const HabitEntry& e : entries)
            out.push_back({e.date, HabitsView::make(e, family, scheme, calendar)});
        return out;
    }
    std::vector<AgendaEntry> entries;
    if (source == Source::placeholder)
        entries = {AgendaProvider::placeholder(now, calendar)};
    else if (source == Source::preview)
        entries = {AgendaProvider::snapshot(AgendaProvider::read(folder), true, now, calendar)};
    else
        entries = AgendaProvider::timeline(AgendaProvider::read(folder), now, calendar);
    for (const AgendaEntry& e : entries)
        out.push_back({e.date, kind == WidgetKind::today ? TodayView::make(e, family, scheme, calendar)
                                                         : UpNextView::make(e, family, scheme, calendar)});
    return out;
}

std::size_t current(const std::vector<Dated>& entries, Instant now) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].date <= now) found = i;
    return found;
}

std::string dump(const std::vector<WidgetKind>& kinds, std::optional<WidgetFamily> family, ColorScheme scheme,
                 Source source, const std::filesystem::path& folder, Instant now,
                 const CalendarContext& calendar) {
    Json list = Json::array();
    for (WidgetKind kind : kinds) {
        const WidgetInfo& w = info(kind);
        const WidgetFamily f = family.value_or(w.defaultFamily);
        Json timeline = Json::array(), entries = Json::array();
        for (const Dated& d : views(kind, f, scheme, source, folder, now, calendar)) {
            timeline.push_back(ISODate::format(d.date));
            Json e = {{"date", ISODate::format(d.date)}};
            e.update(view(d.view));
            entries.push_back(std::move(e));
        }
        list.push_back({{"kind", utf8(w.id)},
                        {"name", utf8(w.displayName)},
                        {"description", utf8(w.description)},
                        {"family", utf8(familyName(f))},
                        {"timeline", std::move(timeline)},
                        {"entries", std::move(entries)}});
    }
    return Json{{"widgets", std::move(list)}}.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace QuivaneWidgets

} // namespace quivane
