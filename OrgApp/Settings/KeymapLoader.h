#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Presets.h"

namespace quivane::KeymapLoader {

struct Loaded {
    Keymap keymap;
    std::vector<std::u16string> problems;
};

// The preset's bindings with the user's keymap.toml over them (a user
// binding wins, and one to "none" removes the preset's), and the problems of
// the file, each beginning "line N: ". It never fails: a missing, unreadable
// or non-UTF-8 file gives the preset alone and no problems; a file that is
// not configuration text gives the preset alone and the one syntax error.
// With `commands`, a binding to a command outside the set is a problem;
// without, any command id is taken.
Loaded load(const KeymapPreset& preset, const std::filesystem::path& userFile,
            const std::optional<Keymap::CommandSet>& commands = std::nullopt);

} // namespace quivane::KeymapLoader
