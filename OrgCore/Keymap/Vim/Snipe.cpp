/*
 * Searches for a remembered character sequence near the caret and turns the match into a motion.
 * snipe builds one pattern by passing each code point of the sequence through CharFold, which also
 * admits accented and compatibility forms from a table made with ICU. It then searches forward or
 * backward for the counted match and computes a landing offset from the mode, the direction and
 * whether the snipe consumes its match. The remembered snipe and the repeat keys live in the
 * state.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrgCore/Keymap/Vim/VimState.h"
#include "OrgCore/Support/Regex.h"

namespace quivane::Vim {

namespace {

// Writing every character as a hex escape means none can act as regex syntax: "." becomes \x{2E}.
// The longest code point, \x{10FFFF}, takes ten characters plus the terminator and fits the
// buffer.
void appendLiteral(std::u16string& out, UChar32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
    for (const char* p = buf; *p; ++p)
        out.push_back(static_cast<char16_t>(*p));
}

// For every character, the other characters whose compatibility
// decomposition is that character followed only by combining marks. Built
// once per process from ICU's normalisation data.
const std::unordered_map<UChar32, std::vector<UChar32>>& variants() {
    // Initialised on first use, and thread-safe as a static local. If ICU fails here, the empty
    // table is kept for the life of the process and characters then match only literally.
    static const auto table = [] {
        std::unordered_map<UChar32, std::vector<UChar32>> t;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status))
            return t;
        for (UChar32 c = 0x20; c <= 0x10FFFF; ++c) {
            // Skipping characters without a decomposition spares normalising most of the range.
            if (u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_NONE)
                continue;
            status = U_ZERO_ERROR;
            icu::UnicodeString d = nfkd->normalize(icu::UnicodeString(c), status);
            if (U_FAILURE(status) || d.isEmpty())
                continue;
            UChar32 base = d.char32At(0);
            // A base that is a control character or itself a mark gets no entry.
            if (base == c || base < 0x20 || (U_GET_GC_MASK(base) & U_GC_M_MASK))
                continue;
            // U+00E9 decomposes to "e" and an accent, so it is listed under "e"; the ligature
            // U+FB01 decomposes to "f" and "i" and is dropped. A form with nothing after its base,
            // such as a superscript digit, passes.
            bool marksOnly = true;
            for (int32_t i = d.moveIndex32(0, 1); i < d.length(); i = d.moveIndex32(i, 1))
                if (!(U_GET_GC_MASK(d.char32At(i)) & U_GC_M_MASK))
                    marksOnly = false;
            if (marksOnly)
                t[base].push_back(c);
        }
        return t;
    }();
    return table;
}

} // namespace

std::u16string CharFold::regexp(std::u16string_view character) {
    // This constructor aliases the caller's text without copying, so the view must stay alive
    // while s is used.
    icu::UnicodeString s(false, character.data(), static_cast<int32_t>(character.size()));
    std::u16string out;
    if (s.countChar32() == 1) {
        UChar32 c = s.char32At(0);
        const auto& t = variants();
        if (auto it = t.find(c); it != t.end()) {
            // The character itself, the character with combining marks after
            // it, or one of its precomposed and compatibility forms.
            out += u"(?:";
            appendLiteral(out, c);
            // The form with a mark comes first because alternatives are tried in order; the bare
            // letter would otherwise match and leave its accent outside.
            out += u"\\p{M}|[";
            appendLiteral(out, c);
            for (UChar32 v : it->second)
                appendLiteral(out, v);
            out += u"])";
            return out;
        }
    }
    // Several code points, or one without variants, become plain literals in sequence.
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        appendLiteral(out, s.char32At(i));
    return out;
}

MotionResult snipe(State& state, bool forward, std::int64_t count, const Buffer& buffer, std::int64_t caret,
                   bool operatorPending, bool repeating) {
    if (!state.lastSnipe)
        return MotionResult::invalid();
    const Snipe& last = *state.lastSnipe;
    const bool consume = last.consume;
    const auto length = buffer.length();
    // A snipe that does not consume stops beside its match, so the search begins one unit further
    // on. If a forward one stopped at 9 before a match at 10, the next starts at 11 and does not
    // find the same match again.
    std::int64_t start = forward ? caret + (consume ? 1 : 2) : caret - (consume ? 0 : 1);
    if (start < 0 || start > length)
        return MotionResult::invalid();
    // The search is held to the current line, except that a repeat with a known visible range may
    // reach to the edge of that range.
    std::int64_t limit = forward ? buffer.lineEnd(start) : buffer.lineStart(start);
    if (repeating && state.contextVisible) {
        limit = forward ? std::min(length, state.contextVisible->end) - 1
                        : std::min(start, state.contextVisible->start);
    }

    std::u16string pattern;
    bool caseSensitive = false;
    icu::UnicodeString chars(false, last.chars.data(), static_cast<int32_t>(last.chars.size()));
    // Going by code points keeps surrogate pairs whole. One capital from A to Z anywhere makes the
    // entire search case sensitive.
    for (int32_t i = 0; i < chars.length(); i = chars.moveIndex32(i, 1)) {
        UChar32 c = chars.char32At(i);
        if (c >= u'A' && c <= u'Z')
            caseSensitive = true;
        icu::UnicodeString one(c);
        pattern += CharFold::regexp(std::u16string_view(reinterpret_cast<const char16_t*>(one.getBuffer()),
                                                        static_cast<size_t>(one.length())));
    }
    bool blankClass = false;
    // start < length has to be tested before the character there is read.
    if (!last.chars.empty() && (last.chars[0] == u' ' || last.chars[0] == u'\t') && start < length) {
        char16_t c = *buffer.charAt(start);
        if (c == u' ' || c == u'\t') {
            // From inside a run of blanks, aim at the last blank before text.
            pattern += u"[^ \t]";
            blankClass = true;
        }
    }
    auto re = Regex::tryCompile(pattern, caseSensitive ? Regex::none : Regex::caseInsensitive);
    if (!re)
        return MotionResult::invalid();

    const std::u16string& text = buffer.text();
    std::optional<Range> found;
    try {
        if (forward) {
            if (limit >= start && count > 0) {
                // The window begins at offset 0 of the text, so match offsets are buffer offsets,
                // and it is cut at the limit so that no match runs over it.
                std::u16string_view window(text.data(), static_cast<size_t>(std::clamp(limit, start, length)));
                auto from = start;
                // Each pass moves past a match, so a huge count ends when the
                // window runs out of matches.
                for (std::int64_t i = 0; i < count; ++i) {
                    auto m = re->search(window, from);
                    if (!m || m->end() > static_cast<std::int64_t>(window.size())) {
                        // Fewer matches than the count means failure, not a jump to the last one
                        // found.
                        found.reset();
                        break;
                    }
                    found = Range{m->start(), m->end()};
                    // Taking at least one unit past the match start guarantees progress.
                    from = std::max(m->end(), m->start() + 1);
                }
            }
        } else if (count > 0) {
            auto end = start;
            for (std::int64_t i = 0; i < count; ++i) {
                std::optional<Range> hit;
                std::u16string_view window(text.data(), static_cast<size_t>(end));
                // Backward search tries an anchored match at each offset going down. The window
                // ends where the previous hit began, so hits do not overlap: "ab" in "abab" from 4
                // is found at 2, then at 0.
                for (auto p = end - 1; p >= limit && p >= 0; --p) {
                    if (auto m = re->matchAt(window, p)) {
                        hit = Range{m->start(), m->end()};
                        break;
                    }
                }
                found = hit;
                if (!hit)
                    break;
                end = hit->start;
            }
        }
    } catch (const RegexError&) {
        // An error during matching counts as no match.
        found.reset();
    }

    // A failed repeat keeps its repeat keys available, whereas a failed first snipe does not set
    // them.
    if (!found) {
        if (repeating)
            state.snipeRepeatKeys = last.keys;
        return MotionResult::invalid();
    }
    if (!operatorPending)
        state.snipeRepeatKeys = last.keys;
    auto loc = found->start;
    // The extra non-blank character in the pattern served to find the spot and is not part of the
    // match length.
    auto len = found->end - found->start - (blankClass ? 1 : 0);
    auto end = loc + len;
    // For "ab" matched at 10 to 12, normal mode gives 10 - 2 + 1 = 9, the place just before the
    // match. With an operator pending the base is 12 and the result 10, so the exclusive range
    // ends before the match.
    auto beside = [&](std::int64_t b) { return b - len + (len >= 2 && !operatorPending ? 1 : 0); };
    std::int64_t target;
    if (!forward)
        target = consume ? loc : end;
    else if (state.mode == Mode::visual || state.mode == Mode::visualLine || state.mode == Mode::visualBlock)
        target = consume ? end - 1 : beside(loc);
    else {
        // An operator that consumes goes to the match's end and so covers it; without an operator
        // the caret lands on its first character.
        auto base = operatorPending ? end : loc;
        target = consume ? base : beside(base);
    }
    return MotionResult::exclusive(buffer.snap(target));
}

} // namespace quivane::Vim
