#pragma once

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

// The grammars linked into this build and the highlight query texts embedded
// in it (both made at configure time from the installed packages).
// The runtime and the grammars are the C sources of pinned npm packages
// (OrgHighlight/npm/package-lock.json) that scripts/setup unpacks: the
// distribution's tree-sitter library is too old to read current grammars.
namespace quivane::Grammars {

struct Entry {
    std::string_view name;
    const TSLanguage* (*language)();
};

struct Query {
    std::string_view name;
    std::string_view text;
};

const std::vector<Entry>& linked();
const std::vector<Query>& embeddedQueries();

} // namespace quivane::Grammars
