#pragma once

// The result cache of blocks with ":cache yes": a SHA-1 over a canonical text
// of every header argument that can change the result, the variables and the
// expanded body. The hash stands in the brackets of the block's results line;
// while it matches, the stored result is current and is read back instead of
// running the block.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::Babel {

struct CacheState {
    std::u16string hash;
    bool current = false;
    std::optional<VarValue> value; // the stored result, when current and readable
    bool operator==(const CacheState&) const = default;
};

// The body as a run of the language sees it, for languages without an expansion of their own.
std::u16string expandedBody(std::u16string_view language, const Variables& vars, std::u16string_view body,
                            std::u16string_view shell, const Params& params);

// The body as the block's own run would expand it. `heading` is the heading
// at or before the block, for the languages that read inherited properties.
// Throws what the expansions throw.
std::u16string cacheExpansion(std::u16string_view language, std::u16string_view body, const Tables& tables,
                              const Params& params, std::u16string_view shell, std::optional<std::int64_t> heading,
                              const DocumentModel& model);

// The canonical text whose digest is the hash. Throws Failure for Lisp that
// was not evaluated in process.
std::u16string cacheInput(std::u16string_view language, const Params& params, const Tables& tables,
                          std::u16string_view expanded, bool call);

// Lower-case hexadecimal SHA-1 of the text's UTF-8 bytes.
std::u16string sha1Hex(std::u16string_view text);

CacheState cacheState(std::u16string_view language, const Params& params, const Tables& tables,
                      std::u16string_view body, TextRange location, const std::optional<std::u16string>& name,
                      bool call, std::u16string_view text, const Options& options, const DocumentModel& model);

// The stored result under the results line holding `after`, when it reads as
// a fixed-width text, a table or a plain list.
std::optional<VarValue> readResult(std::int64_t after, std::u16string_view text);

} // namespace quivane::Babel
