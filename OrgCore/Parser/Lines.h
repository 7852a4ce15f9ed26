#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// A line as two views into the text: its content and its ending (LF, CR LF,
// or empty for a last line without one). The views borrow the text, which
// must stay where it is while they are used.
struct RawLine {
    std::u16string_view content;
    std::u16string_view ending;

    // The whole line, content and ending (they are adjacent in the text).
    std::u16string_view whole() const {
        return std::u16string_view(content.data(), content.size() + ending.size());
    }
};

// The text from `from` (a view into the text of `last`) through the end of
// line `last`'s ending: the stretch of lines an element's inline text spans.
inline std::u16string_view spanThrough(const char16_t* from, const RawLine& last) {
    const char16_t* end = last.ending.data() + last.ending.size();
    if (last.ending.empty()) end = last.content.data() + last.content.size();
    return std::u16string_view(from, static_cast<std::size_t>(end - from));
}

// A keyword that belongs to the element below it (#+NAME, #+CAPTION,
// #+RESULTS, #+HEADER, #+PLOT, #+ATTR_...), by its upper-case key.
inline bool isAffiliatedKey(const std::u16string& key) {
    return key == u"NAME" || key == u"CAPTION" || key == u"RESULTS" || key == u"HEADER" || key == u"PLOT" ||
           key.starts_with(u"ATTR_");
}

// The lines of a text; their contents and endings spell it exactly. An empty
// text has no lines; a final line ending makes no empty last line. The line
// table of a large text (this and its classes) is tens of megabytes written
// once per parse: its memory is asked to be backed by huge pages, since
// faulting it in page by page cost a parse of 10 MB a tenth of its time.
std::vector<RawLine> splitRawLines(std::u16string_view text);
// The same, telling also whether "<<<" (which opens a radio target) occurs
// anywhere in the text, found in the same pass.
std::vector<RawLine> splitRawLines(std::u16string_view text, bool& holdsTripleOpen);

// What a line is, judged from the line alone.
struct LineClass {
    enum class Kind : std::uint8_t {
        heading,     // level
        inlineTask,  // level
        blockBegin,  // name, lower case
        blockEnd,    // name, lower case
        drawerBegin, // name as written
        latexBegin,  // name as written
        latexEnd,    // name as written
        keyword,     // key, upper case (held in `name`)
        blank,
        inlineTaskEnd,
        dynamicBegin,
        dynamicEnd,
        drawerEnd,
        comment,
        fixedWidth,
        horizontalRule,
        tableRow,
        tableElRule,
        diarySexp,
        footnoteDefinition,
        clock,
        planning,
        listItem,
        plain,
    };

    Kind kind = Kind::plain;
    std::int64_t level = 0; // heading and inlineTask
    std::u16string name;    // the named kinds; the key of a keyword

    static LineClass of(Kind k) { return LineClass{k, 0, {}}; }
    static LineClass heading(std::int64_t level) { return LineClass{Kind::heading, level, {}}; }
    static LineClass inlineTask(std::int64_t level) { return LineClass{Kind::inlineTask, level, {}}; }
    static LineClass named(Kind k, std::u16string name) { return LineClass{k, 0, std::move(name)}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const LineClass& o) const;
};

struct ClassifiedLine {
    LineClass cls;
    std::int64_t indent = 0; // columns of leading spaces and tabs, tab stops every 8

    bool operator==(const ClassifiedLine&) const = default;
};

// Classifies one line; the alphabetical flag says whether single letters are list bullets.
ClassifiedLine classifyLine(const RawLine& line, bool alphabetical);
// The same written into a line of the table, which is fresh (plain, no name).
void classifyInto(const RawLine& line, bool alphabetical, ClassifiedLine& out);

// Classifies every line, in order.
std::vector<ClassifiedLine> classifyLines(const std::vector<RawLine>& lines, bool alphabetical);

// The class of a line already stripped of its indentation (never empty, never blank).
LineClass lineClass(std::u16string_view line, bool columnZero, bool alphabetical);

// Whether a stripped line begins with a list bullet.
bool isListBullet(std::u16string_view line, bool indented, bool alphabetical);

// The text without its trailing spaces and tabs.
std::u16string_view trimmingTrailingWhitespace(std::u16string_view text);

// The pairing of begin lines with their end lines, by line index.
class BlockEnds {
public:
    BlockEnds() = default;
    explicit BlockEnds(std::size_t lineCount) : ends_(lineCount, -1) {}

    std::optional<std::int64_t> find(std::int64_t begin) const {
        if (begin < 0 || static_cast<std::size_t>(begin) >= ends_.size() || ends_[static_cast<std::size_t>(begin)] < 0)
            return std::nullopt;
        return ends_[static_cast<std::size_t>(begin)];
    }
    bool contains(std::int64_t begin) const { return find(begin).has_value(); }
    void set(std::int64_t begin, std::int64_t end) {
        if (begin < 0) return;
        if (static_cast<std::size_t>(begin) >= ends_.size()) ends_.resize(static_cast<std::size_t>(begin) + 1, -1);
        ends_[static_cast<std::size_t>(begin)] = end;
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (auto e : ends_) n += e >= 0;
        return n;
    }

private:
    std::vector<std::int64_t> ends_;
};

} // namespace quivane
