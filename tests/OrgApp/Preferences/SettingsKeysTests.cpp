/*
 * Checks the typed readers behind the settings window and their agreement with the config table.
 * Reading goes from a store through SettingsKeys, which answers with the key's fallback when the
 * value is missing, of another kind or an unknown word, and which leaves the store as it was. The
 * last test runs over the full key list and compares each mirrored fallback with the one
 * UserConfig would store, since the two are declared apart and could drift.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Settings/SettingsTable.h"
#include "OrgApp/Settings/UserConfig.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

TEST(SettingsKeys, EmptyStoreReadsTheDefaultsAndWritesNothing) {
    // The process id keeps test runs at the same time out of each other's folder, and clearing it
    // first removes what a broken-off run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("settings-keys-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    SettingsStore store(folder / "settings.json");
    EXPECT_EQ(SettingsKeys::saveMode(store), SaveMode::automatic);
    EXPECT_EQ(SettingsKeys::keymap(store), KeymapPreset(KeymapPreset::emacs));
    EXPECT_EQ(SettingsKeys::optionAsMeta(store).rawValue, 1);
    EXPECT_EQ(SettingsKeys::integer(store, "tagsColumn"), -77);
    EXPECT_EQ(SettingsKeys::integer(store, "agendaSpan"), 10);
    EXPECT_EQ(SettingsKeys::settingsTab(store), u"general");
    EXPECT_EQ(SettingsKeys::string(store, "todoKeywords"), u"TODO | DONE");
    EXPECT_EQ(SettingsKeys::string(store, "appIcon"), u"default");
    EXPECT_EQ(SettingsKeys::string(store, "logIntoDrawer"), u"");
    EXPECT_TRUE(SettingsKeys::boolean(store, "globalCapture"));
    // Covers the keys not named above: each must read as its own declared fallback, type included.
    for (const SettingsKeys::Key& key : SettingsKeys::all()) {
        EXPECT_EQ(SettingsKeys::value(store, key.name), key.fallback) << key.name;
    }
    // Reading must neither create the file nor put a fallback into the store. This has to be
    // checked before the folder is removed.
    EXPECT_FALSE(fs::exists(folder / "settings.json"));
    EXPECT_FALSE(store.contains("saveMode"));
    fs::remove_all(folder);
}

TEST(SettingsKeys, UnknownOrMistypedValuesReadAsTheDefault) {
    SettingsStore store;
    store.set("saveMode", std::u16string(u"manual"));
    store.set("keymap", std::u16string(u"vim"));
    store.set("settingsTab", std::u16string(u"updates"));
    store.set("fillColumn", std::u16string(u"72"));
    store.set("showHiddenFiles", std::int64_t{0});
    // The value is a set of flags: 3 has both the left and the right one, while the default is 1.
    store.set("optionAsMeta", std::int64_t{3});
    // No range is applied on this path, so 5 comes back as stored. Only the kind is checked, which
    // is why the text "72" above gives 80.
    store.set("tagsColumn", std::int64_t{5});
    EXPECT_EQ(SettingsKeys::saveMode(store), SaveMode::automatic);
    EXPECT_EQ(SettingsKeys::keymap(store), KeymapPreset(KeymapPreset::emacs));
    EXPECT_EQ(SettingsKeys::settingsTab(store), u"general");
    EXPECT_EQ(SettingsKeys::integer(store, "fillColumn"), 80);
    EXPECT_TRUE(SettingsKeys::boolean(store, "showHiddenFiles"));
    // Values the window offers no choice for still read as stored.
    const OptionAsMeta both = SettingsKeys::optionAsMeta(store);
    EXPECT_TRUE(both.contains(OptionAsMeta::left) && both.contains(OptionAsMeta::right));
    EXPECT_EQ(SettingsKeys::integer(store, "tagsColumn"), 5);
    // The stored texts stay as they were.
    EXPECT_EQ(store.string("saveMode"), u"manual");

    store.set("saveMode", std::u16string(u"explicit"));
    store.set("keymap", std::u16string(u"doom"));
    store.set("settingsTab", std::u16string(u"agenda"));
    EXPECT_EQ(SettingsKeys::saveMode(store), SaveMode::explicit_);
    EXPECT_EQ(SettingsKeys::keymap(store), KeymapPreset(KeymapPreset::doom));
    EXPECT_EQ(SettingsKeys::settingsTab(store), u"agenda");
}

TEST(SettingsKeys, MirroredDefaultsAgreeWithTheConfigTable) {
    std::size_t mirrored = 0;
    // Both counts are fixed on purpose: 46 keys, of which 44 are mirrored, leave two without a
    // table entry. Adding a key or changing its mirrored flag means updating them.
    EXPECT_EQ(SettingsKeys::all().size(), 46u);
    for (const SettingsKeys::Key& key : SettingsKeys::all()) {
        const UserConfig::Setting* setting = UserConfig::settingWithDefaultsKey(key.name);
        // A key that is not mirrored must have no entry in the table at all, so a forgotten flag
        // is caught here.
        if (!key.mirrored) {
            EXPECT_EQ(setting, nullptr) << key.name;
            continue;
        }
        ++mirrored;
        ASSERT_NE(setting, nullptr) << key.name;
        // The table's fallback as config.toml would store it.
        SettingsStore store;
        EXPECT_EQ(UserConfig::store(setting->fallback, *setting, store), std::nullopt) << key.name;
        // The fallback's own type T picks what to look for in the store, so an integer held as
        // text fails even if it looks the same. The ASSERT lines inside the lambda leave only the
        // lambda, and the loop goes on with the next key.
        std::visit(
            [&](const auto& fallback) {
                using T = std::decay_t<decltype(fallback)>;
                const std::optional<SettingsStore::Value> stored = store.object(key.name);
                ASSERT_TRUE(stored) << key.name;
                const T* held = std::get_if<T>(&*stored);
                ASSERT_NE(held, nullptr) << key.name;
                EXPECT_EQ(*held, fallback) << key.name;
            },
            key.fallback);
    }
    EXPECT_EQ(mirrored, 44u);
}

} // namespace
} // namespace quivane
