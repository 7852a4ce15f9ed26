/*
 * Splits text and typed queries into words and decides whether a text answers a query. parse()
 * cuts the query at white space, sorts the pieces into wanted and excluded, and derives from them
 * the FTS5 expression and the lower-cased terms. matches() answers in memory: it splits the text
 * with the same searchWords(), so that both sides compare in one form, and tests the terms by
 * hasCharacterPrefix().
 */
#include "OrgIndex/SearchText.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

bool startsWord(char32_t c) {
    return isAlphabeticScalar(c) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isQuerySpace(char32_t c) {
    return c == 0 || isWhiteSpaceScalar(c);
}

} // namespace

std::vector<std::u16string> searchWords(std::u16string_view text) {
    // Composing after lower-casing makes a letter typed with a separate mark equal to the single
    // one: e and U+0301 become é.
    const std::u16string lower = toNFC(toLowerFull(text));
    std::vector<std::u16string> words;
    std::u16string current;
    forEachGrapheme(lower, [&](std::int64_t start, std::int64_t end) {
        const auto cluster = std::u16string_view(lower).substr(static_cast<std::size_t>(start),
                                                               static_cast<std::size_t>(end - start));
        // Only the first scalar of a character decides, so marks stay with their letter; "Don't"
        // gives "don" and "t".
        if (startsWord(scalarAt(cluster, 0))) {
            current += cluster;
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
        return true;
    });
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

bool hasCharacterPrefix(std::u16string_view word, std::u16string_view prefix) {
    if (prefix.size() > word.size() || word.substr(0, prefix.size()) != prefix) return false;
    if (prefix.size() == word.size() || prefix.empty()) return true;
    // Fast path: an ASCII character after the prefix that is not a combining
    // continuation always starts a new character (CR LF aside).
    const char16_t after = word[prefix.size()];
    if (after < 0x80 && after != u'\n' && prefix.back() < 0x80) return true;
    const auto bounds = graphemeBoundaries(word);
    // For x followed by U+0301 the prefix "x" ends at offset 1, inside the character, and is
    // refused.
    return std::binary_search(bounds.begin(), bounds.end(), static_cast<std::int64_t>(prefix.size()));
}

namespace {

// A word as one quoted FTS5 prefix phrase, inner quotes doubled.
void appendPhrase(std::string& expression, std::u16string_view word) {
    // Inside quotes FTS5 reads OR, NOT and colons as plain text; the star must follow the closing
    // quote to ask for a prefix. The word a"b becomes "a""b"*.
    expression += '"';
    for (const char c : utf16ToUtf8(word)) {
        if (c == '"') expression += '"';
        expression += c;
    }
    expression += "\"*";
}

// An empty `terms` is held by every text, and one word can serve several terms: "planning" serves
// both "pl" and "plan".
bool holdsAll(const std::vector<std::u16string>& words, const std::vector<std::u16string>& terms) {
    return std::all_of(terms.begin(), terms.end(), [&](const std::u16string& term) {
        return std::any_of(words.begin(), words.end(),
                           [&](const std::u16string& word) { return hasCharacterPrefix(word, term); });
    });
}

} // namespace

SearchQuery SearchQuery::parse(std::u16string_view query) {
    SearchQuery out;
    std::vector<std::u16string> pieces;
    std::u16string current;
    for (std::size_t i = 0; i < query.size();) {
        std::size_t units = 0;
        const char32_t c = scalarAt(query, i, &units);
        if (isQuerySpace(c)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(query.substr(i, units));
        }
        i += units;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    // A "-" before a word leaves the word out; before punctuation alone
    // ("--", "-!") it is punctuation, searched as before.
    for (auto& piece : pieces) {
        // Pieces are never empty, so front() is valid. "-draft" excludes "draft", while "e-mail"
        // and a lone "-" stay wanted.
        if (piece.front() == u'-' && !searchWords(std::u16string_view(piece).substr(1)).empty())
            out.excluded.push_back(piece.substr(1));
        else
            out.words.push_back(std::move(piece));
    }

    std::string wanted;
    for (const auto& word : out.words) {
        if (!wanted.empty()) wanted += ' ';
        appendPhrase(wanted, word);
        for (auto& term : searchWords(word))
            out.terms.push_back(std::move(term));
    }
    // FTS5's NOT needs a left side, so a query of excluded words alone leaves the expression
    // empty.
    if (out.excluded.empty() || out.words.empty()) {
        out.matchExpression = std::move(wanted);
    } else {
        // A row holding any word left out goes; one that holds none of them
        // stays, so a word found nowhere leaves out nothing.
        out.matchExpression = "(" + wanted + ") NOT (";
        for (std::size_t i = 0; i < out.excluded.size(); ++i) {
            if (i > 0) out.matchExpression += " OR ";
            appendPhrase(out.matchExpression, out.excluded[i]);
        }
        out.matchExpression += ")";
    }
    // One list per piece, so "-tag:old" rejects a text holding both "tag" and "old", not one with
    // "tag" alone. No list is empty, because a piece without words was never excluded; an empty
    // one would reject every text.
    for (const auto& word : out.excluded)
        out.excludedTerms.push_back(searchWords(word));
    return out;
}

bool SearchQuery::matches(std::u16string_view text) const {
    if (terms.empty() && excludedTerms.empty()) return true;
    const auto words = searchWords(text);
    if (!holdsAll(words, terms)) return false;
    return std::none_of(excludedTerms.begin(), excludedTerms.end(),
                        [&](const std::vector<std::u16string>& left) { return holdsAll(words, left); });
}

} // namespace quivane
