#pragma once

#include <string>
#include <unordered_map>

namespace quivane::HighlightQueries {

// The highlight query text of each grammar name, built once from the texts
// embedded at build time: the grammars' published queries, "cpp" as the C
// query, two line feeds and the C++ query, and the system's own queries for
// Emacs Lisp, TOML and Clojure.
const std::unordered_map<std::string, std::string>& source();

} // namespace quivane::HighlightQueries
