/*
 * Turns the running clock, today's agenda and the recent entries into the rows of a menu, and the
 * elapsed time into its title. An update stores the new state and rebuilds the rows only while the
 * menu is shown and the state differs from the one last built. The title is worked out from the
 * moment passed in, so a ticking clock needs no rebuild.
 */
#include "OrgApp/Clock/ClockMenuModel.h"

#include <chrono>

namespace quivane {

namespace {

std::u16string decimal(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return {digits.begin(), digits.end()};
}

// The gutter, the keyword and the title that are not empty, two spaces apart.
std::u16string rowTitle(const AgendaSnapshot::Row& row) {
    std::u16string title;
    // Pointers avoid copying the strings, and null stands for a missing keyword: gutter "9:00", no
    // keyword and title "Call" give "9:00  Call".
    for (const std::u16string* part : {&row.gutter, row.todo ? &*row.todo : nullptr, &row.title}) {
        if (!part || part->empty()) continue;
        if (!title.empty()) title += u"  ";
        title += *part;
    }
    return title;
}

} // namespace

std::u16string clockElapsed(const ClockModel::Running& running, Instant now) {
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - running.startedAt).count();
    // A start later than `now` shows as 0:00. Hours don't wrap at a day: 3,725 seconds are 62
    // minutes, shown as 1:02, and 25 hours show as 25:00.
    const std::int64_t minutes = std::max<std::int64_t>(seconds / 60, 0);
    const std::int64_t rest = minutes % 60;
    return decimal(minutes / 60) + u":" + (rest < 10 ? u"0" : u"") + decimal(rest);
}

std::vector<ClockMenuEntry> ClockMenuModel::build(const ClockMenuState& state) {
    using Kind = ClockMenuEntry::Kind;
    std::vector<ClockMenuEntry> menu;
    const auto separator = [&] { menu.push_back({Kind::separator, {}, {}, std::nullopt}); };
    if (state.always) {
        menu.push_back(ClockMenuEntry::run(u"Capture…", u"app.capture"));
        menu.push_back(ClockMenuEntry::run(u"Agenda", u"app.agenda"));
        separator();
        menu.push_back({Kind::section, u"Today", {}, std::nullopt});
        std::vector<const AgendaSnapshot::Row*> open;
        for (const AgendaSnapshot::Row& row : state.today)
            if (!row.isDone) open.push_back(&row);
        if (open.empty()) menu.push_back({Kind::disabled, u"Nothing scheduled", {}, std::nullopt});
        for (std::size_t i = 0; i < open.size() && i < rowLimit; ++i) {
            // A row without a link is still listed, but can't be chosen.
            if (std::optional<AppLink> link = open[i]->link())
                menu.push_back({Kind::entry, rowTitle(*open[i]), {}, std::move(link)});
            else
                menu.push_back({Kind::disabled, rowTitle(*open[i]), {}, std::nullopt});
        }
        const std::size_t all = open.size() + state.moreToday;
        // The comparison also guards the subtraction, which is unsigned and would wrap to a huge
        // number below the limit.
        if (all > rowLimit)
            menu.push_back(ClockMenuEntry::run(decimal(static_cast<std::int64_t>(all - rowLimit)) + u" more…",
                                               u"app.agenda"));
        separator();
    }
    if (state.running) {
        menu.push_back({Kind::disabled, state.running->heading, {}, std::nullopt});
        separator();
        menu.push_back(ClockMenuEntry::run(u"Clock Out", u"app.clock.out"));
        menu.push_back(ClockMenuEntry::run(u"Cancel Clock", u"app.clock.cancel"));
        menu.push_back(ClockMenuEntry::run(u"Go to Clocked Entry", u"app.clock.goto"));
    }
    menu.push_back(ClockMenuEntry::run(u"Clock In to Recent Entry…", u"app.clock.in-recent"));
    menu.push_back(ClockMenuEntry::run(u"Clock Report", u"app.clock.report"));
    if (!state.history.empty()) {
        separator();
        menu.push_back({Kind::section, u"Recent Entries", {}, std::nullopt});
        // The command id carries only the position in this list, 0 for the first, so the rows have
        // to be rebuilt when the history changes.
        for (std::size_t i = 0; i < state.history.size(); ++i)
            menu.push_back(ClockMenuEntry::run(
                state.history[i].title, u"app.clock.history." + decimal(static_cast<std::int64_t>(i))));
    }
    if (state.always) {
        separator();
        menu.push_back({Kind::activate, u"Open quivane", {}, std::nullopt});
    }
    return menu;
}

bool ClockMenuModel::update(ClockMenuState state) {
    state_ = std::move(state);
    if (!isShown()) {
        // Forgetting the last built state makes the menu build afresh when it is shown again, even
        // from an equal state.
        built_.reset();
        entries_.clear();
        return false;
    }
    if (built_ && *built_ == state_) return false;
    entries_ = build(state_);
    built_ = state_;
    ++builds_;
    return true;
}

std::u16string ClockMenuModel::title(Instant now) const {
    if (!state_.running) return {};
    return u"\u23F1 " + clockElapsed(*state_.running, now);
}

} // namespace quivane
