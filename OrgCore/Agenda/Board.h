#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// One row of the board: the facts of a heading, copied out of its source.
struct BoardEntry {
    std::u16string path;
    std::int64_t headingOffset = 0;
    std::u16string headingLine;
    std::u16string title;
    std::optional<std::u16string> todo;
    bool isDone = false;
    std::optional<std::u16string> priority;
    std::vector<std::u16string> tags; // inherited ones first
    std::u16string category;
    std::optional<std::u16string> scheduled; // inside the angle brackets
    std::optional<std::u16string> deadline;
    std::map<std::u16string, std::u16string> properties; // own, upper-case keys
    friend bool operator==(const BoardEntry&, const BoardEntry&) = default;

    // "PATH#OFFSET": the row's identity across refreshes.
    std::u16string id() const;
};

namespace Board {

// The headings a match selects (every TODO heading for a blank match);
// archived and commented headings never.
std::vector<BoardEntry> entries(const std::vector<AgendaSource>& sources, std::u16string_view match,
                                Instant now, const CalendarContext& calendar);
// Every keyword of the sources, done ones too, each once in first-seen order.
std::vector<std::u16string> keywords(const std::vector<AgendaSource>& sources);
// The same over shared sources, so a load copies no source.
using SharedSources = std::vector<std::shared_ptr<const AgendaSource>>;
std::vector<BoardEntry> entries(const SharedSources& sources, std::u16string_view match, Instant now,
                                const CalendarContext& calendar);
std::vector<std::u16string> keywords(const SharedSources& sources);

} // namespace Board
} // namespace quivane
