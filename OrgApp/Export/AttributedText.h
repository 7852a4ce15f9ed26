#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quivane {

// Rich text as the document writers read it: UTF-16 text with runs of
// character attributes over it. Paragraphs are the stretches ended by a line
// feed, a carriage return (a CR LF pair counting once) or U+2029; each
// paragraph range includes its terminator. A line separator (U+2028) breaks a
// line inside a paragraph. No Qt: the HTML reader fills it, tests build it.
// An optional value that copies share instead of duplicating: a run's font
// family and paragraph style are the same object in every run the reader
// made from one element or paragraph, so copying a run's attributes costs a
// count, and equal ones are told by identity before their contents are
// compared. The value never changes once made; assigning puts in another.
template <class T> class RichShared {
  public:
    RichShared() = default;
    RichShared(std::nullopt_t) {}
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, RichShared> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
    RichShared(U&& value) : value_(std::make_shared<const T>(std::forward<U>(value))) {}
    RichShared(const std::optional<T>& value) {
        if (value) value_ = std::make_shared<const T>(*value);
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    void reset() { value_.reset(); }
    // An equal value in an object of its own: threads that each copy values
    // hundreds of thousands of times keep their counts apart.
    RichShared unshared() const {
        RichShared copy;
        if (value_) copy.value_ = std::make_shared<const T>(*value_);
        return copy;
    }

    friend bool operator==(const RichShared& a, const RichShared& b) {
        return a.value_ == b.value_ || (a.value_ && b.value_ && *a.value_ == *b.value_);
    }

  private:
    std::shared_ptr<const T> value_;
};

struct RichColor {
    // sRGB components and alpha, each from 0 to 1.
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RichColor&, const RichColor&) = default;
};

struct RichFont {
    RichShared<std::u16string> family; // as requested, not as resolved
    double pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    friend bool operator==(const RichFont&, const RichFont&) = default;
};

// A table the reader found; paragraphs of one table share the object, and
// two tables are told apart by identity only.
struct RichTable {
    int columns = 1;
};

struct RichTableCell {
    std::shared_ptr<const RichTable> table;
    int row = 0;
    int column = 0;
    friend bool operator==(const RichTableCell&, const RichTableCell&) = default;
};

struct RichParagraphStyle {
    std::vector<double> tabStops; // points
    double spacingBefore = 0;     // points
    double spacingAfter = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    enum class Alignment { natural, left, right, center, justified } alignment = Alignment::natural;
    // The tables the paragraph lies in, the innermost last.
    std::vector<RichTableCell> cells;
    friend bool operator==(const RichParagraphStyle&, const RichParagraphStyle&) = default;
};

struct RichAttributes {
    std::optional<RichFont> font;
    std::optional<RichColor> foreground;
    bool underline = false;
    bool strikethrough = false;
    std::optional<RichColor> background;
    // Positive: raised (superscript), negative: lowered (subscript).
    double baselineOffset = 0;
    RichShared<std::u16string> link;
    RichShared<RichParagraphStyle> paragraph;
    friend bool operator==(const RichAttributes&, const RichAttributes&) = default;
    // The same attributes holding shared values of their own (see RichShared::unshared).
    RichAttributes unshared() const {
        RichAttributes copy = *this;
        if (copy.font) copy.font->family = font->family.unshared();
        copy.link = link.unshared();
        copy.paragraph = paragraph.unshared();
        return copy;
    }
};

class AttributedText {
  public:
    struct Run {
        std::int64_t start = 0;
        std::int64_t length = 0;
        RichAttributes attributes;
    };
    struct Range {
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::int64_t end() const { return start + length; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    AttributedText() = default;
    // Plain text with the same attributes throughout.
    explicit AttributedText(std::u16string text, RichAttributes attributes = {});

    // Room for this many units and runs; only advice.
    void reserve(std::size_t units, std::size_t runs);
    // Appends text; a run equal to the last one extends it.
    void append(std::u16string_view text, const RichAttributes& attributes);
    // The parts one after another, as if each were appended to the ones
    // before it run by run (a part's first run extends an equal last one).
    // Parts read side by side are moved in side by side too: a long text's
    // runs are tens of megabytes.
    static AttributedText joined(std::vector<AttributedText>&& parts);

    const std::u16string& text() const { return text_; }
    const std::vector<Run>& runs() const { return runs_; }

    // The paragraph holding `position`, its terminator included.
    Range paragraphRange(std::int64_t position) const;
    // The paragraph starts that cut the text into `parts` pieces of about
    // equal length, 0 to the text's end, for writers that write the pieces
    // side by side: only before a paragraph outside a table, for a table is
    // written whole once its last cell is read.
    std::vector<std::int64_t> cutsOutsideTables(std::size_t parts) const;
    // The attributes at a position (the defaults outside the text).
    RichAttributes attributesAt(std::int64_t position) const;
    // The longest stretches of equal attributes inside `range`, in order.
    std::vector<Run> runsIn(Range range) const;
    // The same without copies: the run at a position (none outside the
    // text), and the runs overlapping `range`, not clipped to it. Runs are
    // the longest already, since equal neighbours merge as they are appended.
    const Run* runAt(std::int64_t position) const;
    std::span<const Run> runsOverlapping(Range range) const;

  private:
    std::u16string text_;
    std::vector<Run> runs_; // cover the text without gaps, in order
};

} // namespace quivane
