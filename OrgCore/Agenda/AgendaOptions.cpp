/*
 * Reads agenda option values from their text and finds the sorting strategy and prefix format of a
 * view. Both lookups go from the options' own map to the built-in defaults and end in an empty
 * value, so an unknown view is no error.
 */
#include "OrgCore/Agenda/AgendaOptions.h"

#include <unordered_map>

#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Agenda/AgendaText.h"

namespace quivane {

AgendaOptions::AgendaOptions() : sortingStrategy(AgendaSort::defaults()) {}

AgendaOptions AgendaOptions::terminal() {
    AgendaOptions o;
    o.gridTrailing = u"......";
    o.gridLine = u"----------------";
    o.currentTimeLine = u"now - - - - - - - - - - - - - - - - - - - - - - - - -";
    return o;
}

std::optional<AgendaOptions::DimBlocked> AgendaOptions::dimBlockedFromRawValue(std::u16string_view raw) {
    if (raw == u"nil") return DimBlocked::off;
    if (raw == u"t") return DimBlocked::dim;
    if (raw == u"invisible") return DimBlocked::invisible;
    return std::nullopt;
}

std::u16string AgendaOptions::rawValue(DimBlocked value) {
    switch (value) {
    case DimBlocked::off: return u"nil";
    case DimBlocked::dim: return u"t";
    case DimBlocked::invisible: return u"invisible";
    }
    return u"t";
}

// An empty text means off, like "nil", while an unknown word gives nullopt, so a caller can tell
// the two apart. A whole number becomes a day count.
std::optional<AgendaOptions::TodoIgnore> AgendaOptions::TodoIgnore::read(std::u16string_view text, bool deadlines) {
    using K = Kind;
    if (text == u"nil" || text.empty()) return TodoIgnore{K::off, 0};
    // "t" depends on the option being read: near for deadlines, all otherwise.
    if (text == u"t") return TodoIgnore{deadlines ? K::near : K::all, 0};
    if (text == u"all") return TodoIgnore{K::all, 0};
    if (text == u"future") return TodoIgnore{K::future, 0};
    if (text == u"past") return TodoIgnore{K::past, 0};
    if (text == u"near") return TodoIgnore{K::near, 0};
    if (text == u"far") return TodoIgnore{K::far, 0};
    if (auto n = AgendaText::integer(text)) return TodoIgnore{K::days, *n};
    return std::nullopt;
}

std::vector<std::u16string> AgendaOptions::strategy(std::u16string_view view) const {
    const std::u16string key(view);
    // An entry here replaces the default outright, even when its list is empty; the two are not
    // merged.
    if (auto it = sortingStrategy.find(key); it != sortingStrategy.end()) return it->second;
    if (auto it = AgendaSort::defaults().find(key); it != AgendaSort::defaults().end()) return it->second;
    return {};
}

// The dereference holds because parsedPrefix returns a parsed format even for an unknown view.
// This makes a copy, where parsedPrefix shares one.
PrefixFormat AgendaOptions::prefix(std::u16string_view view) const { return *parsedPrefix(view); }

std::shared_ptr<const PrefixFormat> AgendaOptions::parsedPrefix(std::u16string_view view) const {
    const std::u16string key(view);
    const std::u16string* format = nullptr;
    if (auto it = prefixFormat.find(key); it != prefixFormat.end())
        format = &it->second;
    else if (auto d = PrefixFormat::defaults().find(key); d != PrefixFormat::defaults().end())
        format = &d->second;
    static const std::u16string none;
    if (!format) format = &none;
    // Every agenda line asks for its view's format: each thread keeps the
    // few formats it has parsed.
    thread_local std::unordered_map<std::u16string, std::shared_ptr<const PrefixFormat>> parsed;
    // Keyed by the format's text, not the view: a changed option finds no stale entry, and views
    // with equal formats share one parse. Being per thread, the map needs no lock.
    if (auto it = parsed.find(*format); it != parsed.end()) return it->second;
    // Bounds the map when formats keep changing. Callers still holding a format keep it alive
    // through their own shared_ptr.
    if (parsed.size() >= 64) parsed.clear();
    return parsed.emplace(*format, std::make_shared<const PrefixFormat>(*format)).first->second;
}

} // namespace quivane
