#pragma once

#include <string>

namespace quivane::Trash {

// Moves a file or folder to the desktop's Trash. The home Trash's folders
// (`files` and `info` under the data home's "Trash") are made first, private,
// so that the move never lands anywhere else: a Trash that can't be made or
// a move that ends outside a Trash folder puts the item back where it was and
// throws a UserError saying so. Never deletes.
void move(const std::string& path);

} // namespace quivane::Trash
