#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgApp/Shell/AppLink.h"
#include "OrgApp/Clock/ClockModel.h"

namespace quivane {

// The elapsed hours and minutes of a running clock, "%d:%02d"; a start in
// the future reads 0:00. The tray, the mode line and the toolbar show it.
std::u16string clockElapsed(const ClockModel::Running& running, Instant now);

// What the tray clock shows: the running clock, the recent tasks, whether it
// stays while no clock runs (with capture, the agenda and today's rows), and
// today's agenda rows in display order. A large agenda hands over only the
// rows the menu lists, and how many open rows follow them in `moreToday`.
struct ClockMenuState {
    std::optional<ClockModel::Running> running;
    std::vector<ClockTask> history;
    bool always = false;
    std::vector<AgendaSnapshot::Row> today;
    std::size_t moreToday = 0;
    bool operator==(const ClockMenuState&) const = default;
};

// One entry of the tray clock's menu.
struct ClockMenuEntry {
    enum class Kind {
        command,  // runs `command`
        entry,    // opens `link`
        activate, // brings the program forward
        disabled, // a text that can't be chosen
        separator,
        section, // a header
    };
    Kind kind = Kind::disabled;
    std::u16string title;
    std::u16string command;
    std::optional<AppLink> link;
    bool operator==(const ClockMenuEntry&) const = default;

    static ClockMenuEntry run(std::u16string title, std::u16string id) {
        return {Kind::command, std::move(title), std::move(id), std::nullopt};
    }
};

// The tray clock as a value: whether it shows, its entries (rebuilt only
// when the state changes) and its title at a moment.
class ClockMenuModel {
  public:
    // The entries for a state, in menu order.
    static std::vector<ClockMenuEntry> build(const ClockMenuState& state);
    // At most this many of today's open rows are listed.
    static constexpr std::size_t rowLimit = 12;

    // Takes a new state; answers whether the entries were built again.
    bool update(ClockMenuState state);
    const ClockMenuState& state() const { return state_; }
    bool isShown() const { return state_.running || state_.always; }
    const std::vector<ClockMenuEntry>& entries() const { return entries_; }
    // "⏱ " and the elapsed time while a clock runs; empty otherwise.
    std::u16string title(Instant now) const;
    // How many times the entries were built.
    std::int64_t builds() const { return builds_; }

  private:
    std::optional<ClockMenuState> built_;
    ClockMenuState state_;
    std::vector<ClockMenuEntry> entries_;
    std::int64_t builds_ = 0;
};

} // namespace quivane
