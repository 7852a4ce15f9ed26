#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/TextSearch.h"

#include <algorithm>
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

std::vector<std::int64_t> graphemeBoundaries(std::u16string_view text) {
    std::vector<std::int64_t> out{0};
    if (text.empty()) return out;
    // Pure ASCII without CR has one cluster per unit: skip ICU.
    bool simple = true;
    for (char16_t c : text)
        if (c >= 0x7F || c == u'\r') {
            simple = false;
            break;
        }
    if (simple) {
        out.reserve(text.size() + 1);
        for (size_t i = 1; i <= text.size(); ++i) out.push_back(static_cast<std::int64_t>(i));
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
