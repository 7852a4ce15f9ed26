#pragma once

// The formula engine of pipe tables: the #+TBLFM line, the analysis of a
// table (data lines, hlines, names, marks), references and ranges, names,
// constants and remote tables, the mode part of a formula, durations, Lisp
// formulas, and the recalculation that writes the results into the fields.
//
// A recalculation works on the table's lines held as strings and writes the
// changed stretch back into the buffer once, so recalculating a long table
// costs one edit of the text.
//
// Failures: EmacsBuffer::UserError with the user's sentence; Calc::Unsupported
// for what this system does not compute (the formula commands hand such a
// table to Emacs). An evaluation that fails writes "#ERROR" and goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"

namespace quivane {
class EmacsBuffer;
class Elisp;
struct EditingOptions;
struct OrgSettings;
} // namespace quivane

namespace quivane::Tables {

// One table's analysis for formulas. Line indices count the table's lines
// from 0; data rows count from 1 (`dlines[k]` is the line of data row k).
struct TableAnalysis {
    struct ColumnName {
        std::u16string name;
        std::int64_t column = 0;
        bool operator==(const ColumnName&) const = default;
    };
    struct Parameter {
        std::u16string name;
        std::u16string value;
        bool operator==(const Parameter&) const = default;
    };
    struct NamedField {
        std::u16string name;
        std::int64_t line = 0;
        std::int64_t column = 0;
        bool operator==(const NamedField&) const = default;
    };

    std::vector<std::int64_t> dlines{0};
    std::vector<bool> types; // per line: an hline; one more true after the last
    std::int64_t ncol = 0;
    std::int64_t begin = 0;
    std::vector<ColumnName> columnNames;
    std::vector<Parameter> parameters;
    std::vector<NamedField> namedFields;
    bool marked = false;

    bool operator==(const TableAnalysis&) const = default;
};

// Throws "No data lines in table".
TableAnalysis tableAnalyze(const std::vector<std::u16string>& lines, std::int64_t begin);

// The formula text of the first non-blank line at or after `after`, when that
// line is a #+TBLFM line (any letter case).
std::optional<std::u16string> firstTblfm(std::u16string_view text, std::int64_t after);

struct Formula {
    std::u16string lhs;
    std::u16string rhs;
    bool operator==(const Formula&) const = default;
};
// The formulas of one formula text in written order; pieces that do not read
// as formulas are dropped. Throws on a target defined twice.
std::vector<Formula> storedFormulas(std::u16string_view text);
// Splits at every match of a separator pattern (no leading empty piece for a
// match at 0, no trailing empty piece).
std::vector<std::u16string> splitFields(std::u16string_view text, std::u16string_view separator);

// The value of a reference.
struct FieldValue {
    std::u16string text;
    bool operator==(const FieldValue&) const = default;
};
struct RangeValue {
    std::vector<std::u16string> texts;
    bool operator==(const RangeValue&) const = default;
};
using TableRangeValue = std::variant<FieldValue, RangeValue>;

// How referenced values are written into a formula.
struct ReferenceMode {
    bool keepEmpty = false;
    bool numbers = false;
    int lispLevel = 0; // 0 calculator, 1 Lisp, 2 literal Lisp
};

std::int64_t descriptorLine(std::u16string_view desc, std::int64_t thisline, const TableAnalysis& analysis);
struct Corners {
    std::int64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool operator==(const Corners&) const = default;
};
Corners rangeCorners(std::u16string_view ref, const TableAnalysis& analysis);
std::optional<std::int64_t> lineToDline(std::int64_t line, const TableAnalysis& analysis, bool above);
std::u16string handleFirstLast(std::u16string_view text, const TableAnalysis& analysis);
std::u16string makeReference(const TableRangeValue& value, const ReferenceMode& mode);

enum class DurationFormat { hoursMinutesSeconds, hoursMinutes, decimalHours };

std::u16string timeStringToSeconds(std::u16string_view text);
std::u16string secondsToString(double seconds, DurationFormat format);
std::u16string normalizeTimestamps(std::u16string_view text);
// A decimal integer of at most nine digits; else unsupported "number size".
std::int64_t integer(std::u16string_view text);
double stringToNumber(std::u16string_view text);
std::u16string refsToRC(std::u16string_view text);
// "org-lookup-first", "org-lookup-last" and "org-lookup-all".
void defineLookups(Elisp& lisp);

// The process-wide hook through which remote references read the file that
// holds an entry ID; unset, remote references stay within the current text.
namespace RemoteTables {
using FileWithID = std::function<std::optional<std::u16string>(const std::u16string& id)>;
void install(FileWithID hook);
void reset();
std::optional<std::u16string> fileWithID(const std::u16string& id);
} // namespace RemoteTables

// A property of the entry holding `at` in `text`, with inheritance; used for
// "$PROP_name". The command layer supplies it.
using PropertyLookup =
    std::function<std::optional<std::u16string>(std::u16string_view text, std::int64_t at, std::u16string_view name)>;

// What a formula reads beyond its own table.
struct FormulaContext {
    std::u16string_view text; // the whole document
    const OrgSettings* settings = nullptr;
    const EditingOptions* options = nullptr;
    Instant now{};
    CalendarContext calendar = CalendarContext::utc();
    PropertyLookup property;
};

// The longest text that expanding the references of one formula may make.
inline constexpr std::size_t maxExpandedFormula = 1'000'000;
// The rightmost column a column formula may make.
inline constexpr std::int64_t maxFormulaColumn = 1000;
// The longest result a formula may write into a field.
inline constexpr std::size_t maxFormulaResult = 1'000'000;
// The most fields one range of a formula may read.
inline constexpr std::int64_t maxRangeFields = 1'000'000;

// A formula's mode part, read (TableSheet.cpp).
struct EvalModes;

// One table's lines under evaluation.
class TableSheet {
public:
    TableSheet(std::vector<std::u16string> lines, std::int64_t begin, FormulaContext context);

    std::vector<std::u16string> lines;
    TableAnalysis analysis;

    TableRangeValue tableRange(std::u16string_view ref, std::int64_t thisline, std::int64_t col) const;
    std::u16string substituteNames(std::u16string_view formula);
    std::u16string tableConstant(std::u16string_view name);
    TableRangeValue remoteRange(const std::u16string& name, std::u16string_view ref);
    // Evaluates a formula for the field at `offset` of line `line` and writes
    // the result there; returns the offset kept. A result longer than
    // maxFormulaResult, or one that would grow the table past
    // tableGrowthLimit of its size, is refused with a sentence instead.
    std::int64_t evalFormula(std::u16string_view formula, std::size_t line, std::int64_t offset, bool substituted);
    // The evaluation of a Lisp formula: its text, or nothing for "#ERROR".
    std::optional<std::u16string> evalLisp(std::u16string_view formula, std::optional<DurationFormat> duration);

    // The recalculation of the lines: every line (`all`) or line `current`
    // only. `pointLine` is the line the caret is on.
    void recalculate(bool all, std::size_t pointLine, const std::vector<Formula>& formulas);

private:
    // Where a reference points: one field (top and left), or the rectangle
    // of a range, empty when its last line comes before its first.
    struct Span {
        bool field = false;
        std::int64_t top = 0, bottom = -1, left = 0, right = 0;
        bool operator==(const Span&) const = default;
    };
    Span span(std::u16string_view ref, std::int64_t thisline, std::int64_t col) const;
    TableRangeValue read(const Span& span) const;
    void recalculateLines(bool all, std::size_t pointLine, const std::vector<Formula>& formulas);
    // The steps of recalculateLines: the formulas sorted by what they fill,
    // the lines column formulas fill, and the fields they leave alone.
    struct Assignments;
    Assignments assignments(const std::vector<Formula>& formulas);
    void addRangeTargets(const std::u16string& lhs, const std::u16string& rhs, const std::u16string& written,
                         Assignments& out) const;
    std::vector<std::size_t> columnRegion(bool all, std::size_t pointLine) const;
    std::set<std::u16string> untouchableFields(const Assignments& assignments, bool all, std::size_t pointLine) const;
    // The steps of evalFormula that expand the formula, evaluate it and
    // write its result; `reference` writes a referenced value.
    using ReferenceWriter = std::function<std::u16string(TableRangeValue)>;
    void numberRowAndColumn(std::u16string& formula, std::size_t lineIndex, std::int64_t column) const;
    void expandRemotes(std::u16string& formula, std::int64_t thisline, std::int64_t column,
                       const ReferenceWriter& reference);
    void expandReferences(std::u16string& formula, std::int64_t thisline, std::int64_t column, int writing,
                          const ReferenceWriter& reference);
    std::u16string evaluate(std::u16string& formula, const EvalModes& modes, int level, bool& skipFormat);
    std::int64_t writeResult(std::size_t lineIndex, std::int64_t offset, std::int64_t column,
                             const std::u16string& value);
    std::int64_t dataRowOf(std::size_t line) const;
    const std::vector<std::pair<std::u16string, std::u16string>>& constants();

    FormulaContext context_;
    std::vector<std::int64_t> dataRows_; // data rows up to and including each line
    // The lines' total length now, and the most the results may make it.
    std::size_t length_ = 0;
    std::size_t lengthLimit_ = 0;
    std::optional<std::vector<std::pair<std::u16string, std::u16string>>> constants_;
    std::optional<std::u16string> currentLhs_;
    // The values of long expanded formulas met in this sheet, and the texts
    // of long ranges until a field in them is written (see evalFormula).
    struct CalcMemo;
    std::shared_ptr<CalcMemo> calcMemo_;
    struct RangeMemo;
    std::shared_ptr<RangeMemo> rangeMemo_;
};

// Recalculates the table at point from `tblfm` (the first #+TBLFM line under
// the table when absent): the whole table, or point's line. Nothing changes
// when there is no formula. Fields already written stay written when an error
// stops it. Point ends in its column of its line.
void tableRecalculate(EmacsBuffer& buffer, bool all, std::optional<std::u16string> tblfm,
                      const PropertyLookup& property = {});

// Evaluates one formula (substituting names and markers first) for the field
// at point and writes the result there; point stays in its field.
void tableEvalFormulaAtPoint(EmacsBuffer& buffer, std::u16string_view formula, const PropertyLookup& property = {});

// Whether the application offers to recalculate refused tables in Emacs;
// it only changes the wording of the refusal messages.
namespace EmacsFallback {
void setOffered(bool offered);
bool offered();
} // namespace EmacsFallback

// Recalculates the whole table again and again until its text stops
// changing, at most `maxIterations` passes; returns the message that says
// how it ended ("Table was already stable", "Convergence after N
// iterations", "No convergence after 10 iterations").
inline constexpr int maxIterations = 10;
std::u16string tableIterate(EmacsBuffer& buffer, const PropertyLookup& property = {});

} // namespace quivane::Tables
