#pragma once

// Search options need headings with their properties and titles, so they sit
// above the document model while the rest of the link code sits below it.

#include <string_view>

#include "OrgCore/Links/Links.h"

namespace quivane::Links {

// Resolves a search option (custom ID, coderef, regular expression, target,
// name or heading title) in one document.
SearchResult search(std::u16string_view option, std::u16string_view text, const OrgTree& tree);

} // namespace quivane::Links
