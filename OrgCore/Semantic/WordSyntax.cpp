/*
 * Decides which scalars belong to words and where a run of word scalars splits because the writing
 * system changes. Word membership comes from a constant range table, writing systems from a table
 * of numbered runs built out of ICU's block and script data when first asked for. The build
 * numbers one block after another, lays fixed overrides on top and then merges equal neighbours
 * into rows. Both tables are searched by bisection and so must stay sorted. The boundary rule
 * compares two script numbers first and then applies its exceptions for kana, marks and Han.
 */
#include "OrgCore/Semantic/WordSyntax.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucpmap.h>
#include <unicode/uscript.h>

namespace quivane::TextStats {
namespace {

// Both ends of a range are inclusive, and the ranges must stay ascending and disjoint for the
// bisection in isNonWordScalar. What lies in a gap counts as part of a word: 0x0027, the
// apostrophe, falls between 0x0026 and 0x0028, so "don't" is one word.
constexpr ScalarRange nonWordRanges[] = {
    {0x0000, 0x0023},   {0x0026, 0x0026},   {0x0028, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060},
    {0x007B, 0x007F},   {0x00A0, 0x00A4},   {0x00A6, 0x00B1}, {0x00B4, 0x00B4}, {0x00B6, 0x00B6},
    {0x00B8, 0x00B8},   {0x00BA, 0x00BF},   {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x02C7, 0x02C7},
    {0x02C9, 0x02C9},   {0x02D0, 0x02D0},   {0x02D8, 0x02DB}, {0x02DD, 0x02DD}, {0x0384, 0x0385},
    {0x05BE, 0x05BE},   {0x05C0, 0x05C0},   {0x05C3, 0x05C3}, {0x05C6, 0x05C6}, {0x0E2F, 0x0E2F},
    {0x0E3F, 0x0E3F},   {0x0E46, 0x0E46},   {0x0E4F, 0x0E4F}, {0x0E5A, 0x0E5B}, {0x0EAF, 0x0EAF},
    {0x0EC6, 0x0EC6},   {0x0F00, 0x0F0B},   {0x0F0D, 0x0F18}, {0x0F1A, 0x0F1F}, {0x0F34, 0x0F34},
    {0x0F36, 0x0F36},   {0x0F38, 0x0F3F},   {0x0F7F, 0x0F7F}, {0x0F85, 0x0F85}, {0x0FBE, 0x0FCF},
    {0x1361, 0x1368},   {0x1800, 0x180A},   {0x2000, 0x2026}, {0x202F, 0x205F}, {0x207D, 0x207E},
    {0x208D, 0x208E},   {0x20AC, 0x20AC},   {0x2103, 0x2103}, {0x2109, 0x2109}, {0x2116, 0x2116},
    {0x2121, 0x2122},   {0x2153, 0x2154},   {0x215B, 0x215E}, {0x2190, 0x244F}, {0x2460, 0x246E},
    {0x2474, 0x24B5},   {0x2500, 0x254B},   {0x2592, 0x2592}, {0x25A0, 0x25A1}, {0x25A3, 0x25A9},
    {0x25B2, 0x25B3},   {0x25B6, 0x25B7},   {0x25BC, 0x25BD}, {0x25C0, 0x25C1}, {0x25C6, 0x25C8},
    {0x25CB, 0x25CB},   {0x25CE, 0x25D1},   {0x25EF, 0x25EF}, {0x2605, 0x2606}, {0x260E, 0x260F},
    {0x261C, 0x261C},   {0x261E, 0x261E},   {0x2640, 0x2640}, {0x2642, 0x2642}, {0x2660, 0x2661},
    {0x2663, 0x2665},   {0x2667, 0x266A},   {0x266C, 0x266D}, {0x266F, 0x266F}, {0x2768, 0x276D},
    {0x2770, 0x2775},   {0x27E6, 0x27EB},   {0x2983, 0x2998}, {0x29FC, 0x29FD}, {0x2A00, 0x2BFF},
    {0x2E00, 0x2E7F},   {0x3000, 0x3003},   {0x3008, 0x301C}, {0x30FB, 0x30FB}, {0x3200, 0x321C},
    {0x3220, 0x3229},   {0x3260, 0x327B},   {0x327E, 0x327F}, {0x3380, 0x3384}, {0x3388, 0x33CA},
    {0x33CF, 0x33D0},   {0x33D3, 0x33D3},   {0x33D6, 0x33D6}, {0x33D8, 0x33D8}, {0x33DB, 0x33DD},
    {0xAADB, 0xAADF},   {0xFD3E, 0xFD3F},   {0xFE35, 0xFE44}, {0xFE59, 0xFE5E}, {0xFF01, 0xFF0F},
    {0xFF1B, 0xFF20},   {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65}, {0xFFE0, 0xFFE3}, {0xFFE5, 0xFFE5},
    {0x11660, 0x1166C}, {0x1FB00, 0x1FBFF},
};
// Catches an entry lost or added by an edit, but not one out of order.
static_assert(sizeof(nonWordRanges) / sizeof(nonWordRanges[0]) == 112);

// One past the last Unicode scalar, 0x10FFFF.
constexpr std::uint32_t scalarLimit = 0x110000;

// Writing systems that keep a fixed number: the rest of the table, and the
// boundary rule, rely on these equalities.
constexpr std::uint16_t phoneticNumber = 2;
constexpr std::uint16_t bopomofoNumber = 3;
constexpr std::uint16_t greekNumber = 4;
constexpr std::uint16_t copticNumber = 5;
constexpr std::uint16_t cyrillicNumber = 6;
constexpr std::uint16_t armenianNumber = 7;
constexpr std::uint16_t hebrewNumber = 8;
constexpr std::uint16_t arabicNumber = 9;
constexpr std::uint16_t syriacNumber = 10;
constexpr std::uint16_t hangulNumber = 30;
constexpr std::uint16_t brailleNumber = 55;
constexpr std::uint16_t descriptionNumber = 59; // ideographic description characters
constexpr std::uint16_t kanbunNumber = 62;

// Gives nothing for a script without a fixed number, which Numbering then numbers itself. Hiragana
// and katakana share one number, so boundary has to tell them apart by their ranges.
std::optional<std::uint16_t> fixedNumber(UScriptCode code) {
    switch (code) {
    case USCRIPT_LATIN:
        return Script::latin;
    case USCRIPT_BOPOMOFO:
        return bopomofoNumber;
    case USCRIPT_GREEK:
        return greekNumber;
    case USCRIPT_COPTIC:
        return copticNumber;
    case USCRIPT_CYRILLIC:
        return cyrillicNumber;
    case USCRIPT_ARMENIAN:
        return armenianNumber;
    case USCRIPT_HEBREW:
        return hebrewNumber;
    case USCRIPT_ARABIC:
        return arabicNumber;
    case USCRIPT_SYRIAC:
        return syriacNumber;
    case USCRIPT_HANGUL:
        return hangulNumber;
    case USCRIPT_BRAILLE:
        return brailleNumber;
    case USCRIPT_HAN:
        return Script::han;
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
        return Script::kana;
    default:
        return std::nullopt;
    }
}

// The numbers Numbering must pass over. A fixed number missing here could be handed to a second
// script, and no boundary would then be seen between the two.
bool isFixedNumber(std::uint16_t n) {
    return n <= syriacNumber || n == hangulNumber || n == Script::symbols || n == Script::emoji ||
           n == brailleNumber || (n >= Script::han && n <= kanbunNumber);
}

// Scalars of these codes name no writing system of their own, so they have no say in which script
// is a block's main one.
bool isNeutral(UScriptCode code) {
    return code == USCRIPT_COMMON || code == USCRIPT_INHERITED || code == USCRIPT_UNKNOWN;
}

bool isAssigned(UChar32 c) {
    return u_charType(c) != U_UNASSIGNED;
}

// Wider than isMark: format, control and private use characters count here too. It is only used to
// weigh a block in which no script was found.
bool isMarkOrFormat(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_FORMAT_CHAR || type == U_CONTROL_CHAR || type == U_PRIVATE_USE_CHAR ||
           type == U_SURROGATE;
}

// Blocks of symbols and punctuation: one number, with the characters that
// show as emoji by default set apart.
bool inSymbolArea(std::uint32_t blockStart) {
    // Tested on the first scalar of a block, so a block is in or out as a whole. The gap from
    // 0x2800 to 0x28FF leaves the Braille patterns to the script count.
    return (blockStart >= 0x2000 && blockStart < 0x2800) || (blockStart >= 0x2900 && blockStart < 0x2C00) ||
           (blockStart >= 0x2E00 && blockStart < 0x2E80) || (blockStart >= 0x1F000 && blockStart < 0x1FC00);
}

// Blocks of East Asian punctuation and symbols.
bool inCjkSymbolArea(std::uint32_t blockStart) {
    return (blockStart >= 0x2E80 && blockStart < 0x3400) || (blockStart >= 0x4DC0 && blockStart < 0x4E00) ||
           (blockStart >= 0xFE10 && blockStart < 0xFE20) || (blockStart >= 0xFE30 && blockStart < 0xFE50);
}

// Numbers script codes that have none fixed, in order of first appearance.
class Numbering {
  public:
    // A code keeps the number it got first, so a script spread over several blocks has the same
    // number in all of them.
    std::uint16_t of(UScriptCode code) {
        if (auto fixed = fixedNumber(code)) return *fixed;
        auto found = assigned_.find(code);
        if (found != assigned_.end()) return found->second;
        // The fixed numbers are skipped before one is handed out: when next_ stands at 30, which
        // is Hangul's, the next new script gets 31 at the earliest.
        while (isFixedNumber(next_))
            ++next_;
        assigned_.emplace(code, next_);
        return next_++;
    }

  private:
    std::map<int, std::uint16_t> assigned_;
    // Numbers up to that of Syriac are all fixed, so the search for free ones can start right
    // after it.
    std::uint16_t next_ = syriacNumber + 1;
};

// Fills one block's numbers: its characters take their script's number;
// characters of no script (punctuation, marks) take the block's main script,
// and unassigned ones continue the run before them.
void fillBlock(std::vector<std::uint16_t>& numbers, std::uint32_t start, std::uint32_t end, UBlockCode block,
               Numbering& numbering) {
    const auto fill = [&](std::uint16_t n) {
        // The end of a block is its last scalar, not one past it, hence the added 1.
        std::fill(numbers.begin() + start, numbers.begin() + end + 1, n);
    };
    // Ranges outside the blocks ICU knows end here too, which is why ideograph blocks newer than
    // its data need an override later.
    if (block == UBLOCK_NO_BLOCK || block == UBLOCK_HIGH_SURROGATES || block == UBLOCK_LOW_SURROGATES ||
        block == UBLOCK_HIGH_PRIVATE_USE_SURROGATES || block == UBLOCK_PRIVATE_USE_AREA ||
        block == UBLOCK_SUPPLEMENTARY_PRIVATE_USE_AREA_A ||
        block == UBLOCK_SUPPLEMENTARY_PRIVATE_USE_AREA_B || block == UBLOCK_SPECIALS ||
        block == UBLOCK_TAGS) {
        return fill(Script::none);
    }
    if (block == UBLOCK_IPA_EXTENSIONS || block == UBLOCK_PHONETIC_EXTENSIONS ||
        block == UBLOCK_PHONETIC_EXTENSIONS_SUPPLEMENT) {
        return fill(phoneticNumber);
    }
    if (inSymbolArea(start) && block != UBLOCK_BRAILLE_PATTERNS) {
        // Unassigned scalars of these blocks get a number here as well, since the loop does not
        // ask whether a scalar is assigned.
        for (std::uint32_t c = start; c <= end; ++c) {
            const bool emoji = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
            numbers[c] = emoji ? Script::emoji : Script::symbols;
        }
        return;
    }

    // Counts the assigned scalars of each script in the block. The tallies of marks and others
    // matter only if no script turns up at all.
    std::map<int, int> counts;
    int marks = 0, others = 0;
    for (std::uint32_t c = start; c <= end; ++c) {
        const auto ch = static_cast<UChar32>(c);
        if (!isAssigned(ch)) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode code = uscript_getScript(ch, &status);
        if (!isNeutral(code))
            ++counts[code];
        else if (isMarkOrFormat(ch))
            ++marks;
        else
            ++others;
    }
    if (counts.empty()) {
        if (inCjkSymbolArea(start)) return fill(Script::cjkSymbols);
        // A tie goes to none. The variation selectors, for one, are 16 marks and no others, so
        // their block gets none.
        return fill(others > marks ? Script::symbols : Script::none);
    }
    // The script with the most scalars wins, and of equal counts the one with the lower ICU code:
    // 10 scalars each of codes 5 and 7 make 5 the main script.
    const auto main = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second || (a.second == b.second && a.first > b.first);
    });
    // The main script is numbered before the scalars are visited, so it gets a lower number than
    // other scripts first met in this block, even if one of those comes earlier in it.
    const std::uint16_t mainNumber = numbering.of(static_cast<UScriptCode>(main->first));
    std::uint16_t current = mainNumber;
    for (std::uint32_t c = start; c <= end; ++c) {
        const auto ch = static_cast<UChar32>(c);
        if (isAssigned(ch)) {
            UErrorCode status = U_ZERO_ERROR;
            const UScriptCode code = uscript_getScript(ch, &status);
            // A neutral scalar also sets the run back to the main script, so unassigned scalars
            // after it take the main number, as do those at the very start of the block.
            current = isNeutral(code) ? mainNumber : numbering.of(code);
        }
        numbers[c] = current;
    }
}

// Works on one 16-bit number per scalar, about 2.2 MB, which is freed on return; only the merged
// rows remain.
std::vector<ScriptRow> buildScripts() {
    std::vector<std::uint16_t> numbers(scalarLimit, Script::none);
    UErrorCode status = U_ZERO_ERROR;
    const UCPMap* blocks = u_getIntPropertyMap(UCHAR_BLOCK, &status);
    if (U_FAILURE(status)) std::abort(); // ICU data missing: nothing works
    Numbering numbering;
    for (UChar32 start = 0; start < static_cast<UChar32>(scalarLimit);) {
        uint32_t value = 0;
        // Yields the last scalar that shares the block value of start. The blocks are thus visited
        // in ascending order, and that order settles which numbers the scripts without a fixed one
        // receive.
        const UChar32 end = ucpmap_getRange(blocks, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
        if (end < start) break;
        fillBlock(numbers, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                  static_cast<UBlockCode>(value), numbering);
        start = end + 1;
    }

    // Where the block list alone would group East Asian text differently
    // from how it is written, and the ideograph blocks newer than ICU's data.
    struct Override {
        std::uint32_t first, last;
        std::uint16_t number;
    };
    // These must be laid on after the block pass, which would overwrite them. They do not overlap,
    // so their order among themselves makes no difference.
    constexpr Override overrides[] = {
        {0x0080, 0x009F, Script::none},       // C1 controls
        {0x2FF0, 0x2FFF, descriptionNumber},  // ideographic description characters
        {0x3000, 0x303F, Script::cjkSymbols}, // CJK symbols and punctuation
        {0x3190, 0x319F, kanbunNumber},       // kanbun
        {0x31C0, 0x31EF, Script::cjkSymbols}, // CJK strokes
        {0x3200, 0x32FF, Script::han},        // enclosed CJK letters and months
        {0x3300, 0x3357, Script::kana},       // squared katakana words
        {0x3358, 0x33FF, Script::han},        // other CJK compatibility characters
        {0x4DC0, 0x4DFF, Script::cjkSymbols}, // Yijing hexagrams
        {0xFF00, 0xFF60, Script::cjkSymbols}, // full-width forms
        {0xFF61, 0xFF9F, Script::kana},       // half-width katakana
        {0xFFA0, 0xFFDF, hangulNumber},       // half-width Hangul
        {0xFFE0, 0xFFEF, Script::cjkSymbols}, // full-width signs
        {0x2EBF0, 0x2EE5F, Script::han},      // CJK unified ideographs extension I
        {0x323B0, 0x3347F, Script::han},      // CJK unified ideographs extension J
    };
    for (const auto& o : overrides)
        std::fill(numbers.begin() + o.first, numbers.begin() + o.last + 1, o.number);

    std::vector<ScriptRow> rows;
    // A row opens only where the number changes: numbers 2, 2, 3 from scalar 0 give rows at 0 and
    // 2. The first row starts at 0, so every scalar falls into one.
    for (std::uint32_t c = 0; c < scalarLimit; ++c)
        if (rows.empty() || rows.back().script != numbers[c]) rows.push_back({c, numbers[c]});
    return rows;
}

// Leaves out format and control characters, so those do not hold back a boundary between two
// scripts as a mark does.
bool isMark(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isHiragana(char32_t c) {
    return c >= 0x3040 && c <= 0x309F;
}

// Goes by range and not by ICU script, so the prolonged sound mark 0x30FC, which ICU counts as
// common, is katakana here.
bool isKatakana(char32_t c) {
    return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF65 && c <= 0xFF9F);
}

bool isKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF65 && c <= 0xFF9F);
}

bool isHanIdeograph(char32_t c) {
    // The last range spans planes 2 and 3 whole, so ideographs there are recognised whatever the
    // age of ICU's data.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

} // namespace

std::span<const ScalarRange> nonWord() {
    return nonWordRanges;
}

bool isNonWordScalar(char32_t scalar) {
    const auto ranges = nonWord();
    // Finds the first range that ends at or after the scalar; the scalar is in it only if the
    // range has also begun. For 0x0025 that is the range at 0x0026, which starts too late, so the
    // percent sign belongs to a word.
    const auto found = std::lower_bound(ranges.begin(), ranges.end(), scalar,
                                        [](const ScalarRange& r, char32_t s) { return r.upper < s; });
    return found != ranges.end() && found->lower <= scalar;
}

std::span<const ScriptRow> scripts() {
    // Built once, on the first call, which pays for the whole build. The rows then live until the
    // program ends, so the spans handed out stay valid.
    static const std::vector<ScriptRow> rows = buildScripts();
    return rows;
}

std::uint16_t script(char32_t scalar) {
    const auto rows = scripts();
    // Finds the first row that starts past the scalar and steps back one. With rows at 0, 0x80 and
    // 0xA0, the scalar 0x80 finds 0xA0 and gets the row at 0x80.
    const auto after = std::upper_bound(rows.begin(), rows.end(), scalar,
                                        [](char32_t s, const ScriptRow& row) { return s < row.first; });
    return after == rows.begin() ? Script::latin : std::prev(after)->script;
}

// Expects two neighbouring word scalars and depends on their order. Within one script only
// hiragana followed by katakana splits. Between scripts a mark on either side prevents a split, so
// an accent stays with its letter, and so does an ideograph followed by kana, which keeps an
// ending with its stem. In 食べ物 there is no boundary before べ but one before 物, which makes two
// words.
bool boundary(char32_t previous, char32_t current) {
    if (script(previous) == script(current)) return isHiragana(previous) && isKatakana(current);
    if (isMark(previous) || isMark(current)) return false;
    if (isHanIdeograph(previous) && isKana(current)) return false;
    return true;
}

} // namespace quivane::TextStats
