/*
 * Walks a pattern once, left to right, by grapheme cluster, and writes the ICU spelling of each
 * construct as it goes. Emacs and ICU give a backslash before a grouping character opposite
 * meanings, so those are swapped, while word and whitespace constructs are spelled out as explicit
 * sets and lookarounds. A flag tracks whether the walk is inside a bracket expression, where other
 * escaping rules hold. No pattern is rejected here: unfinished input is copied on.
 */
#include "OrgCore/Agenda/EmacsRegex.h"

#include "OrgCore/Support/Unicode.h"

namespace quivane::EmacsRegex {

namespace {

// The characters that are not word constituents, as ICU set members.
constexpr std::u16string_view nonWord = u"\\x{0}-\\x{23}\\x{26}\\x{28}-\\x{2f}\\x{3a}-\\x{40}\\x{5b}-\\x{60}\\x{7b}-\\x{7f}\\x{a0}-\\x{a4}\\x{a6}-\\x{b1}\\x{b4}\\x{b6}\\x{b8}\\x{ba}-\\x{bf}\\x{d7}\\x{f7}\\x{2c7}\\x{2c9}\\x{2d0}\\x{2d8}-\\x{2db}\\x{2dd}\\x{384}-\\x{385}\\x{5be}\\x{5c0}\\x{5c3}\\x{5c6}\\x{e2f}\\x{e3f}\\x{e46}\\x{e4f}\\x{e5a}-\\x{e5b}\\x{eaf}\\x{ec6}\\x{f00}-\\x{f0b}\\x{f0d}-\\x{f18}\\x{f1a}-\\x{f1f}\\x{f34}\\x{f36}\\x{f38}-\\x{f3f}\\x{f7f}\\x{f85}\\x{fbe}-\\x{fcf}\\x{1361}-\\x{1368}\\x{1800}-\\x{180a}\\x{2000}-\\x{2026}\\x{202f}-\\x{205f}\\x{207d}-\\x{207e}\\x{208d}-\\x{208e}\\x{20ac}\\x{2103}\\x{2109}\\x{2116}\\x{2121}-\\x{2122}\\x{2153}-\\x{2154}\\x{215b}-\\x{215e}\\x{2190}-\\x{244f}\\x{2460}-\\x{246e}\\x{2474}-\\x{24b5}\\x{2500}-\\x{254b}\\x{2592}\\x{25a0}-\\x{25a1}\\x{25a3}-\\x{25a9}\\x{25b2}-\\x{25b3}\\x{25b6}-\\x{25b7}\\x{25bc}-\\x{25bd}\\x{25c0}-\\x{25c1}\\x{25c6}-\\x{25c8}\\x{25cb}\\x{25ce}-\\x{25d1}\\x{25ef}\\x{2605}-\\x{2606}\\x{260e}-\\x{260f}\\x{261c}\\x{261e}\\x{2640}\\x{2642}\\x{2660}-\\x{2661}\\x{2663}-\\x{2665}\\x{2667}-\\x{266a}\\x{266c}-\\x{266d}\\x{266f}\\x{2768}-\\x{276d}\\x{2770}-\\x{2775}\\x{27e6}-\\x{27eb}\\x{2983}-\\x{2998}\\x{29fc}-\\x{29fd}\\x{2a00}-\\x{2bff}\\x{2e00}-\\x{2e7f}\\x{3000}-\\x{3003}\\x{3008}-\\x{301c}\\x{30fb}\\x{3200}-\\x{321c}\\x{3220}-\\x{3229}\\x{3260}-\\x{327b}\\x{327e}-\\x{327f}\\x{3380}-\\x{3384}\\x{3388}-\\x{33ca}\\x{33cf}-\\x{33d0}\\x{33d3}\\x{33d6}\\x{33d8}\\x{33db}-\\x{33dd}\\x{aadb}-\\x{aadf}\\x{fd3e}-\\x{fd3f}\\x{fe35}-\\x{fe44}\\x{fe59}-\\x{fe5e}\\x{ff01}-\\x{ff0f}\\x{ff1b}-\\x{ff20}\\x{ff3b}-\\x{ff40}\\x{ff5b}-\\x{ff65}\\x{ffe0}-\\x{ffe3}\\x{ffe5}\\x{11660}-\\x{1166c}\\x{1fb00}-\\x{1fbff}";

} // namespace

std::u16string translate(std::u16string_view pattern, bool search) {
    // The table leaves out the apostrophe, so it counts as a word character unless added here. It
    // goes into both sets to keep them exact complements.
    const std::u16string apostrophe = search ? u"'" : u"";
    const std::u16string word = u"[^" + std::u16string(nonWord) + apostrophe + u"]";
    const std::u16string notWord = u"[" + std::u16string(nonWord) + apostrophe + u"]";
    // Characters are compared one grapheme cluster at a time.
    const auto bounds = graphemeBoundaries(pattern);
    std::vector<std::u16string_view> chars;
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        chars.push_back(pattern.substr(size_t(bounds[i]), size_t(bounds[i + 1] - bounds[i])));
    // False past the end and for a cluster of several code units, so lookahead needs no bounds
    // check and a metacharacter carrying a combining mark is taken as plain text.
    auto is = [&](size_t i, char16_t c) { return i < chars.size() && chars[i].size() == 1 && chars[i][0] == c; };
    std::u16string out;
    bool inBracket = false;
    size_t i = 0;
    while (i < chars.size()) {
        if (inBracket) {
            // A class such as [:alpha:] is copied whole, since its own ] would otherwise end the
            // bracket. Without a closing :] just the [ is copied and the walk resumes at the next
            // character.
            if (is(i, u'[') && is(i + 1, u':')) {
                size_t j = i + 2;
                while (j + 1 < chars.size() && !(is(j, u':') && is(j + 1, u']'))) ++j;
                if (j + 1 < chars.size()) {
                    for (size_t k = i; k <= j + 1; ++k) out += chars[k];
                    i = j + 2;
                    continue;
                }
                out += chars[i++];
                continue;
            }
            // Emacs reads a backslash in brackets literally, ICU as an escape, so it is doubled:
            // [\n] still means a backslash or an n.
            if (is(i, u'\\')) {
                out += u"\\\\";
            } else {
                out += chars[i];
                if (is(i, u']')) inBracket = false;
            }
            ++i;
            continue;
        }
        if (is(i, u'\\')) {
            if (i + 1 >= chars.size()) {
                out += chars[i++];
                continue;
            }
            const auto x = chars[i + 1];
            // Zero, for a cluster of several code units, matches no case, so such an escape is
            // copied unchanged below.
            const char16_t c = x.size() == 1 ? x[0] : 0;
            switch (c) {
            case u'(':
                // \(?:a\|b\) becomes (?:a|b). The four characters are consumed together so that
                // the ? and : are not read again as ordinary text.
                if (is(i + 2, u'?') && is(i + 3, u':')) {
                    out += u"(?:";
                    i += 4;
                } else {
                    out += u"(";
                    i += 2;
                }
                continue;
            case u')':
            case u'|':
            case u'{':
            case u'}': out += c; i += 2; continue;
            case u's':
            case u'S':
                // Just the whitespace class \s- and its negation are spelled out, taking three
                // characters. Any other \s or \S leaves the switch and is copied as written.
                if (is(i + 2, u'-')) {
                    out += c == u's' ? u"[\\t\\n\\f\\r \\u00a0]" : u"[^\\t\\n\\f\\r \\u00a0]";
                    i += 3;
                    continue;
                }
                break;
            // A word start has zero width: no word character behind, one ahead. The negative
            // lookbehind also holds at the very start of the text.
            case u'<': out += u"(?<!" + word + u")(?=" + word + u")"; i += 2; continue;
            case u'>': out += u"(?<=" + word + u")(?!" + word + u")"; i += 2; continue;
            case u'b':
                out += u"(?:(?<!" + word + u")(?=" + word + u")|(?<=" + word + u")(?!" + word + u"))";
                i += 2;
                continue;
            // The complement of \b: word characters on both sides, or on neither.
            case u'B':
                out += u"(?:(?<=" + word + u")(?=" + word + u")|(?<!" + word + u")(?!" + word + u"))";
                i += 2;
                continue;
            case u'`': out += u"^"; i += 2; continue;
            case u'\'': out += u"$"; i += 2; continue;
            case u'w': out += word; i += 2; continue;
            case u'W': out += notWord; i += 2; continue;
            default: break;
            }
            out += chars[i];
            out += x;
            i += 2;
            continue;
        }
        // Unescaped, these are literals in Emacs but operators in ICU, so a(b) becomes a\(b\).
        if (is(i, u'(') || is(i, u')') || is(i, u'|') || is(i, u'{') || is(i, u'}')) {
            out += u'\\';
            out += chars[i++];
            continue;
        }
        if (is(i, u'[')) {
            out += u"[";
            ++i;
            if (is(i, u'^')) {
                out += u"^";
                ++i;
            }
            // A ] in first place, even after ^, is a member and not the end: []a] becomes [\]a].
            // It must be consumed before the flag is set, or the bracket would close at once.
            if (is(i, u']')) {
                out += u"\\]";
                ++i;
            }
            inBracket = true;
            continue;
        }
        out += chars[i++];
    }
    return out;
}

} // namespace quivane::EmacsRegex
