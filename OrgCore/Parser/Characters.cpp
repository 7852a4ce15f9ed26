#include "OrgCore/Parser/Characters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

using characters_detail::firstJoiner;

icu::BreakIterator& threadIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !b) std::abort(); // ICU data missing: nothing works
        return b;
    }();
    return *it;
}

template <typename F>
std::size_t withIterator(std::u16string_view text, F&& f) {
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    auto& it = threadIterator();
    it.setText(&ut, status);
    const std::int32_t r = f(it);
    // Detach the iterator from the caller's text before the UText goes away.
    static const char16_t empty[1] = {0};
    UText none = UTEXT_INITIALIZER;
    utext_openUChars(&none, empty, 0, &status);
    it.setText(&none, status);
    utext_close(&none);
    utext_close(&ut);
    return static_cast<std::size_t>(r);
}

} // namespace

// Only what clusterEnd's inline check of the common case leaves comes here.
std::size_t characters_detail::clusterEndByRules(std::u16string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    const char16_t c = text[pos];
    if (c == u'\r') {
        if (pos + 1 < text.size() && text[pos + 1] == u'\n')
            return (pos + 2 == text.size() || text[pos + 2] < firstJoiner) ? pos + 2
                   : withIterator(text, [&](icu::BreakIterator& it) {
                         return it.following(static_cast<int32_t>(pos));
                     });
        return pos + 1; // CR alone is a control: always its own character
    }
    if (text.size() > 0x7FFFFFFF) return pos + 1; // beyond ICU's reach; never in practice
    std::size_t r = withIterator(text, [&](icu::BreakIterator& it) { return it.following(static_cast<int32_t>(pos)); });
    return r > pos && r <= text.size() ? r : pos + 1;
}

std::size_t clusterStart(std::u16string_view text, std::size_t pos) {
    if (pos == 0 || text.empty()) return 0;
    if (pos > text.size()) pos = text.size();
    const char16_t c = text[pos - 1];
    if (c < firstJoiner && c != u'\n' && c != u'\r' && (c < 0xD800 || c > 0xDFFF)) {
        // A unit below U+0300 never extends what precedes it; it is a
        // character of its own unless it is the LF of a CR LF pair.
        return pos - 1;
    }
    if (c == u'\n') return (pos >= 2 && text[pos - 2] == u'\r') ? pos - 2 : pos - 1;
    if (c == u'\r') return pos - 1;
    if (text.size() > 0x7FFFFFFF) return pos - 1;
    std::size_t r = withIterator(text, [&](icu::BreakIterator& it) { return it.preceding(static_cast<int32_t>(pos)); });
    return r < pos ? r : pos - 1;
}

std::size_t findChar(std::u16string_view text, char16_t c, std::size_t from) {
    // A unit below the joiners other than CR and LF always starts a
    // character (nothing before it can take it in), so only what follows it
    // is asked; such units (the "|" of table rows, "]" and ":") are searched
    // several at a time.
    const bool starts = c < firstJoiner && c != u'\n' && c != u'\r';
    while (from < text.size()) {
        const auto p = starts ? findUnit(text, c, from) : text.find(c, from);
        if (p == std::u16string_view::npos) return p;
        // A match inside a character (a mark after it, or the LF of CR LF) is not the character.
        if (clusterEnd(text, p) == p + 1 && (starts || p == 0 || clusterStart(text, p + 1) == p)) return p;
        from = p + 1;
    }
    return std::u16string_view::npos;
}

bool hasCharPrefix(std::u16string_view text, std::u16string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    if (prefix.empty() || text.size() == prefix.size()) return true;
    return clusterEnd(text, clusterStart(text, prefix.size())) == prefix.size();
}

bool isLetterCharAt(std::u16string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const char16_t c = text[pos];
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return isAlphabeticScalar(scalarAt(text, pos));
}

bool isNumberCharAt(std::u16string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const char16_t c = text[pos];
    if (c < 0x80) return c >= u'0' && c <= u'9';
    return u_getIntPropertyValue(static_cast<UChar32>(scalarAt(text, pos)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercaseCharAt(std::u16string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const char16_t c = text[pos];
    if (c < 0x80) return c >= u'A' && c <= u'Z';
    return isUppercaseScalar(scalarAt(text, pos));
}

bool isWhitespaceCharAt(std::u16string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const char16_t c = text[pos];
    if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return isWhiteSpaceScalar(scalarAt(text, pos));
}

std::size_t characterCount(std::u16string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i = clusterEnd(text, i)) ++n;
    return n;
}

std::vector<std::u16string_view> splitWords(std::u16string_view text) {
    std::vector<std::u16string_view> words;
    std::size_t start = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t e = clusterEnd(text, i);
        const bool ws = isWhitespaceCharAt(text, i);
        if (ws && inWord) {
            words.push_back(text.substr(start, i - start));
            inWord = false;
        } else if (!ws && !inWord) {
            start = i;
            inWord = true;
        }
        i = e;
    }
    if (inWord) words.push_back(text.substr(start));
    return words;
}

std::u16string_view trimmingTrailingBlanks(std::u16string_view text) {
    // A last unit that is a space or a tab is always a whole character
    // (clusterStart: a unit below the joiners other than CR and LF never
    // extends what precedes it), so the units alone tell; a heading's run of
    // blanks before its tags is dropped without a call per blank. Tags are
    // often aligned to a column, after dozens of spaces: those are passed
    // four units at a time.
    constexpr std::uint64_t fourSpaces = 0x0020002000200020u;
    while (text.size() >= 4) {
        std::uint64_t units;
        std::memcpy(&units, text.data() + text.size() - 4, sizeof units);
        if (units != fourSpaces) break;
        text.remove_suffix(4);
    }
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

std::u16string_view trimmingBlanks(std::u16string_view text) {
    std::size_t b = 0;
    while (b < text.size()) {
        const std::size_t e = clusterEnd(text, b);
        if (!isBlankScalar(scalarAt(text, b)) || e != b + (text[b] >= 0xD800 && text[b] < 0xDC00 ? 2 : 1)) break;
        b = e;
    }
    std::size_t e = text.size();
    while (e > b) {
        const std::size_t s = clusterStart(text, e);
        const char32_t c = scalarAt(text, s);
        std::size_t units = 0;
        scalarAt(text, s, &units);
        if (!isBlankScalar(c) || s + units != e) break;
        e = s;
    }
    return text.substr(b, e - b);
}

} // namespace quivane
