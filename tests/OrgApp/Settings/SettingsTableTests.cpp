#include <set>

#include <gtest/gtest.h>

#include "OrgApp/Settings/SettingsTable.h"

namespace quivane {
namespace {

using UserConfig::Setting;

TEST(SettingsTable, HasEveryRowOnceWithTopLevelKeysFirst) {
    const auto& rows = UserConfig::settings();
    ASSERT_EQ(rows.size(), 134u);
    std::size_t topLevel = 0;
    std::set<std::u16string> paths;
    std::set<std::string> keys;
    std::set<std::u16string> legacy;
    std::set<std::u16string> closedSections;
    std::u16string section;
    for (const Setting& s : rows) {
        if (s.section.empty()) ++topLevel;
        EXPECT_TRUE(paths.insert(s.path()).second) << s.defaultsKey;
        EXPECT_TRUE(keys.insert(s.defaultsKey).second) << s.defaultsKey;
        if (!s.legacy.empty()) {
            EXPECT_TRUE(legacy.insert(s.legacy).second) << s.defaultsKey;
        }
        EXPECT_FALSE(s.comment.empty()) << s.defaultsKey;
        EXPECT_EQ(s.comment.find(u'\n'), std::u16string::npos) << s.defaultsKey;
        if (s.section != section) {
            // Each table's rows are together.
            EXPECT_TRUE(closedSections.insert(section).second);
            section = s.section;
            EXPECT_FALSE(closedSections.contains(section));
        }
        // Every number has a range its fallback lies in; choices hold their fallback.
        if (s.kind == Setting::Kind::integer) {
            ASSERT_TRUE(s.range) << s.defaultsKey;
            EXPECT_TRUE(s.range->contains(*s.fallback.integer())) << s.defaultsKey;
        }
        if (s.kind == Setting::Kind::choice || s.kind == Setting::Kind::integerChoice) {
            bool found = false;
            for (const auto& c : s.choices)
                found = found || c.name == s.fallback.string();
            EXPECT_TRUE(found) << s.defaultsKey;
        }
    }
    EXPECT_EQ(topLevel, 93u);
    EXPECT_EQ(rows.back().section, u"quivane");
    EXPECT_EQ(rows.front().path(), u"fill-column");
}

TEST(SettingsTable, LooksUpRowsAndFallbacks) {
    EXPECT_EQ(UserConfig::settingWithDefaultsKey("optionAsMeta")->fallback, TOML::Value(u"left"));
    EXPECT_EQ(UserConfig::settingWithDefaultsKey("showLineNumbers")->fallback, TOML::Value(false));
    EXPECT_EQ(UserConfig::settingWithDefaultsKey("agendaStartOffset")->fallback, TOML::Value(u"+0d"));
    EXPECT_EQ(UserConfig::settingWithDefaultsKey("themeFont")->path(), u"theme.font");
    EXPECT_EQ(UserConfig::settingWithLegacyPath(u"general.keymap")->path(), u"quivane.keymap");
    EXPECT_EQ(UserConfig::settingWithLegacyPath(u""), nullptr);
    EXPECT_EQ(UserConfig::settingWithPath(u"org-agenda-sorting-strategy.agenda")->fallback,
              TOML::Value(u"time-up habit-down urgency-down category-keep"));
    const std::u16string ignored = *UserConfig::settingWithDefaultsKey("ignoredFolders")->fallback.string();
    EXPECT_EQ(ignored,
              u".Spotlight-V100 .Trash .build .bzr .cache .fseventsd .git .gradle .hg .jj .mypy_cache "
              u".next .pytest_cache .stfolder .stversions .svn .terraform .tox .venv node_modules");
    const Setting* weekday = UserConfig::settingWithDefaultsKey("agendaStartOnWeekday");
    ASSERT_EQ(weekday->choices.size(), 8u);
    EXPECT_EQ(weekday->choices.back().name, u"6");
}

} // namespace
} // namespace quivane
