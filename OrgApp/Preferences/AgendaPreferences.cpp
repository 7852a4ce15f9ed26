/*
 * Agenda settings are read from the store as flags, numbers and text, and the text is parsed here
 * into sets, ordered lists and enum values. `agendaOptions` is the main path: it lays the stored
 * settings over the options it is given and calls the other functions for sorting, ignore rules
 * and stuck projects. Text that can't be understood is dropped or replaced by a default, not
 * reported.
 */
#include "OrgApp/Preferences/OrgPreferences.h"

#include <charconv>

#include "OrgCore/Agenda/AgendaSort.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::OrgPreferences {

namespace {

// Repeated words collapse and their order is lost, so this suits only settings that are tested for
// membership.
std::set<std::u16string> wordSet(std::u16string_view text) {
    std::vector<std::u16string> w = words(text);
    return {w.begin(), w.end()};
}

AgendaOptions::TodoIgnore todoIgnore(std::string_view key, bool deadlines, const SettingsStore& store) {
    return AgendaOptions::TodoIgnore::read(text(key, store), deadlines).value_or(AgendaOptions::TodoIgnore{});
}

} // namespace

std::vector<std::u16string> sortingStrategy(std::u16string_view text) {
    std::vector<std::u16string> keys;
    // Unknown words are skipped, while the order and repeats of the known ones are kept. The
    // lookup has to come before the move, which gives up the word's contents.
    for (std::u16string& w : words(text))
        if (AgendaSort::keys().contains(w)) keys.push_back(std::move(w));
    return keys;
}

StuckProjects stuckProjects(const SettingsStore& store) {
    StuckProjects s;
    s.match = text("stuckProjectsMatch", store);
    s.todo = words(text("stuckProjectsTodo", store));
    s.tags = words(text("stuckProjectsTags", store));
    s.regexp = text("stuckProjectsRegexp", store);
    return s;
}

AgendaOptions agendaOptions(AgendaOptions base, const SettingsStore& store) {
    // `base` is the function's own copy, so writing through `o` leaves the caller's object alone.
    // Fields not set below keep the values passed in.
    AgendaOptions& o = base;
    o.deadlineWarningDays = integer("deadlineWarningDays", store);
    o.skipScheduledIfDone = boolean("agendaSkipScheduledIfDone", store);
    o.skipDeadlineIfDone = boolean("agendaSkipDeadlineIfDone", store);
    o.habitsOnlyForToday = boolean("habitsOnlyForToday", store);
    o.searchAlwaysBoolean = boolean("agendaSearchAlwaysBoolean", store);
    o.searchForceFullWords = boolean("agendaSearchForceFullWords", store);
    o.enforceTodoDependencies = boolean("enforceTodoDependencies", store);
    o.enforceTodoCheckboxDependencies = boolean("enforceTodoCheckboxDependencies", store);
    const std::u16string dim = text("agendaDimBlockedTasks", store);
    // Only these two words are special; all other text, empty included, means dim.
    o.dimBlockedTasks = dim == u"nil"         ? AgendaOptions::DimBlocked::off
                        : dim == u"invisible" ? AgendaOptions::DimBlocked::invisible
                                              : AgendaOptions::DimBlocked::dim;
    o.logItems = wordSet(text("agendaLogModeItems", store));
    o.todoIgnoreWithDate = boolean("agendaTodoIgnoreWithDate", store);
    o.todoIgnoreScheduled = todoIgnore("agendaTodoIgnoreScheduled", false, store);
    o.todoIgnoreDeadlines = todoIgnore("agendaTodoIgnoreDeadlines", true, store);
    o.todoIgnoreTimestamp = todoIgnore("agendaTodoIgnoreTimestamp", false, store);
    o.tagsTodoHonorIgnoreOptions = boolean("agendaTagsTodoHonorIgnore", store);
    o.prefixFormat[u"agenda"] = text("agendaPrefixAgenda", store);
    o.prefixFormat[u"todo"] = text("agendaPrefixTodo", store);
    o.prefixFormat[u"tags"] = text("agendaPrefixTags", store);
    // Only the named entries are replaced, and other views in the map keep what the base had.
    // `search` gets a sorting strategy here but no prefix.
    o.sortingStrategy[u"agenda"] = sortingStrategy(text("agendaSortAgenda", store));
    o.sortingStrategy[u"todo"] = sortingStrategy(text("agendaSortTodo", store));
    o.sortingStrategy[u"tags"] = sortingStrategy(text("agendaSortTags", store));
    o.sortingStrategy[u"search"] = sortingStrategy(text("agendaSortSearch", store));
    o.useTimeGrid = boolean("agendaUseTimeGrid", store);
    o.showCurrentTimeInGrid = boolean("agendaShowCurrentTime", store);
    o.gridWhen = wordSet(text("agendaTimeGridWhen", store));
    // Without this, the stored times would be added to those already in the base.
    o.gridTimes.clear();
    for (const std::u16string& w : words(text("agendaTimeGridTimes", store))) {
        const std::string digits = utf16ToUtf8(w);
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // from_chars stops quietly at the first character that doesn't fit, so the end is checked
        // as well. The words 800, 1000 and 12x give 800 and 1000. Numbers too large for 64 bits
        // are skipped through `error`.
        if (error == std::errc() && end == digits.data() + digits.size()) o.gridTimes.push_back(n);
    }
    o.stuckProjects = stuckProjects(store);
    o.sortNotimeIsLate = boolean("agendaSortNotimeIsLate", store);
    o.sortNoeffortIsHigh = boolean("agendaSortNoeffortIsHigh", store);
    return base;
}

} // namespace quivane::OrgPreferences
