/*
 * Turns syntax kinds into their case names and back through one table indexed by the enum's
 * numeric value, so the table's order has to follow the enum's declaration exactly. A kind is
 * named by direct indexing, while a name is resolved by scanning the table from the front. The
 * UTF-16 lookup narrows its input to ASCII and hands it to the narrow one.
 */
#include "OrgCore/Syntax/SyntaxKind.h"

#include <array>
#include <string>

namespace quivane {

namespace {

constexpr std::array<std::string_view, syntaxKindCount> names = {
    "text", "newline", "whitespace", "stars", "todoKeyword", "priority", "tags", "marker", "linkPath",
    "bullet", "checkbox", "counter", "citationKey", "document", "zerothSection", "section", "heading",
    "title", "planning", "propertyDrawer", "nodeProperty", "drawer", "clock", "paragraph", "plainList",
    "item", "table", "tableRow", "tableCell", "tableFormula", "block", "dynamicBlock", "keyword",
    "affiliatedKeyword", "comment", "fixedWidth", "horizontalRule", "footnoteDefinition",
    "latexEnvironment", "inlineTask", "diarySexp", "tableEl", "itemTag", "bold", "italic", "underline",
    "strikeThrough", "verbatim", "code", "link", "linkDescription", "timestamp", "footnoteReference",
    "statisticsCookie", "target", "macro", "inlineSourceBlock", "latexFragment", "lineBreak",
    "superscript", "subscript", "entity", "radioTarget", "citation", "citationReference",
    "exportSnippet", "inlineBabelCall",
};

// These pin the last kind at 66 and the first node kind at 13. A misplaced name still compiles, so
// a new kind needs its name at the same index.
static_assert(static_cast<int>(SyntaxKind::inlineBabelCall) + 1 == syntaxKindCount);
static_assert(static_cast<int>(SyntaxKind::document) == syntaxTokenKindCount);

} // namespace

std::string_view rawValue(SyntaxKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i] : std::string_view();
}

std::optional<SyntaxKind> syntaxKindFromRawValue(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<SyntaxKind>(i);
    return std::nullopt;
}

std::optional<SyntaxKind> syntaxKindFromRawValue(std::u16string_view name) {
    std::string ascii;
    for (char16_t c : name) {
        // Without this stop the cast could fake a match: U+0174 would narrow to 0x74, a plain "t".
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    return syntaxKindFromRawValue(ascii);
}

} // namespace quivane
