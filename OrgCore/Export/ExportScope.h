#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// What an export command asks before it exports: the text of the subtree to
// export, the output file name the document asks for, and where the output
// goes.
namespace ExportScope {

// Subtree property to the export keyword it stands for, in table order.
const std::vector<std::pair<std::u16string, std::u16string>>& overrides();

// The subtree holding the position as a standalone text: the document's
// keyword lines, the subtree's EXPORT_ properties as keywords, its body with
// its headings promoted. None before the first heading.
std::optional<std::u16string> subtree(std::u16string_view text, std::int64_t at, const OrgSettings& settings);
// EXPORT_FILE_NAME of the subtree (when given) or of the document.
std::optional<std::u16string> fileName(std::u16string_view text, std::optional<std::int64_t> subtreeAt,
                                       const OrgSettings& settings);
// The output file for a document path, a name and an extension (no dot).
std::u16string output(std::u16string_view document, const std::optional<std::u16string>& name,
                      std::u16string_view extension);
// The keyword lines before the first heading.
std::vector<std::u16string> preamble(const OrgTree& tree);
// Whether writing the output needs the user's consent first: it lies outside
// the document's folder.
bool outsideDocumentFolder(std::u16string_view document, std::u16string_view output);

} // namespace ExportScope
} // namespace quivane
