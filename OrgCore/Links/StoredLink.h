#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane {

// A link the user stored to insert later, most recent first in the list the
// application keeps. Two stored links are equal when both fields are.
struct StoredLink {
    std::u16string link;                     // without brackets
    std::optional<std::u16string> description; // absent when there is none

    bool operator==(const StoredLink&) const = default;

    // Puts `link` at the front of `list` (an equal element elsewhere is moved
    // there) and returns the message to show: "Stored: ...", "Link moved to
    // front: ..." or "This link has already been stored".
    static std::u16string add(const StoredLink& link, std::vector<StoredLink>& list);

    // {"link": ..., "description": ...}, the description only when present.
    nlohmann::json toJSON() const;
    // Nothing when "link" is missing or not a string; other keys are ignored.
    static std::optional<StoredLink> fromJSON(const nlohmann::json& json);
};

} // namespace quivane
