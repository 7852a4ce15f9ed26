#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

inline void PrintTo(const std::u16string& s, std::ostream* os) {
    *os << '"' << utf16ToUtf8(s) << '"';
}

namespace icaltest {

// 1 March 2024, 08:00:00 UTC.
inline std::chrono::system_clock::time_point now() {
    using namespace std::chrono;
    return sys_days{year{2024} / 3 / 1} + hours{8};
}

// Identifiers "UUID-1", "UUID-2", ... in the order they are asked for.
inline ICalendarExport::UUIDSource counting() {
    auto n = std::make_shared<int>(0);
    return [n] { return u"UUID-" + utf8ToUtf16(std::to_string(++*n)); };
}

inline CalendarContext zone(const char16_t* id) {
    return *CalendarContext::inZone(id);
}

// The raw text of one export (CR LF, folded).
inline std::string raw(std::u16string_view text, const ICalendarOptions& options = {},
                       std::optional<std::int64_t> subtree = std::nullopt,
                       const CalendarContext& calendar = CalendarContext::utc(),
                       std::u16string_view name = u"plan.org",
                       const OrgSettings& settings = OrgSettings::defaults()) {
    return utf16ToUtf8(
        ICalendarExport::calendar(text, name, settings, options, subtree, now(), calendar, counting()));
}

// Continuation lines joined and CR LF read as LF, for looking at content lines.
inline std::string unfolded(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\r\n ") == 0) {
            i += 2;
            continue;
        }
        if (text.compare(i, 2, "\r\n") == 0) {
            out += '\n';
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

inline std::string ics(std::u16string_view text, const ICalendarOptions& options = {},
                       std::optional<std::int64_t> subtree = std::nullopt,
                       const CalendarContext& calendar = CalendarContext::utc()) {
    return unfolded(raw(text, options, subtree, calendar));
}

// The components of one type ("VEVENT", "VTODO"), each from its BEGIN line to
// its END line, in order.
inline std::vector<std::string> components(const std::string& text, const std::string& type) {
    std::vector<std::string> out;
    const std::string begin = "BEGIN:" + type + "\n", end = "END:" + type + "\n";
    for (auto at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        const auto stop = text.find(end, at);
        out.push_back(
            text.substr(at, stop == std::string::npos ? std::string::npos : stop + end.size() - at));
    }
    return out;
}

// The value of the first line starting with `name` (including its parameters
// and colon, as "DTSTART;VALUE=DATE:"), or "<none>".
inline std::string line(const std::string& component, const std::string& name) {
    const auto at = component.find("\n" + name);
    if (at == std::string::npos) return "<none>";
    const auto start = at + 1 + name.size();
    return component.substr(start, component.find('\n', start) - start);
}

} // namespace icaltest
} // namespace quivane
