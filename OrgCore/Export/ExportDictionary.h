#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// Translations of the fixed labels an export writes ("Table of Contents",
// "Footnotes", "Figure %d:" ...) into the document's language, in the form
// that suits the output, and of the clock table's column captions.
namespace ExportDictionary {

enum class Encoding { html, ascii, latin1, utf8, latex };

// "html", "ascii", "latin1", "utf-8", "latex".
std::u16string_view rawValue(Encoding encoding);
std::optional<Encoding> encodingFromRawValue(std::u16string_view raw);

// The string in the language and encoding; the string itself when the table
// has nothing for it. Language codes are compared exactly.
std::u16string translate(std::u16string_view string, std::u16string_view language, Encoding encoding);

// A clock-table caption in the language (codes compared without regard to
// case); the caption itself when there is no translation.
std::u16string clockTable(std::u16string_view caption, std::u16string_view language);

} // namespace ExportDictionary
} // namespace quivane
