/*
 * Character tests, trimming, splitting and node text for the readers of the model. The trimming
 * and splitting functions return views into the text they are given, so that text must outlive the
 * results.
 */
#include "OrgCore/Semantic/ModelText.h"

#include "OrgCore/Support/Unicode.h"

namespace quivane::ModelText {

bool isBlank(char16_t c) {
    if (c < 0x80) return c == u' ' || c == u'\t';
    return isBlankScalar(c);
}

// Below 0x80 this accepts the same units as `isWhiteSpaceCharacter`; the two can differ only
// above.
bool isWhiteSpace(char16_t c) {
    if (c < 0x80) return c == u' ' || c == u'\t' || (c >= 0x0A && c <= 0x0D);
    return isBlankScalar(c) || isLineBreakScalar(c);
}

bool isWhiteSpaceCharacter(char16_t c) {
    if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return isWhiteSpaceScalar(c);
}

namespace {

template <typename Pred>
std::u16string_view trim(std::u16string_view s, Pred drop) {
    // Text made up of dropped units alone gives an empty view.
    std::size_t b = 0, e = s.size();
    while (b < e && drop(s[b])) ++b;
    while (e > b && drop(s[e - 1])) --e;
    return s.substr(b, e - b);
}

} // namespace

std::u16string_view trimBlanks(std::u16string_view s) { return trim(s, isBlank); }
std::u16string_view trimWhiteSpace(std::u16string_view s) { return trim(s, isWhiteSpace); }

std::vector<std::u16string_view> splitAtWhiteSpace(std::u16string_view s) {
    return splitWhere(s, isWhiteSpaceCharacter);
}

std::size_t afterCharacters(std::u16string_view s, std::size_t count) {
    // ASCII followed by ASCII is always a cluster boundary (apart from CR LF),
    // so the common case needs no segmentation.
    bool ascii = true;
    // The unit at `count` is tested too, since a combining mark there would belong to the
    // character before it: for "e", U+0301, "x" and a count of 1 the answer is 2, not 1.
    for (std::size_t i = 0; i < s.size() && i <= count; ++i)
        if (s[i] >= 0x80 || s[i] == u'\r') ascii = false;
    if (ascii) return count < s.size() ? count : s.size();
    const auto bounds = graphemeBoundaries(s);
    return count < bounds.size() ? static_cast<std::size_t>(bounds[count]) : s.size();
}

NodeText::NodeText(const GreenNode& node) {
    const char16_t* start = nullptr;
    std::size_t length = 0;
    bool flat = true;
    for (const auto c : node.children()) {
        if (c.isNode()) {
            flat = false;
            break;
        }
        if (!start) start = c.text.data();
        // A gap between two tokens' texts rules out one view over both, so the text is copied
        // instead.
        if (c.text.data() != start + length) {
            flat = false;
            break;
        }
        length += c.text.size();
    }
    if (flat) {
        view_ = start ? std::u16string_view(start, length) : std::u16string_view();
    } else {
        owned_ = node.text();
        view_ = owned_;
    }
}

bool startsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::u16string_view s, std::u16string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a suffix longer than
    // the text.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace quivane::ModelText
