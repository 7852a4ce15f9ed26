#pragma once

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

} // namespace PrettyEntities
} // namespace quivane
