#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Support/Regex.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// Where pretty display applies in one piece of text: entities such as
// "\alpha" shown as their character, and the text after "_" or "^" shown as
// a subscript or superscript. It only finds the places; callers draw.
namespace PrettyEntities {

// An entity from its backslash to the end of its name, or to the end of a
// directly following "{}"; `display` is always one character.
struct EntityRun {
    TextRange range;
    std::u16string display;
    bool operator==(const EntityRun&) const = default;
};

// `markers`: the "_" or "^", then for the braced form the "{" and the "}".
// `body`: the script text without braces, possibly empty.
struct ScriptRun {
    std::vector<TextRange> markers;
    TextRange body;
    bool superscript = false;
    bool operator==(const ScriptRun&) const = default;
};

using Run = std::variant<EntityRun, ScriptRun>;

// The compiled patterns: entity names, scripts with or without braces, and
// scripts in braces only.
const Regex& entity();
const Regex& scripts();
const Regex& scriptsWithBraces();

// Entity runs in text order, followed by script runs in text order; the two
// kinds are not merged and may overlap. Offsets are UTF-16 units.
std::vector<Run> runs(std::u16string_view text, bool subSuperscriptsNeedBraces);

// Whether some unit of the text is one a run begins with ("\", "_" or
// "^"): a text with none has no runs. It reads every unit, a block at a
// time, for a scan of megabytes.
bool hasTriggerUnit(std::u16string_view text);

// One line of a long text, read a run of units at a time: `chunkAt` gives
// the units held together around line offset `at` (below `length`, the
// line's units with its terminator), and where they begin.
struct LineUnits {
    std::int64_t length = 0;
    std::function<std::u16string_view(std::int64_t at, std::int64_t& chunkStart)> chunkAt;
};

// The runs of the whole line that start in [from, range.end) for some
// `from` at or before range.start, found by reading a stretch around the
// range only: a key next to a line of megabytes then scans a few units of
// it. Every run that touches the range starts there. The stretch begins
// where no match of the whole line's scan can be under way, after a blank
// outside any "{...}" a script could close, so a scan begun there makes the
// same matches from there on; it ends past where any match begun before
// range.end can end and past the unit after it, which decides where the
// next script may begin. Offsets are the line's.
std::vector<Run> runsAround(const LineUnits& line, TextRange range, bool subSuperscriptsNeedBraces);

} // namespace PrettyEntities
} // namespace quivane
