#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ExportOptions.h"
#include "OrgCore/Export/ICalendarOptions.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// The iCalendar back-end (RFC 5545): one Org file, one subtree of it, or
// several files become one VCALENDAR text with events for deadlines,
// scheduled dates and plain timestamps, alarms, and to-dos. Pure: the caller
// passes the time and the calendar Org dates are read in, and writes the text.
// Nothing fails: whatever is missing becomes an empty value.
//
// Its parts: the outline walk, envelope, escaping and folding in
// ICalendarExport.cpp, events, alarms and to-dos in ICalendarEntries.cpp,
// date values in ICalendarDates.cpp; titles and descriptions are written as
// plain text by ASCIIText. The tests read every calendar back with libical,
// which only their program links.
namespace ICalendarExport {

// Makes the identifier of an entry that has no ID property; tests pass their
// own so that two exports can be compared.
using UUIDSource = std::function<std::u16string()>;
// A random (version 4) UUID in upper case.
std::u16string randomUUID();

// One file of a combined calendar.
struct Source {
    std::u16string name;
    std::u16string text;
    OrgSettings settings;
};

std::u16string calendar(std::u16string_view text, std::u16string_view name, const OrgSettings& settings,
                        const ICalendarOptions& options, std::optional<std::int64_t> subtree,
                        std::chrono::system_clock::time_point now, const CalendarContext& calendar,
                        const UUIDSource& uuids = randomUUID);
std::u16string combined(const std::vector<Source>& files, const ICalendarOptions& options,
                        std::chrono::system_clock::time_point now, const CalendarContext& calendar,
                        const UUIDSource& uuids = randomUUID);

// A text escaped for an iCalendar value: "\\", "," and ";" get a backslash;
// a line end (LF, CR LF or a lone CR) with the blanks before it becomes "\\n".
std::u16string cleanup(std::u16string_view text);
// Empty lines dropped, and every line longer than 75 octets of UTF-8 folded
// into continuation lines that start with a space; a fold never splits a
// character's UTF-8 sequence. Ends with a line feed.
std::u16string fold(std::u16string_view text);
// The name written as X-WR-TIMEZONE: the option, else the abbreviation of
// the calendar's zone at the given moment, else the zone's identifier.
std::u16string zone(const ICalendarOptions& options, const CalendarContext& calendar, Instant at);
// Whether a "timestamps" export setting leaves the timestamp (its source
// text) out.
bool skipsTimestamp(std::u16string_view timestamp, std::u16string_view mode);

// The state of one exported file, made once and never changed.
class File {
  public:
    // What the components of one heading share.
    struct Entry {
        std::u16string uid;
        std::u16string summary; // escaped
        std::optional<std::u16string> location;
        std::optional<std::u16string> description;
        std::u16string categories;
        std::optional<std::u16string> timezone; // as written
        std::optional<std::u16string> klass;
        std::optional<std::int64_t> warnTime;
    };

    File(std::u16string_view text, std::u16string_view name, const OrgSettings& settings,
         const ICalendarOptions& options, std::optional<std::int64_t> subtree,
         std::chrono::system_clock::time_point now, const CalendarContext& calendar, UUIDSource uuids);

    // The value of a keyword (upper-case name) among the setup keyword lines
    // and the document's keywords; the last one wins.
    static std::optional<std::u16string> keyword(std::u16string_view name, const OrgTree& tree,
                                                 const OrgSettings& settings);

    std::u16string title() const;
    std::u16string components() const;
    std::u16string section(const SyntaxNode& node) const;

    // Entries and events.
    std::u16string entry(std::int64_t index, const SyntaxNode& heading, const std::vector<SyntaxNode>& body,
                         std::int64_t end) const;
    std::u16string categories(std::int64_t index) const;
    static std::vector<std::u16string> timestamps(const std::optional<SyntaxNode>& node);
    std::u16string vevent(const Entry& entry, const Timestamp& timestamp, std::u16string_view uid,
                          std::u16string_view summary) const;
    std::u16string valarm(const Entry& entry, const Timestamp& timestamp, std::u16string_view summary) const;

    // To-dos.
    bool includesTodo(std::int64_t index, std::u16string_view todoType) const;
    bool blocked(std::int64_t index) const;
    std::u16string vtodo(const Entry& entry, std::int64_t index, std::u16string_view todoType) const;
    std::int64_t priority(const std::optional<std::u16string>& priority) const;

    // Date and time values.
    std::u16string convert(const Timestamp& timestamp, std::u16string_view name, bool end,
                           const std::optional<std::u16string>& tz) const;
    std::u16string dtstamp() const;
    static std::u16string rrule(const Timestamp::Interval& interval);
    static std::u16string format(Instant date, std::u16string_view pattern, const CalendarContext& calendar);
    // Nothing when the period passes the 64-bit range.
    std::optional<std::int64_t> warningDays(const Timestamp& timestamp) const;

    // After macro expansion, with LF line ends; node offsets count in it.
    // Declared before `subtree`, whose offset follows the line ends.
    std::u16string text;
    OrgTree tree;
    std::shared_ptr<const DocumentModel> model;
    ICalendarOptions options;
    ExportOptions exportOptions;
    ASCIIText ascii;
    std::u16string name;
    std::optional<std::int64_t> subtree;
    Instant now;
    CalendarContext calendar;
    std::optional<std::unordered_set<std::int64_t>> selected;
    std::unordered_map<std::int64_t, std::int64_t> headingIndex;
    OrgSettings settings;
    UUIDSource uuids;

  private:
    std::optional<std::int64_t> subtreeHeading_;
    // The file's CATEGORY keyword, read once: every heading without its own
    // category falls back to it.
    std::optional<std::u16string> categoryKeyword_;
    // Children of each heading index (top-level headings under -1), in order.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children_;

    std::u16string titleText(const SyntaxNode& heading) const;
    std::optional<Instant> moment(const Timestamp::Point& point) const;
};

} // namespace ICalendarExport
} // namespace quivane
