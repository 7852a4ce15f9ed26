#include "OrgApp/Preferences/SettingsKeys.h"

#include <algorithm>

#include "OrgApp/Preferences/OrgPreferences.h"

namespace quivane::SettingsKeys {

namespace {

using Kind = Key::Kind;

Key flag(const char* name, bool fallback) {
    return {name, Kind::boolean, fallback};
}
Key number(const char* name, std::int64_t fallback) {
    return {name, Kind::integer, fallback};
}
Key text(const char* name, std::u16string fallback, bool mirrored = true) {
    return {name, Kind::string, std::move(fallback), mirrored};
}

std::vector<Key> build() {
    return {
        // General
        text("saveMode", u"automatic"),
        text("keymap", u"emacs"),
        number("optionAsMeta", OptionAsMeta::left),
        flag("showHiddenFiles", true),
        flag("menuBarItem", false),
        // Editing
        flag("headingAfterSubtree", false),
        flag("splitLine", false),
        flag("alphabeticalLists", true),
        number("fillColumn", 80),
        number("tagsColumn", -77),
        flag("hiddenMarkers", true),
        flag("prettyEntities", true),
        flag("startupTruncated", false),
        text("todoKeywords", OrgPreferences::defaultTodoKeywords),
        text("logDone", u"nil"),
        text("logIntoDrawer", u""),
        flag("useSpeedCommands", false),
        flag("spellCheck", false),
        flag("enforceTodoDependencies", false),
        flag("enforceTodoCheckboxDependencies", false),
        // Appearance
        text("themeFont", u""),
        text("themeBodyFont", u""),
        number("themeFontSize", 13),
        number("themeLineSpacing", 2),
        number("themeTextWidth", 0),
        number("themeHeadingStep", 1),
        text("themeLight", u"default-light"),
        text("themeDark", u"default-dark"),
        text("themeFile", u""),
        text("appIcon", u"default", false),
        // Agenda
        number("agendaSpan", 10),
        number("agendaStartOffset", 0),
        flag("agendaSubfolders", false),
        flag("agendaShowAllDates", false),
        flag("habitsOnlyForToday", true),
        text("agendaDimBlockedTasks", u"t"),
        flag("calendarEvents", false),
        text("calendarEventCalendars", u""),
        flag("agendaReminders", false),
        text("agendaReminderLists", u""),
        flag("reminders", true),
        number("reminderLead", 12),
        number("clockIdleTime", 0),
        number("clockHistoryLength", 5),
        // Capture
        flag("globalCapture", true),
        // The window's own state
        text("settingsTab", u"general", false),
    };
}

} // namespace

const std::vector<Key>& all() {
    static const std::vector<Key> keys = build();
    return keys;
}

const Key* find(std::string_view name) {
    const std::vector<Key>& keys = all();
    const auto found =
        std::find_if(keys.begin(), keys.end(), [&](const Key& key) { return key.name == name; });
    return found == keys.end() ? nullptr : &*found;
}

const std::vector<std::u16string>& tabs() {
    static const std::vector<std::u16string> names{u"general", u"editing", u"appearance", u"agenda",
                                                   u"capture"};
    return names;
}

Key::Value value(const SettingsStore& store, std::string_view name) {
    const Key* key = find(name);
    if (!key) {
        return false;
    }
    switch (key->kind) {
    case Kind::boolean:
        if (const std::optional<bool> stored = store.boolean(name)) return *stored;
        break;
    case Kind::integer:
        if (const std::optional<std::int64_t> stored = store.integer(name)) return *stored;
        break;
    case Kind::string:
        if (const std::optional<std::u16string> stored = store.string(name)) return *stored;
        break;
    }
    return key->fallback;
}

bool boolean(const SettingsStore& store, std::string_view name) {
    const Key::Value read = value(store, name);
    const bool* held = std::get_if<bool>(&read);
    return held && *held;
}

std::int64_t integer(const SettingsStore& store, std::string_view name) {
    const Key::Value read = value(store, name);
    const std::int64_t* held = std::get_if<std::int64_t>(&read);
    return held ? *held : 0;
}

std::u16string string(const SettingsStore& store, std::string_view name) {
    Key::Value read = value(store, name);
    std::u16string* held = std::get_if<std::u16string>(&read);
    return held ? std::move(*held) : std::u16string();
}

SaveMode saveMode(const SettingsStore& store) {
    return string(store, "saveMode") == u"explicit" ? SaveMode::explicit_ : SaveMode::automatic;
}

KeymapPreset keymap(const SettingsStore& store) {
    return KeymapPreset::fromRawValue(string(store, "keymap")).value_or(KeymapPreset::emacs);
}

OptionAsMeta optionAsMeta(const SettingsStore& store) {
    return OptionAsMeta{integer(store, "optionAsMeta")};
}

std::u16string settingsTab(const SettingsStore& store) {
    std::u16string stored = string(store, "settingsTab");
    const std::vector<std::u16string>& names = tabs();
    return std::find(names.begin(), names.end(), stored) == names.end() ? names.front() : stored;
}

} // namespace quivane::SettingsKeys
