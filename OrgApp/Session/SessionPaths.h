#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "OrgCore/Support/Utf.h"

namespace quivane::SessionPaths {

// A document's path as the file system takes it.
inline std::filesystem::path fsPath(const std::u16string& path) {
    return std::filesystem::path(utf16ToUtf8(path));
}

// The file name of a path, as buffer names and the session's sentences show it.
inline std::u16string lastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

} // namespace quivane::SessionPaths
