#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"

namespace quivane::ModelText {

// The three character classes the document model trims and splits with:
// blanks (space separators and tab), white space (blanks and line breaks) and
// white-space characters (the White_Space property). All three lie in the
// Basic Multilingual Plane, so they are tested unit by unit.
bool isBlank(char16_t c);
bool isWhiteSpace(char16_t c);
bool isWhiteSpaceCharacter(char16_t c);

std::u16string_view trimBlanks(std::u16string_view s);
std::u16string_view trimWhiteSpace(std::u16string_view s);

// Pieces between runs of white-space characters; no empty pieces.
std::vector<std::u16string_view> splitAtWhiteSpace(std::u16string_view s);

// Pieces between the separators that `isSeparator` accepts; no empty pieces.
template <typename Pred>
std::vector<std::u16string_view> splitWhere(std::u16string_view s, Pred isSeparator) {
    std::vector<std::u16string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            if (i > start) out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The offset just past the first `count` characters (grapheme clusters), or
// the text's length when it has fewer.
std::size_t afterCharacters(std::u16string_view s, std::size_t count);

bool startsWith(std::u16string_view s, std::u16string_view prefix);
bool endsWith(std::u16string_view s, std::u16string_view suffix);

// The text of a green node without a copy when the node holds tokens only
// (their text lies side by side in the node); a built copy otherwise. The
// view lives as long as this object and the node.
class NodeText {
public:
    explicit NodeText(const GreenNode& node);
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;

    std::u16string_view view() const { return view_; }

private:
    std::u16string owned_;
    std::u16string_view view_;
};

} // namespace quivane::ModelText
