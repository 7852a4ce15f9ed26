/*
 * Reads numbers out of table cells, fits a rounded scale to each row, chooses one tick count for
 * the chart and writes it all as gnuplot text. A row is one axis: its first cell is the name, the
 * others its values. radar() builds the model and throws Failure when rows or options can't be
 * used. radarSetup() writes the model as data blocks and radarScript() writes the commands that
 * load them, so both must agree on block names, column order and the closing row.
 */
#include <algorithm>
#include <cmath>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::TablePlot {

namespace {

std::u16string_view skipBlanks(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    return text.substr(i);
}

// Rows without a value are left out. The pointers reach into plot.rows, so they hold only while
// the plot lives and its rows stay unchanged.
std::vector<const std::vector<std::u16string>*> dataRows(const Plot& plot) {
    std::vector<const std::vector<std::u16string>*> rows;
    for (const auto& row : plot.rows)
        if (row) rows.push_back(&*row);
    return rows;
}

std::vector<LispNumber> readings(const std::vector<std::u16string>& row) {
    std::vector<LispNumber> out;
    for (size_t i = 1; i < row.size(); ++i)
        out.push_back(lispNumber(row[i]));
    return out;
}

std::optional<double> numberOption(const Options& options, std::u16string_view key) {
    const Value* v = options.find(key);
    if (!v) return std::nullopt;
    if (v->kind != Value::Kind::number) throw Failure(std::u16string(key) + u": must be a number");
    return v->value;
}

// The primes of n with their shares of all prime factors, larger primes first.
using Shares = std::vector<std::pair<std::int64_t, double>>;

// A divisor is tried again after each hit, so repeated primes are all recorded, in rising order.
// For 84 the factors are 2, 2, 3, 7 and the shares (7, 0.25), (3, 0.25), (2, 0.5). For 1 the list
// is empty.
Shares primeShares(std::int64_t n) {
    std::vector<std::int64_t> factors;
    // Comparing with n / d avoids the overflow d * d could run into. What is left above 1
    // afterwards is itself prime.
    for (std::int64_t d = 2; d <= n / d;) {
        if (n % d == 0) {
            factors.push_back(d);
            n /= d;
        } else {
            ++d;
        }
    }
    if (n > 1) factors.push_back(n);
    Shares shares;
    for (auto it = factors.rbegin(); it != factors.rend(); ++it) {
        if (!shares.empty() && shares.back().first == *it) continue;
        const auto count = std::count(factors.begin(), factors.end(), *it);
        shares.emplace_back(*it, static_cast<double>(count) / static_cast<double>(factors.size()));
    }
    return shares;
}

// Starts from the longer list, a on a tie, adds the shares of common primes and puts the other
// list's extra primes at the front. The order matters: sensibleTicks() sorts stably, so equal
// shares keep the order made here.
Shares merge(const Shares& a, const Shares& b) {
    const bool firstLonger = a.size() >= b.size();
    Shares merged = firstLonger ? a : b;
    const Shares& other = firstLonger ? b : a;
    for (auto& [p, share] : merged)
        for (const auto& [q, s] : other)
            if (q == p) share += s;
    for (const auto& entry : other)
        if (std::none_of(merged.begin(), merged.end(), [&](const auto& e) { return e.first == entry.first; }))
            merged.insert(merged.begin(), entry);
    return merged;
}

// Cell text for the setup file's data block: a line break there would start
// a line of its own.
std::u16string oneLine(std::u16string text) {
    for (char16_t& c : text)
        if (c == u'\n' || c == u'\r') c = u' ';
    return text;
}

} // namespace

// Reads a number from the front of the cell and ignores what follows; a cell without one is an
// integer 0. A dot makes a float only when a digit follows, so "5." is an integer while "5.0" and
// "1e3" are not.
LispNumber lispNumber(std::u16string_view cell) {
    static const Regex pattern(u"^([-+]?)([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE]([-+]?[0-9]+|\\+INF|\\+NaN))?");
    const std::u16string_view text = skipBlanks(cell);
    auto m = pattern.matchAt(text, 0);
    if (!m) return {0, true};
    const std::u16string_view matched = m->group(text);
    const bool negative = m->group(text, 1) == u"-";
    // Infinity and NaN are spelled as an exponent, as in "1.0e+INF", so they are caught before
    // readDouble() gets the text.
    if (matched.size() >= 3 && matched.substr(matched.size() - 3) == u"INF")
        return {negative ? -HUGE_VAL : HUGE_VAL, false};
    if (matched.size() >= 3 && matched.substr(matched.size() - 3) == u"NaN") return {std::nan(""), false};
    const double value = detail::readDouble(matched).value_or(0);
    bool integer = matched.find_first_of(u"eE") == std::u16string_view::npos;
    for (size_t i = 0; integer && i + 1 < matched.size(); ++i)
        if (matched[i] == u'.' && matched[i + 1] >= u'0' && matched[i + 1] <= u'9') integer = false;
    return {value, integer};
}

// Works on the text, not on a double, so long integers keep every digit. "007" gives "7", "-000"
// gives "0", and a cell with no leading digits gives "0".
std::u16string integerText(std::u16string_view cell) {
    static const Regex pattern(u"^([-+]?)0*([0-9]+)");
    const std::u16string_view text = skipBlanks(cell);
    auto m = pattern.matchAt(text, 0);
    if (!m) return u"0";
    const std::u16string digits(m->group(text, 2));
    return m->group(text, 1) == u"-" && digits != u"0" ? u"-" + digits : digits;
}

// Rounds the range outwards to a step fitted to its size. For readings 123 to 957, d is 834, the
// factor is 10^ceil(1 - 2.92) = 0.1 and the range becomes 120 to 960. A hard limit replaces the
// matching reading before the rounding.
Stats stats(const std::vector<LispNumber>& readings, std::optional<double> hardMin,
            std::optional<double> hardMax) {
    const double nan = std::nan("");
    // NaN compares false with everything, so std::min and std::max could pass over it. One NaN, or
    // an empty list, makes both ends NaN.
    const bool anyNaN = readings.empty() || std::any_of(readings.begin(), readings.end(),
                                                        [](const auto& r) { return std::isnan(r.value); });
    double low = nan, high = nan;
    if (!anyNaN) {
        low = high = readings.front().value;
        for (const auto& r : readings) {
            low = std::min(low, r.value);
            high = std::max(high, r.value);
        }
    }
    const double minimum = hardMin.value_or(low);
    const double maximum = hardMax.value_or(high);
    const double d = maximum - minimum;
    Stats out;
    if (d != 0 || std::isnan(d)) {
        out.factor = std::pow(10.0, std::ceil(1 - std::log10(d)));
        out.niceMin = {std::floor(minimum * out.factor) / out.factor, false};
        out.niceMax = {std::ceil(maximum * out.factor) / out.factor, false};
    } else {
        out.factor = 1;
        // Hands on the first reading with its integer flag. Only here can a nice limit be an
        // integer; the rounded ones above are marked as floats.
        out.niceMin = out.niceMax = readings.empty() ? LispNumber{nan, false} : readings.front();
    }
    return out;
}

// Counts each row's range in units of its own step, splits the counts into primes and multiplies
// those with the largest summed shares. Gives nullopt for fewer than two rows, equal ends or a
// range that isn't finite.
std::optional<std::int64_t> sensibleTicks(const std::vector<std::vector<std::u16string>>& rows,
                                          std::optional<double> hardMin, std::optional<double> hardMax) {
    std::vector<Shares> lists;
    for (const auto& row : rows) {
        const Stats s = stats(readings(row), hardMin, hardMax);
        const double span = std::nearbyint((s.niceMax.value - s.niceMin.value) * s.factor);
        if (!std::isfinite(span) || span < 0 || span >= 9223372036854775808.0) return std::nullopt;
        auto n = static_cast<std::int64_t>(span);
        // Drops a single factor of ten: 50 becomes 5, 100 becomes 10. A count of 10 becomes 1,
        // which has no primes and adds an empty list.
        if (n % 10 == 0) n /= 10;
        if (n <= 0) return std::nullopt;
        lists.push_back(primeShares(n));
    }
    if (lists.size() < 2) return std::nullopt;
    // merge(l0, merge(l1, ... merge(ln-2, ln-1))), built from the back.
    Shares merged = merge(lists[lists.size() - 2], lists.back());
    for (size_t i = lists.size() - 2; i-- > 0;)
        merged = merge(lists[i], merged);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<std::int64_t> chosen;
    if (merged.empty()) return std::nullopt;
    if (merged.size() == 1) {
        chosen = {merged[0].first};
    } else if (merged.size() == 2) {
        // With at least three times the share, the first prime is used twice and the second
        // dropped: 2 and 3 with shares 1.5 and 0.5 give 4, not 6.
        if (merged[0].second / merged[1].second >= 3)
            chosen = {merged[0].first, merged[0].first};
        else
            chosen = {merged[0].first, merged[1].first};
    } else {
        double sum = 0;
        for (const auto& e : merged)
            sum += e.second;
        const double s0 = merged[0].second / sum, s1 = merged[1].second / sum, s2 = merged[2].second / sum;
        const double r1 = s0 / s1, r2 = s1 / s2;
        const std::int64_t p0 = merged[0].first, p1 = merged[1].first, p2 = merged[2].first;
        // Rows of 84 and 12 units merge to 2 (1.17), 3 (0.58) and 7 (0.25), so r1 is 2 and r2 is
        // 2.33. 2 is taken, 3 is taken since 3 > 2 and 2 * 3 < 30, and 7 is refused since 6 * 7 is
        // over the limit. The count is 6.
        chosen = {p0};
        if (r1 > 4) chosen.push_back(p0);
        auto product = [&] {
            std::int64_t p = 1;
            for (auto c : chosen)
                p *= c;
            return p;
        };
        if (static_cast<double>(p1) > r1 && product() * p1 < 30) chosen.push_back(p1);
        if (static_cast<double>(p2) > r1 * r2 && product() * p2 < 30) chosen.push_back(p2);
    }
    std::int64_t count = 1;
    for (auto c : chosen)
        if (__builtin_mul_overflow(count, c, &count)) return std::nullopt;
    return count;
}

Radar radar(const Plot& plot) {
    const auto rows = dataRows(plot);
    if (rows.empty() || std::any_of(rows.begin(), rows.end(), [](const auto* r) { return r->size() < 2; }))
        throw Failure(u"A radar plot needs a name and a value in each row");
    const Options& options = plot.options;
    const auto ymin = numberOption(options, u"ymin");
    const auto ymax = numberOption(options, u"ymax");
    const auto ticks = numberOption(options, u"ticks");

    Radar model;
    if (ticks) {
        // NaN would slip through both comparisons, so it has its own test. Zero is accepted and
        // hides the web; a fraction is cut off, 4.7 becoming 4.
        if (std::isnan(*ticks) || *ticks < 0 || *ticks >= 9223372036854775808.0)
            throw Failure(u"ticks: is out of range");
        model.ticks = static_cast<std::int64_t>(*ticks);
    } else {
        std::vector<std::vector<std::u16string>> copies;
        for (const auto* row : rows)
            copies.push_back(*row);
        auto sensible = sensibleTicks(copies, ymin, ymax);
        if (!sensible) throw Failure(u"Org can't choose this radar plot's ticks; give ticks:");
        model.ticks = *sensible;
    }

    for (const auto* row : rows) {
        const auto values = readings(*row);
        // Uses the row's own values, without ymin and ymax, which replace the ends further down. A
        // row that can't be scaled therefore fails even when both limits are given.
        const Stats s = stats(values, std::nullopt, std::nullopt);
        if (!std::isfinite(s.factor) || !std::isfinite(s.niceMin.value) || !std::isfinite(s.niceMax.value))
            throw Failure(u"Org can't scale the radar row \"" + row->front() + u"\"");
        Radar::Axis axis;
        axis.label = row->front();
        axis.fields.assign(row->begin() + 1, row->end());
        for (const auto& r : values)
            axis.values.push_back(r.value);
        axis.low = ymin.value_or(s.niceMin.value);
        axis.high = ymax.value_or(s.niceMax.value);
        // A given limit keeps the option's own text. The integer flag comes only from the
        // equal-ends branch of stats(), where all values of the row are the same, so the first
        // value cell can stand for either end.
        auto text = [&](const std::optional<double>& given, std::u16string_view key, const LispNumber& nice) {
            if (given) return options.find(key)->description();
            if (nice.integer) return integerText((*row)[1]);
            return Elisp::floatText(nice.value);
        };
        axis.lowText = text(ymin, u"ymin", s.niceMin);
        axis.highText = text(ymax, u"ymax", s.niceMax);
        model.axes.push_back(std::move(axis));
    }
    if (auto labels = options.labels(); labels && !labels->empty())
        model.series.assign(labels->begin() + 1, labels->end());
    model.sharedTicks = ymin && ymax;
    return model;
}

std::u16string radarSetup(const Plot& plot) {
    const Radar model = radar(plot);
    std::vector<const Radar::Axis*> closed;
    for (const auto& axis : model.axes)
        closed.push_back(&axis);
    // The first axis is repeated so that the drawn outline closes. AxesCount in the script
    // subtracts this extra row: five axes make seven lines with the header, and 7 - 1 - 1 = 5.
    closed.push_back(&model.axes.front());

    std::u16string header;
    if (auto labels = plot.options.labels(); labels && !labels->empty()) {
        for (size_t i = 0; i < labels->size(); ++i)
            header += (i > 0 ? u" \"" : u"\"") + oneLine((*labels)[i]) + u"\"";
    } else {
        header = u"\"\"";
    }
    std::u16string out = u"# Data\n$Data <<HEREHAVESOMEDATA\n" + header + u"\n";
    for (size_t i = 0; i < closed.size(); ++i) {
        if (i > 0) out += u"\n";
        out += u"\"" + oneLine(closed[i]->label) + u"\"";
        for (const auto& field : closed[i]->fields)
            out += u" " + oneLine(field);
    }
    out += u"\nHEREHAVESOMEDATA\nHeaderLines = 1\n\n";
    out += u"# Settings for scale and offset adjustments\n# axis min max tics axisLabelXoff axisLabelYoff\n"
           u"$Settings <<EOD\n";
    // Zero is written as 2 because TicValue() divides by this column; radarScript() makes the same
    // swap for TicCount.
    const std::u16string ticks = utf8ToUtf16(std::to_string(model.ticks == 0 ? 2 : model.ticks));
    for (size_t i = 0; i < closed.size(); ++i) {
        if (i > 0) out += u"\n";
        out += u"\"" + oneLine(closed[i]->label) + u"\" " + closed[i]->lowText + u" " + closed[i]->highText +
               u" " + ticks;
    }
    return out + u"\nEOD\n";
}

std::u16string radarScript(const Radar& radar, std::u16string_view setupFile) {
    // Becomes the axis number in the tick label commands: "1" labels the first axis alone, enough
    // when all share one scale, while "$1" labels each axis with its own values.
    const std::u16string a = radar.sharedTicks ? u"1" : u"$1";
    const std::u16string n = utf8ToUtf16(std::to_string(radar.ticks == 0 ? 2 : radar.ticks));
    std::u16string s;
    s += u"### Radar chart (spider plot) of an Org table\n";
    s += u"# plot settings\n";
    s += u"set datafile separator ' '\n";
    s += u"set size square\n";
    s += u"unset tics\n";
    s += u"set angles degree\n";
    s += u"set key bmargin center horizontal\n";
    s += u"unset border\n";
    s += u"# data and scales\n";
    // Must come before the lines below, which read $Data, $Settings and HeaderLines from the
    // loaded file. The space separator set above matches the one radarSetup() puts between fields.
    s += u"load " + gnuplotString(setupFile) + u"\n";
    s += u"# general settings\n";
    s += u"DataColCount = words($Data[1])-1\n";
    s += u"AxesCount = |$Data|-HeaderLines-1\n";
    s += u"AngleOffset = 90\n";
    s += u"Max = 1\n";
    s += u"d=0.1*Max\n";
    s += u"Direction = -1   # counterclockwise=1, clockwise = -1\n";
    s += u"TicCount = " + n + u"\n";
    s += u"# tic settings\n";
    s += u"TicOffset = 0.1\n";
    s += u"TicValue(axis,i) = real(i)*(word($Settings[axis],3)-word($Settings[axis],2)) \\\n"
         u"          / word($Settings[axis],4)+word($Settings[axis],2)\n";
    s += u"TicLabelPosX(axis,i) = PosX(axis,i/TicCount) + PosY(axis, TicOffset)\n";
    s += u"TicLabelPosY(axis,i) = PosY(axis,i/TicCount) - PosX(axis, TicOffset)\n";
    s += u"TicLen = 0.03\n";
    s += u"TicdX(axis,i) = 0.5*TicLen*cos(alpha(axis)-90)\n";
    s += u"TicdY(axis,i) = 0.5*TicLen*sin(alpha(axis)-90)\n";
    s += u"# label\n";
    s += u"LabOffset = 0.10\n";
    s += u"LabX(axis) = PosX(axis+1,Max+2*d) + PosY(axis, LabOffset)\n";
    s += u"LabY(axis) = PosY($0+1,Max+2*d)\n";
    s += u"# Functions\n";
    // Axis 1 points straight up and the others follow clockwise: with four axes, axis 2 is at 0
    // degrees and axis 3 at -90. The closing row counts as axis 5, a full turn on, and lands on
    // axis 1.
    s += u"alpha(axis) = (axis-1)*Direction*360.0/AxesCount+AngleOffset\n";
    s += u"PosX(axis,R) = R*cos(alpha(axis))\n";
    s += u"PosY(axis,R) = R*sin(alpha(axis))\n";
    s += u"Scale(axis,value) = "
         u"real(value-word($Settings[axis],2))/(word($Settings[axis],3)-word($Settings[axis],2))\n";
    s += u"# Spider settings\n";
    s += u"set style arrow 1 dt 1 lw 1.0 @fgal head filled size 0.06,25     # style for axes\n";
    s += u"set style arrow 2 dt 2 lw 0.5 @fgal nohead   # style for weblines\n";
    s += u"set style arrow 3 dt 1 lw 1 @fgal nohead     # style for axis tics\n";
    // As many samples as the range has whole numbers puts each one exactly on an axis or a tick,
    // so counts and ranges must change together.
    s += u"set samples AxesCount\n";
    s += u"set isosamples TicCount\n";
    s += u"set urange[1:AxesCount]\n";
    s += u"set vrange[1:TicCount]\n";
    s += u"set style fill transparent solid 0.2\n";
    s += u"set xrange[-Max-4*d:Max+4*d]\n";
    s += u"set yrange[-Max-4*d:Max+4*d]\n";
    s += u"plot \\\n";
    s += u"    '+' u (0):(0):(PosX($0,Max+d)):(PosY($0,Max+d)) w vec as 1 not, \\\n";
    s += u"    $Data u (LabX($0)): \\\n";
    s += u"        (LabY($0)):1 every ::HeaderLines w labels center enhanced @fgt not, \\\n";
    s += u"    for [i=1:DataColCount] $Data u (PosX($0+1,Scale($0+1,column(i+1)))): \\\n";
    s += u"        (PosY($0+1,Scale($0+1,column(i+1)))) every ::HeaderLines \\\n";
    s += u"        w filledcurves lt i title word($Data[1],i+1)";
    // These parts start with a comma because the plot command above ends without one.
    if (radar.ticks != 0) {
        s += u", \\\n";
        s += u"    '++' u (PosX($1,$2/TicCount)):(PosY($1,$2/TicCount)): \\\n";
        s += u"        (PosX($1+1,$2/TicCount)-PosX($1,$2/TicCount)): \\\n";
        s += u"        (PosY($1+1,$2/TicCount)-PosY($1,$2/TicCount)) w vec as 2 not, \\\n";
        s += u"    '++' u (TicLabelPosX(" + a + u",$2)):(TicLabelPosY(" + a + u",$2)): \\\n";
        s += u"        (sprintf('%g',TicValue(" + a + u",$2))) w labels font ',8' @fgat not";
    }
    s += u"\n";
    s += u"#    '++' u (PosX($1,$2/TicCount)-TicdX($1,$2/TicCount)): \\\n";
    s += u"#        (PosY($1,$2/TicCount)-TicdY($1,$2/TicCount)): \\\n";
    s += u"#        (2*TicdX($1,$2/TicCount)):(2*TicdY($1,$2/TicCount)) w vec as 3 not, \\\n";
    s += u"### end of code";
    return s;
}

} // namespace quivane::TablePlot
