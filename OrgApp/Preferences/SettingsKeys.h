#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgEditorQt/KeyEvents.h"

namespace quivane {

// The keys the settings window binds, each with how it is stored and what
// it reads as while the store holds nothing for it. Every key but
// "settingsTab" and "appIcon" is also a setting of config.toml, whose table
// must agree on the defaults.
//
// Reading never writes: an absent key, a value of another kind, or an
// enumeration text that names no case reads as the key's default.
namespace SettingsKeys {

struct Key {
    enum class Kind { boolean, integer, string };
    using Value = std::variant<bool, std::int64_t, std::u16string>;

    const char* name;
    Kind kind;
    Value fallback;
    bool mirrored = true; // also a setting of config.toml
};

// The 46 keys, grouped by the tab whose control writes them.
const std::vector<Key>& all();
const Key* find(std::string_view name);

// The five tabs' stored names, in the window's order.
const std::vector<std::u16string>& tabs();

// The stored value when it has the key's kind, else the fallback. A name
// outside the table reads as false, 0 or the empty text.
bool boolean(const SettingsStore& store, std::string_view name);
std::int64_t integer(const SettingsStore& store, std::string_view name);
std::u16string string(const SettingsStore& store, std::string_view name);
Key::Value value(const SettingsStore& store, std::string_view name);

SaveMode saveMode(const SettingsStore& store);
KeymapPreset keymap(const SettingsStore& store);
OptionAsMeta optionAsMeta(const SettingsStore& store);
// One of tabs(); an unknown name reads as "general".
std::u16string settingsTab(const SettingsStore& store);

} // namespace SettingsKeys
} // namespace quivane
