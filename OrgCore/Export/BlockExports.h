#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Whether a code element exports its code, its results, both or neither:
// the effective ":exports" value ("code", "results", "both", "none" or any
// other word lower-cased). Export never runs code; it only reads headers.
namespace BlockExports {

// A source block or "#+CALL:" line starting at the offset; none for anything
// else. With `languages`, languages whose output is the point (dot, plantuml
// ...) default to "results".
std::optional<std::u16string> element(std::int64_t offset, const DocumentModel& model, std::u16string_view text,
                                      bool languages);
// A source block's value from its begin line alone, for documents whose text
// names no header arguments anywhere else ("header-args", "#+HEADER:").
std::u16string fromBeginLine(std::u16string_view blockText, bool languages);
// Whether a text may set header arguments outside begin lines.
bool setsHeaderArguments(std::u16string_view text);
// The line is a "#+CALL:" line.
bool isCallLine(std::u16string_view line);
// An inline source block ("src_sh[:exports both]{echo 1}"); its default is
// "results".
std::u16string inlineSource(std::u16string_view nodeText);

} // namespace BlockExports
} // namespace quivane
