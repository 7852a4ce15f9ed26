#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Export/HTMLCodeStyle.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

// The HTML back-end's entry: one Org document as a standalone HTML5 page (or
// its body), with an inline style sheet and, only when the document holds
// mathematics, the MathJax scripts. The one refusal is `NestingTooDeep`.
namespace HTMLExport {

// Blocks nested deeper than any real document nests them: each level renders
// its body by a call of its own, and thousands of levels would exhaust the
// stack.
inline constexpr int maxNesting = 200;
class NestingTooDeep : public UserError {
public:
    NestingTooDeep() : UserError("Nesting too deep to export") {}
};

// The loader element of every page with mathematics; writers that deliver a
// page without network access replace this exact text by an inline copy.
extern const std::u16string_view mathJaxScript;

std::u16string page(std::u16string_view text, std::u16string_view fallbackTitle, const OrgSettings& settings,
                    const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now, bool bodyOnly,
                    const std::optional<HTMLCodeStyle>& codeStyle, std::u16string_view language,
                    const ExportPolicy& policy = {});
// The body of a text under the fixed body-only options; no preprocessing, no
// options lines, no title, no table of contents.
std::u16string body(std::u16string_view text, const OrgSettings& settings);

ExportMetadata metadata(std::u16string_view text, const OrgSettings& settings);

// The includes an export of the page (under `policy`) leaves out, with why.
std::vector<ExportPreprocess::RefusedInclude> refusedIncludes(std::u16string_view text,
                                                              const std::optional<std::u16string>& path,
                                                              const ExportPolicy& policy = {});

// The included and bibliography files the document names that cannot be
// read, for the export command's warning.
std::vector<std::u16string> unreadableFiles(std::u16string_view text, const std::optional<std::u16string>& path);

// Characters that make HTML ill-formed (control characters other than tab,
// line ends and form feed, noncharacters, lone surrogates) become U+FFFD.
void makeWellFormed(std::u16string& html);

} // namespace HTMLExport
} // namespace quivane
