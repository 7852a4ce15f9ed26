/*
 * Turns a plot's option lines and set entries into Settings, and works out the range and ticks of
 * an axis. settings() asks followed() which keywords count for this kind of plot, and readPass
 * then offers each entry to apply(). apply() changes the settings only when it returns true; an
 * entry it refuses becomes a note in the unfollowed list. Axis::make is independent of that
 * parsing: it takes values together with a range, a log flag and a tick distance.
 */
#include <algorithm>
#include <cmath>

#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Plots/TablePlot.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::TablePlot {

namespace {

// Blanks are space separators and tabs; line breaks stay.
std::u16string_view trimBlanks(std::u16string_view text) { return trimScalars(text, isBlankScalar); }

// The words are views into the text, which must outlive them. Runs of spaces give no empty words,
// and a tab doesn't separate.
std::vector<std::u16string_view> spaceWords(std::u16string_view text) {
    std::vector<std::u16string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ')
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != u' ')
            ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A title or label argument: the text between matching outer quotes.
// (ICU matches code points, so a quote carrying a combining mark still counts
// as a quote here.)
std::optional<std::u16string> quoted(std::u16string_view argument) {
    // The back reference demands the same quote at both ends, and the greedy middle keeps inner
    // ones: "a"b" gives a"b. A pair of quotes with nothing between gives an empty text, which
    // still counts as given.
    static const Regex pattern(u"^([\"'])(.*)\\1$");
    auto m = pattern.matchAt(argument, 0);
    // In ICU, $ also matches before a final line break, so the end of the match is compared with
    // the full length.
    if (!m || m->end() != static_cast<std::int64_t>(argument.size())) return std::nullopt;
    return std::u16string(m->group(argument, 2));
}

std::optional<Settings::Range> range(std::u16string_view argument) {
    static const Regex pattern(u"^\\[\\s*([^:\\]]*?)\\s*:\\s*([^:\\]]*?)\\s*\\]$");
    auto m = pattern.matchAt(argument, 0);
    if (!m || m->end() != static_cast<std::int64_t>(argument.size())) return std::nullopt;
    Settings::Range r;
    for (int g = 1; g <= 2; ++g) {
        const std::u16string_view bound = m->group(argument, static_cast<size_t>(g));
        // An empty bound or a star leaves that end open: [*:5] sets only the high end.
        if (bound.empty() || bound == u"*") continue;
        auto v = detail::readDouble(bound);
        if (!v) return std::nullopt;
        (g == 1 ? r.low : r.high) = *v;
    }
    // A reversed range is refused as a whole; equal ends pass and are spread apart later by
    // Axis::make.
    if (r.low && r.high && *r.low > *r.high) return std::nullopt;
    return r;
}

// What one reading of the entries yields. The notes stay in two lists because settings() reverses
// each on its own.
struct Pass {
    Settings settings;
    std::vector<std::u16string> lineNotes;
    std::vector<std::u16string> setNotes;
};

Pass readPass(const Plot& plot, const std::set<std::u16string>& follows) {
    Pass pass;
    const Options& options = plot.options;
    // Taken first, so a title in the lines or sets replaces it. Sets are read after the lines and
    // win in the same way.
    if (auto title = options.title()) pass.settings.title = *title;
    for (const auto& entry : options.lines) {
        const std::u16string_view text = entry;
        // Entries in lines need the "set " prefix, while those in sets come without it. A line
        // with another start is noted without being tried.
        if (text.substr(0, 4) == u"set " && apply(text.substr(4), pass.settings, follows)) continue;
        pass.lineNotes.push_back(u"line:\"" + entry + u"\"");
    }
    for (const auto& entry : options.sets)
        if (!apply(entry, pass.settings, follows)) pass.setNotes.push_back(u"set:\"" + entry + u"\"");
    return pass;
}

} // namespace

std::set<std::u16string> followed(const Plot& plot) {
    static const std::set<std::u16string> all{u"title",    u"xlabel", u"ylabel", u"xrange", u"yrange",
                                              u"logscale", u"grid",   u"key",    u"xtics",  u"ytics"};
    // For an x axis made of labels: no x range or x ticks, and a log scale for y alone. "logscale
    // y" can't clash with a keyword, as apply() cuts keywords at the first space.
    static const std::set<std::u16string> categories{u"title",      u"xlabel", u"ylabel", u"yrange",
                                                     u"logscale y", u"grid",   u"key",    u"ytics"};
    const Options& options = plot.options;
    const std::u16string type = options.type();
    if (type == u"2d") {
        if (options.ind() <= 0) return all;
        if (plot.timeInd || plot.textInd || options.with() == u"histograms") return categories;
        return all;
    }
    if (type == u"grid") return {u"title", u"xlabel", u"ylabel"};
    if (type == u"3d") {
        // A 3d plot with a truthy map option follows the same keywords as a grid.
        const Value* map = options.find(u"map");
        if (map && map->truthy()) return {u"title", u"xlabel", u"ylabel"};
    }
    return {u"title"};
}

// Leading spaces are skipped, and the keyword runs to the next space. A line of nothing but spaces
// is refused.
bool apply(std::u16string_view line, Settings& settings, const std::set<std::u16string>& follows) {
    size_t i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    if (i == line.size()) return false;
    size_t end = i;
    while (end < line.size() && line[end] != u' ')
        ++end;
    const std::u16string keyword(line.substr(i, end - i));
    const std::u16string_view argument =
        end < line.size() ? trimBlanks(line.substr(end + 1)) : std::u16string_view();
    const bool follows_ = follows.count(keyword) > 0;

    if (keyword == u"title" || keyword == u"xlabel" || keyword == u"ylabel") {
        if (!follows_) return false;
        auto text = quoted(argument);
        if (!text) return false;
        (keyword == u"title"    ? settings.title
         : keyword == u"xlabel" ? settings.xlabel
                                : settings.ylabel) = *text;
        return true;
    }
    if (keyword == u"xrange" || keyword == u"yrange") {
        if (!follows_) return false;
        auto r = range(argument);
        if (!r) return false;
        (keyword == u"xrange" ? settings.xrange : settings.yrange) = *r;
        return true;
    }
    if (keyword == u"logscale") {
        // Without an argument, both axes are meant.
        const std::u16string_view axes = argument.empty() ? std::u16string_view(u"xy") : argument;
        if (axes != u"x" && axes != u"y" && axes != u"xy" && axes != u"yx") return false;
        // Where only "logscale y" is followed, "xy" is refused entirely rather than applied to y
        // alone.
        if (!follows.count(u"logscale") && !(axes == u"y" && follows.count(u"logscale y"))) return false;
        if (axes.find(u'x') != std::u16string_view::npos) settings.logX = true;
        if (axes.find(u'y') != std::u16string_view::npos) settings.logY = true;
        return true;
    }
    if (keyword == u"grid") {
        if (!follows_ || !argument.empty()) return false;
        settings.grid = true;
        return true;
    }
    if (keyword == u"key") {
        if (!follows_) return false;
        const auto words = spaceWords(argument);
        std::vector<std::u16string> vertical, horizontal;
        bool off = false;
        // The words may come in either order, so "left bottom" equals "bottom left"; one unknown
        // word refuses the entry.
        for (auto w : words) {
            if (w == u"off")
                off = true;
            else if (w == u"top" || w == u"bottom")
                vertical.emplace_back(w);
            else if (w == u"left" || w == u"right")
                horizontal.emplace_back(w);
            else
                return false;
        }
        // "off" is accepted only by itself.
        if (words.size() == 1 && off) {
            settings.key = Settings::Key::hidden();
            return true;
        }
        if (off || vertical.size() > 1 || horizontal.size() > 1) return false;
        // Replaces any earlier key, including a hidden one. With no words at all, both halves stay
        // unset and whoever draws the key picks the corner.
        settings.key =
            Settings::Key::at(vertical.empty() ? std::nullopt : std::optional(vertical.front()),
                              horizontal.empty() ? std::nullopt : std::optional(horizontal.front()));
        return true;
    }
    if (keyword == u"xtics" || keyword == u"ytics") {
        if (!follows_) return false;
        auto v = detail::readDouble(argument);
        // The negated test refuses NaN along with zero and negative distances.
        if (!v || !(*v > 0)) return false;
        (keyword == u"xtics" ? settings.xtics : settings.ytics) = *v;
        return true;
    }
    return false;
}

Settings settings(const Plot& plot) {
    // A copy of its own, since keywords may be erased from it below.
    std::set<std::u16string> follows = followed(plot);
    Pass pass = readPass(plot, follows);
    // A logscale entry may come after the ticks it rules out, so this is known only once
    // everything is read. For "xtics 2" followed by "logscale x", the first pass accepts the 2;
    // the second starts afresh, refuses it and notes it as not followed.
    if (pass.settings.logX || pass.settings.logY) {
        // A tick distance is never taken for a logarithmic axis.
        if (pass.settings.logX) follows.erase(u"xtics");
        if (pass.settings.logY) follows.erase(u"ytics");
        pass = readPass(plot, follows);
    }
    Settings result = pass.settings;
    // The latest entry comes first, with lines ahead of sets. As repeats are dropped below, A, B,
    // A ends up as A, B.
    std::vector<std::u16string> notes(pass.lineNotes.rbegin(), pass.lineNotes.rend());
    notes.insert(notes.end(), pass.setNotes.rbegin(), pass.setNotes.rend());
    for (auto& note : notes)
        if (std::find(result.unfollowed.begin(), result.unfollowed.end(), note) == result.unfollowed.end())
            result.unfollowed.push_back(std::move(note));
    if (const Value* script = plot.options.find(u"script"))
        result.unfollowed.push_back(u"script:\"" + script->description() + u"\"");
    return result;
}

// --- Axes ---

Axis Axis::make(const std::vector<double>& values, const std::optional<Settings::Range>& given, bool log,
                std::optional<double> step, bool zero) {
    const std::optional<double> givenLow = given ? given->low : std::nullopt;
    const std::optional<double> givenHigh = given ? given->high : std::nullopt;
    auto inLogRange = [](double v) { return v >= logLow && v <= logHigh; };

    std::vector<double> kept;
    for (double v : values)
        if (!log || inLogRange(v)) kept.push_back(v);
    // Zero becomes one more value, so it can widen the range but never narrows it. A log axis
    // can't show it and ignores the flag.
    if (!log && zero) kept.push_back(0);

    if (log) {
        // Without usable values, both ends must be given, as there is nothing to derive a missing
        // one from.
        if (kept.empty() && (!givenLow || !givenHigh)) throw Failure(u"A log axis needs values above 0");
        if ((givenLow && *givenLow <= 0) || (givenHigh && *givenHigh <= 0))
            throw Failure(u"A log axis's range must be above 0");
        if ((givenLow && !inLogRange(*givenLow)) || (givenHigh && !inLogRange(*givenHigh)))
            throw Failure(u"A log axis's range must be within 1e-307 to 1e308");
    }

    double low = 0, high = 0;
    if (givenLow)
        low = *givenLow;
    else if (!kept.empty())
        low = *std::min_element(kept.begin(), kept.end());
    if (givenHigh) {
        high = *givenHigh;
    } else if (!kept.empty()) {
        high = *std::max_element(kept.begin(), kept.end());
    } else if (low > 1) {
        high = low;
        low = 1;
    } else {
        // With no values and no given ends, the axis runs from 0 to 1.
        high = 1;
    }
    // Equal ends would make the tick distance zero and the scale divide by zero. A single 7 gives
    // 6 to 8 on a linear axis; a single 100 gives 10 to 1000 on a log one.
    if (low == high) {
        if (log) {
            low /= 10;
            high *= 10;
        } else {
            low -= 1;
            high += 1;
        }
    }
    // A given end can lie beyond all the values: a low end of 10 with values up to 5 gives 5 to
    // 10.
    if (low > high) std::swap(low, high);

    Axis axis;
    axis.log = log;
    if (log) {
        // Ends that weren't given move out to whole powers of ten: values from 3 to 450 give 1 to
        // 1000.
        if (!givenLow) low = std::pow(10.0, std::floor(std::log10(low)));
        if (!givenHigh) high = std::pow(10.0, std::ceil(std::log10(high)));
        // Checked again because the widening and rounding above can push an end out of the range.
        if (!inLogRange(low) || !inLogRange(high))
            throw Failure(u"A log axis's range must be within 1e-307 to 1e308");
        // One tick for each power of ten inside the axis. From 2 to 5 there is none (a is 1, b is
        // 0), so the two ends serve as ticks.
        const double a = std::ceil(std::log10(low)), b = std::floor(std::log10(high));
        if (b >= a)
            for (double k = a; k <= b; ++k)
                axis.ticks.push_back(std::pow(10.0, k));
        else
            axis.ticks = {low, high};
        axis.low = low;
        axis.high = high;
        return axis;
    }

    double distance = 0;
    if (step && std::isfinite(*step) && *step > 0) {
        distance = *step;
    } else {
        // Aims at about five steps of 1, 2, 5 or 10 times a power of ten. For 0 to 23, raw is 4.6
        // and the distance becomes 5, so the axis ends at 25.
        const double raw = (high - low) / 5;
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        const double n = raw / magnitude;
        const double multiplier = n < 1.5 ? 1 : n < 3.5 ? 2 : n < 7.5 ? 5 : 10;
        distance = multiplier * magnitude;
    }
    // A distance that came out as zero or not finite leaves the axis without ticks, but its ends
    // are still set.
    if (std::isfinite(distance) && distance > 0) {
        if (!givenLow) low = std::floor(low / distance) * distance;
        if (!givenHigh) high = std::ceil(high / distance) * distance;
        // Repeated adding gathers rounding error. The tolerance keeps a last tick that lands a
        // hair above the high end, and turns a sum that should be zero, such as 2.8e-17, into 0.
        const double eps = 1e-9 * distance;
        const double limit = high + eps;
        double tick = std::ceil(low / distance) * distance;
        // The cap bounds the work when a set distance is tiny for the range: 0.001 on an axis from
        // 0 to 10 stops after 200 ticks, at 0.199. It also ends the loop if the distance is too
        // small to change the tick.
        while (tick <= limit && axis.ticks.size() < 200) {
            axis.ticks.push_back(std::fabs(tick) < eps ? 0.0 : tick);
            tick += distance;
        }
    }
    axis.low = low;
    axis.high = high;
    return axis;
}

} // namespace quivane::TablePlot
