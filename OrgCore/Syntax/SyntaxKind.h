#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quivane {

// The closed set of node and token kinds of the Org syntax tree. The first 13
// are token kinds, the rest node kinds; no token is made with a node kind and
// no node with a token kind.
enum class SyntaxKind : std::uint8_t {
    // tokens
    text,
    newline,
    whitespace,
    stars,
    todoKeyword,
    priority,
    tags,
    marker,
    linkPath,
    bullet,
    checkbox,
    counter,
    citationKey,
    // nodes made by the block parser
    document,
    zerothSection,
    section,
    heading,
    title,
    planning,
    propertyDrawer,
    nodeProperty,
    drawer,
    clock,
    paragraph,
    plainList,
    item,
    table,
    tableRow,
    tableCell,
    tableFormula,
    block,
    dynamicBlock,
    keyword,
    affiliatedKeyword,
    comment,
    fixedWidth,
    horizontalRule,
    footnoteDefinition,
    latexEnvironment,
    inlineTask,
    diarySexp,
    tableEl,
    itemTag,
    // nodes made by the inline object scanner
    bold,
    italic,
    underline,
    strikeThrough,
    verbatim,
    code,
    link,
    linkDescription,
    timestamp,
    footnoteReference,
    statisticsCookie,
    target,
    macro,
    inlineSourceBlock,
    latexFragment,
    lineBreak,
    superscript,
    subscript,
    entity,
    radioTarget,
    citation,
    citationReference,
    exportSnippet,
    inlineBabelCall,
};

inline constexpr int syntaxKindCount = 67;
inline constexpr int syntaxTokenKindCount = 13;

constexpr bool isTokenKind(SyntaxKind k) { return static_cast<int>(k) < syntaxTokenKindCount; }
constexpr bool isNodeKind(SyntaxKind k) { return !isTokenKind(k); }
// The inline objects, with the tag of a description item that holds them:
// every kind from `itemTag` on. Element lookups skip these to reach the
// element around them.
constexpr bool isInlineObjectKind(SyntaxKind k) { return k >= SyntaxKind::itemTag; }

// The case name, spelled exactly ("zerothSection").
std::string_view rawValue(SyntaxKind kind);

// The kind with exactly this case name (case-sensitive); nothing otherwise.
std::optional<SyntaxKind> syntaxKindFromRawValue(std::string_view name);
std::optional<SyntaxKind> syntaxKindFromRawValue(std::u16string_view name);

} // namespace quivane
