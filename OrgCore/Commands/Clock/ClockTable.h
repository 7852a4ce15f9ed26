#pragma once

// The clocktable dynamic block: its parameters (Lisp keyword pairs over
// defaults), its time range (named blocks such as thisweek or 2024-W20, or
// start and end operands), the sums of CLOCK lines per heading and file over
// its scope, and the table text it writes, in one table or in steps.
// The table text and the stepped reports are written by ClockTableWrite.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::ClockTable {

// The parameters of one dynamic block, keyword (with its colon) to value.
struct Params {
    std::map<std::u16string, Sexp> values;

    Params() = default;
    // Reads "(" + text + ")" as Lisp and stores each keyword-value pair over
    // the defaults; throws the reader's error for unreadable text.
    Params(std::u16string_view text, const std::map<std::u16string, Sexp>& defaults);

    const Sexp* value(std::u16string_view key) const;
    // The text of a symbol or string value.
    std::optional<std::u16string> symbol(std::u16string_view key) const;
    // Off when missing or the symbol nil, on for anything else.
    bool flag(std::u16string_view key) const;
    // The value when it is an integer.
    std::optional<std::int64_t> integer(std::u16string_view key) const;

    // :maxlevel 2, :scope file, :wstart 1, :mstart 1, :narrow 40!, :indent t, :lang "en".
    static const std::map<std::u16string, Sexp>& defaults();
};

// Seconds since 1970.
struct Block {
    double start = 0;
    double end = 0;
    std::u16string text;
};
struct Range {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<std::u16string> text;
};

// A named time block; throws EmacsBuffer::UserError "No such time block ...".
Block range(std::u16string_view block, Instant now, const CalendarContext& calendar, std::int64_t wstart,
            std::int64_t mstart);
Range timeRange(const Params& params, Instant now, const CalendarContext& calendar);
// "1d 2:05" style cell text of whole minutes.
std::u16string duration(std::int64_t minutes);

struct Row {
    std::int64_t level = 0;
    std::u16string headline;
    std::vector<std::u16string> tags;
    std::int64_t minutes = 0;
    std::map<std::u16string, std::u16string> properties;
    bool operator==(const Row&) const = default;
};

struct FileTable {
    std::optional<std::u16string> path;
    std::int64_t total = 0;
    std::vector<Row> rows;
    // CLOCK lines that end before they start; they count as zero.
    std::int64_t negative = 0;
    bool operator==(const FileTable&) const = default;
};

struct SumRow {
    std::int64_t start = 0;
    std::int64_t level = 0;
    std::int64_t minutes = 0;
    bool operator==(const SumRow&) const = default;
};
struct Sum {
    std::vector<SumRow> rows;
    std::int64_t total = 0;
    std::int64_t negative = 0;
};

// The subtree minutes of every heading of a region within [tstart, tend];
// with `include`, only accepted headings (and their ancestors) are rows.
Sum sum(std::u16string_view text, TextRange region, std::optional<double> tstart, std::optional<double> tend,
        const CalendarContext& calendar, const std::function<bool(std::int64_t)>& include = {});
// One file's rows: headline (a link with :link), tags, minutes, properties.
FileTable tableData(EmacsBuffer& buffer, const std::optional<std::u16string>& path, const Params& params,
                    TextRange region, std::optional<double> tstart, std::optional<double> tend);

struct Tables {
    std::vector<FileTable> tables;
    bool multifile = false;
};
// Other files as one update read them: their text and settings, or nothing
// when unreadable. A stepped report reads each file once for all its steps.
struct FileCache {
    struct File {
        std::shared_ptr<const std::u16string> text;
        OrgSettings settings;
    };
    std::map<std::u16string, std::optional<File>> files;
};

// The tables of the block's scope; `begin` is the block's BEGIN line.
Tables clockTables(EmacsBuffer& buffer, const Params& params, std::int64_t begin,
                   std::optional<double> tstart, std::optional<double> tend, FileCache* cache = nullptr);

// The block content of one clocktable (no final line break).
std::u16string write(EmacsBuffer& buffer, const Params& params, const std::vector<FileTable>& tables,
                     bool multifile, const std::optional<std::u16string>& rangeText,
                     std::u16string_view content);
// One table per day, week, semimonth, month, quarter or year of the range.
std::u16string steps(EmacsBuffer& buffer, std::u16string_view step, const Params& params, std::int64_t begin,
                     const Range& range, std::u16string_view content, FileCache* cache = nullptr);
// The #+TITLE lines of a file joined with spaces.
std::optional<std::u16string> title(const std::u16string& path);
// A headline cut to `width` characters, ending in "...".
std::u16string shorten(std::u16string_view text, std::int64_t width);

} // namespace quivane::ClockTable
