#pragma once

#include <cstddef>
#include <string_view>

namespace quivane {

// Which source languages an ODT listing writes in the styled listing
// paragraphs: those whose editing mode is one of a fixed set. Both tables
// are built once per process and only read afterwards.
namespace ODTSourceModes {

// The language's mode, found through the language table or taken as the
// language itself, is in the set; case-sensitive.
bool fontified(std::u16string_view language);
std::size_t modeCount();

} // namespace ODTSourceModes
} // namespace quivane
