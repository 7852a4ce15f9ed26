#pragma once

// The note files of the Denote folders as the note blocks and note lists see
// them: the walk over the folders, the sort by a file-name component and the
// link lines with their descriptions. These read the file system (listings,
// modification dates, file contents) and keep nothing between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::DenoteBlocks {

// The six Denote dynamic-block names, in their fixed order.
const std::vector<std::u16string>& names();
bool isName(std::u16string_view name);

// One note file: its full path and its path below the folder it was found in.
struct NoteEntry {
    std::u16string path;
    std::u16string relative;
    bool operator==(const NoteEntry&) const = default;
};

struct Listing {
    std::vector<NoteEntry> entries;
    // Names that are not valid UTF-8, passed over.
    std::int64_t skippedNames = 0;
};

// Walks each folder in turn. Within a folder: hidden names (a leading ".")
// are skipped, the rest taken in code-point order; the notes of a subfolder
// (symbolic links to folders are followed, each real folder once, so link
// cycles end) come before the folder's own; a regular file is listed when its
// name carries a Denote identifier and does not end with "~". Broken links,
// unreadable folders and names that are not UTF-8 contribute nothing.
Listing walk(const std::vector<std::u16string>& folders);
std::vector<NoteEntry> files(const std::vector<std::u16string>& folders);

// A random number source for shuffling; tests pass a fixed one.
using Random = std::function<std::uint64_t()>;

// The paths ordered by "identifier", "title", "keywords", "signature" (file
// name components in code-point order, paths without the component last),
// "last-modified" (newest first) or "random"; any other key (or none) keeps
// the order. Stable. `reverse` reverses the result.
std::vector<std::u16string> sorted(std::vector<std::u16string> paths, const std::optional<std::u16string>& key,
                                   bool reverse, const Random& random = {});

// "- [[denote:ID][DESCRIPTION]]\n" per path; without a description (or with
// `idOnly`) "- [[denote:ID]]\n". With `includeDate` the description is the
// title and the identifier's date, "TITLE (YYYY-MM-DD)".
std::u16string links(const std::vector<std::u16string>& paths, bool idOnly, bool includeDate);
// "SIGNATURE  TITLE", the signature or the title alone, or empty.
std::u16string description(std::u16string_view path);
// The front matter's title of an Org note, else the file name's title part.
std::u16string title(std::u16string_view path);

// The whole file as UTF-8 text; empty when it is not a readable regular file
// or not valid UTF-8.
std::u16string readNote(std::u16string_view path);

} // namespace quivane::DenoteBlocks
