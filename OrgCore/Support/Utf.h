#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quivane {

// UTF-8 to UTF-16; every ill-formed sequence becomes U+FFFD (maximal subparts,
// as ICU and the web standards do), so any byte string decodes.
std::u16string utf8ToUtf16(std::string_view bytes);
// The same written into `out`, its contents replaced, so that a caller
// decoding text after text (the agenda's scan of thousands of files) keeps
// one buffer instead of allocating and faulting in a new one for each.
void utf8ToUtf16Into(std::u16string& out, std::string_view bytes);
// The same written from `out` on, which has room for as many units as there
// are bytes; gives the units written.
std::size_t utf8ToUtf16At(std::string_view bytes, char16_t* out);
// The UTF-16 length of well-formed UTF-8, counted without decoding it.
std::size_t utf16LengthOfValidUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Whether any code unit is half of a surrogate pair (paired or not): text
// without one has a scalar for every unit.
bool hasSurrogate(std::u16string_view text);

// Unicode scalars of a UTF-16 text (lone surrogates become U+FFFD) and back.
std::u32string toScalars(std::u16string_view text);
std::u16string fromScalars(std::u32string_view scalars);

// Appends one scalar to a UTF-16 string.
void appendScalar(std::u16string& out, char32_t scalar);

// Ascending Unicode code-point order (UTF-16 unit order differs for
// characters above U+FFFF against U+E000...U+FFFF).
bool codePointLess(std::u16string_view a, std::u16string_view b);

// Shorthand for literals in code that builds texts from ASCII pieces.
inline std::u16string u16(std::string_view ascii) { return utf8ToUtf16(ascii); }

} // namespace quivane
