#pragma once

#include <string>
#include <string_view>

namespace quivane {

// Plain text and link targets written so that a CommonMark reader takes
// them as they are: the characters it would read as markup are escaped with
// a backslash, and nothing else changes, so a text without them is written
// byte for byte.
namespace MarkdownText {

// A run of plain text anywhere in a line: "*", "`", "[", "]" always; "_"
// unless it stands between two letters or digits (it can't open or close
// emphasis there); "<" before what could begin a tag, an autolink or a
// comment; "&" before what reads as a character reference; "\" before
// punctuation or a line end, or at the run's end, where markup may follow;
// "~" unless a "/" follows (a home folder).
std::u16string plain(std::u16string_view text);

// A written line whose start would begin a block: a heading's "#", a quote's
// ">", a bullet or a rule ("-", "+", "="), an ordered item's "1." or "1)".
std::u16string lineStart(std::u16string_view line);

// A link destination: as it is when a bare one reads back the same, else in
// angle brackets, which allow spaces, with "<", ">" and "\" escaped and line
// ends percent-encoded.
std::u16string destination(std::u16string_view target);

// True when `target` can be written as an autolink "<target>".
bool autolinkable(std::u16string_view target);

} // namespace MarkdownText
} // namespace quivane
