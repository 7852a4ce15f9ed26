#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Support/Bounds.h"

// What `quivane-summary` hands to desktop search for one Org file: its text,
// title, authors, description and keywords (the tags, then the headings'
// titles) as one JSON object. Files are read as the preview reads them, and
// a failure is reported the same way.
namespace quivane::ImportExtension {

// Desktop search hands over every file it indexes; larger ones are refused
// (Bounds::searchImportFile).
inline constexpr std::int64_t maxFileBytes = Bounds::searchImportFile.bytes;

// What desktop search learns of one Org file. Absent attributes are left
// as the indexer had them.
struct Attributes {
    std::u16string textContent;
    std::u16string title;
    std::optional<std::vector<std::u16string>> authorNames;
    std::optional<std::u16string> contentDescription;
    std::vector<std::u16string> keywords;
    bool operator==(const Attributes&) const = default;
};

// The attributes of a file's text; `fallbackTitle` when it has no title.
Attributes attributes(const std::u16string& text, const std::u16string& fallbackTitle);

// Reads the file (a regular file of at most `maxFileBytes`, valid UTF-8, a
// leading byte-order mark dropped). Throws FileReadError with the reason.
Attributes update(const std::string& path);

// One JSON object: "textContent", "title", "authorNames" and
// "contentDescription" when set, "keywords", in that order.
std::string json(const Attributes& attributes);

} // namespace quivane::ImportExtension
