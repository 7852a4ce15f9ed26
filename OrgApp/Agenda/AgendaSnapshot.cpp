#include "OrgApp/Agenda/AgendaSnapshot.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <queue>
#include <set>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/WidgetFiles/WidgetData.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/JsonFields.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Time/ISODate.h"
#include "OrgCore/Time/ISODateJson.h"

namespace quivane {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

std::optional<AgendaSnapshot::Hex> pair(const std::optional<RGBA>& light, const std::optional<RGBA>& dark) {
    if (!light && !dark) return std::nullopt;
    return AgendaSnapshot::Hex{(light ? *light : *dark).hex(), (dark ? *dark : *light).hex()};
}

template <typename Lookup> std::optional<AgendaSnapshot::Hex> pairOf(Lookup lookup) {
    return pair(lookup(false), lookup(true));
}

std::u16string_view statusRole(AgendaRow::Status status) {
    switch (status) {
    case AgendaRow::Status::overdue:
        return u"agenda-overdue";
    case AgendaRow::Status::dueSoon:
        return u"agenda-due-soon";
    case AgendaRow::Status::normal:
        return u"agenda-time";
    case AgendaRow::Status::done:
        return u"done";
    }
    return u"agenda-time";
}

// A row handed over by value gives its texts to the snapshot's row.
// Its colour pairs are the palette's, each pair made once.
using SharedPairs =
    std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<const AgendaSnapshot::Hex>>;

AgendaSnapshot::SharedHex shared(std::optional<AgendaSnapshot::Hex> hex, SharedPairs& palette) {
    if (!hex) return std::nullopt;
    std::shared_ptr<const AgendaSnapshot::Hex>& held = palette[{hex->light, hex->dark}];
    if (!held) held = std::make_shared<const AgendaSnapshot::Hex>(std::move(*hex));
    return AgendaSnapshot::SharedHex(held);
}

template <typename Source>
AgendaSnapshot::Row convert(Source&& row, Instant dayStart, const ThemeSpec& theme, SharedPairs& palette) {
    AgendaSnapshot::Row r;
    r.id = std::forward<Source>(row).id;
    r.gutter = std::forward<Source>(row).gutter;
    r.status = std::u16string(AgendaRow::text(row.status));
    r.title = std::forward<Source>(row).title;
    r.category = std::forward<Source>(row).category;
    r.todo = std::forward<Source>(row).todo;
    r.priority = std::forward<Source>(row).priority;
    r.isDone = row.isDone;
    r.isEvent = row.isEvent();
    auto time = [&](std::optional<std::int64_t> v) -> std::optional<Instant> {
        if (!v) return std::nullopt;
        return dayStart + std::chrono::minutes((*v / 100) * 60 + *v % 100);
    };
    r.start = time(row.start);
    r.end = time(row.end);
    if (row.item) {
        if (row.item->path) r.path = *row.item->path;
        r.offset = row.item->headingOffset ? row.item->headingOffset : row.item->markerOffset;
    }
    const std::u16string_view role = statusRole(row.status);
    r.statusColor = shared(pairOf([&](bool d) { return theme.color(role, d); }), palette);
    if (r.todo)
        r.todoColor = shared(pairOf([&](bool d) { return theme.todoColor(*r.todo, r.isDone, d); }), palette);
    if (r.priority)
        r.priorityColor =
            shared(pairOf([&](bool d) { return theme.priorityColor(*r.priority, d); }), palette);
    if (row.event) {
        r.categoryColor =
            shared(row.event->color ? pair(row.event->color, row.event->color)
                                    : pairOf([&](bool d) { return theme.color(u"agenda-event", d); }),
                   palette);
    } else {
        r.categoryColor = shared(
            pairOf([&](bool d) { return std::optional(theme.categoryColor(r.category, d)); }), palette);
    }
    return r;
}

Json hexJson(const AgendaSnapshot::Hex& h) {
    return Json{{"dark", utf8(h.dark)}, {"light", utf8(h.light)}};
}

// A row's JSON, written straight into the file's text in its sorted keys:
// a big week has hundreds of thousands of rows, and a JSON value made of
// each first would take several times the text and its time. The texts are
// escaped as the JSON library escapes them (the widgets read either alike).
class RowWriter {
  public:
    explicit RowWriter(std::string& out) : out_(out) {}

    void row(const AgendaSnapshot::Row& r) {
        out_ += "{\"category\":";
        text(r.category);
        if (r.categoryColor) hex(",\"categoryColor\":", *r.categoryColor);
        if (r.end) date(",\"end\":", *r.end);
        out_ += ",\"gutter\":";
        text(r.gutter);
        out_ += ",\"id\":";
        text(r.id);
        out_ += r.isDone ? ",\"isDone\":true" : ",\"isDone\":false";
        out_ += r.isEvent ? ",\"isEvent\":true" : ",\"isEvent\":false";
        if (r.offset) {
            out_ += ",\"offset\":";
            char digits[24];
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *r.offset);
            out_.append(digits, end);
        }
        if (r.path) {
            out_ += ",\"path\":";
            text(*r.path);
        }
        if (r.priority) {
            out_ += ",\"priority\":";
            text(*r.priority);
        }
        if (r.priorityColor) hex(",\"priorityColor\":", *r.priorityColor);
        if (r.start) date(",\"start\":", *r.start);
        out_ += ",\"status\":";
        text(r.status);
        if (r.statusColor) hex(",\"statusColor\":", *r.statusColor);
        out_ += ",\"title\":";
        text(r.title);
        if (r.todo) {
            out_ += ",\"todo\":";
            text(*r.todo);
        }
        if (r.todoColor) hex(",\"todoColor\":", *r.todoColor);
        out_ += '}';
    }

  private:
    // UTF-8 (a lone surrogate as U+FFFD), with quotes, backslashes and
    // control characters escaped, the short forms where JSON has them.
    void text(std::u16string_view value) {
        utf8_.clear();
        appendUtf8(utf8_, value);
        out_ += '"';
        std::size_t from = 0;
        for (std::size_t i = 0; i < utf8_.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(utf8_[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(utf8_, from, i - from);
            from = i + 1;
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default: {
                static constexpr char hexDigits[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += hexDigits[c >> 4];
                out_ += hexDigits[c & 0xF];
            }
            }
        }
        out_.append(utf8_, from, std::string::npos);
        out_ += '"';
    }
    void hex(const char* key, const AgendaSnapshot::Hex& h) {
        out_ += key;
        out_ += "{\"dark\":";
        text(h.dark);
        out_ += ",\"light\":";
        text(h.light);
        out_ += '}';
    }
    void date(const char* key, Instant at) {
        out_ += key;
        out_ += '"';
        out_ += ISODate::format(at);
        out_ += '"';
    }

    std::string& out_;
    std::string utf8_;
};

using namespace JsonFields;

AgendaSnapshot::Hex hex(const Json& j) {
    if (!j.is_object()) throw Bad{};
    return {text(need(j, "light")), text(need(j, "dark"))};
}

AgendaSnapshot::Row row(const Json& j, SharedPairs& palette) {
    if (!j.is_object()) throw Bad{};
    AgendaSnapshot::Row r;
    r.id = text(need(j, "id"));
    r.gutter = text(need(j, "gutter"));
    r.status = text(need(j, "status"));
    r.title = text(need(j, "title"));
    r.category = text(need(j, "category"));
    r.isDone = flag(need(j, "isDone"));
    r.isEvent = flag(need(j, "isEvent"));
    r.todo = optional<std::u16string>(j, "todo", text);
    r.priority = optional<std::u16string>(j, "priority", text);
    r.start = optional<Instant>(j, "start", instant);
    r.end = optional<Instant>(j, "end", instant);
    r.path = optional<std::u16string>(j, "path", text);
    r.offset = optional<std::int64_t>(j, "offset", integer);
    r.statusColor = shared(optional<AgendaSnapshot::Hex>(j, "statusColor", hex), palette);
    r.todoColor = shared(optional<AgendaSnapshot::Hex>(j, "todoColor", hex), palette);
    r.priorityColor = shared(optional<AgendaSnapshot::Hex>(j, "priorityColor", hex), palette);
    r.categoryColor = shared(optional<AgendaSnapshot::Hex>(j, "categoryColor", hex), palette);
    return r;
}

std::vector<AgendaSnapshot::Row> rows(const Json& j, SharedPairs& palette) {
    if (!j.is_array()) throw Bad{};
    std::vector<AgendaSnapshot::Row> out;
    for (const Json& r : j)
        out.push_back(row(r, palette));
    return out;
}

std::optional<Instant> nextMidnight(Instant at, const CalendarContext& calendar) {
    const DateComponents c = calendar.components(at);
    return calendar.instant(c.year, c.month, c.day + 1);
}

std::optional<Instant> reference(const AgendaSnapshot::Row& r) {
    return r.end ? r.end : r.start;
}

// A 64-bit digest of the days and colours, read field by field: it stands
// for them in what is remembered of a file, so a snapshot's rows are not
// kept a second time for the next comparison.
class Digest {
  public:
    void add(std::u16string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        for (char16_t c : text) {
            hash_ ^= static_cast<std::uint64_t>(c);
            hash_ *= prime;
        }
    }
    void add(std::uint64_t value) { mix(value); }
    void add(bool value) { mix(value ? 1 : 0); }
    void add(std::int64_t value) { mix(static_cast<std::uint64_t>(value)); }
    // In whole seconds, as the file holds it.
    void add(Instant at) {
        add(static_cast<std::int64_t>(
            std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count()));
    }
    void add(const AgendaSnapshot::Hex& hex) {
        add(std::u16string_view(hex.light));
        add(std::u16string_view(hex.dark));
    }
    void add(const AgendaSnapshot::SharedHex& value) {
        add(value.has_value());
        if (value) add(*value);
    }
    template <typename T> void add(const std::optional<T>& value) {
        add(value.has_value());
        if (value) add(*value);
    }
    void add(const std::u16string& text) { add(std::u16string_view(text)); }
    void add(const SharedText& text) { add(text.view()); }
    void add(const AgendaSnapshot::Row& r) {
        add(r.id);
        add(r.gutter);
        add(r.status);
        add(r.title);
        add(r.category);
        add(r.todo);
        add(r.priority);
        add(r.isDone);
        add(r.isEvent);
        add(r.start);
        add(r.end);
        add(r.path);
        add(r.offset);
        add(r.statusColor);
        add(r.todoColor);
        add(r.priorityColor);
        add(r.categoryColor);
    }
    void add(const std::vector<AgendaSnapshot::Row>& rows) {
        add(static_cast<std::uint64_t>(rows.size()));
        for (const AgendaSnapshot::Row& r : rows)
            add(r);
    }
    std::uint64_t value() const { return hash_; }

  private:
    // FNV-1a, a word or a UTF-16 unit at a time.
    static constexpr std::uint64_t prime = 0x100000001B3ull;
    void mix(std::uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            hash_ ^= (word >> (8 * i)) & 0xFFu;
            hash_ *= prime;
        }
    }
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A stretch of one day's overdue rows or other rows. A big week's rows are
// digested and encoded a stretch at a time side by side: read on one core,
// its hundreds of thousands of rows took most of the time between the
// widgets' agenda and their file. The stretches are cut the same way for
// every snapshot, so that equal snapshots have equal digests.
struct RowStretch {
    const std::vector<AgendaSnapshot::Row>* rows;
    std::size_t from;
    std::size_t to;
};
constexpr std::size_t rowsAStretch = 2048;

void cutRows(const std::vector<AgendaSnapshot::Row>& rows, std::vector<RowStretch>& out) {
    for (std::size_t from = 0; from < rows.size(); from += rowsAStretch)
        out.push_back({&rows, from, std::min(rows.size(), from + rowsAStretch)});
}

std::size_t stretchThreads(std::size_t stretches) {
    return stretches > 1 ? std::min(stretches, coreCount()) : 1;
}

// The cuts of a snapshot's rows, in the order of its days, each day's
// overdue rows before its other rows.
std::vector<RowStretch> stretchesOf(const AgendaSnapshot& s) {
    std::vector<RowStretch> stretches;
    for (const AgendaSnapshot::Day& day : s.days) {
        cutRows(day.overdue, stretches);
        cutRows(day.rows, stretches);
    }
    return stretches;
}

std::uint64_t stretchDigest(const RowStretch& stretch) {
    Digest d;
    for (std::size_t i = stretch.from; i < stretch.to; ++i)
        d.add((*stretch.rows)[i]);
    return d.value();
}

// The snapshot's digest from those of its stretches (stretchesOf).
std::uint64_t digestOf(const AgendaSnapshot& s, const std::vector<RowStretch>& stretches,
                       const std::vector<std::uint64_t>& digests) {
    Digest d;
    d.add(static_cast<std::uint64_t>(s.days.size()));
    std::size_t next = 0;
    for (const AgendaSnapshot::Day& day : s.days) {
        d.add(day.day);
        d.add(day.date);
        d.add(day.header);
        for (const std::vector<AgendaSnapshot::Row>* rows : {&day.overdue, &day.rows}) {
            d.add(static_cast<std::uint64_t>(rows->size()));
            for (; next < stretches.size() && stretches[next].rows == rows; ++next)
                d.add(digests[next]);
        }
        d.add(day.unlistedOpen);
        d.add(day.unlistedOverdue);
    }
    d.add(static_cast<std::uint64_t>(s.colors.size()));
    for (const auto& [role, hex] : s.colors) {
        d.add(role);
        d.add(hex);
    }
    return d.value();
}

std::uint64_t digest(const AgendaSnapshot& s) {
    const std::vector<RowStretch> stretches = stretchesOf(s);
    std::vector<std::uint64_t> digests(stretches.size());
    forEachOnThreads(stretches.size(), stretchThreads(stretches.size()),
                     [&](std::size_t k) { digests[k] = stretchDigest(stretches[k]); });
    return digestOf(s, stretches, digests);
}

// What a file was last seen to hold: the digest of the days and colours
// this process wrote there or found there, and the file's identity, size
// and modification time at that moment. While those stay, the file has not
// been touched since and still holds those days, so an equal snapshot need
// not be encoded (the bulk of the cost) nor the file read again.
struct Seen {
    std::uint64_t digest = 0;
    struct Facts {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const Facts&) const = default;
    } facts;
};

std::optional<Seen::Facts> fileFacts(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return Seen::Facts{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::mutex seenMutex;
std::map<fs::path, Seen>& seenFiles() {
    static std::map<fs::path, Seen> seen;
    return seen;
}

void remember(const fs::path& file, std::uint64_t digest) {
    std::optional<Seen::Facts> facts = fileFacts(file);
    std::lock_guard lock(seenMutex);
    if (facts)
        seenFiles()[file] = {digest, *facts};
    else
        seenFiles().erase(file);
}

// Which rows of a day, its rows then its overdue rows, a widget may show:
// those `upcoming` may give among its first `shownAtMost` at some moment,
// which also covers the first rows not done of a day shown as tomorrow,
// and the first overdue row. A row not done whose reference time is r
// shows at some moment exactly when fewer than `shownAtMost` rows not done
// before it are still to come at r, those without a reference time or with
// one at r or later (an earlier moment only adds to them). A row without
// one is still to come at every moment, so the rows before it still to
// come at the day's end count. The latest reference times seen so far
// answer both.
std::vector<bool> shownRows(const std::vector<AgendaRow>& rows, const std::vector<AgendaRow>& overdue) {
    std::vector<bool> shown(rows.size() + overdue.size(), false);
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    // The `shownAtMost` latest reference times of the rows so far, the
    // earliest of them first.
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> latest;
    std::size_t at = 0;
    for (const std::vector<AgendaRow>* list : {&rows, &overdue})
        for (const AgendaRow& r : *list) {
            const std::size_t i = at++;
            if (r.isDone) continue;
            const std::optional<std::int64_t> v = r.end ? r.end : r.start;
            const std::int64_t ref = v ? (*v / 100) * 60 + *v % 100 : none;
            if (latest.size() < AgendaSnapshot::shownAtMost || latest.top() < ref) shown[i] = true;
            latest.push(ref);
            if (latest.size() > AgendaSnapshot::shownAtMost) latest.pop();
        }
    if (!overdue.empty()) shown[rows.size()] = true;
    return shown;
}

} // namespace

std::optional<AppLink> AgendaSnapshot::Row::link() const {
    if (!path || !offset) return std::nullopt;
    return AppLink::entry(path->str(), *offset);
}

AgendaSnapshot::Builder::Builder(std::int64_t today, std::int64_t dayCount, const ThemeSpec& theme,
                                 const CalendarContext& calendar, std::size_t openLimit, bool keepsDays)
    : today_(today), dayCount_(dayCount), theme_(theme), calendar_(calendar), openLimit_(openLimit),
      keepsDays_(keepsDays) {}

void AgendaSnapshot::Builder::add(const AgendaDayGroup& group) {
    addGroup(group);
}

void AgendaSnapshot::Builder::add(AgendaDayGroup&& group) {
    addGroup(std::move(group));
}

template <typename Group> void AgendaSnapshot::Builder::addGroup(Group&& g) {
    if (g.day < today_ || g.day >= today_ + dayCount_) return;
    const Instant date = g.date(calendar_);
    if (first_) {
        // Read before the day's rows give their texts away.
        first_ = false;
        for (const std::vector<AgendaRow>* rows : {&g.overdue, &g.rows})
            for (const AgendaRow& r : *rows) {
                if (r.isDone) continue;
                if (open_.rows.size() < openLimit_)
                    open_.rows.push_back(convert(r, date, theme_, palette_));
                else
                    ++open_.more;
            }
    }
    if (!keepsDays_) return;
    Day d;
    d.day = g.day;
    d.date = date;
    d.header = g.header;
    // The rows of a group given by value give their texts away.
    const auto handed = [](auto& r) -> decltype(auto) {
        if constexpr (std::is_const_v<std::remove_reference_t<decltype(r)>>)
            return r;
        else
            return std::move(r);
    };
    // A day too long to list whole (a big file's today holds hundreds of
    // thousands of overdue rows) makes rows only of those a widget may show.
    const bool whole = g.overdue.size() + g.rows.size() <= listedWhole;
    const std::vector<bool> shown = whole ? std::vector<bool>() : shownRows(g.rows, g.overdue);
    std::size_t at = 0;
    for (auto* from : {&g.rows, &g.overdue}) {
        const bool overdue = from == &g.overdue;
        std::vector<Row>& to = overdue ? d.overdue : d.rows;
        if (whole) to.reserve(from->size());
        for (auto& r : *from) {
            if (whole || shown[at++]) {
                to.push_back(convert(handed(r), date, theme_, palette_));
            } else if (!r.isDone && !r.isEvent()) {
                ++d.unlistedOpen;
                if (overdue) ++d.unlistedOverdue;
            }
        }
    }
    days_.push_back(std::move(d));
}

AgendaSnapshot AgendaSnapshot::Builder::take(Instant generated) {
    AgendaSnapshot s;
    s.generated = generated;
    s.days = std::move(days_);
    const auto& system = ThemeSpec::systemDefaults();
    for (std::u16string_view role :
         {u"agenda-today", u"agenda-time", u"agenda-date", u"foreground", u"agenda-background"}) {
        const std::optional<RGBA> light = theme_.color(role, false), dark = theme_.color(role, true);
        if (std::find(system.begin(), system.end(), role) != system.end()) {
            if (!light && !dark) continue;
            s.colors[std::u16string(role)] = {light ? light->hex() : u"", dark ? dark->hex() : u""};
        } else if (std::optional<Hex> h = pair(light, dark)) {
            s.colors[std::u16string(role)] = *h;
        }
    }
    return s;
}

AgendaSnapshot AgendaSnapshot::build(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                                     std::int64_t dayCount, const ThemeSpec& theme, Instant generated,
                                     const CalendarContext& calendar) {
    Builder builder(today, dayCount, theme, calendar, 0, true);
    for (const AgendaDayGroup& g : groups)
        builder.add(g);
    return builder.take(generated);
}

AgendaSnapshot::OpenRows AgendaSnapshot::openRows(const std::vector<AgendaDayGroup>& groups, std::int64_t today,
                                                  std::int64_t dayCount, const ThemeSpec& theme,
                                                  const CalendarContext& calendar, std::size_t limit) {
    Builder builder(today, dayCount, theme, calendar, limit, false);
    for (const AgendaDayGroup& g : groups)
        builder.add(g);
    return builder.takeOpenRows();
}

fs::path AgendaSnapshot::file() {
    return WorkspaceModel::defaultDirectory() / "Widgets" / "agenda.json";
}

namespace {

// The file's text in pieces, in order: the text between the lists of rows
// and, in a piece of its own, each stretch of rows, left empty here for the
// stretch's encoding. The last piece begins "],\"generated\":". Written a row
// at a time, in the order a whole value would write its sorted keys: the
// week of a big file as one JSON value takes several times the text it
// becomes.
struct Layout {
    std::vector<std::string> pieces;
    // Each stretch with the index of its piece, in the order of the pieces.
    std::vector<std::pair<std::size_t, RowStretch>> stretches;
};

Layout layoutOf(const AgendaSnapshot& s) {
    Layout layout;
    std::vector<std::string>& pieces = layout.pieces;
    Json colors = Json::object();
    for (const auto& [role, h] : s.colors)
        colors[utf8(role)] = hexJson(h);
    std::string between = "{\"colors\":" + dump(colors) + ",\"days\":[";
    const auto rowsOf = [&](const std::vector<AgendaSnapshot::Row>& rows) {
        between += '[';
        std::vector<RowStretch> cut;
        cutRows(rows, cut);
        for (std::size_t k = 0; k < cut.size(); ++k) {
            if (k > 0) between += ',';
            pieces.push_back(std::exchange(between, {}));
            layout.stretches.push_back({pieces.size(), cut[k]});
            pieces.emplace_back();
        }
        between += ']';
    };
    for (std::size_t i = 0; i < s.days.size(); ++i) {
        const AgendaSnapshot::Day& d = s.days[i];
        if (i > 0) between += ',';
        between += "{\"date\":" + dump(ISODate::format(d.date)) + ",\"day\":" + dump(d.day) +
                   ",\"header\":" + dump(utf8(d.header)) + ",\"overdue\":";
        rowsOf(d.overdue);
        between += ",\"rows\":";
        rowsOf(d.rows);
        if (d.unlistedOpen != 0) between += ",\"unlistedOpen\":" + dump(d.unlistedOpen);
        if (d.unlistedOverdue != 0) between += ",\"unlistedOverdue\":" + dump(d.unlistedOverdue);
        between += '}';
    }
    pieces.push_back(std::move(between));
    pieces.push_back("],\"generated\":" + dump(ISODate::format(s.generated)) + '}');
    return layout;
}

void encodeStretch(const RowStretch& stretch, std::string& out) {
    RowWriter writer(out);
    // Once the first rows show how long a row runs, room for the stretch
    // is made once, not doubled as it grows.
    constexpr std::size_t sample = 64;
    const std::size_t count = stretch.to - stretch.from;
    for (std::size_t i = stretch.from; i < stretch.to; ++i) {
        if (i > stretch.from) out += ',';
        writer.row((*stretch.rows)[i]);
        if (i + 1 - stretch.from == sample && count > 2 * sample)
            out.reserve(out.size() / sample * count / 8 * 9 + 256);
    }
}

// The snapshot's digest from those of the layout's stretches, which are cut
// as stretchesOf cuts them.
std::uint64_t layoutDigest(const AgendaSnapshot& s, const Layout& layout,
                           const std::vector<std::uint64_t>& digests) {
    std::vector<RowStretch> cut;
    cut.reserve(layout.stretches.size());
    for (const auto& [at, stretch] : layout.stretches)
        cut.push_back(stretch);
    return digestOf(s, cut, digests);
}

// The file's text in pieces, every stretch encoded side by side. With
// `digested`, the snapshot's digest is computed in the same pass over the
// rows and put there.
std::vector<std::string> encodePieces(const AgendaSnapshot& s, std::uint64_t* digested = nullptr) {
    Layout layout = layoutOf(s);
    std::vector<std::string>& pieces = layout.pieces;
    const auto& stretches = layout.stretches;
    std::vector<std::uint64_t> digests(digested ? stretches.size() : 0);
    forEachOnThreads(stretches.size(), stretchThreads(stretches.size()), [&](std::size_t k) {
        const auto& [at, stretch] = stretches[k];
        if (digested) digests[k] = stretchDigest(stretch);
        encodeStretch(stretch, pieces[at]);
    });
    if (digested) *digested = layoutDigest(s, layout, digests);
    return std::move(pieces);
}

// The same text handed to `put` piece by piece, as many stretches encoded
// side by side at a time as there are cores, each let go once handed on: a
// big week's text, a hundred megabytes, is never held whole beside its rows.
void encodeStreamed(const AgendaSnapshot& s, const WidgetData::Replacement::Put& put) {
    Layout layout = layoutOf(s);
    std::vector<std::string>& pieces = layout.pieces;
    const auto& stretches = layout.stretches;
    const std::size_t threads = stretchThreads(stretches.size());
    std::size_t next = 0; // the first piece not yet handed on
    const auto handOn = [&](std::size_t to) {
        for (; next < to; ++next) {
            put(pieces[next]);
            std::string().swap(pieces[next]);
        }
    };
    for (std::size_t first = 0; first < stretches.size(); first += threads) {
        const std::size_t count = std::min(threads, stretches.size() - first);
        forEachOnThreads(count, threads, [&](std::size_t k) {
            const auto& [at, stretch] = stretches[first + k];
            encodeStretch(stretch, pieces[at]);
        });
        handOn(stretches[first + count - 1].first + 1);
    }
    handOn(pieces.size());
}

std::string joined(const std::vector<std::string>& pieces) {
    std::size_t size = 0;
    for (const std::string& p : pieces)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string& p : pieces)
        out += p;
    return out;
}

// Whether `stored` holds the pieces' text up to their "generated" key, and
// that key where they have it.
bool sameUpToGenerated(const std::string& stored, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        if (stored.compare(at, pieces[k].size(), pieces[k]) != 0) return false;
        at += pieces[k].size();
    }
    // The last piece's "]," and the key that follows it.
    const std::size_t cut = at + 1;
    return stored.size() > cut && stored.compare(at, 2, pieces.back(), 0, 2) == 0 &&
           stored.find(",\"generated\":", cut) == cut;
}

} // namespace

std::string AgendaSnapshot::encode() const {
    return joined(encodePieces(*this));
}

std::optional<AgendaSnapshot> AgendaSnapshot::decode(std::string_view bytes) {
    return decoded<AgendaSnapshot>(bytes, [](const Json& top) -> std::optional<AgendaSnapshot> {
        AgendaSnapshot s;
        s.generated = instant(need(top, "generated"));
        const Json& colors = need(top, "colors");
        if (!colors.is_object()) return std::nullopt;
        for (const auto& [role, h] : colors.items())
            s.colors[utf8ToUtf16(role)] = hex(h);
        const Json& days = need(top, "days");
        if (!days.is_array()) return std::nullopt;
        SharedPairs palette;
        for (const Json& d : days) {
            if (!d.is_object()) return std::nullopt;
            Day& day = s.days.emplace_back();
            day.day = integer(need(d, "day"));
            day.date = instant(need(d, "date"));
            day.header = text(need(d, "header"));
            day.overdue = rows(need(d, "overdue"), palette);
            day.rows = rows(need(d, "rows"), palette);
            day.unlistedOpen = optional<std::int64_t>(d, "unlistedOpen", integer).value_or(0);
            day.unlistedOverdue = optional<std::int64_t>(d, "unlistedOverdue", integer).value_or(0);
        }
        return s;
    });
}

std::optional<AgendaSnapshot> AgendaSnapshot::read(const fs::path& file) {
    std::optional<std::string> bytes = WidgetData::readBytes(file);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

// The largest file `write` decodes to compare with what it would write.
constexpr std::size_t bigComparison = std::size_t{8} << 20;

bool AgendaSnapshot::write(const fs::path& file) const {
    return finish(prepare(file), this);
}

// The rows from which a week is digested in the pass that encodes it.
constexpr std::size_t bigDigest = std::size_t{16} * 2048;

AgendaSnapshot::Prepared AgendaSnapshot::prepare(const fs::path& file) const {
    // A file untouched since this process wrote or read it holds the days
    // its digest stands for: another digest is a change, written without
    // reading the file back. Every edit that moves a heading changes the
    // rows' offsets, and reading and decoding both forms of a big agenda
    // to find that out takes several times the file's size in memory.
    // Read once: a big week's digest takes a pass over all its texts, and
    // for a week of many rows and a file not known here it is the pass that
    // encodes them, which the comparison with the file's bytes needs anyway.
    Prepared prepared{file, 0, nullptr};
    std::size_t rows = 0;
    for (const Day& d : days)
        rows += d.overdue.size() + d.rows.size();
    std::optional<std::uint64_t> seen; // the digest the file was seen holding
    if (std::optional<Seen::Facts> facts = fileFacts(file)) {
        std::lock_guard lock(seenMutex);
        const auto it = seenFiles().find(file);
        if (it != seenFiles().end() && it->second.facts == *facts) seen = it->second.digest;
    }
    // A big week for a file known to this process is digested first, and
    // written beside it as it is encoded only when the digest differs, each
    // stretch let go once written: its text is never held whole beside the
    // rows, or beside the rest of the pass's week still being freed. The
    // digest takes a pass of its own over the rows, on every core: made in
    // the encoding, it would come only once the whole text was written, and
    // a week found the same (typing at the end of a big file moves no row)
    // would be written for nothing.
    if (rows >= bigDigest && seen) {
        prepared.digest = digest(*this);
        if (prepared.digest == *seen) return prepared;
        prepared.replacement = std::make_shared<WidgetData::Replacement>(
            file, [this](const WidgetData::Replacement::Put& put) { encodeStreamed(*this, put); });
        return prepared;
    }
    std::shared_ptr<const std::vector<std::string>> pieces;
    if (rows < bigDigest)
        prepared.digest = digest(*this);
    else
        pieces = std::make_shared<const std::vector<std::string>>(encodePieces(*this, &prepared.digest));
    if (seen && *seen == prepared.digest) return prepared;
    const bool known = seen.has_value();
    if (!pieces) pieces = std::make_shared<const std::vector<std::string>>(encodePieces(*this));
    // The encoding is canonical and "generated" is its last key, so a file
    // that holds the same bytes up to it holds the same days and colours;
    // any other file is decoded and compared in the written form, so that
    // sub-second parts and text the file cannot hold never count as a change.
    if (std::optional<std::string> stored = known ? std::nullopt : WidgetData::readBytes(file)) {
        if (sameUpToGenerated(*stored, *pieces)) {
            remember(file, prepared.digest);
            return prepared;
        }
        // Decoded, a big week takes many times its bytes, and both forms
        // would be held at once: a big file whose bytes differ is written
        // again instead.
        std::optional<AgendaSnapshot> old = stored->size() <= bigComparison ? decode(*stored) : std::nullopt;
        stored.reset();
        std::optional<AgendaSnapshot> mine = old ? decode(joined(*pieces)) : std::nullopt;
        if (mine && old->days == mine->days && old->colors == mine->colors) {
            remember(file, prepared.digest);
            return prepared;
        }
    }
    // Written piece by piece: the whole text is never held at once beside them.
    prepared.replacement = std::make_shared<WidgetData::Replacement>(
        file, std::vector<std::string_view>(pieces->begin(), pieces->end()));
    // A big week's text, a hundred megabytes, is freed beside what follows
    // rather than before it: the pass that writes it has little of its wait
    // left.
    AgendaModel::freeElsewhere(std::move(pieces));
    return prepared;
}

bool AgendaSnapshot::finish(const Prepared& prepared, const AgendaSnapshot* snapshot) {
    if (prepared.replacement) {
        prepared.replacement->putInPlace();
        remember(prepared.file, prepared.digest);
        return true;
    }
    // Found holding these days: so it still does, unless it was written since.
    if (std::optional<Seen::Facts> facts = fileFacts(prepared.file)) {
        std::lock_guard lock(seenMutex);
        const auto it = seenFiles().find(prepared.file);
        if (it != seenFiles().end() && it->second.facts == *facts && it->second.digest == prepared.digest)
            return false;
    }
    if (!snapshot) return false;
    const Prepared again = snapshot->prepare(prepared.file);
    return again.replacement && finish(again, nullptr);
}

const AgendaSnapshot::Day* AgendaSnapshot::day(Instant at, const CalendarContext& calendar) const {
    for (const Day& d : days)
        if (calendar.sameDay(d.date, at)) return &d;
    return nullptr;
}

const AgendaSnapshot::Day* AgendaSnapshot::dayAfter(Instant at, const CalendarContext& calendar) const {
    std::optional<Instant> next = nextMidnight(at, calendar);
    return next ? day(*next, calendar) : nullptr;
}

std::vector<AgendaSnapshot::Row> AgendaSnapshot::upcoming(Instant at, const CalendarContext& calendar) const {
    std::vector<Row> result;
    const Day* d = day(at, calendar);
    if (!d) return result;
    for (const std::vector<Row>* list : {&d->rows, &d->overdue})
        for (const Row& r : *list) {
            if (r.isDone) continue;
            const std::optional<Instant> ref = reference(r);
            if (!ref || *ref >= at) result.push_back(r);
        }
    return result;
}

std::int64_t AgendaSnapshot::openCount(Instant at, const CalendarContext& calendar) const {
    const Day* d = day(at, calendar);
    if (!d) return 0;
    return std::count_if(d->rows.begin(), d->rows.end(), [](const Row& r) { return r.isOpen(); }) +
           std::count_if(d->overdue.begin(), d->overdue.end(), [](const Row& r) { return r.isOpen(); }) +
           d->unlistedOpen;
}

std::int64_t AgendaSnapshot::overdueCount(Instant at, const CalendarContext& calendar) const {
    const Day* d = day(at, calendar);
    if (!d) return 0;
    return std::count_if(d->overdue.begin(), d->overdue.end(), [](const Row& r) { return r.isOpen(); }) +
           d->unlistedOverdue;
}

std::vector<Instant> AgendaSnapshot::changes(Instant after, const CalendarContext& calendar) const {
    std::set<Instant> instants;
    if (const Day* d = day(after, calendar))
        for (const std::vector<Row>* list : {&d->rows, &d->overdue})
            for (const Row& r : *list)
                if (std::optional<Instant> ref = reference(r); ref && *ref + std::chrono::seconds(60) > after)
                    instants.insert(*ref + std::chrono::seconds(60));
    if (std::optional<Instant> next = nextMidnight(after, calendar)) instants.insert(*next);
    return {instants.begin(), instants.end()};
}

} // namespace quivane
