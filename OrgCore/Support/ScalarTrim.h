#pragma once

#include <string_view>

namespace quivane {

// The text without the scalars at either end for which `drop` holds; a
// surrogate pair is judged and removed whole.
std::u16string_view trimScalars(std::u16string_view text, bool (*drop)(char32_t));

} // namespace quivane
