#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgCore/Export/CiteProcessor.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The Markdown back-end: one Org document as Markdown with pipe tables,
// fenced code, task-list boxes and numbered footnotes. Never fails: what has
// no Markdown form is left out or written as its source text.
namespace MarkdownExport {

std::u16string document(std::u16string_view text, const OrgSettings& settings,
                        const std::optional<std::u16string>& path, std::chrono::system_clock::time_point now,
                        bool bodyOnly);

} // namespace MarkdownExport

// The state of one Markdown export.
class MarkdownRenderer {
public:
    MarkdownRenderer(OrgSettings settings, ExportOptions options);

    std::u16string document(std::u16string_view text);
    std::u16string inlineString(std::u16string_view text);
    std::u16string blocks(std::u16string_view text);

    // Blocks.
    std::u16string blocks(const SyntaxNode& node, std::u16string_view indent);
    std::u16string element(const SyntaxNode& node, std::u16string_view indent);
    std::u16string list(const SyntaxNode& node, std::u16string_view indent);
    std::u16string table(const SyntaxNode& node, std::u16string_view indent);
    std::u16string block(const SyntaxNode& node, std::u16string_view indent);
    std::vector<std::u16string> code(const std::vector<std::u16string>& lines, const std::vector<std::u16string>& body);
    static std::u16string fence(const std::vector<std::u16string>& lines, std::u16string_view language,
                                std::u16string_view indent);

    // Inline.
    std::u16string inlineContent(const SyntaxNode& node);
    std::u16string object(const SyntaxNode& node);
    static std::u16string code(std::u16string_view text);
    std::u16string link(const SyntaxNode& node);
    std::u16string footnote(std::u16string_view text);
    std::u16string render(const CiteProcessor::Pieces& pieces);

    OrgSettings settings;
    ExportOptions options;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::map<std::u16string, std::u16string> definitions;
    std::map<std::u16string, std::int64_t> numbers;
    std::vector<std::pair<std::int64_t, std::u16string>> notes;
    std::int64_t anonymous = 0;
    std::optional<CiteProcessor> citations;
    bool inTitle = false;
    std::optional<OrgTree> documentTree;
    Coderef::BlockStarts blockStarts;
    std::shared_ptr<ExportSource> source;
    std::u16string lastExports = u"code";
    // The affiliated keywords read for the element below them.
    std::map<std::u16string, std::u16string> affiliated;

    // A hard line break travels as this mark until the paragraph around it
    // has been trimmed, so that its two trailing spaces survive.
    static constexpr char16_t hardBreak = 0xFDD0;
    // Fragments nested deeper than this are written as their source text.
    static constexpr int maxDepth = 200;

private:
    // The writers of the element kinds that `element` hands each element to.
    struct ElementHooks;
    // The writers of the object kinds that `object` hands each object to.
    struct ObjectHooks;
    std::u16string paragraphLines(const SyntaxNode& node, std::u16string_view separator);
    int depth_ = 0;
    // Inside a code span or verbatim text, where nothing is escaped.
    int literal_ = 0;
};

} // namespace quivane
