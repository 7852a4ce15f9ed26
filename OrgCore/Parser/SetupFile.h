#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Parser/Settings.h"

namespace quivane {

// Setup files: the keyword lines a document takes in through #+SETUPFILE,
// gathered before the parse so that the parser sees them as the document's own
// settings. Setup files come from received documents too, so only regular
// local files are read and a chain of inclusions always ends.
namespace SetupFile {

// Reads the file at a path; nothing when it cannot be read.
using Reader = std::function<std::optional<std::u16string>(const std::u16string& path)>;

// The keyword lines of every setup file that `text` names with "#+SETUPFILE:"
// lines, nested files included where their naming line stands, each line
// trimmed and ended by a line feed. Relative names are resolved against
// `directory`; `path` (when given) is the text's own file, which is never
// read again. Remote names ("scheme://...") are never read; a file already on
// the chain of inclusions (by its standardised or its real path) is skipped,
// so cycles end.
std::u16string keywordLines(std::u16string_view text, std::u16string_view directory,
                            const std::optional<std::u16string>& path, const Reader& read);

// A copy of `settings` whose setup keywords are those of the files that the
// document at `path` names (the document's own keyword lines are not among
// them: the parser reads those from the document itself).
OrgSettings resolvingSetupFiles(const OrgSettings& settings, std::u16string_view text, std::u16string_view path,
                                const Reader& read);

// The text of a regular file at the path, without a leading byte-order mark;
// nothing when it is missing, unreadable, not a regular file (so that a
// device or a FIFO named in a received document cannot block the program) or
// not valid UTF-8.
std::optional<std::u16string> readFile(const std::u16string& path);

// The path with empty and "." components removed and ".." resolved against
// the component before it.
std::u16string standardizedPath(std::u16string_view path);

} // namespace SetupFile

} // namespace quivane
