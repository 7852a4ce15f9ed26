#include "OrgCore/Time/Timestamp.h"

#include "OrgCore/Support/Utf.h"

#include <unicode/uchar.h>

namespace quivane {

namespace {

// A read-only cursor over the scalars below `limit`. Every test of a position
// at or beyond the limit (or before the start) fails, so no scan can read past
// what it was given.
class Cursor {
  public:
    Cursor(std::u32string_view scalars, std::int64_t limit) : scalars_(scalars), limit_(limit) {}

    std::int64_t limit() const { return limit_; }
    bool below(std::int64_t i) const { return i >= 0 && i < limit_; }
    bool is(std::int64_t i, char32_t c) const { return below(i) && scalars_[size_t(i)] == c; }
    bool isDigit(std::int64_t i) const {
        return below(i) && scalars_[size_t(i)] >= U'0' && scalars_[size_t(i)] <= U'9';
    }
    char32_t at(std::int64_t i) const { return scalars_[size_t(i)]; } // only after below(i)

    // The value of `count` digits at i; the caller has checked they are
    // digits, and no more than nine are read at once, so it cannot overflow.
    std::int64_t number(std::int64_t i, std::int64_t count) const {
        std::int64_t value = 0;
        for (std::int64_t k = 0; k < count; ++k)
            value = value * 10 + std::int64_t(scalars_[size_t(i + k)] - U'0');
        return value;
    }

    // Reads `count` digits exactly; nothing when any is missing.
    std::optional<std::int64_t> digits(std::int64_t i, std::int64_t count) const {
        for (std::int64_t k = 0; k < count; ++k)
            if (!isDigit(i + k)) return std::nullopt;
        return number(i, count);
    }

  private:
    std::u32string_view scalars_;
    std::int64_t limit_;
};

std::optional<Timestamp::Unit> unitFromScalar(char32_t c) {
    switch (c) {
    case U'h':
        return Timestamp::Unit::hour;
    case U'd':
        return Timestamp::Unit::day;
    case U'w':
        return Timestamp::Unit::week;
    case U'm':
        return Timestamp::Unit::month;
    case U'y':
        return Timestamp::Unit::year;
    default:
        return std::nullopt;
    }
}

// One to nine digits and a unit letter; p moves past the unit only on success.
std::optional<Timestamp::Interval> readInterval(const Cursor& s, std::int64_t& p) {
    std::int64_t n = 0;
    while (n < 9 && s.isDigit(p + n))
        ++n;
    if (n == 0) return std::nullopt;
    // A tenth digit lands here as the "unit" and fails.
    if (!s.below(p + n)) return std::nullopt;
    const auto unit = unitFromScalar(s.at(p + n));
    if (!unit) return std::nullopt;
    Timestamp::Interval interval{s.number(p, n), *unit};
    p += n + 1;
    return interval;
}

// "+1w", "++1m", ".+2d" and the habit form ".+2d/4d"; p is untouched on failure.
std::optional<Timestamp::Repeater> readRepeater(const Cursor& s, std::int64_t& p) {
    std::int64_t q = p;
    Timestamp::RepeaterKind kind;
    if (s.below(q + 1) && (s.is(q, U'+') || s.is(q, U'.')) && s.is(q + 1, U'+')) {
        kind = s.is(q, U'+') ? Timestamp::RepeaterKind::catchUp : Timestamp::RepeaterKind::restart;
        q += 2;
    } else if (s.is(q, U'+')) {
        kind = Timestamp::RepeaterKind::cumulate;
        q += 1;
    } else {
        return std::nullopt;
    }
    const auto interval = readInterval(s, q);
    if (!interval) return std::nullopt;
    Timestamp::Repeater repeater{kind, *interval, std::nullopt};
    if (s.is(q, U'/')) {
        ++q;
        const auto deadline = readInterval(s, q);
        if (!deadline) return std::nullopt;
        repeater.habitDeadline = deadline;
    }
    p = q;
    return repeater;
}

// A day name ends at any numeral (of any script), white space, sign or closer.
bool endsDayName(char32_t c) {
    if (c == U'+' || c == U'-' || c == U']' || c == U'>') return true;
    // In ASCII the white space is tab to carriage return and space, and the
    // numerals are the digits; the day names of most stamps are ASCII.
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == U' ' || (c >= U'0' && c <= U'9');
    if (u_isUWhiteSpace(UChar32(c))) return true;
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// "H:MM" or "HH:MM" at p; on success p moves past the minute.
bool readTime(const Cursor& s, std::int64_t& p, std::int64_t& hour, std::int64_t& minute) {
    std::int64_t q = p;
    if (!s.isDigit(q)) return false;
    const std::int64_t hourDigits = s.isDigit(q + 1) ? 2 : 1;
    hour = s.number(q, hourDigits);
    q += hourDigits;
    if (!s.is(q, U':')) return false;
    const auto m = s.digits(q + 1, 2);
    if (!m) return false;
    minute = *m;
    p = q + 3;
    return true;
}

std::optional<ScannedTimestamp> scanSingleTimestamp(const Cursor& s, std::int64_t at) {
    const std::int64_t i = at;
    const bool active = s.is(i, U'<');
    if (!active && !s.is(i, U'[')) return std::nullopt;
    const char32_t closing = active ? U'>' : U']';

    const auto year = s.digits(i + 1, 4);
    const auto month = year && s.is(i + 5, U'-') ? s.digits(i + 6, 2) : std::nullopt;
    const auto day = month && s.is(i + 8, U'-') ? s.digits(i + 9, 2) : std::nullopt;
    if (!day) return std::nullopt;
    Timestamp stamp;
    stamp.active = active;
    stamp.start.year = *year;
    stamp.start.month = *month;
    stamp.start.day = *day;
    std::int64_t p = i + 11;

    if (s.is(i + 11, U' ') && s.below(i + 12)) {
        std::int64_t q = i + 12;
        while (s.below(q) && !endsDayName(s.at(q)))
            ++q;
        if (q > i + 12) p = q;
    }

    if (s.is(p, U' ') && s.isDigit(p + 1)) {
        std::int64_t q = p + 1;
        std::int64_t hour = 0, minute = 0;
        if (readTime(s, q, hour, minute)) {
            stamp.start.hour = hour;
            stamp.start.minute = minute;
            p = q;
            if (s.is(p, U'-') && s.isDigit(p + 1)) {
                std::int64_t r = p + 1;
                std::int64_t endHour = 0, endMinute = 0;
                if (readTime(s, r, endHour, endMinute)) {
                    stamp.end = Timestamp::Point{stamp.start.year, stamp.start.month, stamp.start.day,
                                                 endHour, endMinute};
                    p = r;
                }
            }
        }
    }

    while (s.below(p)) {
        const char32_t c = s.at(p);
        if (c == closing) return ScannedTimestamp{stamp, p + 1};
        if (c != U' ') return std::nullopt;
        ++p;
        if (auto repeater = readRepeater(s, p)) {
            stamp.repeater = repeater;
            continue;
        }
        if (!s.is(p, U'-')) return std::nullopt;
        ++p;
        bool firstOnly = false;
        if (s.is(p, U'-')) {
            firstOnly = true;
            ++p;
        }
        const auto interval = readInterval(s, p);
        if (!interval) return std::nullopt;
        stamp.warning = Timestamp::Warning{firstOnly, *interval};
    }
    return std::nullopt;
}

std::optional<std::int64_t> lenientTimestampEnd(const Cursor& s, std::int64_t at) {
    if (!s.below(at + 11)) return std::nullopt;
    if (!s.is(at, U'<') && !s.is(at, U'[')) return std::nullopt;
    static constexpr char pattern[] = "dddd-dd-dd";
    for (std::int64_t k = 0; k < 10; ++k) {
        const bool ok = pattern[k] == 'd' ? s.isDigit(at + 1 + k) : s.is(at + 1 + k, U'-');
        if (!ok) return std::nullopt;
    }
    const char32_t c = s.at(at + 11);
    if (c == U'>' || c == U']') return at + 12;
    if (c != U' ') return std::nullopt;
    for (std::int64_t q = at + 12; s.below(q); ++q) {
        const char32_t d = s.at(q);
        if (d == U'>' || d == U']') return q + 1;
        if (d == U'\n') return std::nullopt;
    }
    return std::nullopt;
}

bool validBounds(std::u32string_view scalars, std::int64_t at, std::int64_t limit) {
    return at >= 0 && limit >= 0 && limit <= std::int64_t(scalars.size()) && at < limit;
}

} // namespace

std::optional<ScannedTimestamp> scanTimestamp(std::u32string_view scalars, std::int64_t at,
                                              std::int64_t limit) {
    if (!validBounds(scalars, at, limit)) return std::nullopt;
    const Cursor s(scalars, limit);
    auto first = scanSingleTimestamp(s, at);
    if (!first) return std::nullopt;
    const std::int64_t e = first->end;
    if (!first->stamp.end && e + 2 < limit && s.is(e, U'-') && s.is(e + 1, U'-')) {
        const auto second = scanSingleTimestamp(s, e + 2);
        if (second && second->stamp.active == first->stamp.active && !second->stamp.end) {
            // The second stamp's repeater and warning are dropped: a range
            // repeats and warns as its first stamp says.
            first->stamp.end = second->stamp.start;
            first->end = second->end;
        }
    }
    return first;
}

std::optional<std::int64_t> timestampEnd(std::u32string_view scalars, std::int64_t at, std::int64_t limit) {
    if (!validBounds(scalars, at, limit)) return std::nullopt;
    if (const auto strict = scanTimestamp(scalars, at, limit)) return strict->end;
    const Cursor s(scalars, limit);
    const auto e = lenientTimestampEnd(s, at);
    if (!e) return std::nullopt;
    if (*e + 2 < limit && s.is(*e, U'-') && s.is(*e + 1, U'-')) {
        if (const auto second = lenientTimestampEnd(s, *e + 2)) return second;
    }
    return e;
}

std::optional<Timestamp> Timestamp::parse(std::u16string_view text) {
    const std::u32string scalars = toScalars(text);
    const auto scanned = scanTimestamp(scalars, 0, std::int64_t(scalars.size()));
    if (!scanned || scanned->end != std::int64_t(scalars.size())) return std::nullopt;
    return scanned->stamp;
}

std::optional<Timestamp::Unit> Timestamp::unitFromRawValue(std::u16string_view raw) {
    if (raw.size() != 1) return std::nullopt;
    return unitFromScalar(raw[0]);
}

std::u16string Timestamp::rawValue(Unit unit) {
    return std::u16string(1, char16_t(static_cast<char>(unit)));
}

std::optional<Timestamp::RepeaterKind> Timestamp::repeaterKindFromRawValue(std::u16string_view raw) {
    if (raw == u"+") return RepeaterKind::cumulate;
    if (raw == u"++") return RepeaterKind::catchUp;
    if (raw == u".+") return RepeaterKind::restart;
    return std::nullopt;
}

std::u16string Timestamp::rawValue(RepeaterKind kind) {
    switch (kind) {
    case RepeaterKind::cumulate:
        return u"+";
    case RepeaterKind::catchUp:
        return u"++";
    case RepeaterKind::restart:
        return u".+";
    }
    return u"+";
}

} // namespace quivane
