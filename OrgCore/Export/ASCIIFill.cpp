#include <algorithm>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

namespace {

bool isSpaceTab(char16_t c) { return c == u' ' || c == u'\t'; }

// The characters an adaptive fill prefix is made of.
constexpr std::u16string_view prefixCharacters = u"-\u2013!|#%;>*\u00B7\u2022\u2023\u2043\u25E6 \t";

// The characters of a line (grapheme clusters) as views into it.
std::vector<std::u16string_view> characters(std::u16string_view line) {
    const auto bounds = graphemeBoundaries(line);
    std::vector<std::u16string_view> out;
    out.reserve(bounds.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.push_back(line.substr(static_cast<std::size_t>(bounds[i]), static_cast<std::size_t>(bounds[i + 1] - bounds[i])));
    return out;
}

// The characters at the start of a line, found as they are asked for: a fill
// prefix needs only the first few. Two ASCII units (but CR LF) always have a
// character boundary between them; past the first other unit the whole line
// is segmented as `characters` does.
class LeadingCharacters {
public:
    explicit LeadingCharacters(std::u16string_view line) : line_(line) {}
    // The k-th character, or none past the end of the line.
    std::optional<std::u16string_view> at(std::size_t k) {
        // The characters read one unit at a time are the units before
        // `end_`; only a line with some other unit there is segmented.
        while (!segmented_ && end_ <= k) {
            if (end_ >= line_.size()) return std::nullopt;
            const char16_t c = line_[end_];
            const bool alone = c < 0x80 && (end_ + 1 == line_.size() ||
                                            (line_[end_ + 1] < 0x80 && !(c == u'\r' && line_[end_ + 1] == u'\n')));
            if (!alone) {
                known_ = characters(line_);
                segmented_ = true;
                break;
            }
            ++end_;
        }
        if (!segmented_) return line_.substr(k, 1);
        if (k >= known_.size()) return std::nullopt;
        return known_[k];
    }

private:
    std::u16string_view line_;
    std::vector<std::u16string_view> known_;
    std::size_t end_ = 0;
    bool segmented_ = false;
};

bool isOne(std::u16string_view character, std::u16string_view set) {
    return character.size() == 1 && set.find(character[0]) != std::u16string_view::npos;
}

// The longest leading part of a line made of prefix characters; each of them
// is one code unit, so the run is also a prefix of the line's units.
std::u16string_view leadingRun(std::u16string_view line) {
    std::size_t units = 0;
    LeadingCharacters chars(line);
    for (std::size_t k = 0;; ++k) {
        const auto c = chars.at(k);
        if (!c || !isOne(*c, prefixCharacters)) break;
        units += c->size();
    }
    return line.substr(0, units);
}

// The next run of units that are neither blanks nor tabs from `at` on,
// moving `at` past it; empty at the end.
std::u16string_view nextBlankWord(std::u16string_view s, std::size_t& at) {
    while (at < s.size() && isSpaceTab(s[at])) ++at;
    const std::size_t start = at;
    while (at < s.size() && !isSpaceTab(s[at])) ++at;
    return s.substr(start, at - start);
}

bool hasNonBlank(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return !isSpaceTab(c); });
}

std::u16string_view dropTrailingBlanks(std::u16string_view s) {
    while (!s.empty() && isSpaceTab(s.back())) s.remove_suffix(1);
    return s;
}

// The units taken by the first `count` characters of a line.
std::size_t unitsOf(std::u16string_view line, std::int64_t count) {
    std::size_t units = 0;
    LeadingCharacters chars(line);
    for (std::int64_t k = 0; k < count; ++k) {
        const auto c = chars.at(static_cast<std::size_t>(k));
        if (!c) break;
        units += c->size();
    }
    return units;
}

struct Word {
    std::u16string_view text;
    std::int64_t spacing = 0;
    std::int64_t length = 0;
    // The spacing is the blanks that follow the word in the joined text, so
    // a line of such words is a piece of that text as it stands.
    bool spacedAsJoined = true;
    // A period followed by a single space ("Dr. Smith") is no place to break.
    bool breakable() const { return !(spacing == 1 && !text.empty() && text.back() == u'.'); }
};

// Whether a line can end as the sentence-end pattern asks: in a closing mark
// or a sentence's last mark, or in a line terminator, before which the
// pattern's "$" also matches.
bool maySentenceEnd(std::u16string_view line) {
    if (line.empty()) return false;
    return std::u16string_view(u".?!\u2026\u203D]\"'\u201D\u2019)}\u00BB\u203A\n\r\v\f\u0085\u2028\u2029")
               .find(line.back()) != std::u16string_view::npos;
}

std::int64_t spacingOf(std::u16string_view word, std::int64_t gap) {
    if (gap <= 1) return gap;
    while (!word.empty() && std::u16string_view(u"]})\"'").find(word.back()) != std::u16string_view::npos)
        word.remove_suffix(1);
    return (!word.empty() && (word.back() == u'.' || word.back() == u'?' || word.back() == u'!')) ? 2 : 1;
}

} // namespace

namespace {

// The fill prefix of the lines read as views.
std::u16string prefixOf(const std::vector<std::u16string_view>& lines) {
    if (lines.empty()) return u"";
    const auto first = leadingRun(lines[0]);
    if (lines.size() == 1) {
        if (hasNonBlank(first)) return std::u16string(static_cast<std::size_t>(graphemeCount(first)), u' ');
        return std::u16string(first);
    }
    const auto second = leadingRun(lines[1]);
    std::size_t from = 0;
    bool all = true;
    for (std::size_t next = 0;;) {
        const auto word = nextBlankWord(second, next);
        if (word.empty()) break;
        const auto at = first.find(word, from);
        if (at == std::u16string_view::npos) {
            all = false;
            break;
        }
        from = at + word.size();
    }
    if (all) return std::u16string(second);
    std::size_t common = 0;
    while (common < first.size() && common < second.size() && first[common] == second[common]) ++common;
    return std::u16string(first.substr(0, common));
}

} // namespace

std::u16string ASCIIText::fillPrefix(const std::vector<std::u16string>& lines) {
    return prefixOf(std::vector<std::u16string_view>(lines.begin(), lines.end()));
}

std::int64_t ASCIIText::deletedPrefix(std::u16string_view line, std::u16string_view prefix) {
    LeadingCharacters chars(line);
    const auto blankAt = [&](std::size_t k) {
        const auto c = chars.at(k);
        return c && isOne(*c, u" \t");
    };
    std::size_t lead = 0;
    while (blankAt(lead)) ++lead;
    std::size_t position = lead;
    std::size_t next = 0;
    for (bool firstWord = true;; firstWord = false) {
        const auto word = nextBlankWord(prefix, next);
        if (word.empty()) break;
        if (!firstWord)
            while (blankAt(position)) ++position;
        // Prefix words are made of one-unit characters.
        for (std::size_t k = 0; k < word.size(); ++k) {
            const auto c = chars.at(position + k);
            if (!c || c->size() != 1 || (*c)[0] != word[k]) return std::int64_t(lead);
        }
        position += word.size();
    }
    while (blankAt(position)) ++position;
    return std::int64_t(position);
}

namespace {

// The display width of a word: one column a unit where every unit is a
// printable ASCII or Latin-1 character, each of which is a character of its
// own; other texts are measured character by character.
std::int64_t wordWidth(std::u16string_view word) {
    for (const char16_t c : word)
        if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))) return displayWidth(word);
    return std::int64_t(word.size());
}

// `sentenceEnd` of the line, read from its end: a sentence mark followed by
// closing marks only. A line ending in a line terminator is left to the
// pattern, whose "$" also matches before one.
bool endsSentence(std::u16string_view body) {
    static const Regex sentenceEnd(u"[.?!\u2026\u203D][\\]\"'\u201D\u2019)}\u00BB\u203A]*$");
    static constexpr std::u16string_view closers = u"]\"'\u201D\u2019)}\u00BB\u203A";
    static constexpr std::u16string_view marks = u".?!\u2026\u203D";
    if (body.empty()) return false;
    const char16_t last = body.back();
    if (closers.find(last) == std::u16string_view::npos && marks.find(last) == std::u16string_view::npos)
        return sentenceEnd.contains(body);
    while (!body.empty() && closers.find(body.back()) != std::u16string_view::npos) body.remove_suffix(1);
    return !body.empty() && marks.find(body.back()) != std::u16string_view::npos;
}

// Whether every unit is printable ASCII or Latin-1, eight units a step.
bool allOneColumn(std::u16string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // A unit is in [low, low + span] when its distance from low, wrapped,
    // leaves nothing after a saturating subtraction of the span.
    const __m128i asciiLow = _mm_set1_epi16(0x20), asciiSpan = _mm_set1_epi16(0x7E - 0x20);
    const __m128i latinLow = _mm_set1_epi16(0xA0), latinSpan = _mm_set1_epi16(0xFF - 0xA0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i ascii =
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, asciiLow), asciiSpan), zero);
        const __m128i latin =
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, latinLow), latinSpan), zero);
        if (_mm_movemask_epi8(_mm_or_si128(ascii, latin)) != 0xFFFF) return false;
    }
#endif
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))) return false;
    }
    return true;
}

// The working lists of one fill, kept from paragraph to paragraph so that
// filling a document does not allocate them anew for each of them.
struct FillScratch {
    std::vector<std::u16string_view> lines;
    std::u16string joined;
    std::vector<Word> words;
};

FillScratch& scratch() {
    static thread_local FillScratch s;
    return s;
}

// The lines of `text`, the blank ones at its end but the first left off.
void readLines(std::u16string_view text, std::vector<std::u16string_view>& lines) {
    lines.clear();
    for (std::size_t start = 0;;) {
        const std::size_t nl = findUnit(text, u'\n', start);
        if (nl == std::u16string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    while (lines.size() >= 2 && !hasNonBlank(lines.back())) lines.pop_back();
}

// The lines without their prefix and trailing blanks joined by spaces, two
// after a sentence's end, and tabs made spaces.
void joinLines(const std::vector<std::u16string_view>& lines, const std::u16string& prefix, std::u16string& joined) {
    joined.clear();
    // Without a prefix only the line's leading blanks go; each is a
    // character of its own when an ASCII unit follows them.
    const auto bodyStart = [&](std::u16string_view line) {
        if (prefix.empty()) {
            std::size_t blanks = 0;
            while (blanks < line.size() && isSpaceTab(line[blanks]))
                ++blanks;
            if (blanks == line.size() || line[blanks] < 0x80) return blanks;
        }
        return unitsOf(line, ASCIIText::deletedPrefix(line, prefix));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u16string_view line = lines[i];
        const std::u16string_view body = dropTrailingBlanks(line.substr(bodyStart(line)));
        if (i > 0) joined += u' ';
        joined += body;
        if (i + 1 < lines.size() && maySentenceEnd(body) && endsSentence(body)) joined += u' ';
    }
    if (const std::size_t tab = findUnit(joined, u'\t'); tab != std::u16string::npos)
        std::replace(joined.begin() + static_cast<std::ptrdiff_t>(tab), joined.end(), u'\t', u' ');
}

// The words of the joined text with the spacing after each and its width.
void readWords(std::u16string_view all, std::vector<Word>& words) {
    words.clear();
    const char16_t* const units = all.data();
    const std::size_t size = all.size();
    // Printable ASCII and Latin-1 units are one column each (wordWidth):
    // where the whole text is made of them no word needs measuring.
    const auto isNarrow = [](char16_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); };
    const bool allNarrow = allOneColumn(all);
    std::size_t i = 0;
    while (i <= size) {
        const std::size_t start = i;
        bool narrow = true;
        if (allNarrow) {
            while (i < size && units[i] != u' ')
                ++i;
        } else {
            for (; i < size && units[i] != u' '; ++i)
                narrow = narrow && isNarrow(units[i]);
        }
        const auto word = all.substr(start, i - start);
        const std::size_t gapStart = i;
        while (i < size && units[i] == u' ')
            ++i;
        const auto gap = std::int64_t(i - gapStart);
        const std::int64_t spacing = spacingOf(word, gap);
        if (!word.empty())
            words.push_back(
                {word, spacing, narrow ? std::int64_t(word.size()) : wordWidth(word), spacing == gap});
        else if (!words.empty()) {
            words.back().spacing += spacing;
            words.back().spacedAsJoined = false;
        }
        if (i >= size) break;
    }
}

// The last word of the line that starts at word `s` after a prefix of
// `prefixLength` columns: the last break that fits in `width`, or the first
// break past it where none fits.
std::size_t lineEnd(const std::vector<Word>& words, std::size_t s, std::int64_t prefixLength, std::int64_t width) {
    if (s + 1 >= words.size()) return s;
    std::int64_t length = prefixLength + words[s].length;
    std::optional<std::size_t> best;
    for (std::size_t k = s;; ++k) {
        const std::int64_t next = length + words[k].spacing + words[k + 1].length;
        if (next <= width) {
            if (words[k].breakable()) best = k;
            length = next;
            if (k + 2 == words.size()) return k + 1;
        } else if (words[k].breakable()) {
            return k;
        } else if (best) {
            return *best;
        } else {
            length = next;
            if (k + 2 == words.size()) return k + 1;
        }
    }
}

// Words `s` to `last` written at the end of `out`.
void appendWords(const std::vector<Word>& words, std::size_t s, std::size_t last, std::u16string& out) {
    std::size_t k = s;
    while (k <= last) {
        // The words as spaced in the joined text go in as one piece.
        std::size_t run = k;
        while (run < last && words[run].spacedAsJoined)
            ++run;
        const char16_t* from = words[k].text.data();
        out.append(from, static_cast<std::size_t>(words[run].text.data() + words[run].text.size() - from));
        if (run < last) out.append(static_cast<std::size_t>(words[run].spacing), u' ');
        k = run + 1;
    }
}

void fillParagraphInto(std::u16string& out, std::u16string_view text, std::int64_t width) {
    FillScratch& scratchLists = scratch();
    auto& lines = scratchLists.lines;
    readLines(text, lines);
    const std::u16string prefix = prefixOf(lines);
    const std::u16string_view firstPrefix =
        lines[0].substr(0, unitsOf(lines[0], ASCIIText::deletedPrefix(lines[0], prefix)));
    auto& joined = scratchLists.joined;
    joinLines(lines, prefix, joined);
    auto& words = scratchLists.words;
    readWords(joined, words);
    if (words.empty()) {
        out += firstPrefix;
        return;
    }

    const std::int64_t firstLength = displayWidth(firstPrefix);
    const std::int64_t restLength = displayWidth(prefix);
    out.reserve(out.size() + joined.size() + joined.size() / 8 + firstPrefix.size());
    bool first = true;
    std::size_t s = 0;
    while (s < words.size()) {
        const std::size_t last = lineEnd(words, s, first ? firstLength : restLength, width);
        if (!first) out += u'\n';
        if (first) out += firstPrefix;
        else out += prefix;
        appendWords(words, s, last, out);
        first = false;
        s = last + 1;
    }
}

} // namespace

std::u16string ASCIIText::fillParagraph(std::u16string_view text, std::int64_t width) {
    std::u16string out;
    fillParagraphInto(out, text, width);
    return out;
}

std::u16string ASCIIText::fill(std::u16string_view text, std::int64_t width) {
    std::u16string out;
    fillInto(out, text, width);
    return out;
}

void ASCIIText::fillInto(std::u16string& out, std::u16string_view text, std::int64_t width) {
    for (std::size_t start = 0;;) {
        const auto at = findUnit(text, hardNewline, start);
        fillParagraphInto(out, text.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start),
                          width);
        if (at == std::u16string_view::npos) break;
        out += u'\n';
        start = at + 1;
    }
}

std::u16string ASCIIText::indent(std::u16string_view text, std::int64_t count) {
    std::u16string out;
    indent(out, text, count);
    return out;
}

void ASCIIText::indent(std::u16string& out, std::u16string_view text, std::int64_t count) {
    const auto pad = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    out.reserve(out.size() + text.size() + text.size() / 8 + pad);
    for (std::size_t at = 0;;) {
        const auto lineEnd = findUnit(text, u'\n', at);
        const auto line = text.substr(at, lineEnd == std::u16string_view::npos ? lineEnd : lineEnd - at);
        if (std::any_of(line.begin(), line.end(), [](char16_t c) { return !isSpace(c); }))
            out.append(pad, u' ');
        out += line;
        if (lineEnd == std::u16string_view::npos) break;
        out += u'\n';
        at = lineEnd + 1;
    }
}

std::u16string ASCIIText::removeIndentation(std::u16string_view text) {
    const auto lines = splitLines(text);
    std::optional<std::size_t> fewest;
    for (const auto line : lines) {
        if (!std::any_of(line.begin(), line.end(), [](char16_t c) { return !isSpace(c); })) continue;
        std::size_t n = 0;
        while (n < line.size() && line[n] == u' ') ++n;
        fewest = fewest ? std::min(*fewest, n) : n;
    }
    const std::size_t m = fewest.value_or(0);
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        std::size_t n = 0;
        while (n < lines[i].size() && n < m && lines[i][n] == u' ') ++n;
        out += lines[i].substr(n);
    }
    return out;
}

std::u16string ASCIIText::normalized(std::u16string_view text) {
    while (!text.empty() && (text.back() == u'\n' || isSpaceTab(text.back()))) text.remove_suffix(1);
    return std::u16string(text) + u"\n";
}

std::int64_t ASCIIText::blankLines(std::u16string_view source, std::int64_t from, std::int64_t to) {
    const std::int64_t length = std::int64_t(source.size());
    from = std::max<std::int64_t>(from, 0);
    if (from >= to || from >= length) return 0;
    const auto stop = static_cast<std::size_t>(std::min(to, length));
    return std::int64_t(std::count(source.begin() + static_cast<std::ptrdiff_t>(from),
                                   source.begin() + static_cast<std::ptrdiff_t>(stop), u'\n'));
}

} // namespace quivane
