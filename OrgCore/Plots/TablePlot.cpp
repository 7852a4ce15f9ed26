#include "OrgCore/Plots/TablePlot.h"

#include <algorithm>
#include <cmath>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Commands/Text/ElementAtPoint.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Plots/PlotText.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane::TablePlot {

using detail::readDouble;

Failure::Failure(std::u16string description)
    : UserError(utf16ToUtf8(description)), description_(std::move(description)) {}

const std::u16string_view numberPattern = u"^([<>]?[-+^.0-9]*[0-9][-+^.0-9eEdDx()%:]*|[<>]?[-+]?0[xX][0-9a-"
                                          u"fA-F.]+|[<>]?[-+]?[0-9]+#[0-9a-zA-Z.]+|nan|[-+u]?"
                                          u"inf)$";

const std::u16string_view timestampPattern =
    u"[\\[<](([0-9]{4})-([0-9]{2})-([0-9]{2})(?: *([^\\]+0-9>\\r\\n -]+))?( ([0-9]{1,2}):([0-9]{2}))?)"
    u"[^\\]>\\n]{0,16}[\\]>]";

// --- Values and options ---

Value Value::number(double v) {
    Value value;
    value.kind = Kind::number;
    value.value = v;
    return value;
}

Value Value::symbol(std::u16string text) {
    Value value;
    value.kind = Kind::symbol;
    value.text = std::move(text);
    return value;
}

Value Value::string(std::u16string text) {
    Value value;
    value.kind = Kind::string;
    value.text = std::move(text);
    return value;
}

Value Value::list(std::vector<Value> items) {
    Value value;
    value.kind = Kind::list;
    value.items = std::move(items);
    return value;
}

std::u16string Value::description() const {
    switch (kind) {
    case Kind::string:
    case Kind::symbol:
        return text;
    case Kind::list: {
        std::u16string out = u"(";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += u' ';
            out += items[i].description();
        }
        return out + u")";
    }
    case Kind::number:
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
            return utf8ToUtf16(std::to_string(static_cast<std::int64_t>(value)));
        return detail::shortestText(value);
    }
    return text;
}

bool Value::truthy() const {
    return !(kind == Kind::symbol && text == u"nil");
}

Options Options::defaults() {
    Options options;
    options.values[u"plot-type"] = Value::symbol(u"2d");
    options.values[u"with"] = Value::symbol(u"lines");
    options.values[u"ind"] = Value::number(0);
    return options;
}

const Value* Options::find(std::u16string_view key) const {
    auto it = values.find(std::u16string(key));
    return it == values.end() ? nullptr : &it->second;
}

std::u16string Options::type() const {
    const Value* v = find(u"plot-type");
    return v ? v->description() : u"2d";
}

std::u16string Options::with() const {
    const Value* v = find(u"with");
    return v ? v->description() : u"lines";
}

std::int64_t Options::ind() const {
    const Value* v = find(u"ind");
    if (!v || v->kind != Value::Kind::number) return 0;
    // A column number beyond any integer names no column.
    return detail::truncated(v->value).value_or(0);
}

std::optional<std::u16string> Options::title() const {
    const Value* v = find(u"title");
    return v ? std::optional(v->description()) : std::nullopt;
}

std::optional<std::u16string> Options::file() const {
    const Value* v = find(u"file");
    return v ? std::optional(v->description()) : std::nullopt;
}

std::optional<std::vector<std::int64_t>> Options::deps() const {
    const Value* v = find(u"deps");
    if (!v || v->kind != Value::Kind::list) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const Value& item : v->items)
        if (item.kind == Value::Kind::number)
            if (auto n = detail::truncated(item.value)) out.push_back(*n);
    return out;
}

std::optional<std::vector<std::u16string>> Options::labels() const {
    const Value* v = find(u"labels");
    if (!v || v->kind != Value::Kind::list) return std::nullopt;
    std::vector<std::u16string> out;
    for (const Value& item : v->items)
        out.push_back(item.description());
    return out;
}

const std::vector<Key>& keys() {
    static const std::vector<Key> table{
        {u"type", u"plot-type"},  {u"script", u"script"},
        {u"line", u"line"},       {u"set", u"set"},
        {u"title", u"title"},     {u"ind", u"ind"},
        {u"deps", u"deps"},       {u"with", u"with"},
        {u"file", u"file"},       {u"labels", u"labels"},
        {u"map", u"map"},         {u"timeind", u"timeind"},
        {u"timefmt", u"timefmt"}, {u"min", u"ymin"},
        {u"ymin", u"ymin"},       {u"max", u"ymax"},
        {u"ymax", u"ymax"},       {u"xmin", u"xmin"},
        {u"xmax", u"xmax"},       {u"ticks", u"ticks"},
        {u"trans", u"transpose"}, {u"transpose", u"transpose"},
    };
    return table;
}

namespace {

// Lists nest only as far as a reader should ever need; deeper text stays a word.
constexpr int maxListDepth = 64;

Value readValue(std::u16string_view text, int depth) {
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return Value::string(std::u16string(text.substr(1, text.size() - 2)));
    if (text.size() >= 2 && text.front() == u'(' && text.back() == u')' && depth < maxListDepth) {
        static const Regex item(u"\"[^\"]*\"|[^\\s\"]+");
        const std::u16string_view inner = text.substr(1, text.size() - 2);
        std::vector<Value> items;
        for (const auto& m : item.findAll(inner))
            items.push_back(readValue(m.group(inner), depth + 1));
        return Value::list(std::move(items));
    }
    static const Regex number(u"^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)(e[-+]?[0-9]+)?$");
    if (number.matchesWhole(text))
        if (auto v = readDouble(text); v && std::isfinite(*v)) return Value::number(*v);
    return Value::symbol(std::u16string(text));
}

// The pattern of one option word: the word standing on its own (not the end
// of a longer word such as "xmin" for "min"), a colon and its value.
const Regex& optionPattern(std::u16string_view word) {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const Key& key : keys())
            out.emplace_back(u"(?<![A-Za-z0-9_])" + std::u16string(key.word) +
                             u":(\"[^\"]+?\"|\\([^)]+?\\)|[^ \\t\\n\\r;,.]*)");
        return out;
    }();
    for (size_t i = 0; i < keys().size(); ++i)
        if (keys()[i].word == word) return patterns[i];
    return patterns.front();
}

// The #+PLOT lines of the keyword block directly above the table, read from
// the bottom up.
void collect(EmacsBuffer& buffer, std::int64_t tableStart, Options& options) {
    static const Regex keyword(u"^[ \\t]*#\\+");
    static const Regex plotLine(u"#\\+PLOT: +(.*)$");
    const std::u16string_view text = buffer.text();
    std::int64_t start = tableStart;
    while (start > 0) {
        const std::int64_t previous = buffer.lineStart(start - 1);
        const std::u16string_view line = text.substr(
            static_cast<size_t>(previous), static_cast<size_t>(buffer.lineEnd(previous) - previous));
        if (!keyword.matchAt(line, 0)) break;
        if (auto m = plotLine.search(line)) add(m->group(line, 1), options);
        start = previous;
    }
}

bool isTableElement(EmacsBuffer& buffer, std::int64_t lineStart) {
    const auto element = elementAt(buffer, lineStart);
    return element && (element->kind == SyntaxKind::table || element->kind == SyntaxKind::tableRow ||
                       element->kind == SyntaxKind::dynamicBlock);
}

const std::u16string empty;

const std::u16string& cellAt(const std::vector<std::u16string>& row, std::int64_t index) {
    return index >= 0 && static_cast<size_t>(index) < row.size() ? row[static_cast<size_t>(index)] : empty;
}

} // namespace

namespace detail {

// The start point of the timestamp inside a cell, when the scanner reads the
// matched text completely.
std::optional<Timestamp::Point> cellTimestamp(std::u16string_view cell) {
    static const Regex pattern(timestampPattern);
    auto m = pattern.search(cell);
    if (!m) return std::nullopt;
    const std::u32string scalars = toScalars(m->group(cell));
    auto scanned = scanTimestamp(scalars, 0, static_cast<std::int64_t>(scalars.size()));
    if (!scanned || scanned->end != static_cast<std::int64_t>(scalars.size())) return std::nullopt;
    return scanned->stamp.start;
}

bool isNumberCell(std::u16string_view cell) {
    static const Regex pattern(numberPattern);
    return pattern.matchesWhole(cell);
}

} // namespace detail

Value read(std::u16string_view text) {
    return readValue(text, 0);
}

void add(std::u16string_view line, Options& options) {
    for (const Key& key : keys()) {
        const Regex& pattern = optionPattern(key.word);
        if (key.word == u"line" || key.word == u"set") {
            auto& list = key.word == u"line" ? options.lines : options.sets;
            for (const auto& m : pattern.findAll(line))
                list.insert(list.begin(), read(m.group(line, 1)).description());
            continue;
        }
        if (auto m = pattern.search(line)) options.values[std::u16string(key.key)] = read(m->group(line, 1));
    }
}

Plot plot(std::u16string_view text, std::int64_t position) {
    EmacsBuffer buffer(std::u16string(text),
                       std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(text.size())),
                       OrgSettings::defaults());
    const auto n = buffer.length();
    std::int64_t at = buffer.lineStart(buffer.point());
    for (;;) {
        const std::u16string_view line = buffer.slice(at, buffer.lineContentEnd(at));
        if (Tables::isTableLine(line) && isTableElement(buffer, at)) break;
        const std::int64_t end = buffer.lineEnd(at);
        if (end >= n) throw Failure(u"No table at point");
        at = end + 1;
    }
    buffer.setPoint(at);

    Plot result;
    result.options = Options::defaults();
    collect(buffer, Tables::tableBegin(buffer), result.options);
    Options& options = result.options;
    result.rows = Tables::tableToLisp(buffer);

    if (const Value* t = options.find(u"transpose")) {
        const std::u16string yes = t->description();
        if (yes == u"y" || yes == u"yes" || yes == u"t") {
            std::vector<const std::vector<std::u16string>*> data;
            for (const auto& row : result.rows)
                if (row) data.push_back(&*row);
            size_t width = data.empty() ? 0 : data.front()->size();
            for (const auto* row : data)
                width = std::min(width, row->size());
            const bool hadRule =
                std::any_of(result.rows.begin(), result.rows.end(), [](const auto& r) { return !r; });
            std::vector<Tables::Row> transposed;
            for (size_t c = 0; c < width; ++c) {
                std::vector<std::u16string> row;
                for (const auto* source : data)
                    row.push_back((*source)[c]);
                transposed.emplace_back(std::move(row));
            }
            if (hadRule && !transposed.empty()) transposed.insert(transposed.begin() + 1, std::nullopt);
            result.rows = std::move(transposed);
        }
    }

    const auto& rows = result.rows;
    if (!rows.empty() && rows[0])
        result.columns = static_cast<std::int64_t>(rows[0]->size());
    else if (rows.size() > 1 && rows[1])
        result.columns = static_cast<std::int64_t>(rows[1]->size());

    const std::u16string type = options.type();
    if (type != u"2d" && type != u"3d" && type != u"grid" && type != u"radar")
        throw Failure(u"Org-plot type `" + type + u"' is undefined");

    if (rows.size() >= 2 && !rows[1] && rows[0]) {
        if (!options.find(u"labels")) {
            std::vector<Value> labels;
            for (const auto& cell : *rows[0])
                labels.push_back(Value::string(cell));
            options.values[u"labels"] = Value::list(std::move(labels));
        }
        std::vector<Tables::Row> data;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i]) data.push_back(rows[i]);
        result.rows = std::move(data);
    }

    const std::int64_t ind = options.ind();
    if (type == u"2d" && ind >= 1) {
        std::vector<std::u16string> cells;
        for (const auto& row : result.rows)
            if (row) cells.push_back(cellAt(*row, ind - 1));
        result.timeInd = true;
        for (const auto& cell : cells) {
            static const Regex stamp(timestampPattern);
            if (stamp.contains(cell)) continue;
            result.timeInd = false;
            result.textInd = options.with() == u"hist" ||
                             std::any_of(cells.begin(), cells.end(),
                                         [](const std::u16string& c) { return !detail::isNumberCell(c); });
            break;
        }
    }

    if (type == u"radar" && !options.find(u"script")) radar(result);
    return result;
}

std::vector<Series> series(const Plot& plot, const CalendarContext& calendar) {
    std::vector<Series> out;
    if (plot.columns == 0) return out;
    std::vector<const std::vector<std::u16string>*> data;
    for (const auto& row : plot.rows)
        if (row) data.push_back(&*row);
    const Options& options = plot.options;
    const std::int64_t ind = options.ind();
    const auto deps = options.deps();
    const auto labels = options.labels();
    const bool labelled = plot.textInd || options.with() == u"histograms";
    for (std::int64_t c = 1; c <= plot.columns; ++c) {
        if (c == ind) continue;
        if (deps && std::find(deps->begin(), deps->end(), c) == deps->end()) continue;
        Series s;
        s.label = labels && static_cast<std::int64_t>(labels->size()) >= c
                      ? (*labels)[static_cast<size_t>(c - 1)]
                      : utf8ToUtf16(std::to_string(c));
        for (size_t r = 0; r < data.size(); ++r) {
            const auto& row = *data[r];
            if (static_cast<std::int64_t>(row.size()) < c) continue;
            const std::u16string& cell = row[static_cast<size_t>(c - 1)];
            if (!detail::isNumberCell(cell)) continue;
            std::u16string kept;
            for (char16_t ch : cell)
                if (std::u16string_view(u"0123456789.-+eE").find(ch) != std::u16string_view::npos) kept += ch;
            const auto y = readDouble(kept);
            if (!y) continue;
            Series::Point point;
            point.y = *y;
            if (ind < 1 || static_cast<std::int64_t>(row.size()) < ind) {
                point.x = Series::X::number(static_cast<double>(r + 1));
            } else {
                const std::u16string& xCell = row[static_cast<size_t>(ind - 1)];
                std::optional<Timestamp::Point> stamp;
                if (plot.timeInd) stamp = detail::cellTimestamp(xCell);
                if (stamp) {
                    auto instant = calendar.instant(stamp->year, stamp->month, stamp->day,
                                                    stamp->hour.value_or(0), stamp->minute.value_or(0));
                    const Instant when =
                        instant.value_or(std::chrono::time_point_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now()));
                    point.x = Series::X::date(static_cast<double>(when.time_since_epoch().count()) / 1000.0);
                } else if (!labelled) {
                    point.x = Series::X::number(lispNumber(xCell).value);
                } else {
                    point.x = Series::X::text(xCell);
                }
            }
            s.points.push_back(std::move(point));
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::u16string strftime(std::u16string_view format, const Timestamp::Point& point) {
    // Table dates carry no seconds.
    DateComponents date;
    date.year = point.year;
    date.month = point.month;
    date.day = point.day;
    date.hour = point.hour.value_or(0);
    date.minute = point.minute.value_or(0);
    return formatNumericDate(format, date);
}

} // namespace quivane::TablePlot
