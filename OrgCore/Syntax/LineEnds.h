#pragma once

// Line ends of the lines a change adds. A document whose first line ends in
// CR LF is a CR LF document: every line a command, a capture, an archive move
// or a results block adds to it ends in CR LF too, and its other lines keep
// whatever ends they had.

#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Syntax/TextEdit.h"

namespace quivane {

// Whether the text's first line ends in CR LF.
bool usesCRLF(std::u16string_view text);

// Ends the lines that `edit` (on `oldText`) adds in CR LF: a bare line feed of
// the replacement gets a CR, and text put between the CR and the LF of a pair
// goes before the CR. `point`, a position in the text after the edit, moves
// with the units added before it.
void endLinesInCRLF(std::u16string_view oldText, TextEdit& edit, std::int64_t& point);

// `newText`, a change of `oldText`, with the lines the change adds ending in
// CR LF when `crlf` holds (else `newText` as it is); `point`, a position in
// `newText`, moves with it.
std::u16string endLinesInCRLF(std::u16string_view oldText, std::u16string_view newText, bool crlf,
                              std::int64_t* point = nullptr);

// A line's text without the CR of its CR LF end.
inline std::u16string_view withoutCR(std::u16string_view line) {
    return !line.empty() && line.back() == u'\r' ? line.substr(0, line.size() - 1) : line;
}

} // namespace quivane
