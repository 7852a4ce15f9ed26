/*
 * Checks how agenda settings are laid over a caller's base options. Stored values, or the table's
 * fallbacks where nothing usable is stored, replace the fields they cover, and the base fields
 * tested here that have no setting pass through.
 */
#include <gtest/gtest.h>

#include "OrgApp/Preferences/OrgPreferences.h"

namespace quivane {
namespace {

TEST(AgendaPreferences, EmptyStoreGivesTheTableFallbacks) {
    SettingsStore store;
    AgendaOptions base;
    base.logMode = true;
    // The search entry shows that prefix formats are merged key by key: replacing the whole map
    // would lose it.
    base.prefixFormat[u"search"] = u"%c";
    const AgendaOptions o = OrgPreferences::agendaOptions(base, store);
    EXPECT_EQ(o.deadlineWarningDays, 14);
    EXPECT_TRUE(o.useTimeGrid);
    EXPECT_TRUE(o.showCurrentTimeInGrid);
    EXPECT_EQ(o.gridTimes, (std::vector<std::int64_t>{800, 1000, 1200, 1400, 1600, 1800, 2000}));
    EXPECT_EQ(o.logItems, (std::set<std::u16string>{u"closed", u"clock"}));
    EXPECT_EQ(o.dimBlockedTasks, AgendaOptions::DimBlocked::dim);
    EXPECT_EQ(o.sortingStrategy.at(u"agenda"),
              (std::vector<std::u16string>{u"time-up", u"habit-down", u"urgency-down", u"category-keep"}));
    EXPECT_TRUE(o.logMode);                         // kept from the base
    EXPECT_EQ(o.prefixFormat.at(u"search"), u"%c"); // other entries stay
    EXPECT_EQ(o.stuckProjects.todo, (std::vector<std::u16string>{u"TODO", u"NEXT", u"NEXTACTION"}));
}

TEST(AgendaPreferences, StoreTextsAreRead) {
    SettingsStore store;
    store.set("agendaTimeGridTimes", std::u16string(u"800 noon 1300"));
    store.set("agendaDimBlockedTasks", std::u16string(u"nil"));
    store.set("agendaTodoIgnoreScheduled", std::u16string(u"sometimes"));
    const AgendaOptions o = OrgPreferences::agendaOptions(AgendaOptions(), store);
    // "noon" is no number, so it alone is dropped and the numbers around it survive.
    EXPECT_EQ(o.gridTimes, (std::vector<std::int64_t>{800, 1300}));
    EXPECT_EQ(o.dimBlockedTasks, AgendaOptions::DimBlocked::off);
    EXPECT_EQ(o.todoIgnoreScheduled, AgendaOptions::TodoIgnore{});
    // Unknown words are skipped, while order and repeats are kept, so priority-down comes out
    // twice.
    EXPECT_EQ(OrgPreferences::sortingStrategy(u"priority-down odd priority-down effort-up"),
              (std::vector<std::u16string>{u"priority-down", u"priority-down", u"effort-up"}));
}

} // namespace
} // namespace quivane
