#pragma once

// The algebraic notation of formulas, read into a Node tree by recursive
// descent, one method per precedence level. Input outside the accepted subset
// is refused with Unsupported; a malformed number with a second decimal point
// is the one Failure, with its character position.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Compute/CalcValue.h"

namespace quivane::Calc {

class Parser {
public:
    // Deeper nesting of parentheses, brackets, calls, prefix operators and
    // exponents is refused rather than risking the stack.
    static constexpr int maxNesting = 256;

    explicit Parser(std::u16string_view text);

    // A whole formula: one expression, then nothing but blanks.
    static Node parse(std::u16string_view text);

    Node orExpr();
    Node andExpr();
    Node comparison();
    Node sum();
    Node quotient();
    Node product();
    Node unary();
    Node powerNode();
    std::optional<Node> notExpr();
    Node primary();
    Value number();
    void skip();
    bool take(std::u16string_view text);
    bool factorAfter(std::int64_t index) const;
    bool hasComma() const;

    std::int64_t position = 0;
    bool inVector = false;
    bool noCommas = false;

    std::int64_t size() const { return std::int64_t(chars_.size()); }

private:
    // One user-perceived character: its first scalar, and whether it is that
    // scalar alone (only then can it be an ASCII operator or digit).
    struct Char {
        char32_t first = 0;
        bool single = true;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    class Level;
    class SavedFlags;

    bool is(std::int64_t i, char16_t c) const;
    bool is(char16_t c) const { return is(position, c); }
    bool isDigit(std::int64_t i) const;
    bool isLetter(std::int64_t i) const;
    bool isBlank(std::int64_t i) const;
    bool isAscii(std::int64_t i) const;
    std::u16string textOf(std::int64_t from, std::int64_t to) const;
    Node name();

    std::u16string text_;
    std::vector<Char> chars_;
    int depth_ = 0;
};

} // namespace quivane::Calc
