#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quivane {

// A fixed syntax table for the 128 ASCII code points: the element at index c
// is the Emacs syntax class character of code point c (" " whitespace, "."
// punctuation, "w" word, "_" symbol, "(" and ")" brackets, "\"" string,
// "'" prefix, "<" and ">" comments, "\\" escape). Code points from U+0080 on
// have no class.
struct ElispSyntax {
    std::array<char16_t, 128> classes{};

    // The classes of an Org buffer: every interpreter starts with it.
    static const ElispSyntax& org();
    // The classes of an Emacs-Lisp buffer, for Emacs-Lisp source blocks.
    static const ElispSyntax& emacsLisp();

    // Every code point of the class, ascending; empty for a character that
    // names no class in this table.
    std::vector<std::uint32_t> codes(char16_t classChar) const;
    // True for an ASCII code point of class "w".
    bool isWord(char32_t c) const { return c < 128 && classes[c] == u'w'; }

    friend bool operator==(const ElispSyntax&, const ElispSyntax&) = default;
};

} // namespace quivane
