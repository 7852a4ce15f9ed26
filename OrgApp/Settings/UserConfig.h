#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/SettingsTable.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Keymap/TOML.h"

// The user's configuration as text: config.toml read into the settings store
// and written back from it, edited line by line so the user's comments and
// layout stay, the configuration folder and its files, and the template lists
// the settings hold. ConfigSync keeps the file and the store in step while
// the program runs.
namespace quivane::UserConfig {

// --- Between config.toml and the settings store ---

// The setting's value as config.toml would state it now: the store's value
// when it holds one, else the fallback.
TOML::Value value(const Setting& setting, const SettingsStore& store);

// Checks a value against the setting's kind and range and writes it; the
// problem sentence, or nothing on success (when nothing is written).
std::optional<std::u16string> store(const TOML::Value& value, const Setting& setting, SettingsStore& store);

// Applies a whole config text: writes every recognised value, removes what
// the text no longer mentions, fills the template lists. The problems, each
// beginning "config.toml: ", in the order found.
std::vector<std::u16string> apply(std::u16string_view text, SettingsStore& store);

// Every key of the text by path; empty when the text does not parse.
std::map<std::u16string, TOML::Value> values(std::u16string_view text);

// The TOML text of a value.
std::u16string format(const TOML::Value& value);

// The day count of a text such as "-3d" or "+0d".
std::optional<std::int64_t> dayOffset(std::u16string_view text);

// --- Editing config.toml's text ---
// Line by line, so that what the program writes leaves the user's other
// lines, blank lines and comments exactly as they were. Lines end at line
// feeds only; a carriage return stays part of its line.

// The text with one key of one table ("" for the top level) set to a value:
// the first such line is rewritten keeping its indentation and trailing
// comment; a missing key goes after the table's last line, a missing table
// at the end.
std::u16string setting(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                       const TOML::Value& value);
// The whole text of a new config.toml showing the store's current values,
// each with its comment. (`template` is a keyword here.)
std::u16string templateText(const SettingsStore& store);
// Whether the text uses an older dotted name of any setting.
bool usesLegacyNames(std::u16string_view text);
// The text with every older name moved to its current table and key; where
// both are present the current one wins and the older line goes.
std::u16string migratingLegacyNames(std::u16string_view text);
// The text with every table of the settings table that it lacks appended,
// filled from the store; a text that does not parse comes back unchanged.
std::u16string addingMissingSections(std::u16string_view text, const SettingsStore& store);

// --- The configuration folder ---

using Environment = std::map<std::string, std::string>;

// QUIVANE_CONFIG_DIR, else QUIVANE_DATA_DIR, else $XDG_CONFIG_HOME/quivane,
// else <home>/.config/quivane. In a sandboxed process a path from the
// environment counts only inside the home folder.
std::filesystem::path defaultDirectory(const Environment& environment, std::string_view home, bool sandboxed);

// The configuration folder of this process, computed anew on every use.
std::filesystem::path directory();
// config.toml in that folder.
std::filesystem::path configFile();
// Where older installations kept configuration files: the data folder.
std::filesystem::path legacyDirectory();
// The file of that name in the configuration folder, or the older copy while
// only that one exists.
std::filesystem::path file(std::string_view name);

// --- Templates ---

inline constexpr const char16_t* structureTemplateTable = u"org-structure-template-alist";
inline constexpr const char16_t* denoteTemplateTable = u"denote-templates";
inline constexpr const char* structureTemplatesKey = "structureTemplates";
inline constexpr const char* denoteTemplatesKey = "denoteTemplates";

struct DenoteTemplate {
    std::u16string key;
    std::u16string text;
    bool operator==(const DenoteTemplate&) const = default;
};

std::vector<StructureTemplate> structureTemplates(const SettingsStore& store);
std::vector<DenoteTemplate> denoteTemplates(const SettingsStore& store);
void setStructureTemplates(const std::vector<StructureTemplate>& templates, SettingsStore& store);
void setDenoteTemplates(const std::vector<DenoteTemplate>& templates, SettingsStore& store);

} // namespace quivane::UserConfig
