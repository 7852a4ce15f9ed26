#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/CompactText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quivane {

// A line of a text: its content and its ending (LF, CR LF, or empty for a
// last line without one), which follows the content in the text. Its views
// borrow the text, which must stay where it is while they are used. A line
// is held as where it starts and both lengths in one word, not as two views:
// the table of a large text has a line each, and at half the size a parse
// writes, faults in and reads back half as much of it.
class RawLine {
public:
    RawLine() = default;
    RawLine(std::u16string_view content, std::u16string_view ending)
        : start_(content.data()),
          sizes_(static_cast<std::uint64_t>(content.size()) | static_cast<std::uint64_t>(ending.size())
                                                                  << endingShift) {}

    std::u16string_view content() const { return {start_, contentSize()}; }
    std::u16string_view ending() const { return {start_ + contentSize(), sizes_ >> endingShift}; }
    // The whole line, content and ending.
    std::u16string_view whole() const { return {start_, contentSize() + (sizes_ >> endingShift)}; }

private:
    // An ending has at most two units, and a content fewer than 2^62.
    static constexpr unsigned endingShift = 62;
    static constexpr std::uint64_t contentMask = (std::uint64_t{1} << endingShift) - 1;
    std::size_t contentSize() const { return static_cast<std::size_t>(sizes_ & contentMask); }

    const char16_t* start_ = nullptr;
    std::uint64_t sizes_ = 0;
};
static_assert(sizeof(RawLine) == 16);

// How many units `c` the text begins with. Lines of thousands of stars (an
// inline task nested deep, a rule drawn with them) are counted on every
// parse, twice by the classifier and once by the heading's split: eight
// units a step, they cost an eighth of a walk by units.
inline std::size_t leadingRun(std::u16string_view s, char16_t c) {
    // A heading's few stars are counted by units, as before.
    std::size_t n = 0;
    while (n < 8 && n < s.size() && s[n] == c) ++n;
    if (n < 8) return n;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    for (; n + 8 <= s.size(); n += 8) {
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + n)), wanted)));
        if (same != 0xFFFFu) return n + static_cast<std::size_t>(__builtin_ctz(~same)) / 2;
    }
#endif
    while (n < s.size() && s[n] == c) ++n;
    return n;
}

// Whether a line that begins with these two units is plain whatever
// follows: an ASCII letter begins no mark, and only a few pairs begin a
// keyword of their own ("CLOCK:", "CLOSED:", "DEADLINE:", "SCHEDULED:") or,
// when letters are bullets, a list item (a letter then "." or ")"; "ab."
// never is one). Prose lines mostly begin so, and are told at once (a
// sentence that begins with "S", "C" or "D" too). The classifier and the
// reparse's splice of letters both go by it; letters are bullets by default
// in the program, so the splice of a long line depends on this test too.
inline bool opensPlainLine(char16_t first, char16_t second, bool alphabetical) {
    const bool letter = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
    return letter && !(alphabetical && (second == u'.' || second == u')')) && !(first == u'C' && second == u'L') &&
           !(first == u'D' && second == u'E') && !(first == u'S' && second == u'C');
}

// The first two units of a line that a paragraph goes on with although they
// are no letters: an object's opener (an emphasis, a link, a timestamp) that
// begins no other element there, whatever follows.
inline bool opensMarkupLine(char16_t first, char16_t second) {
    const bool alnum = (second >= u'a' && second <= u'z') || (second >= u'A' && second <= u'Z') ||
                       (second >= u'0' && second <= u'9');
    switch (first) {
    case u'*':
    case u'/':
    case u'=':
    case u'~':
    case u'_':
    case u'+': return alnum;
    case u'[': return second == u'[';
    case u'<': return second >= u'0' && second <= u'9';
    default: return false;
    }
}

// The text from `from` (a view into the text of `last`) through the end of
// line `last`'s ending: the stretch of lines an element's inline text spans.
inline std::u16string_view spanThrough(const char16_t* from, const RawLine& last) {
    const std::u16string_view whole = last.whole();
    return std::u16string_view(from, static_cast<std::size_t>(whole.data() + whole.size() - from));
}

// A keyword that belongs to the element below it (#+NAME, #+CAPTION,
// #+RESULTS, #+HEADER, #+PLOT, #+ATTR_...), by its upper-case key.
inline bool isAffiliatedKey(const std::u16string& key) {
    return key == u"NAME" || key == u"CAPTION" || key == u"RESULTS" || key == u"HEADER" || key == u"PLOT" ||
           key.starts_with(u"ATTR_");
}

struct ClassifiedLine;
class MarkedLine;

// The lines of a text; their contents and endings spell it exactly. An empty
// text has no lines; a final line ending makes no empty last line. The line
// table of a large text (this and its classes) is tens of megabytes written
// once per parse: its memory is asked to be backed by huge pages, since
// faulting it in page by page cost a parse of 10 MB a tenth of its time.
std::vector<RawLine> splitRawLines(std::u16string_view text);
// The same, telling also whether "<<<" (which opens a radio target) occurs
// anywhere in the text, found in the same pass.
std::vector<RawLine> splitRawLines(std::u16string_view text, bool& holdsTripleOpen);
// The lines of a text and their classes, as classifyLines(splitRawLines(text))
// gives them, in one pass (each line is classified while its units are in
// cache; a large text by several threads, each a run of whole lines), and
// the marked lines among them (markedLines). Returns whether "<<<" occurs
// anywhere in the text.
bool splitAndClassify(std::u16string_view text, bool alphabetical, std::vector<RawLine>& lines,
                      std::vector<ClassifiedLine>& info, std::vector<MarkedLine>& marked);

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
    // Whether the whole line's content ends in "}" before spaces and tabs,
    // as classifyInto finds it (it may close a LaTeX environment); not part
    // of the class's equality. It lies beside the kind, so the pairing of
    // begin and end lines reads it without the line's text.
    bool endsInBrace = false;
    // Heading and inlineTask: the count of stars. It lies beside the kind in
    // 32 bits, so that a line of the table is a word smaller; a count past
    // them (a line of gigabytes of stars) is held as the largest.
    std::int32_t level = 0;
    // The named kinds; the key of a keyword. One pointer: the line table of
    // a large text holds a class for every line, most of them unnamed.
    CompactText name;

    static LineClass of(Kind k) { return LineClass{k, false, 0, {}}; }
    static LineClass heading(std::int64_t level) { return LineClass{Kind::heading, false, heldLevel(level), {}}; }
    static LineClass inlineTask(std::int64_t level) {
        return LineClass{Kind::inlineTask, false, heldLevel(level), {}};
    }
    static LineClass named(Kind k, std::u16string name) { return LineClass{k, false, 0, std::move(name)}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const LineClass& o) const;

private:
    static std::int32_t heldLevel(std::int64_t level) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(level, std::numeric_limits<std::int32_t>::max()));
    }
};

struct ClassifiedLine {
    LineClass cls;
    std::int64_t indent = 0; // columns of leading spaces and tabs, tab stops every 8

    bool operator==(const ClassifiedLine&) const = default;
};
static_assert(sizeof(void*) != 8 || sizeof(ClassifiedLine) == 24, "a line's class grew");

// Classifies one line; the alphabetical flag says whether single letters are list bullets.
ClassifiedLine classifyLine(const RawLine& line, bool alphabetical);
// The same written into a line of the table, which is fresh (plain, no name).
void classifyInto(const RawLine& line, bool alphabetical, ClassifiedLine& out);

// Whether the pairing of begin and end lines, the settings scan or the
// outline looks at a line beyond its class being none of theirs: a heading,
// a begin or end line, a keyword, or a line whose content ends in "}" before
// spaces and tabs (which may close a LaTeX environment). They are a few in a
// text's lines, and a walk over them spares one over every line's class,
// which for a large text was read from memory once for each of those steps.
// The class must come from classifyInto, which notes the "}".
bool isMarkedLine(const ClassifiedLine& c);

// A marked line with what those steps read of its class: walking them
// through the table read a large text's classes from memory one scattered
// line at a time, which cost the pairing and the settings scan more than
// all their other work.
// One word a line, as many as the lines' indices were: the line above the
// low eight bits, which hold the kind and the "}".
class MarkedLine {
public:
    MarkedLine() = default;
    MarkedLine(std::int64_t k, const LineClass& c)
        : bits_(static_cast<std::uint64_t>(k) << 8 | (c.endsInBrace ? braceBit : 0) |
                static_cast<std::uint64_t>(c.kind)) {}

    std::int64_t line() const { return static_cast<std::int64_t>(bits_ >> 8); }
    LineClass::Kind kind() const { return static_cast<LineClass::Kind>(bits_ & 0x7F); }
    bool endsInBrace() const { return (bits_ & braceBit) != 0; }
    bool operator==(const MarkedLine&) const = default;

private:
    static constexpr std::uint64_t braceBit = 0x80;
    std::uint64_t bits_ = 0;
};
static_assert(static_cast<unsigned>(LineClass::Kind::plain) < 0x80);

// The marked lines, ascending.
std::vector<MarkedLine> markedLines(const std::vector<ClassifiedLine>& info, const std::vector<RawLine>& lines);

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
    explicit BlockEnds(std::size_t lineCount) : ends_(lineCount, none) {}

    // The pairs of lines [from, to) of `whole` whose ends lie within them,
    // numbered from `from`, read from `whole`, which must outlive this and
    // stay as it is: a piece of a large text parsed on a thread of its own
    // reads them without a copy of its run of the table.
    static BlockEnds within(const BlockEnds& whole, std::int64_t from, std::int64_t to) {
        BlockEnds view;
        view.whole_ = whole.whole_ != nullptr ? whole.whole_ : &whole;
        view.from_ = from + whole.from_;
        view.to_ = whole.whole_ != nullptr ? std::min(to + whole.from_, whole.to_) : to;
        return view;
    }

    std::optional<std::int64_t> find(std::int64_t begin) const {
        if (whole_ != nullptr) {
            if (begin < 0 || begin >= to_ - from_) return std::nullopt;
            const auto end = whole_->find(begin + from_);
            if (!end || *end >= to_) return std::nullopt;
            return *end - from_;
        }
        if (begin < 0 || static_cast<std::size_t>(begin) >= ends_.size() ||
            ends_[static_cast<std::size_t>(begin)] == none)
            return std::nullopt;
        return static_cast<std::int64_t>(ends_[static_cast<std::size_t>(begin)]);
    }
    bool contains(std::int64_t begin) const { return find(begin).has_value(); }
    void set(std::int64_t begin, std::int64_t end) {
        if (begin < 0) return;
        if (whole_ != nullptr) own();
        if (static_cast<std::size_t>(begin) >= ends_.size()) ends_.resize(static_cast<std::size_t>(begin) + 1, none);
        ends_[static_cast<std::size_t>(begin)] = heldEnd(end);
    }
    std::size_t count() const {
        std::size_t n = 0;
        if (whole_ != nullptr) {
            for (std::int64_t k = 0; k < to_ - from_; ++k) n += contains(k);
            return n;
        }
        for (auto e : ends_) n += e != none;
        return n;
    }

private:
    // A view's pairs copied into its own, before one is changed.
    void own() {
        std::vector<std::uint32_t> ends(static_cast<std::size_t>(std::max<std::int64_t>(to_ - from_, 0)), none);
        for (std::size_t k = 0; k < ends.size(); ++k)
            if (auto end = find(static_cast<std::int64_t>(k))) ends[k] = heldEnd(*end);
        ends_ = std::move(ends);
        whole_ = nullptr;
        from_ = to_ = 0;
    }

    // An end line for each line, or `none`: 32 bits, as a text's lines are
    // fewer than a tree's largest length, so that the table of a large
    // text, a word a line, is half as large.
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    static std::uint32_t heldEnd(std::int64_t end) {
        return end < 0 ? none : static_cast<std::uint32_t>(std::min<std::int64_t>(end, none - 1));
    }
    std::vector<std::uint32_t> ends_;
    // A view's table, and the lines of it the view covers.
    const BlockEnds* whole_ = nullptr;
    std::int64_t from_ = 0, to_ = 0;
};

} // namespace quivane
