#pragma once

#include <memory>
#include <string>

namespace quivane {

// A text decoded once and read by several holders without a copy each: the
// editor's chunks of a file just opened and the tree parsed from it both
// point into it, so that a large file's text is held once rather than in
// every one of them. Immutable; it is freed with its last holder.
using SharedUnits = std::shared_ptr<const std::u16string>;

} // namespace quivane
