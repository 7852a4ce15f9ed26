#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quivane {

// The Vim layer's names live under Vim; the modal state that drives them is
// built on top of these pure text operations.
namespace Vim {

struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Range&) const = default;
};

// A read-only view of the document text for computing Vim positions. All
// positions are UTF-16 offsets; characters are classified one unit at a time,
// but every position handed out lies on a code-point boundary (never between
// the two halves of a surrogate pair).
class Buffer {
public:
    explicit Buffer(std::u16string text) : text_(std::make_shared<const std::u16string>(std::move(text))) {}
    // Shares the document's text instead of copying it; a null text is empty.
    explicit Buffer(std::shared_ptr<const std::u16string> text)
        : text_(text ? std::move(text) : std::make_shared<const std::u16string>()) {}

    const std::u16string& text() const { return *text_; }
    const std::shared_ptr<const std::u16string>& sharedText() const { return text_; }
    std::int64_t length() const { return static_cast<std::int64_t>(text_->size()); }
    std::optional<char16_t> charAt(std::int64_t p) const;
    std::u16string substring(Range r) const;

    std::int64_t lineStart(std::int64_t p) const;
    std::int64_t lineEnd(std::int64_t p) const;     // content end, before the terminator
    std::int64_t lineFullEnd(std::int64_t p) const; // after the terminator
    std::int64_t firstNonBlank(std::int64_t p) const;
    std::int64_t firstNonBlankOrEnd(std::int64_t p) const;
    static std::int64_t firstNonBlankIn(std::u16string_view line, std::int64_t at);
    std::int64_t clampNormal(std::int64_t p, std::int64_t lineStart) const;
    std::int64_t clampNormal(std::int64_t p) const { return clampNormal(p, lineStart(p)); }

    // 0 blank or outside, 1 word, 2 other; with bigWord every non-blank is 1.
    int kind(std::int64_t p, bool bigWord = false) const;
    std::int64_t lineNumber(std::int64_t p) const;
    std::int64_t lineOffset(std::int64_t n) const;
    std::int64_t lineCount(Range r) const;

    std::int64_t wordForward(std::int64_t p, bool bigWord) const;
    std::int64_t wordEnd(std::int64_t p, bool bigWord, bool fromInside) const;
    std::int64_t wordBackward(std::int64_t p, bool bigWord, bool stopAtLine) const;
    std::int64_t wordEndBackward(std::int64_t p, bool bigWord) const;
    std::int64_t wordStart(std::int64_t p) const;
    std::optional<std::u16string> wordAt(std::int64_t p) const;
    std::optional<std::int64_t> matchingBracket(std::int64_t p) const;
    std::int64_t paragraph(std::int64_t p, bool forward) const;
    std::optional<std::int64_t> search(std::u16string_view pattern, std::int64_t from, bool forward,
                                       std::int64_t count) const;

    std::optional<Range> wordObject(std::int64_t p, bool inner, bool bigWord, std::int64_t count) const;
    std::optional<Range> quoteObject(std::int64_t p, char16_t quote, bool inner) const;
    std::optional<Range> bracketObject(std::int64_t p, char16_t open, char16_t close, bool inner) const;
    std::optional<Range> paragraphObject(std::int64_t p, bool inner) const;

    // The start of the code point holding p (p itself unless p is the low
    // half of a surrogate pair); p is first limited to 0...length.
    std::int64_t snap(std::int64_t p) const;
    // One code point forward from p (two units over a surrogate pair).
    std::int64_t nextPoint(std::int64_t p) const;

private:
    char16_t at(std::int64_t p) const { return (*text_)[static_cast<size_t>(p)]; }
    bool isBlankLine(std::int64_t start) const;
    bool isLastLine(std::int64_t start) const;
    std::shared_ptr<const std::u16string> text_;
};

// The indentation for a line opened from the line holding p: nothing after a
// heading, the width of the bullet for a list item, else the leading blanks.
std::u16string indentation(const Buffer& buffer, std::int64_t p);

struct TextObject {
    Range range;
    bool linewise = false;
    bool operator==(const TextObject&) const = default;
};

// The character text objects after "i" (inner) or "a": words, quotes,
// brackets and paragraphs, by the key that names them.
std::optional<TextObject> textObject(bool inner, std::u16string_view key, const Buffer& buffer,
                                     std::int64_t caret, std::int64_t count);

// The number text t with `amount` added, keeping its base prefix ("0x",
// "0b"), its width of leading zeros and the case of its hex digits; sums wrap
// around in 64 bits.
std::u16string adding(std::int64_t amount, std::u16string_view t);

// The Org structure objects of a fresh parse of the buffer's text: "e" the
// object (else element) at the caret, "E" the element, "r" the greater
// element, "R" the heading subtree; "j" and "k" give an empty range at the
// next or previous element or heading.
std::optional<TextObject> orgObject(std::u16string_view key, bool inner, const Buffer& buffer, std::int64_t caret);

} // namespace Vim
} // namespace quivane
