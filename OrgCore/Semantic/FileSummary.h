#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// What the system's file search learns of one Org file: its title, author
// and description keywords, its tags and the display titles of its headings.
struct FileSummary {
    std::optional<std::u16string> title;
    std::optional<std::u16string> author;
    std::optional<std::u16string> description;
    // File tags, then every heading's own tags; each text once, first
    // occurrence kept.
    std::vector<std::u16string> tags;
    // Every heading's title in display form, empty ones included.
    std::vector<std::u16string> headings;

    FileSummary() = default;
    // Parses the whole text with the default settings (its own in-buffer
    // settings apply) and reads the summary from it.
    explicit FileSummary(std::u16string_view text);

    bool operator==(const FileSummary&) const = default;
};

} // namespace quivane
