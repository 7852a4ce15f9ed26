#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Semantic/SemanticSettings.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// One source block with its header arguments resolved through every layer.
struct SrcBlockInfo {
    TextRange range; // begin line to the end of the end line
    std::optional<std::int64_t> heading;
    std::optional<std::u16string> name; // the last affiliated name line
    std::optional<std::u16string> language; // case kept
    std::vector<std::u16string> switches;
    std::u16string body; // the lines between begin and end, endings included
    // Keyed by the lower-cased name with its leading ":".
    std::map<std::u16string, Resolved<std::u16string>> headerArguments;

    bool operator==(const SrcBlockInfo&) const = default;
};

namespace HeaderArguments {

struct Pair {
    std::u16string key; // lower case, with the leading ":"
    std::u16string value;
    bool operator==(const Pair&) const = default;
};

// The arguments in force when nothing else says otherwise.
const std::map<std::u16string, std::u16string>& defaults();

// Splits header-argument text into (key, value) pairs in written order,
// duplicates kept. Quotes and brackets mean nothing here: words are split at
// white space and the words of a value joined again with single spaces.
std::vector<Pair> parse(std::u16string_view text);

} // namespace HeaderArguments

} // namespace quivane
