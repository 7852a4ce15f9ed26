#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

// The data a watch companion shares with the program: its requests, and one
// day's entries and the running clock as compact JSON with sorted keys and
// whole-second UTC times, in watch.json under the data folder's
// "Shared/Widgets". Linux has no watch channel, so nothing in the program
// writes that file.
//
// What a watch companion may ask for.
struct WatchAction {
    struct Done {
        std::u16string path;
        std::int64_t offset = 0;
        std::u16string headingLine;
        std::u16string keyword;
        bool operator==(const Done&) const = default;
    };
    struct ClockOut {
        bool operator==(const ClockOut&) const = default;
    };
    struct ClockInLast {
        bool operator==(const ClockInLast&) const = default;
    };
    struct Capture {
        std::u16string text;
        bool operator==(const Capture&) const = default;
    };
    std::variant<Done, ClockOut, ClockInLast, Capture> value;
    bool operator==(const WatchAction&) const = default;

    // The action's JSON could not be read; the sentence says why.
    class DecodeError : public UserError {
      public:
        using UserError::UserError;
    };

    static constexpr const char* key = "action";
    // {"done":{...}}, {"clockOut":{}}, {"clockInLast":{}} or {"capture":{"text":...}}.
    std::string data() const;
    // Throws DecodeError.
    static WatchAction decode(std::string_view json);
    // A message holding the JSON bytes under "action".
    using UserInfo = std::map<std::string, std::variant<std::string, std::vector<std::uint8_t>>>;
    UserInfo userInfo() const;
    static std::optional<WatchAction> fromUserInfo(const UserInfo& info);
};

// One day's agenda and the running clock, for a watch companion.
struct WatchAgenda {
    struct Entry {
        std::u16string id;
        std::u16string title;
        std::u16string gutter;
        std::u16string category;
        std::optional<std::u16string> todo;
        std::u16string status;
        bool isDone = false;
        bool isEvent = false;
        std::optional<Instant> start;
        std::optional<Instant> end;
        std::optional<std::u16string> path;
        std::optional<std::int64_t> offset;
        std::optional<std::u16string> headingLine;
        std::optional<std::u16string> doneKeyword;
        bool operator==(const Entry&) const = default;

        bool canBeDone() const;
        std::optional<WatchAction> done() const;
    };
    struct Clock {
        std::u16string heading;
        Instant startedAt{};
        bool operator==(const Clock&) const = default;
    };

    Instant generated{};
    Instant day{};
    std::vector<Entry> overdue;
    std::vector<Entry> rows;
    std::optional<Clock> clock;
    std::optional<std::u16string> lastClocked;
    bool operator==(const WatchAgenda&) const = default;

    static constexpr const char* contextKey = "agenda";
    static constexpr const char* group = "group.dulvo.quivane";

    // The open rows still to come on the instant's day, then the open overdue ones.
    std::vector<Entry> upcoming(Instant at, const CalendarContext& calendar) const;
    std::optional<Entry> next(Instant at, const CalendarContext& calendar) const;
    // Open TODO entries of that day that are not events.
    std::int64_t openCount(Instant at, const CalendarContext& calendar) const;
    // A copy with the entries of that id marked done with their done keyword.
    WatchAgenda markingDone(std::u16string_view id) const;

    // Compact JSON with sorted keys and whole-second UTC instants.
    std::string data() const;
    static std::optional<WatchAgenda> decode(std::string_view json);
    // "Shared/Widgets/watch.json" in the data folder for the program's group;
    // nothing for any other group.
    static std::optional<std::filesystem::path> file(std::string_view group);
    static std::optional<WatchAgenda> read(const std::optional<std::filesystem::path>& file);
    // Replaces the file whole unless it holds an equal snapshot; returns
    // whether it wrote. Throws std::filesystem::filesystem_error.
    bool write(const std::optional<std::filesystem::path>& file) const;
};

} // namespace quivane
