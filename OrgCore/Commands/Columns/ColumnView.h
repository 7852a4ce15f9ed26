#pragma once

// The column view: the entries of a subtree or a file as a table, one column
// per property of a column format such as "%25ITEM %TODO %3PRIORITY %TAGS".
// Reading formats, capturing the rows with summaries rolled up the outline,
// the display text of cells, the reader of effort and duration texts, and the
// table of the "columnview" dynamic block.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

class DocumentModel;
namespace ClockTable {
struct Params;
}

namespace ColumnView {

// One column: the property (upper case), its title, the requested width, the
// summary operator and the number format that follows it after ";".
struct Spec {
    std::u16string property;
    std::u16string title;
    std::optional<std::int64_t> width;
    std::optional<std::u16string> summary;
    std::optional<std::u16string> format;
    bool operator==(const Spec&) const = default;
};

// One entry: its level, the start of its heading line (the key by which every
// consumer finds it again), and per column the display text and raw value.
struct Row {
    std::int64_t level = 0;
    std::int64_t start = 0;
    std::vector<std::u16string> values;
    std::vector<std::u16string> raw;
    bool operator==(const Row&) const = default;
};

struct View {
    std::vector<Spec> specs;
    std::vector<Row> rows;
    bool global = false;
    bool operator==(const View&) const = default;
};

// A summary the capture proposes to store in an entry's property.
struct Update {
    std::int64_t start = 0;
    std::u16string property;
    std::u16string value;
    bool operator==(const Update&) const = default;
};

struct Captured {
    View view;
    std::vector<Update> updates;
};

inline constexpr std::u16string_view defaultFormat = u"%25ITEM %TODO %3PRIORITY %TAGS";

// The columns of a format; text that is no column definition is ignored.
std::vector<Spec> compile(std::u16string_view format);

struct CaptureOptions {
    bool global = false;
    std::optional<std::u16string> format;
    std::optional<std::int64_t> maxLevel;
    bool skipEmpty = false;
    std::vector<std::u16string> excludeTags;
    std::optional<std::u16string> match;
};

// The view of the subtree at `at` (widened to the nearest entry that defines
// COLUMNS), or of the whole file. The view's `global` is always false. Throws
// EmacsBuffer::UserError when an age summary cannot read a value.
Captured capture(std::u16string_view text, const OrgTree& tree, std::int64_t at, const CaptureOptions& options,
                 Instant now, const CalendarContext& calendar);
// The same over a model of that tree the caller already holds, which saves
// building one again for every capture of a large file.
Captured capture(std::u16string_view text, const OrgTree& tree, const DocumentModel& model, std::int64_t at,
                 const CaptureOptions& options, Instant now, const CalendarContext& calendar);
// The rows of the headings with indices first..last (exclusive) of the model
// in the columns `specs`, with the summaries of `options` (its scope and
// format are not read). The headings must hold whole subtrees: summaries
// and clocked sums roll up only within them. Updates for the summaries go to
// `updates` when it is given.
std::vector<Row> rows(std::u16string_view text, const OrgTree& tree, const DocumentModel& model,
                      std::int64_t first, std::int64_t last, const std::vector<Spec>& specs,
                      const CaptureOptions& options, Instant now, const CalendarContext& calendar,
                      std::vector<Update>* updates = nullptr);
// The format of a whole file: a "#+COLUMNS:" line of its setup files, else of
// its text, else the default.
std::u16string fileFormat(std::u16string_view text, const OrgTree& tree);
// The first "#+COLUMNS:" line that lies within [from, to) of a text: where
// the line starts and the format it gives.
struct ColumnsKeyword {
    std::int64_t lineStart = 0;
    std::u16string value;
    bool operator==(const ColumnsKeyword&) const = default;
};
std::optional<ColumnsKeyword> columnsKeyword(std::u16string_view text, std::int64_t from = 0,
                                             std::int64_t to = INT64_MAX);
// The same format with the text's own "#+COLUMNS:" line already found.
std::u16string fileFormat(const OrgTree& tree, const std::optional<ColumnsKeyword>& own);
// Captures the view again after an edit, from the start of its first row.
View refresh(const View& view, std::u16string_view text, const OrgTree& tree, Instant now,
             const CalendarContext& calendar);
// The raw value of one column for one heading (an index into the model);
// `clocksum` maps heading indices to clocked minutes.
std::u16string value(std::u16string_view property, std::int64_t heading, const DocumentModel& model,
                     std::u16string_view text, const std::map<std::int64_t, std::int64_t>& clocksum);

// --- Summaries and display ---

// The number at the start of a cell text (0 when there is none).
struct Number {
    std::variant<std::int64_t, double> value;

    explicit Number(std::u16string_view text);
    static Number integer(std::int64_t v);
    static Number floating(double v);
    bool isInt() const { return value.index() == 0; }
    double real() const;
    // The plain text, as substituted for "%s".
    std::u16string lisp() const;

private:
    Number() = default;
};

// The summary of values under an operator; nothing for an unknown operator
// or a duration operator with no readable value. Throws EmacsBuffer::UserError
// for an age that cannot be read.
std::optional<std::u16string> summarize(std::u16string_view op, const std::vector<std::u16string>& values,
                                        const std::optional<std::u16string>& fmt, Instant now,
                                        const CalendarContext& calendar);
std::u16string displayed(const Spec& spec, std::u16string_view raw);
// A number written with a column's printf-style format. The format comes from
// a file, so it is checked first: one conversion that fits the value, with
// bounded width and precision; anything else shows the plain number.
std::u16string format(const std::optional<std::u16string>& fmt, const Number& number);
std::u16string duration(double minutes, bool hmmOnly);
double ageMinutes(std::u16string_view text, Instant now, const CalendarContext& calendar);
std::u16string age(double minutes);

// The minutes of an effort or duration text ("1:30", "1h 30min", "2d 1:30",
// "90"); nothing when the text is in none of these forms.
std::optional<double> minutes(std::u16string_view text);

// --- The columnview dynamic block ---

// Table rows; a rule row is nothing.
using TableRows = std::vector<std::optional<std::vector<std::u16string>>>;
TableRows dblockTable(const View& view, std::optional<std::int64_t> hlines, bool hlinesAll, bool indent);
// An ITEM cell without footnote references, targets, cookies and inline
// source blocks, its bars written "\vert".
std::u16string cleanItem(std::u16string_view item);

} // namespace ColumnView

// The new body of the columnview block whose first line starts at `at`;
// writes the summaries into the entries of the current buffer first.
std::u16string writeColumnView(EmacsBuffer& buffer, const ClockTable::Params& params, std::int64_t at,
                               std::u16string_view content, const OrgTree& tree);

} // namespace quivane
