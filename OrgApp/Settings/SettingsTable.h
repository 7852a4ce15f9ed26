#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Keymap/TOML.h"

namespace quivane {

// The vocabulary of config.toml and the single source of every fallback: one
// row per user setting, naming where its key sits in the file, the store key
// that holds its value, what values it takes and what it is while the store
// holds nothing.
namespace UserConfig {

struct Setting {
    enum class Kind {
        choice,        // a name in the file, its stored string in the store
        integerChoice, // a name in the file, its stored integer in the store
        boolean,
        integer,
        string,
        dayOffset,   // "-3d" or "+0d" in the file, a number of days in the store
        lineNumbers, // true, false, "relative" or "visual"; a boolean plus `lineNumbersType` in the store
    };

    struct Choice {
        std::u16string name;
        std::variant<std::u16string, std::int64_t> stored;
    };

    // The values a number may take; anything outside is refused and the
    // fallback used, so that a slip in config.toml cannot make a fill
    // column of a million or a negative font size.
    struct Range {
        std::int64_t min = 0;
        std::int64_t max = 0;
        bool contains(std::int64_t value) const { return value >= min && value <= max; }
    };

    std::u16string section; // "" for a top-level key
    std::u16string key;
    std::string defaultsKey;
    Kind kind = Kind::string;
    std::vector<Choice> choices; // `choice` and `integerChoice`
    TOML::Value fallback{false};
    std::u16string comment;
    std::u16string legacy;      // the older dotted path, "" for none
    std::optional<Range> range; // `integer` and `dayOffset`

    // `key` at the top level, else section + "." + key.
    std::u16string path() const;
};

// The store key that holds the numbering style of the line-numbers setting.
inline constexpr const char* lineNumbersTypeKey = "lineNumbersType";

// All 134 rows, in the order generated text follows: the top-level keys
// first, then each table's rows together. Built once, safely from any thread.
const std::vector<Setting>& settings();

// The first row with that path, legacy path or store key.
const Setting* settingWithPath(std::u16string_view path);
const Setting* settingWithLegacyPath(std::u16string_view path);
const Setting* settingWithDefaultsKey(std::string_view defaultsKey);

} // namespace UserConfig
} // namespace quivane
