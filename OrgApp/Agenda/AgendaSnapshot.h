#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgApp/Shell/AppLink.h"
#include "OrgApp/WidgetFiles/WidgetData.h"
#include "OrgCore/Support/SharedText.h"
#include "OrgPresentation/Agenda/AgendaRows.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// The agenda of the coming days as the widgets read it from agenda.json.
struct AgendaSnapshot {
    // A colour for the light and the dark appearance, "#rrggbb" or
    // "#rrggbbaa"; in `colors` one side may be "" for the system's colour.
    struct Hex {
        std::u16string light;
        std::u16string dark;
        bool operator==(const Hex&) const = default;
    };
    // A row's colour pair, read like an optional. The rows of one snapshot
    // that show the same colours share one pair: a big file's week is
    // hundreds of thousands of rows with four pairs each, of a few values.
    class SharedHex {
      public:
        SharedHex() = default;
        SharedHex(std::nullopt_t) {}
        SharedHex(Hex hex) : hex_(std::make_shared<const Hex>(std::move(hex))) {}
        SharedHex(std::optional<Hex> hex) {
            if (hex) hex_ = std::make_shared<const Hex>(std::move(*hex));
        }
        explicit SharedHex(std::shared_ptr<const Hex> shared) : hex_(std::move(shared)) {}

        bool has_value() const { return hex_ != nullptr; }
        explicit operator bool() const { return has_value(); }
        const Hex& operator*() const { return *hex_; }
        const Hex* operator->() const { return hex_.get(); }
        const Hex& value() const {
            if (!hex_) throw std::bad_optional_access();
            return *hex_;
        }
        void reset() { hex_.reset(); }
        // A pair of its own, to be filled in before the row is shared.
        Hex& emplace() {
            auto made = std::make_shared<Hex>();
            hex_ = made;
            return *made;
        }
        operator std::optional<Hex>() const { return hex_ ? std::optional<Hex>(*hex_) : std::nullopt; }

        friend bool operator==(const SharedHex& a, const SharedHex& b) {
            return a.hex_ == b.hex_ || (a.hex_ && b.hex_ && *a.hex_ == *b.hex_);
        }
        friend bool operator==(const SharedHex& a, const Hex& b) { return a.hex_ && *a.hex_ == b; }
        friend bool operator==(const SharedHex& a, const std::optional<Hex>& b) {
            return b ? a == *b : !a.hex_;
        }
        friend bool operator==(const SharedHex& a, std::nullopt_t) { return !a.hex_; }

      private:
        std::shared_ptr<const Hex> hex_;
    };
    struct Row {
        std::u16string id;
        std::u16string gutter;
        std::u16string status; // "overdue", "due-soon", "normal", "done"
        std::u16string title;
        std::u16string category;
        std::optional<std::u16string> todo;
        std::optional<std::u16string> priority;
        bool isDone = false;
        bool isEvent = false;
        std::optional<Instant> start;
        std::optional<Instant> end;
        // The rows of one file share its path: a big file's week is
        // hundreds of thousands of rows of the same path.
        std::optional<SharedText> path;
        std::optional<std::int64_t> offset;
        SharedHex statusColor;
        SharedHex todoColor;
        SharedHex priorityColor;
        SharedHex categoryColor;

        bool operator==(const Row&) const = default;
        bool isOpen() const { return !isDone && !isEvent; }
        // The entry link of a row with a location.
        std::optional<AppLink> link() const;
    };
    struct Day {
        std::int64_t day = 0;
        Instant date{};
        std::u16string header;
        std::vector<Row> overdue;
        std::vector<Row> rows;
        // The open rows of a day too long to list whole that its lists leave
        // out, and how many of those are overdue ("unlistedOpen" and
        // "unlistedOverdue" in the file, written only when not 0).
        std::int64_t unlistedOpen = 0;
        std::int64_t unlistedOverdue = 0;
        bool operator==(const Day&) const = default;
    };

    Instant generated{};
    std::vector<Day> days;
    std::map<std::u16string, Hex> colors;

    bool operator==(const AgendaSnapshot&) const = default;

    static constexpr std::int64_t dayCount = 7;
    // A day of more rows than this lists only the rows a widget may ever
    // show of it, with the count of the open rows left out: a big file's
    // today is hundreds of thousands of overdue rows, a hundred megabytes
    // of file the widgets would refuse to read, for the dozen they show.
    static constexpr std::size_t listedWhole = 1000;
    // The most rows of one day a widget lists: today's in the large size,
    // or tomorrow's below none of today's.
    static constexpr std::size_t shownAtMost = 9;

    // The groups of the days from today, `dayCount` of them, with the
    // theme's colours for each row and the widget's own palette. A day of
    // more than `listedWhole` rows keeps, in order, the first overdue row
    // (its colour is the overdue count's) and every row not done that some
    // moment of the day shows among the first `shownAtMost` of `upcoming`
    // or of the rows not done; the others are counted.
    static AgendaSnapshot build(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                                std::int64_t dayCount, const ThemeSpec& theme, Instant generated,
                                const CalendarContext& calendar);

    // The open rows of the first day `build` makes (its overdue rows, then
    // the others), the first `limit` of them as `build` makes them, and how
    // many more there are: a menu of today's rows needs no whole week of
    // rows, hundreds of megabytes for a big file.
    struct OpenRows {
        std::vector<Row> rows;
        std::size_t more = 0;
    };
    static OpenRows openRows(const std::vector<AgendaDayGroup>& groups, std::int64_t today, std::int64_t dayCount,
                             const ThemeSpec& theme, const CalendarContext& calendar, std::size_t limit);

    // What `build` and `openRows` make, from the day groups handed over one
    // at a time: a group given by value hands its texts on to the rows, so
    // that a big week's rows and its snapshot are never held whole at once.
    class Builder {
      public:
        // The first day's open rows are kept up to `openLimit`; the days
        // only with `keepsDays`.
        Builder(std::int64_t today, std::int64_t dayCount, const ThemeSpec& theme,
                const CalendarContext& calendar, std::size_t openLimit, bool keepsDays);
        void add(const AgendaDayGroup& group);
        void add(AgendaDayGroup&& group);
        OpenRows takeOpenRows() { return std::move(open_); }
        AgendaSnapshot take(Instant generated);

      private:
        template <typename Group> void addGroup(Group&& group);
        std::int64_t today_;
        std::int64_t dayCount_;
        const ThemeSpec& theme_;
        const CalendarContext& calendar_;
        std::size_t openLimit_;
        bool keepsDays_;
        bool first_ = true;
        OpenRows open_;
        std::vector<Day> days_;
        // The pairs the rows made so far show, each held once.
        std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<const Hex>> palette_;
    };

    // "Widgets/agenda.json" in the data folder.
    static std::filesystem::path file();
    // Compact JSON with sorted keys and whole-second UTC dates.
    std::string encode() const;
    static std::optional<AgendaSnapshot> decode(std::string_view bytes);
    static std::optional<AgendaSnapshot> read(const std::filesystem::path& file);
    // Writes the file, replacing it whole, unless it already holds these days
    // and colours; returns whether it wrote. Throws std::filesystem::filesystem_error.
    bool write(const std::filesystem::path& file) const;
    // `write` in two steps, for a write that may not be seen before a given
    // moment: `prepare` does the costly part (the comparison with the file,
    // the encoding, the bytes written and synced beside it) and `finish`,
    // at that moment, only renames them over the file. A file found holding
    // these days when prepared and changed since is written again by
    // `finish` from `snapshot`, the one prepared, which is needed only
    // then (no replacement waits). Both throw std::filesystem::filesystem_error.
    struct Prepared {
        std::filesystem::path file;
        std::uint64_t digest = 0;
        // None: the file held these days and colours.
        std::shared_ptr<WidgetData::Replacement> replacement;
    };
    Prepared prepare(const std::filesystem::path& file) const;
    static bool finish(const Prepared& prepared, const AgendaSnapshot* snapshot);

    const Day* day(Instant at, const CalendarContext& calendar) const;
    const Day* dayAfter(Instant at, const CalendarContext& calendar) const;
    // The open rows still to come on the instant's day, then its open overdue rows.
    std::vector<Row> upcoming(Instant at, const CalendarContext& calendar) const;
    std::int64_t openCount(Instant at, const CalendarContext& calendar) const;
    std::int64_t overdueCount(Instant at, const CalendarContext& calendar) const;
    // The later instants at which the day's content changes: a minute after
    // each row's end (or start), and the next midnight.
    std::vector<Instant> changes(Instant after, const CalendarContext& calendar) const;
};

} // namespace quivane
