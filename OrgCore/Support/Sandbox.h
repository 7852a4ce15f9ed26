#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Support/UserError.h"

namespace quivane {

// Whether the process runs inside an application sandbox, and the bookmarks
// through which a sandboxed program keeps access to folders the user chose.
// Linux has no such sandbox: a bookmark is the absolute path itself (UTF-8),
// which never goes stale.
namespace Sandbox {

enum class BookmarkCreationOptions : std::uint32_t {
    none = 0,
    withSecurityScope = 1u << 11,
};

enum class BookmarkResolutionOptions : std::uint32_t {
    none = 0,
    withSecurityScope = 1u << 10,
};

class BookmarkError : public UserError {
  public:
    using UserError::UserError;
};

// True when the environment holds APP_SANDBOX_CONTAINER_ID, whatever its
// value. Read once; constant for the life of the process.
bool isActive();

BookmarkCreationOptions bookmarkCreationOptions(bool sandboxed);
BookmarkResolutionOptions bookmarkResolutionOptions(bool sandboxed);

// Bookmark data for a file or folder given by its absolute path. Throws
// BookmarkError for a path that is not absolute.
std::string bookmark(std::u16string_view path, bool sandboxed);

} // namespace Sandbox
} // namespace quivane
