#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The words of a text as search compares them: the text lower-cased (full
// mapping), split into maximal runs of characters whose first code point is
// alphabetic or numeric, in text order, duplicates kept.
std::vector<std::u16string> searchWords(std::u16string_view text);

// Whether `word` begins with `prefix` as whole characters: the prefix must end
// on a character boundary of the word. Both are compared in composed form.
bool hasCharacterPrefix(std::u16string_view word, std::u16string_view prefix);

// A search as typed, taken apart once.
struct SearchQuery {
    // The pieces between white space (a NUL counts as white space), but
    // those of `excluded`.
    std::vector<std::u16string> words;
    // The pieces of a "-" and a word ("-draft", "-tag:old"), without the
    // "-": words a hit must not hold. A "-" before punctuation alone is none.
    std::vector<std::u16string> excluded;
    // Every word as one quoted FTS5 prefix phrase, inner quotes doubled,
    // joined by spaces: `"Tag:work"* "plan"*`; with words left out, those
    // follow as `("plan"*) NOT ("draft"* OR "old"*)`. UTF-8, bound to MATCH.
    std::string matchExpression;
    // The lower-cased words of every piece, in order.
    std::vector<std::u16string> terms;
    // The lower-cased words of each piece left out.
    std::vector<std::vector<std::u16string>> excludedTerms;

    static SearchQuery parse(std::u16string_view query);

    // Only words left out: there is nothing to look for.
    bool onlyExcluded() const { return words.empty() && !excluded.empty(); }

    // True when every term is a prefix of some word of the text, and no
    // piece left out has all its terms so.
    bool matches(std::u16string_view text) const;
};

} // namespace quivane
