#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgCore/Commands/TextEdit.h"

namespace quivane::docline {

// Line splitting and matching for the document layer. Only a line feed ends a
// line; equal lines are equal code unit by code unit.
std::vector<std::u16string> textLines(std::u16string_view text);

struct LineIDs {
    std::unordered_map<std::u16string, std::int64_t> ids;
    std::vector<std::int64_t> encode(const std::vector<std::u16string>& lines);
};

std::vector<std::pair<std::int64_t, std::int64_t>> matchingLines(const std::vector<std::int64_t>& a,
                                                                 const std::vector<std::int64_t>& b);

std::vector<TextEdit> lineEdits(std::u16string_view from, std::u16string_view to);

} // namespace quivane::docline
