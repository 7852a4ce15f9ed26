#pragma once

#include <string>

namespace quivane::FileTypes {

// Whether a file can be edited as text: from the type its extension names,
// or, when the extension names none, from its first 8,192 bytes (UTF-8 with
// no NUL). Images, audio and video never are.
bool isText(const std::u16string& path);

} // namespace quivane::FileTypes
