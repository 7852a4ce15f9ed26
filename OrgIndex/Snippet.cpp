/*
 * Cuts a short excerpt out of a text around the first word that a search matches, and marks the
 * matching words in it. excerpt() reads the text through Flattened, folds each word with
 * foldForSearch() and compares it with the prefixes folded the same way. Offsets count UTF-16
 * units of the flattened text until the last step shifts them into the excerpt. Separate helpers
 * take file titles from paths and hash locations.
 */
#include "OrgIndex/Snippet.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgIndex/SearchText.h"

namespace quivane {

namespace {

constexpr char16_t ellipsis = u'\u2026';

bool isWordScalar(char32_t c) {
    // The ASCII letters and digits are the only ASCII letters and numbers.
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

struct Token {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool hit = false;
    std::int64_t end() const { return location + length; }
};

// The text split at white space and joined by single spaces, made as far
// as it is read: an excerpt needs the text up to its first match and a line
// past it, and a file's text is the whole file.
class Flattened {
  public:
    explicit Flattened(std::u16string_view text) : text_(text) {}
    // Whether the flattened text is longer than `n` units, made so far.
    bool reaches(std::size_t n) {
        // Strictly longer than `n`, so that after a true answer the unit at index `n` can be read;
        // excerpt() relies on this as its bounds check.
        while (out_.size() <= n && read_ < text_.size())
            step();
        return out_.size() > n;
    }
    // The whole of it.
    const std::u16string& all() {
        while (read_ < text_.size())
            step();
        return out_;
    }
    // As far as it is made; a scalar is added whole.
    const std::u16string& made() const { return out_; }

  private:
    void step() {
        std::size_t units = 0;
        const char32_t c = scalarAt(text_, read_, &units);
        if (isWhiteSpaceScalar(c)) {
            // White space is only noted here and written before the next scalar, so it vanishes at
            // both ends: "  a   b " becomes "a b".
            pendingSpace_ = !out_.empty();
        } else {
            if (pendingSpace_) out_ += u' ';
            pendingSpace_ = false;
            out_.append(text_.substr(read_, units));
        }
        read_ += units;
    }

    std::u16string_view text_;
    std::size_t read_ = 0;
    bool pendingSpace_ = false;
    std::u16string out_;
};

} // namespace

std::u16string foldForSearch(std::u16string_view text) {
    // ASCII folds by itself and is by far the most common case.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        std::u16string out(text);
        for (auto& c : out)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::u16string(text);
    icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Decomposing first turns É into E and U+0301, so that the mark can be dropped by itself.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    // Folding can change the length (ß becomes ss), so a folded text serves comparison only and
    // its offsets do not fit the source.
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return std::u16string(text);
    return std::u16string(reinterpret_cast<const char16_t*>(composed.getBuffer()),
                          static_cast<std::size_t>(composed.length()));
}

std::optional<Snippet> Snippet::excerpt(std::u16string_view text, const std::vector<std::u16string>& prefixes,
                                        std::int64_t width) {
    std::vector<std::u16string> needles;
    // A prefix of non-spacing marks alone folds to nothing and is dropped, as an empty needle
    // would match every word.
    for (const auto& prefix : prefixes)
        if (auto folded = foldForSearch(prefix); !folded.empty()) needles.push_back(std::move(folded));
    if (needles.empty()) return std::nullopt;
    Flattened lazy(text);
    // `flat` grows as `lazy` reads on, so positions in it are kept as indexes; a kept view or
    // pointer would dangle when the buffer moves.
    const std::u16string& flat = lazy.made();
    if (!lazy.reaches(0)) return std::nullopt;

    // Tokens are read lazily: nothing after the excerpt's limit is examined.
    std::vector<Token> tokens;
    std::size_t cursor = 0;
    // Adds the next run of letters and numbers to `tokens`, or returns false at the end of the
    // text. A hit marks the whole word, however short the needle.
    const auto nextToken = [&]() -> bool {
        while (lazy.reaches(cursor)) {
            std::size_t units = 0;
            if (isWordScalar(scalarAt(flat, cursor, &units))) break;
            cursor += units;
        }
        if (!lazy.reaches(cursor)) return false;
        const std::size_t begin = cursor;
        while (lazy.reaches(cursor)) {
            std::size_t units = 0;
            if (!isWordScalar(scalarAt(flat, cursor, &units))) break;
            cursor += units;
        }
        Token token{static_cast<std::int64_t>(begin), static_cast<std::int64_t>(cursor - begin), false};
        const auto folded = foldForSearch(std::u16string_view(flat).substr(begin, cursor - begin));
        for (const auto& needle : needles)
            if (hasCharacterPrefix(folded, needle)) {
                token.hit = true;
                break;
            }
        tokens.push_back(token);
        return true;
    };

    std::optional<std::size_t> firstHit;
    while (!firstHit && nextToken())
        if (tokens.back().hit) firstHit = tokens.size() - 1;
    if (!firstHit) return std::nullopt;

    const std::int64_t hitAt = tokens[*firstHit].location;
    std::int64_t start = 0;
    // A hit at 120 starts the excerpt at the first word from 70 on. The hit itself qualifies, so
    // the loop finds a word.
    if (hitAt - 50 > 0) {
        for (const auto& token : tokens)
            if (token.location >= hitAt - 50) {
                start = token.location;
                break;
            }
    }
    // Whether the text runs past the excerpt's widest end.
    const bool longer = width < 0 || lazy.reaches(static_cast<std::size_t>(start + width));
    const std::int64_t limit = longer ? start + width : static_cast<std::int64_t>(flat.size());
    std::int64_t end = limit;
    bool more = false;
    // Tokens beginning after the limit can neither end the excerpt nor be
    // marked in it.
    while (tokens.back().location <= limit && nextToken()) {
    }
    if (longer) {
        std::optional<std::int64_t> lastEnd;
        // A word crossing the limit is left out whole: with limit 150 and words at 140-144 and
        // 146-155 the excerpt ends at 144.
        for (const auto& token : tokens)
            if (token.location >= start && token.end() <= limit) lastEnd = token.end();
        if (lastEnd) {
            end = *lastEnd;
            more = true;
        } else {
            // A cut in the middle of a word never splits a character (a
            // surrogate pair or a letter with its marks).
            const auto length = static_cast<std::int64_t>(lazy.all().size());
            const auto bounds = graphemeBoundaries(flat);
            const auto it = std::upper_bound(bounds.begin(), bounds.end(), limit);
            const std::int64_t before = *(it - 1);
            // The cut falls on the last boundary up to the limit; when that is not past the start,
            // the next boundary is taken, so that the excerpt is not empty.
            end = before > start ? before : (it != bounds.end() ? *it : length);
            more = end < length;
        }
    }

    const bool leading = start > 0;
    Snippet snippet;
    if (leading) snippet.text += ellipsis;
    snippet.text.append(flat, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (more) snippet.text += ellipsis;
    // The ellipsis takes one unit: with start 70, a word at 120 stands at 120 + 1 - 70 = 51.
    const std::int64_t shift = (leading ? 1 : 0) - start;
    for (const auto& token : tokens)
        if (token.hit && token.location >= start && token.end() <= end)
            snippet.matches.push_back({token.location + shift, token.end() + shift});
    return snippet;
}

Snippet::Attributed Snippet::attributed() const {
    Attributed out{text, {}};
    const auto bounds = graphemeBoundaries(text);
    const auto onBoundary = [&](std::int64_t offset) {
        return std::binary_search(bounds.begin(), bounds.end(), offset);
    };
    // A word ends before a combining mark, so its range can stop inside a character; such a range
    // is left out of `bold`.
    for (const auto& range : matches)
        if (onBoundary(range.start) && onBoundary(range.end)) out.bold.push_back(range);
    return out;
}

std::string_view lastPathComponent(std::string_view path) {
    // A lone "/" is kept: "/a/b//" gives "b" and "/" gives itself. The result is a view of `path`
    // and must not outlive its text.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

HeadingLocation HeadingLocation::file(std::string path, std::string contentHash) {
    // The title is made before `path` is moved from; inside the call the order of the arguments
    // would be open.
    auto title = utf8ToUtf16(lastPathComponent(path));
    return HeadingLocation(std::move(path), fileOrdinal, std::move(title), 0, std::move(contentHash));
}

} // namespace quivane

std::size_t
std::hash<quivane::HeadingLocation>::operator()(const quivane::HeadingLocation& location) const noexcept {
    // The title and content hash are left out, so locations that differ only there share a hash.
    std::size_t seed = std::hash<std::string>()(location.path);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::int64_t>()(location.ordinal));
    mix(std::hash<std::int64_t>()(location.start));
    return seed;
}
