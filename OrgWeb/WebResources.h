#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quivane {

// The scripts the headless pages load (Viz.js, Mermaid, MathJax) are the
// program's own files: share/quivane beside the program's folder
// (bin/../share/quivane once installed), or $QUIVANE_RESOURCES in tests.
namespace WebResources {

std::filesystem::path folder();

// The file at `relative` below the folder, when it is a regular file.
std::optional<std::filesystem::path> file(std::string_view relative);

} // namespace WebResources
} // namespace quivane
