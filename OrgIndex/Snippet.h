#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// A one-line excerpt of a text around its first word that begins with one of
// the search terms, with the ranges of the matching words (UTF-16 offsets into
// `text`, increasing, not overlapping).
struct Snippet {
    std::u16string text;
    std::vector<TextRange> matches;

    Snippet() = default;
    Snippet(std::u16string text, std::vector<TextRange> matches)
        : text(std::move(text)), matches(std::move(matches)) {}

    // The excerpt, at most about `width` units long, or nothing when no word
    // of the text begins with a prefix. Case and diacritical marks are
    // ignored when words are compared with the prefixes.
    static std::optional<Snippet> excerpt(std::u16string_view text,
                                          const std::vector<std::u16string>& prefixes, std::int64_t width);

    // The snippet as styled text: the match ranges that begin and end on
    // character boundaries, to be shown in bold.
    struct Attributed {
        std::u16string text;
        std::vector<TextRange> bold;
        bool operator==(const Attributed&) const = default;
    };
    Attributed attributed() const;

    bool operator==(const Snippet&) const = default;
};

// Case removed, then diacritical marks, independent of any locale; the form
// in which snippet words are compared with search terms.
std::u16string foldForSearch(std::u16string_view text);

// A heading, or a whole file (ordinal -1), in an indexed file whose content
// had the given hash when the row was read. The result of every index query.
struct HeadingLocation {
    static constexpr std::int64_t fileOrdinal = -1;

    std::string path;
    std::int64_t ordinal = fileOrdinal;
    std::u16string title;
    std::int64_t start = 0;
    std::string contentHash;
    std::optional<Snippet> snippet; // search results only

    HeadingLocation() = default;
    HeadingLocation(std::string path, std::int64_t ordinal, std::u16string title, std::int64_t start,
                    std::string contentHash)
        : path(std::move(path)), ordinal(ordinal), title(std::move(title)), start(start),
          contentHash(std::move(contentHash)) {}

    // The whole file, titled with its file name (extension included).
    static HeadingLocation file(std::string path, std::string contentHash);

    // The snippet takes no part in equality.
    bool operator==(const HeadingLocation& o) const {
        return path == o.path && ordinal == o.ordinal && title == o.title && start == o.start &&
               contentHash == o.contentHash;
    }
};

// The last component of a path.
std::string_view lastPathComponent(std::string_view path);

} // namespace quivane

template <> struct std::hash<quivane::HeadingLocation> {
    std::size_t operator()(const quivane::HeadingLocation& location) const noexcept;
};
