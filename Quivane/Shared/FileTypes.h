#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivane::FileTypes {

// The text after the last dot of the last path component; a name whose
// only dot is its first character (".zshrc") has none.
std::u16string extension(std::u16string_view path);

// Whether a file can be edited as text. The type its extension names
// decides first, without reading: text is text, while pictures, audio,
// video, PDF and archives never are. Otherwise the file's first 8,192 bytes
// decide (UTF-8 with no zero byte); only a regular file is read, so a pipe
// or a device never blocks the caller.
bool isText(const std::u16string& path);

// The source language of a file that is not an Org file, for colouring its
// code: from its extension in any letter case, or from the name of a shell's
// start-up file; none when neither is known.
std::optional<std::u16string> language(std::u16string_view path);

// What the type of a file's extension makes of it, for its icon and its
// preview; decided without reading the file.
enum class Kind { none, image, pdf, audioVideo, sourceCode, text, other };
Kind kind(std::u16string_view path);

} // namespace quivane::FileTypes
