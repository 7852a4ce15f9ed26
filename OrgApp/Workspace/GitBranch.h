#pragma once

#include <optional>
#include <string>

namespace quivane {

// The current branch of the git repository holding a file, read from the
// repository's own files (no program is started). Pure reading with no
// state: any thread may ask.
namespace GitBranch {

// The branch of the innermost repository above the file's folder: the name
// after "refs/heads/", another reference as written after "ref: ", or the
// first seven characters of a detached HEAD. Nothing outside any
// repository or when its HEAD is blank.
std::optional<std::string> current(const std::string& path);

} // namespace GitBranch
} // namespace quivane
