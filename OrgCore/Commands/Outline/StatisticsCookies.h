#pragma once

// Properties as the outline commands read them, the parent heading, the
// statistics cookies ([n/m] and [n%]) of heading lines, and chaining a buffer
// step after a step that already edited the text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The value of a property in the own drawer of the heading starting at
// `heading` (the empty string for a line without value); nothing without it.
// Only an upper-case drawer right after the heading (or its planning line)
// counts. Point is kept.
std::optional<std::u16string> localProperty(EmacsBuffer& buffer, std::u16string_view name, std::int64_t heading);

struct InheritedProperty {
    std::u16string value;
    std::int64_t from = 0; // the start of the heading that carries it
    bool operator==(const InheritedProperty&) const = default;
};

// The property of the entry at point or of its nearest ancestor that has it.
// Point is kept.
std::optional<InheritedProperty> inheritedProperty(EmacsBuffer& buffer, std::u16string_view name);

// Moves to the parent heading and answers its level; without a parent, point
// ends at the start of its heading (unchanged before the first heading).
std::optional<std::int64_t> upHeadingSafe(EmacsBuffer& buffer);

// Recounts the statistics cookies of the parent of the heading at point (and
// of further ancestors under COOKIE_DATA "recursive"). Point is kept.
void updateParentTodoStatistics(EmacsBuffer& buffer);

// Recounts the cookies of the heading at point from its children, or resets
// them when it has none. Point is kept.
void updateStatisticsCookies(EmacsBuffer& buffer);

// Applies the edits of a commit to a fresh buffer and runs `body` on it, so
// that both become one commit; any other step, or a commit without edits,
// is returned as it is.
CommandStep followUp(const EditContext& context, const CommandStep& step,
                     const std::function<void(EmacsBuffer&)>& body);

} // namespace quivane
