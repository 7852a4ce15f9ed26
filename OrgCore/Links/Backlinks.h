#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Which indexed links point at a file or heading, and the one-line context
// shown for each in the backlinks list.
namespace Backlinks {

struct Target {
    std::u16string path;                 // the target file
    std::optional<std::u16string> title; // absent when the target is the file itself
    std::optional<std::u16string> id;    // the heading's (or the file's) ID property
    std::optional<std::u16string> customID;

    bool operator==(const Target&) const = default;
};

// Whether a link, as written in the file at `from` (the link part of a
// bracket link, still escaped), points at the target: by its ID, its file
// path and search option, its Denote identifier, or, inside the target's
// own file, its custom ID or title.
bool links(std::u16string_view link, std::u16string_view from, const Target& target,
           std::u16string_view home);

// The first line of `text` holding a bracket link written exactly `link`,
// its links shown as their descriptions, trimmed, and cut to `width` UTF-16
// units around the link with "…" at a cut end; with the range of the link's
// shown text in it (which may run past a cut end). Nothing when no line
// holds the link.
std::optional<std::pair<std::u16string, TextRange>> context(std::u16string_view text,
                                                            std::u16string_view link, std::int64_t width);

// "~" expanded to `home`, a relative path joined to `directory` when one is
// given, then "." and ".." components, repeated and trailing separators
// removed.
std::u16string expand(std::u16string_view path, const std::optional<std::u16string>& directory,
                      std::u16string_view home);

} // namespace Backlinks
} // namespace quivane
