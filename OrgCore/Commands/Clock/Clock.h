#pragma once

// CLOCK lines in an entry: where the next one goes (loose, or gathered into
// the clock drawer the settings choose), the clock time with rounding,
// finding a running line by its start stamp, removing drawers left empty;
// and the clock-in, clock-out and cancel commands built on them.
//
// A running line is "CLOCK: [2024-05-01 Wed 09:30]"; a closed one adds
// "--[2024-05-01 Wed 10:35] =>  1:05". The start stamp text (between the
// first brackets) names a running clock; the application keeps it and hands
// it back to ClockOut.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The interpreted clock-drawer setting of an entry.
struct ClockDrawer {
    enum class Kind {
        count, // loose until the entry would hold `count` lines, then gathered
        named, // always in the drawer `name`
        none,  // loose in the section
    };
    Kind kind = Kind::none;
    std::int64_t count = 0;
    std::u16string name;

    static ClockDrawer counted(std::int64_t n) { return {Kind::count, n, {}}; }
    static ClockDrawer named(std::u16string name) { return {Kind::named, 0, std::move(name)}; }
    static ClockDrawer noDrawer() { return {Kind::none, 0, {}}; }
    bool operator==(const ClockDrawer&) const = default;
};

// The failures the application's clock model recognises by their text.
inline constexpr std::u16string_view clockStartGone = u"Clock start time is gone";
inline constexpr std::u16string_view noActiveClock = u"No active clock";

namespace Clock {

// A setting text ("nil", "t", digits, a name) read for the entry; nothing for
// an empty text. `logDrawer` is the entry's log drawer name.
std::optional<ClockDrawer> interpret(std::u16string_view value, std::u16string_view logDrawer);

} // namespace Clock

// The setting for the entry at point: its inherited CLOCK_INTO_DRAWER
// property, else the option, else the log drawer.
ClockDrawer clockIntoDrawer(EmacsBuffer& buffer);
// The drawer name a setting places lines into; nothing for `none`.
std::optional<std::u16string> clockDrawerName(EmacsBuffer& buffer, const ClockDrawer& setting);
// Moves point to the start of the line where the next CLOCK line of the entry
// at point goes, making the drawer (and gathering loose lines into it) when
// the setting asks. Throws the before-first-heading error.
void clockFindPosition(EmacsBuffer& buffer);
// The buffer's time rounded to the rounding option: for a start, the rounded
// time when it lies before now, else one step earlier.
Instant clockTime(const EmacsBuffer& buffer, bool past);
// The start of the first line running the clock of this start stamp.
std::optional<std::int64_t> runningClockLine(EmacsBuffer& buffer, std::u16string_view start);
// Deletes the drawer whose opening line holds `at` when nothing lies between
// its opening and closing lines.
void removeEmptyDrawer(EmacsBuffer& buffer, std::int64_t at);
// Deletes every empty clock drawer in the subtree at point. Point is kept.
void removeEmptyClockDrawer(EmacsBuffer& buffer);

// Writes a running CLOCK line into the entry at point (after switching its
// keyword as the options say) and answers its start stamp text. Point is kept.
std::u16string clockIn(EmacsBuffer& buffer, const std::map<std::u16string, std::u16string>& answers);
// Switches the entry's keyword to the clock-in state, logging the change.
void switchToClockInState(EmacsBuffer& buffer, const std::map<std::u16string, std::u16string>& answers);
// Closes the running line of `start` with the end stamp and the duration.
void clockOut(EmacsBuffer& buffer, std::u16string_view start);
// Removes the running line of `start`, and its drawer when that empties.
void clockCancel(EmacsBuffer& buffer, std::u16string_view start);

// "org.clock.in": not in the registry; the application's clock model runs it.
class ClockIn final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.clock.in"; }
    std::u16string title() const override { return u"Clock In"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // The start stamp of the first running CLOCK line of the entry holding
    // `offset` (its own lines, not its children's).
    static std::optional<std::u16string> runningStart(std::u16string_view text, std::int64_t offset);
};

// "org.clock.out", or "org.clock.cancel" when cancelling.
class ClockOut final : public OrgCommand {
  public:
    ClockOut(std::u16string start, bool cancel) : start_(std::move(start)), cancel_(cancel) {}
    const std::u16string& start() const { return start_; }
    bool cancel() const { return cancel_; }

    std::u16string id() const override { return cancel_ ? u"org.clock.cancel" : u"org.clock.out"; }
    std::u16string title() const override { return cancel_ ? u"Cancel Clock" : u"Clock Out"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    std::u16string start_;
    bool cancel_;
};

} // namespace quivane
