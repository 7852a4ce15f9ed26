#pragma once

// Noweb references: <<name>> in a block's body replaced by the code it names
// (the block of that name, the blocks contributing to it with :noweb-ref, or
// the text of the heading whose ID it is), recursively, with the text in
// front of a reference repeated on every inserted line.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/SrcBlockInfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quivane::Babel {

// What the tangler wraps around inserted bodies when :comments is "noweb".
struct NowebLinks {
    // The begin and end texts of the comment pair for a block; may throw.
    std::function<std::pair<std::u16string, std::u16string>(const SrcBlockInfo&, const Params&)> link;
    // The text as a comment in a language; may throw (a language without a comment syntax).
    std::function<std::u16string(std::u16string_view text, std::u16string_view language)> comment;
};

// One expansion never produces more text than this (UTF-16 units): references
// that fan out double at every level.
inline constexpr std::size_t nowebBudget = std::size_t{16} * 1024 * 1024;

// The block's normalised body with its references expanded. Throws Failure:
// nesting deeper than 32 levels, a reference that calls a block, more text
// than the budget, and what building a referenced block's parameters or the
// links throw.
std::u16string expandNoweb(const SrcBlockInfo& block, const Params& params, const DocumentModel& model,
                           std::u16string_view text, bool tangling, int depth = 0, const NowebLinks* links = nullptr);

// The text under a heading: after its planning line and property drawer, up to
// the next heading of any level, trimmed.
std::u16string headlineBody(std::int64_t heading, const DocumentModel& model, std::u16string_view text);

// Whether a :noweb value expands references when a block runs, and when it is tangled.
bool nowebEvaluates(const std::u16string* value);
bool nowebTangles(const std::u16string* value);

} // namespace quivane::Babel
