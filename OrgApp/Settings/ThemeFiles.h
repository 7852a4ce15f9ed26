#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgPresentation/Theme/ThemeSpec.h"

// The colour theme's files: the palettes config.toml names, the user's theme
// file over them, and the copy of the built-in palettes the settings window
// writes as a starting point for a theme of one's own.
namespace quivane::UserConfig {

inline constexpr const char* copiedThemeFile = "my-theme.toml";

// The theme of the built-in palettes named by the settings, under the theme
// file's colours, under config.toml's own colour tables; with the problems
// of each in that order. Nothing when config.toml does not parse (the caller
// keeps its theme; applying the file reports the error). `read` gives a
// file's text or nothing, or throws FileReadError for a file it refuses
// (whose reason the problem then says).
std::optional<ThemeReading>
theme(std::u16string_view config, const std::optional<std::u16string>& themeFile,
      const std::optional<std::u16string>& lightTheme, const std::optional<std::u16string>& darkTheme,
      const std::filesystem::path& folder,
      const std::function<std::optional<std::u16string>(const std::filesystem::path&)>& read);

// Writes my-theme.toml into the folder from two palettes, unless a file of
// that name is there already (an earlier copy may hold the user's edits).
// Returns whether it wrote; throws FileError when writing fails.
bool copyTheme(const Palette& light, const Palette& dark, const std::filesystem::path& folder);

} // namespace quivane::UserConfig
