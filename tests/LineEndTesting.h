#pragma once

// The CR LF replay of the test programs: fixtures converted on the way in,
// results converted back on the way out.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quivane::testing {

// Command fixtures (and those of capture, archiving, tables, code blocks, the
// agenda, links, notes and export) run a second time with Windows line ends:
// the CTest entries ending in "/crlf" set QUIVANE_CRLF. Fixtures become CR LF
// on the way in and results come back to LF on the way out, where a bare line feed shows
// as "<LF>" and a bare carriage return as "<CR>", so a line a command adds
// with the wrong end fails the comparison with the LF expectation (a result
// without any CR LF came from a one-line fixture and is taken as it is).
inline bool crlfRun() {
    static const bool on = std::getenv("QUIVANE_CRLF") != nullptr;
    return on;
}

// A line feed already after a CR stays as it is, so a fixture written in
// CR LF reads the same in both runs.
inline std::u16string toCRLF(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n' && (out.empty() || out.back() != u'\r')) out.push_back(u'\r');
        out.push_back(c);
    }
    return out;
}

inline std::u16string fromCRLF(std::u16string_view text) {
    // A text without any CR LF had no line end to follow (a one-line fixture).
    if (text.find(u"\r\n") == std::u16string_view::npos) return std::u16string(text);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.push_back(u'\n');
            ++i;
        } else if (text[i] == u'\r') {
            out += u"<CR>";
        } else if (text[i] == u'\n') {
            out += u"<LF>";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// In the CR LF run: a fixture as it is read in, a result as it is compared.
inline std::u16string fixtureText(std::u16string_view text) {
    return crlfRun() ? toCRLF(text) : std::u16string(text);
}
inline std::u16string resultText(std::u16string_view text) {
    return crlfRun() ? fromCRLF(text) : std::u16string(text);
}

// In the CR LF run: an offset into a converted text, counted in its LF form.
inline std::int64_t lfOffset(std::u16string_view text, std::int64_t offset) {
    if (!crlfRun()) return offset;
    std::int64_t out = offset;
    for (std::int64_t i = 0; i < offset && i < static_cast<std::int64_t>(text.size()); ++i)
        if (text[static_cast<size_t>(i)] == u'\r' && i + 1 < static_cast<std::int64_t>(text.size()) &&
            text[static_cast<size_t>(i + 1)] == u'\n')
            --out;
    return out;
}

// In the CR LF run: an offset into an LF fixture, counted in its converted form.
inline std::int64_t crlfOffset(std::u16string_view lfText, std::int64_t offset) {
    if (!crlfRun()) return offset;
    std::int64_t out = offset;
    for (std::int64_t i = 0; i < offset && i < static_cast<std::int64_t>(lfText.size()); ++i)
        if (lfText[static_cast<size_t>(i)] == u'\n' &&
            (i == 0 || lfText[static_cast<size_t>(i - 1)] != u'\r'))
            ++out;
    return out;
}

} // namespace quivane::testing
