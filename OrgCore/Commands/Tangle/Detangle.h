#pragma once

// Putting a tangled file's edits back into the Org document: the text between
// a block's link comments replaces that block's body.

#include "OrgCore/Commands/Tangle/Tangle.h"
#include "OrgCore/Syntax/TextEdit.h"

#include <variant>
#include <vector>

namespace quivane::Tangle {

struct Detangled {
    std::vector<TextEdit> edits; // one per changed block, against the document's text
    std::int64_t blocks = 0;     // blocks whose text changed
    bool operator==(const Detangled&) const = default;
};

using DetangleResult = std::variant<Detangled, Babel::Failure>;

// The edits that give every block tangled into `tangledPath` with link
// comments the text its region holds in `tangled`. A region that can't be
// mapped back exactly (its block expands noweb references, or the lines its
// variables, prologue and epilogue add were edited) fails the whole call and
// no edit is returned. Never throws.
DetangleResult detangle(std::u16string_view text, std::u16string_view path, std::u16string_view tangledPath,
                        std::u16string_view tangled, const OrgTree* tree = nullptr);

} // namespace quivane::Tangle
