#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/EditorSettings.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgIndex/Discovery.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// The main window's own settings: one key of the settings store each, read
// with the window's default when the key is absent or holds another kind, and
// the values derived from them that the window hands to the session, the hub
// and every editor. Nothing is cached: every reader reads the store anew.
namespace WindowSettings {

struct Default {
    const char* key;
    SettingsStore::Value value;
};

// Every persisted setting of the main window with its default, in the
// window's order.
const std::vector<Default>& table();

bool boolean(const SettingsStore& store, std::string_view key);
std::int64_t integer(const SettingsStore& store, std::string_view key);
std::u16string text(const SettingsStore& store, std::string_view key);
// Flips a boolean setting and stores it at once.
void toggle(SettingsStore& store, std::string_view key);

// The default of "ignoredFolders": the scanner's ignored names sorted by code
// point and joined with single spaces.
std::u16string defaultIgnoredFolders();

// "time" and "note" exactly; any other text logs nothing.
std::optional<LogHow> logHow(std::u16string_view text);
// "t" and unknown texts give absolute numbers ("t"), else "relative" or "visual".
std::u16string lineNumbersType(std::u16string_view text);
// A stored preset naming no preset reads as emacs.
KeymapPreset preset(const SettingsStore& store);

// The editing options every command of the window runs with: the
// preferences' options with the window's own settings laid over them.
EditingOptions options(const SettingsStore& store);
// The theme with the window's typography.
ThemeSpec theme(const SettingsStore& store, ThemeSpec base = ThemeSpec::defaults());
EditorSettings editorSettings(const SettingsStore& store, const Keymap& keymap);
// Hidden files and the ignored names split at spaces, empty pieces dropped.
ScanRules scanRules(const SettingsStore& store);

// The file names whose unsaved text the last run left in the recovery
// folder; the next start says so once and removes the key.
inline constexpr const char* keptAtQuitKey = "recoveryKeptAtQuit";
// What the start says of them: none for an empty list.
std::optional<std::u16string> keptAtQuitMessage(const std::vector<std::u16string>& names);
// The copy of the capture draft the last run ended with, kept in the
// recovery folder; said once at the next start like the files above.
inline constexpr const char* draftKeptAtQuitKey = "recoveryDraftKeptAtQuit";
// What the start says of it, with the kept files' notice when there is one:
// none when neither has anything to say.
std::optional<std::u16string> keptAtQuitMessage(const std::vector<std::u16string>& names,
                                                const std::vector<std::u16string>& drafts);

// One message for a list of problems: the first, then " (and N more)" when
// there are others; none for an empty list.
std::optional<std::u16string> problemMessage(const std::vector<std::u16string>& problems);

} // namespace WindowSettings

} // namespace quivane
