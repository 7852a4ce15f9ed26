/*
 * Reads the main window's settings and builds from them the option structures the editor, the
 * theme and the file scan use. The table of defaults is the base: boolean(), integer() and text()
 * ask the store first and fall back to the table's entry through defaultOf(). The builders below
 * go through these three readers, so an absent key gives the same default everywhere. toggle() is
 * the one function here that writes to the store. The last functions put together the messages
 * about problems and about text kept from the last session.
 */
#include "Quivane/Shared/WindowSettings.h"

#include <algorithm>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgCore/Keymap/CommandIds.h"
#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/EditorCommands.h"

namespace quivane::WindowSettings {

namespace {

using Value = SettingsStore::Value;

// These three fix the type held by a Value. The readers look for exactly bool, std::int64_t or
// std::u16string, and a default of another type would be passed over.
Value flag(bool value) { return Value(value); }
Value number(std::int64_t value) { return Value(value); }
Value words(const char16_t* value) { return Value(std::u16string(value)); }

// The pointer leads into the static table and stays valid; it is null for a key the table doesn't
// list.
const Value* defaultOf(std::string_view key) {
    for (const Default& entry : table()) {
        if (key == entry.key) {
            return &entry.value;
        }
    }
    return nullptr;
}

} // namespace

// Built once, at the first call. The initializer must not read a setting through the functions
// below, as they could call table() again while it is still being built. An entry's type also
// decides which reader finds its default: "optionAsMeta" is a number, so boolean() would not use
// it.
const std::vector<Default>& table() {
    static const std::vector<Default> settings = [] {
        return std::vector<Default>{
            {"reminders", flag(true)},
            {"reminderLead", number(12)},
            {"clockIdleTime", number(0)},
            {"agendaSubfolders", flag(false)},
            {"globalCapture", flag(true)},
            {"menuBarItem", flag(false)},
            {"sidebarAgenda", flag(false)},
            {"saveMode", words(u"automatic")},
            {"keymap", words(u"emacs")},
            {"optionAsMeta", number(1)},
            {"tagsColumn", number(-77)},
            {"headingAfterSubtree", flag(false)},
            {"welcomeShown", flag(false)},
            {"splitLine", flag(false)},
            {"alphabeticalLists", flag(true)},
            {"fillColumn", number(80)},
            {"hiddenMarkers", flag(true)},
            {"prettyEntities", flag(true)},
            {"logDone", words(u"nil")},
            {"logIntoDrawer", words(u"")},
            {"logReschedule", words(u"nil")},
            {"logRedeadline", words(u"nil")},
            {"useSpeedCommands", flag(false)},
            {"startupWithInlineImages", flag(false)},
            {"startupIndented", flag(true)},
            {"hideLeadingStars", flag(false)},
            {"startupAlignAllTables", flag(false)},
            {"startupTruncated", flag(false)},
            {"spellCheck", flag(false)},
            {"electricPair", flag(true)},
            {"hideDrawerStartup", flag(true)},
            {"hideBlockStartup", flag(false)},
            {"enforceTodoDependencies", flag(false)},
            {"enforceTodoCheckboxDependencies", flag(false)},
            {"outlineShown", flag(true)},
            // Whole points: the store keeps no fractions.
            {"outlineWidth", number(220)},
            {"backlinksShown", flag(true)},
            {"inspectorShown", flag(false)},
            {"showMarkup", flag(false)},
            {"showLineNumbers", flag(false)},
            {"lineNumbersType", words(u"t")},
            {"showHiddenFiles", flag(true)},
            {"ignoredFolders", Value(defaultIgnoredFolders())},
            {"themeFont", words(u"")},
            {"themeBodyFont", words(u"")},
            {"themeFontSize", number(13)},
            {"themeLineSpacing", number(2)},
            {"themeTextWidth", number(0)},
            {"themeHeadingStep", number(1)},
            {"showTabBar", flag(false)},
        };
    }();
    return settings;
}

// With nothing stored, "reminders" gives true from the table; a key that is in neither place, or
// whose default is not a boolean, gives false.
bool boolean(const SettingsStore& store, std::string_view key) {
    if (const std::optional<bool> value = store.boolean(key)) {
        return *value;
    }
    const Value* fallback = defaultOf(key);
    return fallback && std::holds_alternative<bool>(*fallback) && std::get<bool>(*fallback);
}

// With nothing stored, "reminderLead" gives 12; without a numeric default the answer is 0. A
// stored number is returned as it is, with no range check.
std::int64_t integer(const SettingsStore& store, std::string_view key) {
    if (const std::optional<std::int64_t> value = store.integer(key)) {
        return *value;
    }
    const Value* fallback = defaultOf(key);
    return fallback && std::holds_alternative<std::int64_t>(*fallback) ? std::get<std::int64_t>(*fallback) : 0;
}

// Any text the store returns wins over the default, an empty one included.
std::u16string text(const SettingsStore& store, std::string_view key) {
    if (std::optional<std::u16string> value = store.string(key)) {
        return std::move(*value);
    }
    const Value* fallback = defaultOf(key);
    return fallback && std::holds_alternative<std::u16string>(*fallback) ? std::get<std::u16string>(*fallback)
                                                                          : std::u16string();
}

void toggle(SettingsStore& store, std::string_view key) {
    // Flips the value in effect, not just a stored one: "outlineShown" with nothing stored reads
    // as true, so the first toggle stores false. Use it for boolean keys only, since a key with a
    // numeric default and no stored boolean reads as false and would be overwritten with true.
    const bool flipped = !boolean(store, key);
    try {
        store.set(std::string(key), flipped);
    } catch (const std::exception&) {
        // The store keeps the value in memory; its next successful write saves it.
    }
}

std::u16string defaultIgnoredFolders() {
    // Copied into a vector so the names can be sorted, which gives the same text at each call
    // whatever order the scanner holds them in.
    std::vector<std::string> names(ScanRules::defaultIgnoredFolders().begin(), ScanRules::defaultIgnoredFolders().end());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) {
        // The separator goes before each name but the first, so the text has no space at either
        // end. scanRules() splits at the same character, so a name containing a space would come
        // back as two.
        joined += joined.empty() ? "" : " ";
        joined += name;
    }
    return utf8ToUtf16(joined);
}

std::optional<LogHow> logHow(std::u16string_view text) {
    if (text == u"time") {
        return LogHow::time;
    }
    if (text == u"note") {
        return LogHow::note;
    }
    // The table's default "nil" ends here, so with nothing stored no logging is asked for.
    return std::nullopt;
}

std::u16string lineNumbersType(std::u16string_view text) { return EditorSettings::lineNumbersTypeFor(text); }

KeymapPreset preset(const SettingsStore& store) {
    // An absent key already reads as "emacs" from the table; the fallback here is for a stored
    // text that names no preset.
    return KeymapPreset::fromRawValue(text(store, "keymap")).value_or(KeymapPreset(KeymapPreset::emacs));
}

EditingOptions options(const SettingsStore& store) {
    // The preferences must come first: each assignment below replaces one field, and a field not
    // assigned keeps the preferences' value. A new window setting takes effect in commands only
    // once it has a line here as well as in the table.
    EditingOptions options = OrgPreferences::options(store);
    options.tagsColumn = integer(store, "tagsColumn");
    options.insertHeadingRespectContent = boolean(store, "headingAfterSubtree");
    options.metaReturnMaySplitLine = boolean(store, "splitLine");
    options.listAllowAlphabetical = boolean(store, "alphabeticalLists");
    options.logDone = logHow(text(store, "logDone"));
    const std::u16string drawer = text(store, "logIntoDrawer");
    // An empty text stands for no drawer, as the store's text has no separate way to say so.
    options.logIntoDrawer = drawer.empty() ? std::nullopt : std::optional(drawer);
    options.logReschedule = logHow(text(store, "logReschedule"));
    options.logRedeadline = logHow(text(store, "logRedeadline"));
    options.enforceTodoDependencies = boolean(store, "enforceTodoDependencies");
    options.enforceTodoCheckboxDependencies = boolean(store, "enforceTodoCheckboxDependencies");
    options.useSpeedCommands = boolean(store, "useSpeedCommands");
    options.startupWithInlineImages = boolean(store, "startupWithInlineImages");
    options.startupIndented = boolean(store, "startupIndented");
    options.hideLeadingStars = boolean(store, "hideLeadingStars");
    options.startupAlignAllTables = boolean(store, "startupAlignAllTables");
    options.startupTruncated = boolean(store, "startupTruncated");
    options.spellCheck = boolean(store, "spellCheck");
    options.electricPair = boolean(store, "electricPair");
    options.hideDrawerStartup = boolean(store, "hideDrawerStartup");
    options.hideBlockStartup = boolean(store, "hideBlockStartup");
    options.fillColumn = integer(store, "fillColumn");
    // The key and the field have different names: a true "hiddenMarkers" hides the emphasis
    // markers.
    options.hideEmphasisMarkers = boolean(store, "hiddenMarkers");
    options.prettyEntities = boolean(store, "prettyEntities");
    // Fixed for this window: no setting is read, and the preferences' value is replaced.
    options.subSuperscriptsNeedBraces = true;
    return options;
}

// Takes the base by value and changes only these six fields, so the caller's theme stays as it was
// and the rest of the base carries through.
ThemeSpec theme(const SettingsStore& store, ThemeSpec base) {
    base.font = text(store, "themeFont");
    base.bodyFont = text(store, "themeBodyFont");
    base.fontSize = static_cast<int>(integer(store, "themeFontSize"));
    base.lineSpacing = static_cast<int>(integer(store, "themeLineSpacing"));
    base.textWidth = static_cast<int>(integer(store, "themeTextWidth"));
    base.headingSizeStep = static_cast<int>(integer(store, "themeHeadingStep"));
    return base;
}

EditorSettings editorSettings(const SettingsStore& store, const Keymap& keymap) {
    EditorSettings settings;
    settings.keymap = keymap;
    // Comes from the stored preset, not from the keymap argument, so the caller must pass a keymap
    // built for that same preset; otherwise the modal state and the bindings disagree.
    settings.modal = preset(store).isModal();
    settings.optionAsMeta = integer(store, "optionAsMeta");
    settings.options = options(store);
    settings.showMarkup = boolean(store, "showMarkup");
    settings.showLineNumbers = boolean(store, "showLineNumbers");
    settings.lineNumbersType = lineNumbersType(text(store, "lineNumbersType"));
    // Lays the typography over the default theme; a caller with another base theme has to call
    // theme() itself.
    settings.theme = theme(store);
    return settings;
}

ScanRules scanRules(const SettingsStore& store) {
    ScanRules rules;
    rules.hiddenFiles = boolean(store, "showHiddenFiles");
    const std::string names = utf16ToUtf8(text(store, "ignoredFolders"));
    std::size_t start = 0;
    // For "a  b" the pieces end at 1, 2 and 4: "a" is added, the empty piece between the spaces is
    // skipped, "b" is added, and start becomes 5, past the size of 4. An empty text runs the loop
    // once and adds nothing.
    while (start <= names.size()) {
        // At the last name find() returns npos, which min() turns into the end of the text.
        // Without it the step to the next start would wrap round to 0 and the loop would never
        // end.
        const std::size_t space = std::min(names.find(' ', start), names.size());
        if (space > start) {
            rules.ignoredFolders.insert(names.substr(start, space - start));
        }
        start = space + 1;
    }
    return rules;
}

std::optional<std::u16string> problemMessage(const std::vector<std::u16string>& problems) {
    if (problems.empty()) {
        return std::nullopt;
    }
    std::u16string message = problems.front();
    if (problems.size() > 1) {
        // Three problems read as the first one followed by " (and 2 more)".
        message += u" (and " + utf8ToUtf16(std::to_string(problems.size() - 1)) + u" more)";
    }
    return message;
}

std::optional<std::u16string> keptAtQuitMessage(const std::vector<std::u16string>& names) {
    if (names.empty()) return std::nullopt;
    std::u16string list = names.front();
    // Two names are both written out, so the count below is at least 2 and the plural "files"
    // fits: four names give the first "and 3 more files".
    if (names.size() == 2) {
        list += u" and " + names[1];
    } else if (names.size() > 2) {
        list += u" and " + utf8ToUtf16(std::to_string(names.size() - 1)) + u" more files";
    }
    return u"The unsaved text of " + list + u" from the last session is in the recovery folder: "
           u"File \u25b8 Recovery Versions\u2026 shows it.";
}

std::optional<std::u16string> keptAtQuitMessage(const std::vector<std::u16string>& names,
                                                const std::vector<std::u16string>& drafts) {
    // Still empty when no file was kept, which lets the last line tell a draft alone from a draft
    // after the files' notice.
    std::optional<std::u16string> message = keptAtQuitMessage(names);
    if (drafts.empty()) return message;
    // Only the first draft is named, even if the list holds more.
    const std::u16string draft =
        u"The capture draft you were typing when the program last ended is in the recovery folder: " +
        drafts.front() + u".";
    return message ? *message + u" " + draft : draft;
}

} // namespace quivane::WindowSettings
