#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quivane {

// Rich text as the document writers read it: UTF-16 text with runs of
// character attributes over it. Paragraphs are the stretches ended by a line
// feed, a carriage return (a CR LF pair counting once) or U+2029; each
// paragraph range includes its terminator. A line separator (U+2028) breaks a
// line inside a paragraph. No Qt: the HTML reader fills it, tests build it.
struct TextColor {
    // sRGB components and alpha, each from 0 to 1.
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const TextColor&, const TextColor&) = default;
};

struct TextFont {
    std::optional<std::u16string> family; // as requested, not as resolved
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    friend bool operator==(const TextFont&, const TextFont&) = default;
};

// A table the reader found; paragraphs of one table share the object, and
// two tables are told apart by identity only.
struct TextTable {
    int columns = 1;
};

struct TableCell {
    std::shared_ptr<const TextTable> table;
    int row = 0;
    int column = 0;
    friend bool operator==(const TableCell&, const TableCell&) = default;
};

struct ParagraphStyle {
    std::vector<double> tabStops; // points
    double spacingBefore = 0;     // points
    double spacingAfter = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    enum class Alignment { natural, left, right, center, justified } alignment = Alignment::natural;
    // The tables the paragraph lies in, the innermost last.
    std::vector<TableCell> cells;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct TextAttributes {
    std::optional<TextFont> font;
    std::optional<TextColor> foreground;
    bool underline = false;
    bool strikethrough = false;
    std::optional<TextColor> background;
    // Positive: raised (superscript), negative: lowered (subscript).
    double baselineOffset = 0;
    std::optional<std::u16string> link;
    std::optional<ParagraphStyle> paragraph;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class AttributedText {
  public:
    struct Run {
        std::int64_t start = 0;
        std::int64_t length = 0;
        TextAttributes attributes;
    };
    struct Range {
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return start + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    AttributedText() = default;
    // Plain text with the same attributes throughout.
    explicit AttributedText(std::u16string text, TextAttributes attributes = {});

    // Appends text; a run equal to the last one extends it.
    void append(std::u16string_view text, const TextAttributes& attributes);

    const std::u16string& text() const { return text_; }
    const std::vector<Run>& runs() const { return runs_; }

    // The paragraph holding `position`, its terminator included.
    Range paragraphRange(std::int64_t position) const;
    // The attributes at a position (the defaults outside the text).
    TextAttributes attributesAt(std::int64_t position) const;
    // The longest stretches of equal attributes inside `range`, in order.
    std::vector<Run> runsIn(Range range) const;

  private:
    std::u16string text_;
    std::vector<Run> runs_; // cover the text without gaps, in order
};

} // namespace quivane
