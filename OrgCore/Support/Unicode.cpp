#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/TextSearch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace quivane {

namespace {

icu::UnicodeString alias(std::u16string_view text) {
    // Read-only alias: no copy; valid while `text` lives.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

std::u16string fromIcu(const icu::UnicodeString& s) {
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) std::abort(); // ICU data missing: nothing works
    return *n;
}

// A prototype character break iterator, cloned per use since iterators are
// not thread-safe.
std::unique_ptr<icu::BreakIterator> makeCharacterIterator() {
    static std::once_flag once;
    static std::unique_ptr<icu::BreakIterator> prototype;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        prototype.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) std::abort();
    });
    return std::unique_ptr<icu::BreakIterator>(prototype->clone());
}

} // namespace

std::u16string toNFC(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto& n = nfc();
    const auto source = alias(text);
    if (n.isNormalized(source, status) && U_SUCCESS(status)) return std::u16string(text);
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(source, status);
    return U_SUCCESS(status) ? fromIcu(out) : std::u16string(text);
}

bool canonicallyEqual(std::u16string_view a, std::u16string_view b) {
    if (a == b) return true;
    return toNFC(a) == toNFC(b);
}

namespace {
// Without letters above ASCII, case mapping changes A-Z and a-z alone.
bool isAscii(std::u16string_view text) {
    char16_t any = 0;
    for (const char16_t c : text) any |= c;
    return any < 0x80;
}
} // namespace

std::u16string toLowerFull(std::u16string_view text) {
    if (isAscii(text)) {
        std::u16string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

std::u16string toUpperFull(std::u16string_view text) {
    if (isAscii(text)) {
        std::u16string out(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
        return out;
    }
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toUpper(icu::Locale::getRoot());
    return fromIcu(s);
}

namespace {

// Units that make a cluster of their own next to any other such unit: those
// whose grapheme-cluster class is "other", "control", CR or LF (never a
// surrogate). A text of only these breaks between every two units but CR LF,
// since every rule that joins units needs a unit of another class (extend,
// joiner, spacing mark, prepend, Hangul, regional indicator). The table comes
// from ICU's own property data, so it follows the data the iterator uses.
bool isLoneClusterUnit(char16_t c) {
    static const std::array<std::uint64_t, 0x10000 / 64> table = [] {
        std::array<std::uint64_t, 0x10000 / 64> t{};
        for (UChar32 u = 0; u < 0x10000; ++u) {
            if (U16_IS_SURROGATE(u)) continue;
            const auto kind = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF)
                t[static_cast<std::size_t>(u) / 64] |= std::uint64_t(1) << (u % 64);
        }
        return t;
    }();
    return (table[c / 64] >> (c % 64)) & 1u;
}

bool lonelyUnits(std::u16string_view text) {
    // Every ASCII unit is a cluster of its own (or CR of a CR LF).
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80 || isLoneClusterUnit(c); });
}

// Calls f(start, end) for each cluster of a text of lone units.
template <typename F>
void forEachLonelyCluster(std::u16string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        if (!f(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + n))) return;
        i += n;
    }
}

} // namespace

std::vector<std::int64_t> graphemeBoundaries(std::u16string_view text) {
    std::vector<std::int64_t> out{0};
    if (text.empty()) return out;
    // Most texts hold no unit that joins another: skip ICU.
    if (lonelyUnits(text)) {
        out.reserve(text.size() + 1);
        forEachLonelyCluster(text, [&](std::int64_t, std::int64_t end) {
            out.push_back(end);
            return true;
        });
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    auto it = makeCharacterIterator();
    it->setText(&ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
    utext_close(&ut);
    return out;
}

std::int64_t graphemeCount(std::u16string_view text) {
    if (lonelyUnits(text)) {
        std::int64_t pairs = 0;
        for (std::size_t i = 1; i < text.size(); ++i) pairs += text[i - 1] == u'\r' && text[i] == u'\n';
        return static_cast<std::int64_t>(text.size()) - pairs;
    }
    return static_cast<std::int64_t>(graphemeBoundaries(text).size()) - 1;
}

bool isBlankScalar(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreakScalar(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpaceScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool isAlphabeticScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isLetterScalar(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isNumberScalar(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}
bool isUppercaseScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

char32_t scalarAt(std::u16string_view text, size_t offset, size_t* units) {
    if (offset >= text.size()) {
        if (units) *units = 0;
        return 0;
    }
    char32_t c = text[offset];
    size_t n = 1;
    if (U16_IS_LEAD(c) && offset + 1 < text.size() && U16_IS_TRAIL(text[offset + 1])) {
        c = U16_GET_SUPPLEMENTARY(c, text[offset + 1]);
        n = 2;
    } else if (U16_IS_SURROGATE(c)) {
        c = 0xFFFD;
    }
    if (units) *units = n;
    return c;
}

std::u16string_view trimScalars(std::u16string_view text, bool (*drop)(char32_t)) {
    while (!text.empty()) {
        size_t units = 0;
        if (!drop(scalarAt(text, 0, &units))) break;
        text.remove_prefix(units);
    }
    while (!text.empty()) {
        size_t start = text.size() - 1;
        if (start > 0 && text[start] >= 0xDC00 && text[start] <= 0xDFFF && text[start - 1] >= 0xD800 &&
            text[start - 1] <= 0xDBFF)
            --start;
        if (!drop(scalarAt(text, start))) break;
        text = text.substr(0, start);
    }
    return text;
}

} // namespace quivane
