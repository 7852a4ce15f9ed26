#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Support/LineError.h"

// The reader of Emacs-Lisp text into Sexp values: everything the program
// reads as Lisp (table formulas, dynamic block parameters, capture forms,
// code-block values, the configuration import) goes through it. A read
// either gives every form or fails at the first error with its line.
namespace quivane::LispReader {

// One top-level form of a text and the line its first character stands on.
struct Form {
    Sexp sexp;
    std::int64_t line = 1;
};

// A syntax error of Lisp text; what() is "line N: message".
class ReadError : public LineError {
public:
    using LineError::LineError;
    friend bool operator==(const ReadError& a, const ReadError& b) {
        return a.line == b.line && a.message == b.message;
    }
};

// Lists, vectors and quote shorthands nested deeper than this fail to read,
// so hostile text cannot build values that later walks must survive.
inline constexpr std::size_t maxNesting = 10000;

// The reading cursor over a text's Unicode scalars.
struct Reader {
    std::u32string scalars;
    std::size_t index = 0;
    std::int64_t line = 1;

    explicit Reader(std::u32string text) : scalars(std::move(text)) {}

    // Reads one form at the cursor and leaves the cursor just after it.
    Sexp form();

    void skipSpace();
    // The scalar at the cursor, advancing past it; U+FFFFFFFF at the end.
    char32_t next();
    bool atEnd() const { return index >= scalars.size(); }
    std::u16string string();
    Sexp character();
    std::u16string atom();
    static Sexp number(const std::u16string& text);

    [[noreturn]] void fail(std::u16string message) const;
};

// Every form of a text, in order; the first error aborts the whole read.
std::vector<Form> read(std::u16string_view text);

// The first form of a text and the number of characters (grapheme clusters)
// it took; trailing text is not read.
std::pair<Sexp, std::int64_t> readFirst(std::u16string_view text);

} // namespace quivane::LispReader
