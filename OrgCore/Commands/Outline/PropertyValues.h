#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Which values a property may take at a place, and which keys are worth
// offering when the user types one. Read only.
namespace PropertyValues {

struct Allowed {
    std::vector<std::u16string> values;
    bool unrestricted = false; // the definition held ":ETC": other values are fine too
    bool operator==(const Allowed&) const = default;
};

// The names of the special properties, upper case.
const std::vector<std::u16string>& special();
bool isSpecial(std::u16string_view key);
// The keys always offered.
const std::vector<std::u16string>& defaults();

// The allowed values of `key` in the entry holding `offset`: from the nearest
// heading of the entry's chain that defines KEY_ALL, else from the file; a
// blank definition hides the outer ones. `text` is not consulted.
std::optional<Allowed> allowed(std::u16string_view key, std::int64_t offset, std::u16string_view text,
                               const OrgTree& tree);
// Completion keys: the defaults, then keys found in the text, sorted without
// regard to case.
std::vector<std::u16string> keys(std::u16string_view text);
// The items of a KEY_ALL value, read like a list of Lisp atoms.
std::vector<std::u16string> readList(std::u16string_view text);

} // namespace PropertyValues

} // namespace quivane
