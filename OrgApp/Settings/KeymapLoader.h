#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Presets.h"

// The keymap the window dispatches with: a preset's bindings under the user's
// keymap.toml, read through the one configuration reader.
namespace quivane::KeymapLoader {

struct Loaded {
    Keymap keymap;
    std::vector<std::u16string> problems;
    // Why a keymap.toml that exists was not read (it is not a regular file,
    // or larger than the bound), as a whole sentence.
    std::optional<std::u16string> refused;
};

// The preset's bindings with the user's keymap.toml over them (a user
// binding wins, and one to "none" removes the preset's), and the problems of
// the file, each beginning "line N: ". It never fails and never waits: a
// missing or non-UTF-8 file gives the preset alone and no problems, one that
// can't be read (a named pipe, a device, a file past the bound) the preset
// alone and the reason in `refused`; a file that is
// not configuration text gives the preset alone and the one syntax error.
// With `commands`, a binding to a command outside the set is a problem;
// without, any command id is taken.
Loaded load(const KeymapPreset& preset, const std::filesystem::path& userFile,
            const std::optional<Keymap::CommandSet>& commands = std::nullopt);

} // namespace quivane::KeymapLoader
