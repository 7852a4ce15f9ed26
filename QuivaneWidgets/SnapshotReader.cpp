#include "QuivaneWidgets/SnapshotReader.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"

namespace quivane {

namespace {

using Json = nlohmann::json;
using Row = AgendaSnapshot::Row;
using Hex = AgendaSnapshot::Hex;

// What the parser is inside of.
enum class Frame { top, colors, hex, days, day, rows, row };

// The keys read, by frame; anything else is skipped whole.
enum class Key {
    none,
    generated,
    colors,
    days, // top
    light,
    dark, // hex
    day,
    date,
    header,
    overdue,
    rows,
    unlistedOpen,
    unlistedOverdue, // day
    id,
    gutter,
    status,
    title,
    category,
    todo,
    priority,
    isDone,
    isEvent,
    start,
    end,
    path,
    offset,
    statusColor,
    todoColor,
    priorityColor,
    categoryColor, // row
};

Key keyOf(Frame frame, std::string_view k) {
    struct Name {
        std::string_view text;
        Key key;
    };
    static const Name top[] = {{"generated", Key::generated}, {"colors", Key::colors}, {"days", Key::days}};
    static const Name hex[] = {{"light", Key::light}, {"dark", Key::dark}};
    static const Name day[] = {{"day", Key::day},
                               {"date", Key::date},
                               {"header", Key::header},
                               {"overdue", Key::overdue},
                               {"rows", Key::rows},
                               {"unlistedOpen", Key::unlistedOpen},
                               {"unlistedOverdue", Key::unlistedOverdue}};
    static const Name row[] = {{"id", Key::id},
                               {"gutter", Key::gutter},
                               {"status", Key::status},
                               {"title", Key::title},
                               {"category", Key::category},
                               {"todo", Key::todo},
                               {"priority", Key::priority},
                               {"isDone", Key::isDone},
                               {"isEvent", Key::isEvent},
                               {"start", Key::start},
                               {"end", Key::end},
                               {"path", Key::path},
                               {"offset", Key::offset},
                               {"statusColor", Key::statusColor},
                               {"todoColor", Key::todoColor},
                               {"priorityColor", Key::priorityColor},
                               {"categoryColor", Key::categoryColor}};
    const auto find = [&](const auto& names) {
        for (const Name& n : names)
            if (n.text == k) return n.key;
        return Key::none;
    };
    switch (frame) {
    case Frame::top:
        return find(top);
    case Frame::hex:
        return find(hex);
    case Frame::day:
        return find(day);
    case Frame::row:
        return find(row);
    default:
        return Key::none;
    }
}

std::uint32_t bit(Key k) {
    return 1u << static_cast<unsigned>(k);
}
static_assert(static_cast<unsigned>(Key::categoryColor) < 32, "the keys seen are bits of one word");

// Keys each object must hold.
std::uint32_t required(Frame frame) {
    switch (frame) {
    case Frame::top:
        return bit(Key::generated) | bit(Key::colors) | bit(Key::days);
    case Frame::hex:
        return bit(Key::light) | bit(Key::dark);
    case Frame::day:
        return bit(Key::day) | bit(Key::date) | bit(Key::header) | bit(Key::overdue) | bit(Key::rows);
    case Frame::row:
        return bit(Key::id) | bit(Key::gutter) | bit(Key::status) | bit(Key::title) | bit(Key::category) |
               bit(Key::isDone) | bit(Key::isEvent);
    default:
        return 0;
    }
}

class Reader : public nlohmann::json_sax<Json> {
  public:
    AgendaSnapshot snapshot;
    bool done = false;

    bool null() override {
        if (skipping()) return true;
        // Nulls stand for absent optional values only.
        return inObject() && optionalKey(frames_.back().key);
    }
    bool boolean(bool value) override {
        if (skipping()) return true;
        if (!inObject(Frame::row)) return false;
        Row& r = row();
        switch (frames_.back().key) {
        case Key::isDone:
            r.isDone = value;
            break;
        case Key::isEvent:
            r.isEvent = value;
            break;
        default:
            return false;
        }
        return seen();
    }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return skipping();
        return integer(static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t, const string_t&) override { return skipping(); }
    bool binary(binary_t&) override { return skipping(); }
    bool string(string_t& value) override {
        if (skipping()) return true;
        if (frames_.empty() || !isObject(frames_.back().frame)) return false;
        const Key key = frames_.back().key;
        if (key == Key::generated || key == Key::date || key == Key::start || key == Key::end) {
            const std::optional<Instant> at = ISODate::parse(value);
            if (!at) return false;
            if (key == Key::generated)
                snapshot.generated = *at;
            else if (key == Key::date)
                day().date = *at;
            else if (key == Key::start)
                row().start = *at;
            else
                row().end = *at;
            return seen();
        }
        if (!isValidUtf8(value)) return false;
        std::u16string text = utf8ToUtf16(value);
        switch (key) {
        case Key::light:
            hex().light = std::move(text);
            break;
        case Key::dark:
            hex().dark = std::move(text);
            break;
        case Key::header:
            day().header = std::move(text);
            break;
        case Key::id:
            row().id = std::move(text);
            break;
        case Key::gutter:
            row().gutter = std::move(text);
            break;
        case Key::status:
            row().status = std::move(text);
            break;
        case Key::title:
            row().title = std::move(text);
            break;
        case Key::category:
            row().category = std::move(text);
            break;
        case Key::todo:
            row().todo = std::move(text);
            break;
        case Key::priority:
            row().priority = std::move(text);
            break;
        case Key::path:
            row().path = std::move(text);
            break;
        default:
            return false;
        }
        return seen();
    }
    bool start_object(std::size_t) override {
        if (skipping()) return ++skip_, true;
        if (frames_.empty()) return push(Frame::top);
        const Frame parent = frames_.back().frame;
        const Key key = frames_.back().key;
        if (parent == Frame::colors) {
            snapshot.colors[pendingFace_] = Hex{};
            hex_ = &snapshot.colors[pendingFace_];
            return push(Frame::hex);
        }
        if (parent == Frame::days) {
            snapshot.days.emplace_back();
            return push(Frame::day);
        }
        if (parent == Frame::rows) {
            rowList_->emplace_back();
            return push(Frame::row);
        }
        if (parent == Frame::top && key == Key::colors) return seen() && push(Frame::colors);
        if (parent == Frame::row && (key == Key::statusColor || key == Key::todoColor ||
                                     key == Key::priorityColor || key == Key::categoryColor)) {
            Row& r = row();
            AgendaSnapshot::SharedHex& slot = key == Key::statusColor     ? r.statusColor
                                              : key == Key::todoColor     ? r.todoColor
                                              : key == Key::priorityColor ? r.priorityColor
                                                                          : r.categoryColor;
            hex_ = &slot.emplace();
            return seen() && push(Frame::hex);
        }
        return false;
    }
    bool key(string_t& name) override {
        if (skipping()) return true;
        Entry& e = frames_.back();
        if (e.frame == Frame::colors) {
            if (!isValidUtf8(name)) return false;
            pendingFace_ = utf8ToUtf16(name);
            e.key = Key::none;
            return true;
        }
        e.key = keyOf(e.frame, name);
        // An unknown key's value, whatever it is, is passed over.
        if (e.key == Key::none) skipNext_ = true;
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        const Entry e = frames_.back();
        frames_.pop_back();
        if ((e.seen & required(e.frame)) != required(e.frame)) return false;
        if (frames_.empty()) done = true;
        if (e.frame == Frame::hex && !frames_.empty() && frames_.back().frame == Frame::row) hex_ = nullptr;
        return true;
    }
    bool start_array(std::size_t) override {
        if (skipping()) return ++skip_, true;
        if (frames_.empty() || !isObject(frames_.back().frame)) return false;
        const Key key = frames_.back().key;
        if (frames_.back().frame == Frame::top && key == Key::days) return seen() && push(Frame::days);
        if (frames_.back().frame == Frame::day && (key == Key::overdue || key == Key::rows)) {
            rowList_ = key == Key::overdue ? &day().overdue : &day().rows;
            return seen() && push(Frame::rows);
        }
        return false;
    }
    bool end_array() override {
        if (skip_ > 0) return --skip_, true;
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Entry {
        Frame frame;
        Key key = Key::none;
        std::uint32_t seen = 0;
    };

    static bool isObject(Frame f) {
        return f == Frame::top || f == Frame::hex || f == Frame::day || f == Frame::row;
    }
    static bool optionalKey(Key k) {
        return k == Key::todo || k == Key::priority || k == Key::start || k == Key::end || k == Key::path ||
               k == Key::offset || k == Key::statusColor || k == Key::todoColor || k == Key::priorityColor ||
               k == Key::categoryColor || k == Key::unlistedOpen || k == Key::unlistedOverdue;
    }
    bool inObject() const { return !frames_.empty() && isObject(frames_.back().frame); }
    bool inObject(Frame f) const { return !frames_.empty() && frames_.back().frame == f; }
    // Inside a skipped value, or at the value of an unknown key (consumed here
    // when it is a scalar).
    bool skipping() {
        if (skip_ > 0) return true;
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        return false;
    }
    bool push(Frame f) {
        frames_.push_back({f});
        return frames_.size() <= 8;
    }
    bool seen() {
        frames_.back().seen |= bit(frames_.back().key);
        return true;
    }
    bool integer(std::int64_t value) {
        if (skipping()) return true;
        if (inObject(Frame::day) && frames_.back().key == Key::day) {
            day().day = value;
            return seen();
        }
        if (inObject(Frame::day) && frames_.back().key == Key::unlistedOpen) {
            day().unlistedOpen = value;
            return seen();
        }
        if (inObject(Frame::day) && frames_.back().key == Key::unlistedOverdue) {
            day().unlistedOverdue = value;
            return seen();
        }
        if (inObject(Frame::row) && frames_.back().key == Key::offset) {
            row().offset = value;
            return seen();
        }
        return false;
    }
    AgendaSnapshot::Day& day() { return snapshot.days.back(); }
    Row& row() { return rowList_->back(); }
    Hex& hex() { return *hex_; }

    std::vector<Entry> frames_;
    int skip_ = 0;
    bool skipNext_ = false;
    std::u16string pendingFace_;
    std::vector<Row>* rowList_ = nullptr;
    Hex* hex_ = nullptr;
};

} // namespace

std::optional<AgendaSnapshot> readAgendaSnapshot(std::string_view bytes) {
    Reader reader;
    const bool ok = Json::sax_parse(bytes, &reader, nlohmann::detail::input_format_t::json, true, false);
    if (!ok || !reader.done) return std::nullopt;
    return std::move(reader.snapshot);
}

} // namespace quivane
