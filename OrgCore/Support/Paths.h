#pragma once

#include <string>
#include <string_view>

namespace quivane {

// The user's home folder and paths written with a leading tilde.
namespace OrgPaths {

// The home folder: $HOME, else the user database's entry for the process's
// real user, else "/". Computed once; constant for the life of the process.
const std::u16string& home();

// "~" and "~/..." become `home` and `home` + "/..."; "~name/..." becomes the
// home folder of user `name` when the user database knows that user.
// Every other path comes back unchanged.
std::u16string expandingTilde(std::u16string_view path, std::u16string_view home);

// `home` itself becomes "~" and a path inside it "~/..."; everything else
// (after expanding a "~name" prefix) comes back as it is.
std::u16string abbreviatingWithTilde(std::u16string_view path, std::u16string_view home);

// "a//b/./c/../d/" as "a/b/d": no links resolved, ".." stops at the root,
// no trailing slash but on the root itself. An empty path stays empty.
std::string lexicallyStandard(std::string_view path);
std::u16string lexicallyStandard(std::u16string_view path);

} // namespace OrgPaths
} // namespace quivane
