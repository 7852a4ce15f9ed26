#pragma once

// Line tests shared by the capture insertions and the date trees. Lines end
// at line feeds; a blank line holds only spaces and tabs (and the CR of a
// CR LF end).

#include <cstdint>
#include <optional>
#include <string_view>

#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane::Capture {

// The empty lines before and after inserted material: the specific count,
// else the general one, else the fallback (0 after). Throws Failure for
// counts that would flood the file.
std::int64_t linesBefore(const CaptureTemplate::Options& options, std::int64_t fallback);
std::int64_t linesAfter(const CaptureTemplate::Options& options);

namespace Lines {

inline bool isBlank(std::u16string_view line) {
    // The CR of a CR LF line end is no content.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    for (char16_t c : line)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

// The start of the line after the one holding `at`, or the end of the text.
inline std::int64_t nextLine(const EmacsBuffer& buffer, std::int64_t at) {
    const std::int64_t end = buffer.lineEnd(at);
    return end < buffer.length() ? end + 1 : end;
}

// Whether the line before the line starting at `lineStart` is blank; false
// on the first line.
inline bool lineBeforeBlank(const EmacsBuffer& buffer, std::int64_t lineStart) {
    if (lineStart <= 0 || buffer.unitAt(lineStart - 1) != u'\n') return false;
    const std::int64_t start = buffer.lineStart(lineStart - 1);
    return isBlank(buffer.slice(start, lineStart - 1));
}

// The start of the last heading line beginning at or before `at`'s line and
// not before `floor`.
inline std::optional<std::int64_t> headingAtOrBefore(const EmacsBuffer& buffer, std::int64_t at,
                                                     std::int64_t floor) {
    std::int64_t line = buffer.lineStart(at);
    while (line >= floor) {
        if (buffer.headingLevel(line)) return line;
        if (line == 0) break;
        line = buffer.lineStart(line - 1);
    }
    return std::nullopt;
}

// The start of the first heading line beginning after `at` and before `bound`.
inline std::optional<std::int64_t> headingAfter(const EmacsBuffer& buffer, std::int64_t at,
                                                std::int64_t bound) {
    std::int64_t line = nextLine(buffer, at);
    while (line < bound && line < buffer.length()) {
        if (buffer.headingLevel(line)) return line;
        const std::int64_t next = nextLine(buffer, line);
        if (next == line) break;
        line = next;
    }
    return std::nullopt;
}

} // namespace Lines
} // namespace quivane::Capture
