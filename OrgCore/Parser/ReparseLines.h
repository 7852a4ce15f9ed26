#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Syntax/GreenTree.h"

namespace quivane {

// The tests on lines by which the incremental parser tells whether an edit
// may reach past the lines it touched: settings keyword lines, the lines that
// pair (begin and end lines of blocks, drawers and environments), grid-table
// lines and the opening line of a property drawer. Each reads the lines it
// is given, never the document.
namespace ReparseLines {

// Keyword lines with these keys change how the whole document is parsed.
bool isSettingsKey(const std::u16string& key);
// Heading, begin and end lines: they decide which keyword lines stand in blocks.
bool isStructural(LineClass::Kind k);
// The settings keyword lines that the settings scanner applies in a stretch
// of lines that starts at a heading line (or the text's start) and ends just
// before one (or at the text's end).
std::vector<std::pair<std::u16string, std::u16string>> appliedSettingsLines(std::u16string_view chunk,
                                                                          bool alphabetical);
// Whether a drawer node's first line opens a property drawer.
bool opensProperties(const GreenNode& n, bool alphabetical);
// Begin and end lines of blocks, dynamic blocks, drawers and environments.
bool isPairingKind(LineClass::Kind k);
// The rest of a line after its indentation starts a grid-table line.
bool startsGridLine(std::u16string_view line);
bool opensPropertiesLine(const ClassifiedLine& l);
// Whether any whole line of `block` (lines ending in line feeds, the last
// one may not) may begin a pair, or (`ends`) may end one. A LaTeX
// environment may close at the end of any line, so for ends every line with
// a backslash counts.
bool anyMayPair(std::u16string_view block, bool ends, bool alphabetical);

} // namespace ReparseLines

} // namespace quivane
