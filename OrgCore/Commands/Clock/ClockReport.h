#pragma once

// Clocked time outside the clocktable: the closed CLOCK lines of a file with
// the heading each belongs to, their sums per heading, and the plain-text
// time report grouped by ISO week.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class DocumentModel;
struct OrgSettings;

namespace ClockReport {

struct Entry {
    std::u16string date;    // YYYY-MM-DD of the start, as written
    std::u16string heading; // the title, a leading COMMENT removed
    std::int64_t minutes = 0;
    std::int64_t start = 0; // the offset of the heading's line
    bool operator==(const Entry&) const = default;
};

struct HeadingTotal {
    std::int64_t start = 0;
    std::u16string heading;
    std::int64_t minutes = 0;
    bool operator==(const HeadingTotal&) const = default;
};

std::vector<Entry> entries(std::u16string_view text, const OrgSettings& settings);
// The same from the model of the text parsed with those settings.
std::vector<Entry> entries(std::u16string_view text, const DocumentModel& model);
// The entries of a document kept from one version of it to the next: after
// an edit only the top-level sections that changed are read again (a clock
// line belongs to a heading of its own section), the others keep their
// entries with their offsets moved.
class EntriesTracker {
  public:
    // The same as entries(text, model), where `model` is the model of `tree`
    // and `tree` was parsed from `text`.
    const std::vector<Entry>& update(std::u16string_view text, const OrgTree& tree,
                                     const DocumentModel& model);
    // Forgets everything: the next update reads the whole text.
    void reset();

  private:
    std::optional<OrgTree> tree_;
    std::vector<Entry> entries_;
};
// Sums per heading of the entries dated within [from, to], in text order.
std::vector<HeadingTotal> byHeading(const std::vector<Entry>& entries,
                                    const std::optional<std::u16string>& from,
                                    const std::optional<std::u16string>& to);
// "%d:%02d".
std::u16string hours(std::int64_t minutes);
// "2024-W01" of a YYYY-MM-DD text; the text itself when it is no date.
std::u16string isoWeek(std::u16string_view date);
std::u16string timeReport(const std::vector<Entry>& entries, const std::optional<std::u16string>& start,
                          const std::optional<std::u16string>& end);

} // namespace ClockReport
} // namespace quivane
