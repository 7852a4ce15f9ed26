#pragma once

// Attachment folders of entries, in the manner of org-attach: the folder
// named by the entry's DIR (or older ATTACH_DIR) property, or one derived
// from its ID under the attachment ID folder ("data/" by default, also tried
// as a fallback). Nothing here touches the disk: the callers pass a folder
// test. The text changes that attaching needs come back as new texts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::OrgAttach {

using IsDirectory = std::function<bool(const std::u16string& path)>;

// The relative folders an ID may live in, in the order tried: "ab/cdef" (3
// or more characters), "abcdef/g" (7 or more), "__/a/abc". None for an empty
// ID, or for one holding "/", ".." or a NUL, which would name a folder
// outside the ID folder.
std::vector<std::u16string> idFolders(std::u16string_view id);
// "~" and "~user" expanded, a relative path put in `folder`, "." and ".."
// resolved; nothing on disk is consulted.
std::u16string expand(std::u16string_view path, std::u16string_view folder);
// The folder of an ID below `idDir` (expanded in `folder`), or under "data/"
// when only that one exists. With `existing` only a folder the test confirms,
// except that the first candidate is the answer when none exists.
std::optional<std::u16string> folder(std::u16string_view id, std::u16string_view idDir, std::u16string_view folder,
                                     bool existing, const IsDirectory& isDirectory);
// The attachment folder of the entry at `at` in the file at `path`: DIR, then
// ATTACH_DIR, then the ID's folder; `inherit` true looks at ancestors and the
// file, false at the entry only, absent follows the document's inheritance.
// Without `noFSCheck` only a folder the test confirms.
std::optional<std::u16string> directory(const OrgTree& tree, std::int64_t at, std::u16string_view path,
                                        std::u16string_view idDir, std::optional<bool> inherit, bool noFSCheck,
                                        const IsDirectory& isDirectory);
// The entry's own DIR value (the file's before the first heading).
std::optional<std::u16string> dirProperty(const OrgTree& tree, std::int64_t at);

// The text with an ID on the entry at `at` (made by `newID` only when there
// is none), and that ID.
std::pair<std::u16string, std::u16string> ensuringID(std::u16string_view text, std::int64_t at,
                                                     const std::function<std::u16string()>& newID);
// The text with DIR set to `folder`, or DIR and ATTACH_DIR removed.
std::u16string settingDirectory(std::u16string_view text, std::int64_t at, const std::optional<std::u16string>& folder);
// The text with `tag` added to or removed from the entry's heading.
std::u16string tagging(std::u16string_view text, std::int64_t at, bool on, const std::u16string& tag,
                       const EditingOptions& options);
// Where a link goes below the heading at `at`: after its planning line,
// drawers and clock lines; `at` itself when it is not on a heading line.
std::int64_t belowHeading(std::u16string_view text, std::int64_t at);
// A folder listing without ".", ".." and "~" backups, in UTF-8 byte order.
std::vector<std::u16string> fileList(const std::vector<std::u16string>& names);

} // namespace quivane::OrgAttach
