#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Agenda {

// The shared patterns, compiled once.
const Regex& stampTime();
const Regex& plainTime();
const Regex& timeOfDay();
const Regex& stampAny();
const Regex& stampActive();
const Regex& stampBoth();
const Regex& repeating();
const Regex& diaryStamp();
const Regex& tagGroup();

// Where timeFields looks for an entry's time.
struct Dotime {
    enum class Kind { withText, only, fromText };
    Kind kind = Kind::fromText;
    std::u16string text; // payload of withText and only
    static Dotime withText(std::u16string t) { return {Kind::withText, std::move(t)}; }
    static Dotime only(std::u16string t) { return {Kind::only, std::move(t)}; }
    static Dotime fromText() { return {Kind::fromText, {}}; }
};

struct TimeFields {
    std::optional<std::int64_t> timeOfDay;
    std::u16string time;
};

// The first time of day in a text as hours * 100 + minutes (12am is 0).
std::optional<std::int64_t> time(std::u16string_view text);
// "9:30", "24:00", "+0:30" for times past midnight.
std::optional<std::u16string> formattedTime(std::u16string_view text);
// The text from its first clock time to its end, and one space.
std::optional<std::u16string> timeIn(std::u16string_view text);
// Deletes the time (and the spaces after it) from the text, unless "]" follows.
void removeTime(std::u16string_view time, std::u16string& text);
TimeFields timeFields(std::u16string& text, std::u16string_view tagString, const std::optional<Dotime>& dotime,
                      std::u16string_view trailing, bool removeTimes);
// 1000 * (lowest priority - the entry's priority).
std::int64_t priority(std::u16string_view text, const Priorities& priorities);
// "Projects->Garden->" for a heading under Garden under Projects.
std::u16string breadcrumbs(const AgendaSource& source, const AgendaSource::Heading& heading);
// One space after a leading TODO keyword (after leading dots).
std::u16string highlightTodo(std::u16string_view line, const std::vector<std::u16string>& keywords);

} // namespace quivane::Agenda
