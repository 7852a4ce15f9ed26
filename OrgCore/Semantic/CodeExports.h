#pragma once

// What an exporter shows of a code element or object: its code, its results,
// both or neither. Export never runs code; this only reads header arguments,
// so it lives below both the exporters and the code-block planner, and every
// back-end asks the same rule.

#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::CodeExports {

// The :exports choice of languages whose output is the point of the block.
const std::map<std::u16string, std::u16string>& languageExports();

// The effective :exports choice of the source block, #+CALL: line, inline
// call or inline source block starting at `offset`; none when nothing
// executable starts there. Source blocks and inline source blocks answer
// their value lower-cased ("code", "results", "both", "none" or any other
// word), call lines "results" or "none", inline calls "results".
// `languages` lets a language's own choice apply to a block that names none.
std::optional<std::u16string> exports(std::int64_t offset, const OrgTree& tree, const DocumentModel& model,
                                      std::u16string_view text, bool languages);

// Whether a text may set header arguments anywhere but on the code's own
// lines: header-args properties or #+HEADER: lines.
bool setsHeaderArguments(std::u16string_view text);

// The same rule as an exporter asks it, for the node it is rendering: a
// source block, a call line, an inline call or an inline source block. The
// document model is asked for only when the answer depends on it, so a text
// whose code carries all its header arguments on its own lines is exported
// without one.
struct Document {
    std::u16string_view text;
    bool languages = false;
    // What `setsHeaderArguments` says of the text.
    bool headerArgumentsElsewhere = false;
    std::function<const DocumentModel&()> model;
};
// `offset` is where the node starts; for an object, any position of the
// element that holds it will do, since it serves only to find the heading
// whose properties apply. Other nodes answer none.
std::optional<std::u16string> exports(const GreenNode& node, std::int64_t offset, const Document& document);

} // namespace quivane::CodeExports
