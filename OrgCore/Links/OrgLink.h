#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quivane {

// A parsed link to follow.
struct OrgLink {
    std::u16string type;
    std::u16string path;
    std::optional<std::u16string> searchOption;
    std::u16string raw;
    std::optional<std::int64_t> position;
    bool operator==(const OrgLink&) const = default;
};

} // namespace quivane
