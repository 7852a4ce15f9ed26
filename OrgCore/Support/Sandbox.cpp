#include "OrgCore/Support/Sandbox.h"

#include <cstdlib>

#include "OrgCore/Support/Utf.h"

namespace quivane::Sandbox {

bool isActive() {
    static const bool active = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    return active;
}

BookmarkCreationOptions bookmarkCreationOptions(bool sandboxed) {
    return sandboxed ? BookmarkCreationOptions::withSecurityScope : BookmarkCreationOptions::none;
}

BookmarkResolutionOptions bookmarkResolutionOptions(bool sandboxed) {
    return sandboxed ? BookmarkResolutionOptions::withSecurityScope : BookmarkResolutionOptions::none;
}

std::string bookmark(std::u16string_view path, bool /*sandboxed*/) {
    // Without a sandbox there is no access to begin and nothing to encode
    // beyond the path; the options only matter where security scopes exist.
    if (path.empty() || path.front() != u'/')
        throw BookmarkError("A bookmark needs an absolute path, and \"" + utf16ToUtf8(path) +
                            "\" is not one.");
    if (path.find(u'\0') != std::u16string_view::npos)
        throw BookmarkError("A bookmark can't be made for a path that contains a NUL character.");
    return utf16ToUtf8(path);
}

} // namespace quivane::Sandbox
