#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "OrgPresentation/Theme/RGBA.h"

namespace quivane {

// Hashes texts so that tables keyed by std::u16string answer lookups by view.
struct ThemeTextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>{}(s); }
};

// Colours keyed by slot name, TODO keyword or category name.
using ColorTable = std::unordered_map<std::u16string, RGBA, ThemeTextHash, std::equal_to<>>;

// A built-in colour palette for one appearance.
struct Palette {
    enum class Appearance { light, dark };

    std::u16string id;   // used in settings ("solarized-light")
    std::u16string name; // shown and written into theme files ("Solarized Light")
    Appearance appearance = Appearance::light;
    ColorTable colors; // by slot name

    // The text shown in lists: "Default" for the two default palettes, the name otherwise.
    std::u16string displayName() const;

    // "light" or "dark".
    static std::u16string_view rawValue(Appearance appearance);

    bool operator==(const Palette&) const = default;
};

} // namespace quivane
