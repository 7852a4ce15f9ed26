#pragma once

// The text model of a pipe table: which lines are table lines, hlines and
// data lines, where the table around point begins and ends, its rows of field
// texts, the column point is in, moving to a column (making missing columns on
// request), and aligning the whole table. There is no table object: every
// operation re-reads the text. A carriage return directly before a line feed
// belongs to the line ending, never to a field, and endings are kept as they
// are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quivane {
class EmacsBuffer;
struct EditingOptions;
struct OrgSettings;
} // namespace quivane

namespace quivane::Tables {

// The largest table a command may make or align.
inline constexpr std::int64_t maxTableCells = 1'000'000;
// What a command says of a table beyond that size it leaves unaligned, and
// of one it would make larger.
inline constexpr std::u16string_view tooLargeToAlign = u"Tables of more than 1,000,000 cells are not aligned";
inline constexpr std::u16string_view tooManyCells = u"Tables are limited to 1,000,000 cells";

// In table code a blank is exactly a space or a tab.
inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Line classes, given a line's text without its ending.
bool isTableLine(std::u16string_view line); // first non-blank is "|"
bool isHline(std::u16string_view line);     // "|" directly followed by "-"
bool isDataLine(std::u16string_view line);  // any other table line

// The lines of one table as a value: contents without endings, the ending of
// each line ("\n", "\r\n", or "" for a last line without one), and the
// offset of the first line in its text.
struct TableLines {
    std::int64_t begin = 0;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> endings;

    // The lines of text[begin, end), which lie at line starts.
    static TableLines read(std::u16string_view text, std::int64_t begin, std::int64_t end);
    // The length of the original lines with their endings.
    std::int64_t length() const;
};

// A row: absent for an hline, else the field texts.
using Row = std::optional<std::vector<std::u16string>>;

// The fields of a data line: trimmed of blanks, the text after the last bar
// counting only when it holds a non-blank.
std::vector<std::u16string> lineFields(std::u16string_view line);
std::vector<Row> rowsOf(const std::vector<std::u16string>& lines);

// A field counts as a number for alignment.
bool isNumberField(std::u16string_view field);
// The letter of an alignment cookie ("<l>", "<r10>", "<c>"), or nothing.
std::optional<char16_t> alignmentCookie(std::u16string_view field);

// Display widths of field texts, measured once per distinct text.
class WidthCache {
public:
    WidthCache(const EditingOptions& options, const OrgSettings& settings) : options_(options), settings_(settings) {}
    std::int64_t width(std::u16string_view text);

private:
    // Looked up by view, so that a field is copied only the first time its
    // text is met.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
    };
    const EditingOptions& options_;
    const OrgSettings& settings_;
    std::unordered_map<std::u16string, std::int64_t, Hash, std::equal_to<>> cache_;
};

// The longest a table may grow to, in UTF-16 units, by being aligned or
// recalculated: four times its size, and never less than 64,000,000. One
// long field pads every row of its column, so a hostile table of a few
// kilobytes could otherwise ask for gigabytes.
std::size_t tableGrowthLimit(std::size_t length);
// The number with its thousands separated by commas, for the sentences that
// quote limits.
std::u16string groupedDecimal(std::size_t value);

// The aligned form of a table's lines: one indentation (the first line's),
// hlines as full rules, every data line with as many cells as the widest.
// Throws a user error, before making any line, when the aligned lines would
// be longer than tableGrowthLimit allows.
std::vector<std::u16string> alignLines(const std::vector<std::u16string>& lines, WidthCache& widths);

// The same alignment over views of the lines, which must outlive it: it
// holds each field as a view and its width, and writes an aligned line only
// when asked, so that a table of hundreds of thousands of rows is aligned
// without a string per line or per field.
class Alignment {
public:
    // Throws as alignLines does.
    Alignment(const std::vector<std::u16string_view>& lines, WidthCache& widths);
    // The number of aligned lines: the table lines before the first other line.
    std::size_t size() const { return firstField_.size(); }
    // Appends aligned line i to `out`.
    void append(std::size_t i, std::u16string& out) const;
    // Whether `line` is aligned line i already, told without making it.
    bool matches(std::size_t i, std::u16string_view line) const;

private:
    // Hands row i's line, in order, to text(piece) and blanks(count) as
    // pieces of text and runs of spaces; either stops the walk by giving
    // false, and so does the walk.
    template <typename Text, typename Blanks>
    bool eachPiece(std::size_t i, Text&& text, Blanks&& blanks) const;
    std::vector<std::u16string_view> fields_;
    std::vector<std::int64_t> fieldWidths_;
    // Per line: its fields as [first, end) of fields_, or hline for a rule.
    static constexpr std::size_t hline = static_cast<std::size_t>(-1);
    std::vector<std::size_t> firstField_;
    std::vector<std::size_t> fieldsEnd_;
    std::vector<std::int64_t> columnWidth_;
    std::vector<char16_t> alignment_;
    std::u16string prefix_;
    std::u16string rule_;
};

// The column of an offset of a line: 0 before the first "|", else 1 plus
// the separators passed ("+" joints count on hlines).
std::int64_t lineColumn(std::u16string_view line, std::int64_t offset);
// Moves to column n of a line and returns the offset reached; with `force`
// missing columns are made by inserting " | " into the line.
std::int64_t lineGotoColumn(std::u16string& line, std::int64_t n, bool onDelim, bool force);
// The raw text of a field (blanks around its content kept); empty for a
// missing field.
std::u16string lineField(std::u16string_view line, std::int64_t column);
// Replaces the field holding `offset` by " " + value + " |"; returns the
// offset kept (limited to the new line). A value's bars and line breaks are
// written escaped so that it never splits a field or the table.
std::int64_t lineSetField(std::u16string& line, std::int64_t offset, std::u16string_view value);
// A value as it may stand in a field: "|" as "\vert", line breaks as "\n".
std::u16string fieldSafe(std::u16string_view value);

// --- Operations on a buffer ---

// The pattern matches anchored at the start of point's line; point stays.
bool lookingAtLine(EmacsBuffer& buffer, std::u16string_view pattern);
// The start of the table's first line and of the line after it.
std::int64_t tableBegin(EmacsBuffer& buffer);
std::int64_t tableEnd(EmacsBuffer& buffer);
std::vector<Row> tableToLisp(EmacsBuffer& buffer);
std::int64_t tableCurrentColumn(EmacsBuffer& buffer);
std::int64_t tableCurrentDataLine(EmacsBuffer& buffer);
void tableGotoColumn(EmacsBuffer& buffer, std::int64_t n, bool onDelim, bool force);
// A line with its field contents blanked (an hline: bars and spaces).
std::u16string cleanTableLine(std::u16string_view line, WidthCache& widths);
std::u16string cleanTableLine(EmacsBuffer& buffer, std::u16string_view line);
// Aligns the table around point; lines already aligned are not touched.
// Point ends in the same column of the same line. A table of more than
// maxTableCells cells is left as it is, with a message saying so: aligning
// one measures every field and may rewrite every line, seconds and
// gigabytes for a table of millions of rows on each TAB or Return.
void tableAlign(EmacsBuffer& buffer);

// The table around point as lines (empty when point is not in one).
TableLines readTable(EmacsBuffer& buffer);
// Replaces the table's lines by `lines` (as many as it had), touching only
// the stretch from the first to the last changed line. A changed last line
// without an ending gets one.
void writeTable(EmacsBuffer& buffer, const TableLines& table, const std::vector<std::u16string>& lines);

} // namespace quivane::Tables
