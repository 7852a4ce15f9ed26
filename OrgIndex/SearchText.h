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
    // The pieces between white space (a NUL counts as white space).
    std::vector<std::u16string> words;
    // Every word as one quoted FTS5 prefix phrase, inner quotes doubled,
    // joined by spaces: `"Tag:work"* "plan"*`. UTF-8, bound to MATCH.
    std::string matchExpression;
    // The lower-cased words of every piece, in order.
    std::vector<std::u16string> terms;

    static SearchQuery parse(std::u16string_view query);

    // True when every term is a prefix of some word of the text.
    bool matches(std::u16string_view text) const;
};

} // namespace quivane
