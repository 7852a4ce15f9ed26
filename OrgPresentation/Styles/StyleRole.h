#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The category of one token of source code.
enum class SyntaxCategory : std::uint8_t {
    keyword,
    string,
    comment,
    function,
    type,
    number,
    constant,
    variable,
    property,
    operator_,
    punctuation,
    attribute,
    tag,
    escape,
    label,
};

inline constexpr std::array<SyntaxCategory, 15> allSyntaxCategories = {
    SyntaxCategory::keyword,  SyntaxCategory::string,    SyntaxCategory::comment,     SyntaxCategory::function,
    SyntaxCategory::type,     SyntaxCategory::number,    SyntaxCategory::constant,    SyntaxCategory::variable,
    SyntaxCategory::property, SyntaxCategory::operator_, SyntaxCategory::punctuation, SyntaxCategory::attribute,
    SyntaxCategory::tag,      SyntaxCategory::escape,    SyntaxCategory::label};

// The case name ("keyword", ..., "operator", ..., "label").
std::u16string_view rawValue(SyntaxCategory category);
std::optional<SyntaxCategory> syntaxCategoryFromRawValue(std::u16string_view name);
// The category of a tree-sitter highlight capture name such as
// "function.method" or "string.escape"; nothing for names it does not know.
std::optional<SyntaxCategory> syntaxCategoryFromCapture(std::string_view capture);
// The colour slot of the category ("syntax-keyword"); nothing draws it in the
// surrounding text's colour.
std::optional<std::u16string_view> themeKey(SyntaxCategory category);
// The CSS class of the category in exported HTML ("org-keyword"); nothing
// leaves the token unclassed.
std::optional<std::u16string_view> htmlClass(SyntaxCategory category);

// What a stretch of text is, visually. Two payloads: the level of a heading
// and the category of a code token; every other kind carries none, so the
// payload fields of those stay at their zero values and plain equality holds.
struct StyleRole {
    enum class Kind : std::uint8_t {
        heading,
        leadingStars,
        todo,
        done,
        priority,
        tags,
        bold,
        italic,
        underline,
        strikeThrough,
        verbatim,
        code,
        markup,
        link,
        linkMarkup,
        timestamp,
        footnote,
        cookie,
        target,
        macro,
        latex,
        inlineSource,
        comment,
        keyword,
        metadata,
        block,
        blockDelimiter,
        table,
        rule,
        syntax,
    };

    Kind kind = Kind::block;
    std::int64_t level = 0;                           // heading only
    SyntaxCategory category = SyntaxCategory::keyword; // syntax only

    StyleRole() = default;
    // A role without payload; `heading` and `syntax` are made by their own functions.
    constexpr StyleRole(Kind k) : kind(k) {}
    static constexpr StyleRole heading(std::int64_t level) {
        StyleRole r(Kind::heading);
        r.level = level;
        return r;
    }
    static constexpr StyleRole syntax(SyntaxCategory category) {
        StyleRole r(Kind::syntax);
        r.category = category;
        return r;
    }

    bool operator==(const StyleRole&) const = default;
};

// One styled stretch of a document.
struct StyleRun {
    TextRange range;
    StyleRole role;

    bool operator==(const StyleRun&) const = default;
};

// Indentation of a stretch of lines, in columns: its first line, and every
// further or wrapped line.
struct IndentRun {
    TextRange range;
    std::int64_t firstLine = 0;
    std::int64_t wrapped = 0;

    bool operator==(const IndentRun&) const = default;
};

// One coloured token of a piece of code; the range is in UTF-16 units of the code.
struct CodeHighlight {
    TextRange range;
    SyntaxCategory category = SyntaxCategory::keyword;

    bool operator==(const CodeHighlight&) const = default;
};

// One piece of code to colour, in the language named by the user's word.
// A caller that styles only a stretch of the code names it: the answer then
// holds just the tokens that meet it, as they are among all the tokens, so
// that a key in a block of megabytes need not colour the whole block.
struct CodeRequest {
    std::u16string_view language;
    std::u16string_view code;
    std::optional<TextRange> within; // in UTF-16 units of the code; none: all of it
};

// The tokens that meet a stretch (share a unit with it), in their order; an
// empty stretch meets none.
inline std::vector<CodeHighlight> meeting(std::vector<CodeHighlight> tokens, std::optional<TextRange> within) {
    if (!within) return tokens;
    if (within->empty()) return {};
    std::erase_if(tokens, [&](const CodeHighlight& h) {
        return !(h.range.start < within->end && within->start < h.range.end);
    });
    return tokens;
}

// How source code is coloured. Implementations may be called from any thread.
class CodeHighlighter {
public:
    virtual ~CodeHighlighter() = default;
    // The tokens of `code` in the language named by the user's word; empty for
    // a language it cannot colour. Never fails.
    virtual std::vector<CodeHighlight> highlights(std::u16string_view language, std::u16string_view code) = 0;
    // Code longer than this is given no colours in any language, so a caller
    // need not gather it: a block of megabytes is not copied out of its tree
    // at every chunk styled.
    virtual std::size_t longestColoured() const { return std::numeric_limits<std::size_t>::max(); }
    // The tokens of each request, in the order asked: what `highlights` gives
    // for each. A stretch of a document holds many source blocks; an
    // implementation may colour them side by side instead of one by one.
    virtual std::vector<std::vector<CodeHighlight>> highlightAll(const std::vector<CodeRequest>& requests) {
        std::vector<std::vector<CodeHighlight>> out;
        out.reserve(requests.size());
        for (const CodeRequest& r : requests) out.push_back(meeting(highlights(r.language, r.code), r.within));
        return out;
    }
};

} // namespace quivane

template <>
struct std::hash<quivane::StyleRole> {
    std::size_t operator()(const quivane::StyleRole& r) const noexcept {
        return (static_cast<std::size_t>(r.kind) << 8 | static_cast<std::size_t>(r.category)) ^
               (std::hash<std::int64_t>{}(r.level) << 1);
    }
};
