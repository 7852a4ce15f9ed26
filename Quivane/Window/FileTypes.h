#pragma once

#include <optional>
#include <string>

namespace quivane::FileTypes {

// Whether a file can be edited as text: from the type its extension names,
// or, when the extension names none, from its first 8,192 bytes (UTF-8 with
// no NUL). Images, audio and video never are.
bool isText(const std::u16string& path);

// The source language of a file that is not an Org file, for colouring its
// code: from its extension in any letter case, or from the name of a shell's
// start-up file; none when neither is known.
std::optional<std::u16string> language(std::u16string_view path);

} // namespace quivane::FileTypes
