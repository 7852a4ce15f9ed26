#pragma once

// The written forms of code elements and objects as both the code-block
// planner and the exporters read them: a source block's begin line, a
// "#+CALL:" line, an inline source block, and the header-args properties in
// force at a heading. Reading only; nothing here runs or layers anything.

#include "OrgCore/Semantic/DocumentModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::CodeSyntax {

// A source block's begin line, known to open with "#+begin_src" (after
// blanks), without its line end: the language, the switches, and the header
// arguments from the first word that starts with ":" to the end.
struct BeginLine {
    std::optional<std::u16string_view> language;
    std::vector<std::u16string_view> switches;
    std::u16string_view header;
};
BeginLine beginLine(std::u16string_view line);

// "#+CALL: name[inside header](arguments) end header" as one whole line
// (its line end may be included); none when the line is not a whole call.
struct CallLine {
    std::u16string_view name;
    std::optional<std::u16string_view> inside;
    std::u16string_view arguments;
    std::optional<std::u16string_view> end; // absent when empty
};
std::optional<CallLine> callLine(std::u16string_view line);

// "src_language[header]{body}" as the whole text of an inline source block.
struct InlineSource {
    std::u16string_view language;
    std::optional<std::u16string_view> header;
    std::u16string_view body;
};
std::optional<InlineSource> inlineSource(std::u16string_view text);

// The index of the heading whose entry holds the position, if any.
std::optional<std::int64_t> headingAt(std::int64_t position, const DocumentModel& model);

// The value in force under a heading (or at the top of the file) of the
// property whose key `matches`: the file's and each heading's down to this
// one, a plain property replacing the value above it and an additive one
// adding to it.
std::optional<std::u16string> layeredProperty(std::optional<std::int64_t> heading, const DocumentModel& model,
                                              const std::function<bool(const std::u16string& key)>& matches);

// The texts of the "header-args" and "header-args:LANGUAGE" properties in
// force under a heading (or at the top of the file), in that order, each only
// when set: the file's and each heading's down to this one, a plain property
// replacing the text above it and an additive one adding to it. The language
// is compared in lower case, so header-args:R reaches R blocks.
std::vector<std::u16string> headerProperties(std::u16string_view language,
                                             std::optional<std::int64_t> heading, const DocumentModel& model);

} // namespace quivane::CodeSyntax
