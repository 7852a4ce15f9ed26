#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgApp/Export/AttributedText.h"

namespace quivane {

// The part of CSS that the page reader turns into rich text: colours, font
// family, size, weight and slant, decoration, vertical alignment, text
// alignment and list markers, from style elements and style attributes.
// Selectors are compounds of a tag, classes and an id, joined by descendant
// or child combinators (read as descendant); @-rules are passed over whole,
// so a dark-mode rule never reaches a light document.
namespace PageStyle {

enum class ListMarker {
    unset,
    none,
    disc,
    circle,
    square,
    decimal,
    lowerAlpha,
    upperAlpha,
    lowerRoman,
    upperRoman
};

// What one declaration block asks for; unset fields leave the inherited value.
struct Declarations {
    RichShared<std::u16string> family; // shared by every element the rule matches
    // A size in points, or a factor of the parent's size.
    std::optional<double> points;
    std::optional<double> factor;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    std::optional<RichColor> color;
    std::optional<RichColor> background;
    std::optional<int> baseline; // 1 raised, -1 lowered, 0 none
    std::optional<RichParagraphStyle::Alignment> alignment;
    ListMarker marker = ListMarker::unset;
    // Whether the block's text keeps its white space and line ends.
    std::optional<bool> preformatted;
    // A later block's fields override this one's.
    void merge(const Declarations& later);
};

Declarations parseDeclarations(std::u16string_view text);
std::optional<RichColor> parseColor(std::u16string_view text);

// One element as selectors see it.
struct Element {
    std::u16string_view tag; // lower case
    std::u16string_view id;
    std::vector<std::u16string_view> classes;
};

class Sheet {
  public:
    // Adds the rules of one style element's text; past `maxRules` in all, rules are dropped.
    void add(std::u16string_view css);
    // The declarations of every rule matching `element` (whose ancestors are
    // `ancestors`, outermost first), in the order of specificity, then of the
    // sheet. A rule with ancestors looks at no more than `maxAncestors` of them.
    Declarations match(const Element& element, const std::vector<Element>& ancestors) const;
    bool empty() const { return rules_.empty(); }
    // The same rules holding shared values of their own (see RichShared::unshared).
    Sheet unshared() const;

    static constexpr std::size_t maxRules = 2000;
    static constexpr std::size_t maxAncestors = 64;

  private:
    struct Compound {
        std::u16string tag; // empty: any
        std::u16string id;
        std::vector<std::u16string> classes;
        bool matches(const Element& element) const;
    };
    struct Rule {
        std::vector<Compound> chain; // outermost first; the last is the subject
        int specificity = 0;
        std::size_t order = 0;
        Declarations declarations;
    };
    std::vector<Rule> rules_;
    // Rules by the key their subject names: "#id", ".class", "tag" or "*".
    std::unordered_map<std::u16string, std::vector<std::size_t>> byKey_;
    // The keys some of whose rules look at ancestors; the answers for
    // elements that meet none of them, by tag, id and classes.
    std::unordered_set<std::u16string> ancestral_;
    struct Answer {
        bool alone = false; // whether the names alone decide it
        Declarations declarations;
    };
    mutable std::unordered_map<std::u16string, Answer> answers_;
    mutable std::u16string key_, signature_;
    Declarations matching(const Element& element, const std::vector<Element>& ancestors) const;
};

} // namespace PageStyle
} // namespace quivane
