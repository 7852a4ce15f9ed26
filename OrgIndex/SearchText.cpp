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
    const std::u16string lower = toNFC(toLowerFull(text));
    std::vector<std::u16string> words;
    std::u16string current;
    forEachGrapheme(lower, [&](std::int64_t start, std::int64_t end) {
        const auto cluster = std::u16string_view(lower).substr(static_cast<std::size_t>(start),
                                                               static_cast<std::size_t>(end - start));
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
    return std::binary_search(bounds.begin(), bounds.end(), static_cast<std::int64_t>(prefix.size()));
}

SearchQuery SearchQuery::parse(std::u16string_view query) {
    SearchQuery out;
    std::u16string current;
    for (std::size_t i = 0; i < query.size();) {
        std::size_t units = 0;
        const char32_t c = scalarAt(query, i, &units);
        if (isQuerySpace(c)) {
            if (!current.empty()) out.words.push_back(std::move(current));
            current.clear();
        } else {
            current.append(query.substr(i, units));
        }
        i += units;
    }
    if (!current.empty()) out.words.push_back(std::move(current));

    for (const auto& word : out.words) {
        if (!out.matchExpression.empty()) out.matchExpression += ' ';
        out.matchExpression += '"';
        for (const char c : utf16ToUtf8(word)) {
            if (c == '"') out.matchExpression += '"';
            out.matchExpression += c;
        }
        out.matchExpression += "\"*";
        for (auto& term : searchWords(word))
            out.terms.push_back(std::move(term));
    }
    return out;
}

bool SearchQuery::matches(std::u16string_view text) const {
    if (terms.empty()) return true;
    const auto words = searchWords(text);
    for (const auto& term : terms) {
        const bool found = std::any_of(words.begin(), words.end(), [&](const std::u16string& word) {
            return hasCharacterPrefix(word, term);
        });
        if (!found) return false;
    }
    return true;
}

} // namespace quivane
