#pragma once

// The when-context names of key bindings ("heading", "table", "src", ...)
// tested at the caret of an edit context. The key layer's gate asks these, and
// commands that act differently by place (C-c C-c) ask them too.

#include <optional>
#include <string>

#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane::KeyContext {

// Whether the named context holds at the caret; false for any other name.
bool holds(const std::u16string& name, const EditContext& context);

// The outermost node of `kind` on the way down from the root to the caret; a
// caret at the very end of a node is outside it.
std::optional<SyntaxNode> enclosing(const EditContext& context, SyntaxKind kind);

} // namespace quivane::KeyContext
