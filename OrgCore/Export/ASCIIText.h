#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The small plain-text renderer: Org elements as filled, indented text for a
// line width, drawn with Unicode rules, frames, bullets and ballot boxes, with
// emphasis keeping its Org markers. Calendar descriptions are written with it,
// and the plain-text exporter shares its filling, indentation and timestamp
// helpers. A pure function of its inputs; it never fails.
//
// Widths are display columns of grapheme clusters (wide characters count
// two), so columns and filled lines stay aligned in East Asian text; node
// offsets are UTF-16 offsets into the source text the nodes were parsed from.
class ASCIIText {
public:
    ASCIIText(ExportOptions options, std::map<std::u16string, std::u16string> headingNumbers)
        : options(std::move(options)), headingNumbers(std::move(headingNumbers)) {}

    ExportOptions options;
    // Section number text ("2.1") by internal link target.
    std::map<std::u16string, std::u16string> headingNumbers;

    // A forced line break inside text that is still to be filled.
    static constexpr char16_t hardNewline = 0x0001;

    // ---- Elements

    // Sibling elements rendered one after the other, each ending in one line
    // end, separated by the blank lines the source has between them.
    // `firstWritten`, when given, receives the kind of the first element whose
    // text holds something other than white space.
    std::u16string elements(const std::vector<SyntaxNode>& nodes, std::int64_t end, std::u16string_view source,
                            std::int64_t width, std::optional<SyntaxKind>* firstWritten = nullptr) const;
    // Nothing when the element is not exported.
    std::optional<std::u16string> element(const SyntaxNode& node, std::u16string_view source,
                                          std::int64_t width) const;
    std::u16string paragraph(const SyntaxNode& node, std::int64_t width) const;
    std::optional<std::u16string> block(const SyntaxNode& node, std::int64_t width) const;
    // An Org text of its own, parsed with the default settings.
    std::u16string nested(std::u16string_view text, std::int64_t width) const;
    static std::u16string box(std::u16string_view text);

    // ---- Lists and tables

    std::u16string list(const SyntaxNode& node, std::u16string_view source, std::int64_t width) const;
    std::u16string table(const SyntaxNode& node) const;

    // ---- Inline objects

    // The text of a node's contents; with `skippingTimestamps` the timestamps
    // the "timestamps" option leaves out are dropped.
    std::u16string inlineText(const SyntaxNode& node, bool skippingTimestamps) const;
    std::u16string object(const SyntaxNode& node) const;
    std::u16string link(const SyntaxNode& node) const;
    // A heading title or keyword value rendered as one line of inline text.
    std::u16string inlineString(std::u16string_view text) const;
    // The node's own tokens without markers.
    static std::u16string value(const SyntaxNode& node);
    // The node holds timestamps and white space only, at least one timestamp.
    static bool isolatedTimestamps(const SyntaxNode& node);
    // A timestamp's source text in canonical form with its weekday computed;
    // the text unchanged when it is not exactly one timestamp.
    static std::u16string timestamp(std::u16string_view text);
    // Whether the value of the "timestamps" option (absent means "t") keeps a
    // timestamp with this source text.
    static bool keepsTimestamp(std::u16string_view source, const std::optional<std::u16string>& option);

    // ---- Filling and indentation

    static std::u16string fill(std::u16string_view text, std::int64_t width);
    // The same, appended to `out`.
    static void fillInto(std::u16string& out, std::u16string_view text, std::int64_t width);
    static std::u16string fillParagraph(std::u16string_view text, std::int64_t width);
    static std::u16string fillPrefix(const std::vector<std::u16string>& lines);
    static std::int64_t deletedPrefix(std::u16string_view line, std::u16string_view prefix);
    static std::u16string indent(std::u16string_view text, std::int64_t count);
    // The same, appended to `out`.
    static void indent(std::u16string& out, std::u16string_view text, std::int64_t count);
    static std::u16string removeIndentation(std::u16string_view text);
    static std::u16string normalized(std::u16string_view text);
    static std::int64_t blankLines(std::u16string_view source, std::int64_t from, std::int64_t to);

    // Nested blocks and lists deeper than this are written as their source
    // text rather than risking the stack.
    static constexpr int maxDepth = 200;

private:
    // The writers of the object kinds that `object` hands each object to.
    struct ObjectHooks;
    std::u16string specialStrings(std::u16string_view text) const;
    mutable int depth_ = 0;
};

} // namespace quivane
