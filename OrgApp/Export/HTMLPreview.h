#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// An exported HTML page as a file of its own: a fresh private work folder
// "quivane-html-<UUID>" (see `WorkFolder`) holding the page with its local
// pictures inlined, so it no longer needs the document's folder. The folder
// stays after the call (whatever shows the page reads it later); folders of
// earlier days are removed at start-up.
namespace HTMLPreview {

// Writes the page as `name` (its last component only, so a name can't
// leave the folder) and returns the file. Throws the file system's error
// when the folder can't be made or the file can't be written.
std::filesystem::path write(std::u16string_view html, const std::optional<std::u16string>& directory,
                            std::u16string_view name);

} // namespace HTMLPreview
} // namespace quivane
