#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivane::ImageYank {

// What dropping a file into a document does; raw texts "attach", "open",
// "file-link" and "ask".
enum class DropMethod { attach, open, fileLink, ask };

std::u16string rawValue(DropMethod method);
std::optional<DropMethod> dropMethodFromRawValue(std::u16string_view raw);

} // namespace quivane::ImageYank
