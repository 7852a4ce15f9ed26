#pragma once

// Table plots: the #+PLOT lines above a table read into options, the table
// read into a plot model, and everything drawn from it: the data and script
// texts gnuplot runs, radar charts, the settings, axes and SVG document of
// native charts. All of it is pure: text in, values or texts out.
//
// gnuplot runs backquoted text as a shell command anywhere outside
// single-quoted strings, so every text that comes from the document (titles,
// labels, cells, paths) goes into a script as a single-quoted string (see
// `gnuplotString`). The set:, line:, with: and script: options are gnuplot
// code by design; a plot that carries them runs only in a trusted file
// (`trustText`).
//
// The gnuplot texts are made in TablePlotScript.cpp and the radar chart in
// TablePlotRadar.cpp.

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Tables/TableText.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::TablePlot {

// A plot error: the sentence the user reads.
class Failure : public UserError {
  public:
    explicit Failure(std::u16string description);
    const std::u16string& description() const { return description_; }
    bool operator==(const Failure& other) const { return description_ == other.description_; }

  private:
    std::u16string description_;
};

// One option value as written: a number, a bare word, a quoted text (without
// its quotes) or a parenthesised list.
struct Value {
    enum class Kind { number, symbol, string, list };
    Kind kind = Kind::symbol;
    double value = 0;
    std::u16string text;
    std::vector<Value> items;

    static Value number(double v);
    static Value symbol(std::u16string text);
    static Value string(std::u16string text);
    static Value list(std::vector<Value> items);

    std::u16string description() const;
    // False only for the bare word nil.
    bool truthy() const;
    bool operator==(const Value&) const = default;
};

struct Options {
    std::map<std::u16string, Value> values;
    std::vector<std::u16string> sets;
    std::vector<std::u16string> lines;

    // plot-type 2d, with lines, ind 0.
    static Options defaults();

    const Value* find(std::u16string_view key) const;
    std::u16string type() const;
    std::u16string with() const;
    std::int64_t ind() const;
    std::optional<std::u16string> title() const;
    std::optional<std::u16string> file() const;
    std::optional<std::vector<std::int64_t>> deps() const;
    std::optional<std::vector<std::u16string>> labels() const;
    bool operator==(const Options&) const = default;
};

struct Plot {
    Options options;
    // Rows of cell texts; an absent row is a rule. With a header row the
    // header and every rule are gone.
    std::vector<Tables::Row> rows;
    std::int64_t columns = 0;
    bool timeInd = false;
    bool textInd = false;
    bool operator==(const Plot&) const = default;
};

struct Series {
    struct X {
        enum class Kind { number, date, label };
        Kind kind = Kind::number;
        // A number, or a date as seconds since 1970-01-01 00:00 UTC.
        double value = 0;
        std::u16string label;
        static X number(double v) { return {Kind::number, v, {}}; }
        static X date(double seconds) { return {Kind::date, seconds, {}}; }
        static X text(std::u16string label) { return {Kind::label, 0, std::move(label)}; }
        bool operator==(const X&) const = default;
    };
    struct Point {
        X x;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    std::u16string label;
    std::vector<Point> points;
    bool operator==(const Series&) const = default;
};

// The option words in the order they are searched, with the key each is
// stored under.
struct Key {
    std::u16string_view word;
    std::u16string_view key;
};
const std::vector<Key>& keys();

// A cell that counts as a number.
extern const std::u16string_view numberPattern;
// An Org timestamp inside a text.
extern const std::u16string_view timestampPattern;

// The plot of the table at or below the line holding `position`.
Plot plot(std::u16string_view text, std::int64_t position);
Value read(std::u16string_view text);
// Reads the text after "#+PLOT:" of one line into `options`.
void add(std::u16string_view line, Options& options);
// The series of a 2d plot for native charts.
std::vector<Series> series(const Plot& plot, const CalendarContext& calendar);
// A timestamp's point written with a time format (%Y %m %d %H %M %S %%).
std::u16string strftime(std::u16string_view format, const Timestamp::Point& point);

// --- gnuplot inputs ---

// Text as a single-quoted gnuplot string: quotes doubled, line breaks as
// blanks, so that nothing in it is ever read as a command.
std::u16string gnuplotString(std::u16string_view text);
// The gnuplot terminal named by the file option's extension ("GNUTERM"
// without one). Fails with "Org-plot file type `EXT' is unknown" unless it
// is a plain name.
std::u16string terminal(const Options& options);
// The options that are gnuplot code (set:, line:, with: other than the
// default, script:), one per line, or empty when the plot has none: what the
// user trusts before such a plot runs.
std::u16string trustText(const Options& options);

std::u16string data(const Plot& plot);
struct GridData {
    std::u16string data;
    std::vector<std::pair<std::int64_t, std::u16string>> yLabels;
};
GridData gridData(const Plot& plot);
std::u16string script(const Plot& plot, std::u16string_view dataFile,
                      const std::optional<std::u16string>& output,
                      const std::vector<std::pair<std::int64_t, std::u16string>>& yLabels, bool preface,
                      std::u16string_view setupFile);
struct Matrix {
    std::vector<std::vector<double>> values;
    std::vector<std::u16string> rowLabels;
};
Matrix matrix(const Plot& plot);

// --- radar charts ---

struct LispNumber {
    double value = 0;
    bool integer = true;
    bool operator==(const LispNumber&) const = default;
};

struct Radar {
    struct Axis {
        std::u16string label;
        std::vector<std::u16string> fields;
        std::vector<double> values;
        double low = 0;
        double high = 0;
        std::u16string lowText;
        std::u16string highText;
        bool operator==(const Axis&) const = default;
    };
    std::vector<Axis> axes;
    std::vector<std::u16string> series;
    std::int64_t ticks = 0;
    bool sharedTicks = false;
    bool operator==(const Radar&) const = default;
};

struct Stats {
    double factor = 1;
    LispNumber niceMin;
    LispNumber niceMax;
};

Radar radar(const Plot& plot);
std::u16string radarSetup(const Plot& plot);
std::u16string radarScript(const Radar& radar, std::u16string_view setupFile);
std::optional<std::int64_t> sensibleTicks(const std::vector<std::vector<std::u16string>>& rows,
                                          std::optional<double> hardMin, std::optional<double> hardMax);
Stats stats(const std::vector<LispNumber>& readings, std::optional<double> hardMin,
            std::optional<double> hardMax);
LispNumber lispNumber(std::u16string_view cell);
std::u16string integerText(std::u16string_view cell);

// --- settings of native charts ---

struct Settings {
    struct Range {
        std::optional<double> low;
        std::optional<double> high;
        bool operator==(const Range&) const = default;
    };
    struct Key {
        bool off = false;
        // "top", "bottom" or absent; "left", "right" or absent.
        std::optional<std::u16string> vertical;
        std::optional<std::u16string> horizontal;
        static Key at(std::optional<std::u16string> vertical, std::optional<std::u16string> horizontal) {
            return {false, std::move(vertical), std::move(horizontal)};
        }
        static Key hidden() { return {true, std::nullopt, std::nullopt}; }
        bool operator==(const Key&) const = default;
    };
    std::optional<std::u16string> title;
    std::optional<std::u16string> xlabel;
    std::optional<std::u16string> ylabel;
    std::optional<Range> xrange;
    std::optional<Range> yrange;
    bool logX = false;
    bool logY = false;
    bool grid = false;
    std::optional<Key> key;
    std::optional<double> xtics;
    std::optional<double> ytics;
    std::vector<std::u16string> unfollowed;
    bool operator==(const Settings&) const = default;
};

Settings settings(const Plot& plot);
std::set<std::u16string> followed(const Plot& plot);
// Applies one set command (without "set"); false when it is left alone.
bool apply(std::u16string_view line, Settings& settings, const std::set<std::u16string>& follows);

// --- axes of native charts ---

inline constexpr double logLow = 1e-307;
inline constexpr double logHigh = 1e308;

struct Axis {
    double low = 0;
    double high = 1;
    bool log = false;
    std::vector<double> ticks;

    static Axis make(const std::vector<double>& values, const std::optional<Settings::Range>& given, bool log,
                     std::optional<double> step, bool zero);
    bool operator==(const Axis&) const = default;
};

// --- SVG charts ---

extern const std::vector<std::u16string_view> colors;
std::u16string svg(const Plot& plot, const CalendarContext& calendar);
std::u16string escaped(std::u16string_view text);

} // namespace quivane::TablePlot
