/*
 * Builds the colour theme in layers and writes a starter theme file. Each layer is read on top of
 * the theme so far, so the order of the calls decides which colour wins. A theme file that fails
 * adds a problem and leaves the layers beneath it in place, while a config that does not parse
 * ends the work.
 */
#include "OrgApp/Settings/ThemeFiles.h"

#include "OrgCore/Keymap/TOML.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane::UserConfig {

namespace fs = std::filesystem;

std::optional<ThemeReading> theme(std::u16string_view config, const std::optional<std::u16string>& themeFile,
                                  const std::optional<std::u16string>& lightTheme,
                                  const std::optional<std::u16string>& darkTheme, const fs::path& folder,
                                  const std::function<std::optional<std::u16string>(const fs::path&)>& read) {
    std::vector<TOML::Table> configTables;
    try {
        // Parsed before anything else, so a broken config returns without calling `read`.
        configTables = TOML::parse(config);
    } catch (const TOML::ParseError&) {
        return std::nullopt;
    }
    const auto name = [](const std::optional<std::u16string>& s) -> std::optional<std::u16string_view> {
        if (!s) return std::nullopt;
        return std::u16string_view(*s);
    };
    ThemeReading result = ThemeSpec::base(name(lightTheme), name(darkTheme));
    // Replaces the theme, since each reading started from the previous one, but appends the
    // problems.
    const auto add = [&](ThemeReading reading) {
        result.theme = std::move(reading.theme);
        result.problems.insert(result.problems.end(), reading.problems.begin(), reading.problems.end());
    };
    if (themeFile && !themeFile->empty()) {
        std::optional<std::u16string> text;
        std::optional<std::u16string> refused;
        try {
            // An absolute `themeFile` replaces `folder` in this join; "a.toml" lands inside it.
            text = read(folder / utf16ToUtf8(*themeFile));
        } catch (const FileReadError& refusal) {
            refused = u"config.toml: theme-file " + utf8ToUtf16(refusal.about(utf16ToUtf8(*themeFile)));
        }
        if (refused) {
            result.problems.push_back(*refused);
        } else if (!text) {
            result.problems.push_back(u"config.toml: theme-file " + *themeFile + u" can't be read");
        } else {
            // Caught here so that config.toml's own tables still apply below.
            try {
                add(ThemeSpec::reading(TOML::parse(*text), result.theme, *themeFile));
            } catch (const TOML::ParseError& error) {
                result.problems.push_back(*themeFile + u": " + utf8ToUtf16(error.what()));
            }
        }
    }
    add(ThemeSpec::reading(configTables, result.theme, u"config.toml"));
    return result;
}

bool copyTheme(const Palette& light, const Palette& dark, const fs::path& folder) {
    const fs::path target = folder / copiedThemeFile;
    std::error_code code;
    // Looks at the link itself, so even a dangling symbolic link counts as present and is left
    // alone.
    if (fs::exists(fs::symlink_status(target, code))) return false;
    const std::string text = utf16ToUtf8(ThemeSpec::themeFile(light, dark));
    CoordinatedFileSystem(false).replace(target, Bytes(text.begin(), text.end()));
    PrivateFiles::tightenFile(target.string());
    return true;
}

} // namespace quivane::UserConfig
