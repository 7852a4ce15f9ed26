#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The habit data of a habit entry (STYLE "habit"): its scheduled day and
// repeat, the optional habit interval, and the days it was logged done. The
// widget snapshot stores it as JSON, so its encoded form is a shared format.
struct Habit {
    std::int64_t scheduled = 0;
    std::int64_t scheduledRepeat = 1;
    std::optional<std::int64_t> deadlineDay;
    std::optional<std::int64_t> deadlineRepeatDays;
    std::vector<std::int64_t> doneDates; // latest note in the text first
    std::u16string repeatType;           // "+", "++" or ".+"

    static constexpr std::int64_t precedingDays = 21;
    static constexpr std::int64_t followingDays = 7;
    static constexpr std::size_t maxDoneDates = 28;

    friend bool operator==(const Habit&, const Habit&) = default;

    std::int64_t deadline() const;
    std::int64_t deadlineRepeat() const { return deadlineRepeatDays.value_or(scheduledRepeat); }
    std::int64_t urgency(std::int64_t today) const;

    // `entry` is the text from the heading line to the next heading,
    // `scheduled` the inside of its SCHEDULED stamp. None when the stamp has
    // no date or repeater, repeats in less than a day, or its habit interval
    // is not longer than the repeat.
    static std::optional<Habit> parse(std::u16string_view entry, std::u16string_view scheduled,
                                      const std::vector<std::u16string>& doneKeywords);
    // A count and a unit (d, w, m, y) in whole days.
    static std::optional<std::int64_t> days(std::u16string_view text);

    // The colour class of one day of the consistency graph.
    enum class Face { clear, clearFuture, ready, readyFuture, alert, alertFuture, overdue, overdueFuture };
    static std::optional<Face> faceFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(Face face);
    struct Cell {
        std::int64_t day = 0;
        char16_t glyph = u' '; // "*" done, "!" today and not done
        Face face = Face::clear;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    // One cell per day from today - preceding to today + following - 1.
    std::vector<Cell> graph(std::int64_t today, std::int64_t preceding, std::int64_t following) const;
    // The line with the cells' glyphs and a blank written over it at a
    // display column (29 characters there are replaced).
    static std::u16string insertGraph(const std::vector<Cell>& cells, std::u16string_view line, std::int64_t column);

    // The JSON object of the snapshot file (UTF-8 text), and back; decoding
    // fails with a UserError when a required key is missing or mistyped, or
    // when the repeat is shorter than a day or the habit interval not longer.
    std::string encode() const;
    static Habit decode(std::string_view json);
};

} // namespace quivane
