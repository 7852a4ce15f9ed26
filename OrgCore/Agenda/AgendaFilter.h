#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"

namespace quivane {

// Narrows the rows of a built agenda view by category, tag, effort and
// regular expressions over the item text. Every term starts with "+" (keep
// what matches) or "-" (drop what matches).
struct AgendaFilter {
    std::vector<std::u16string> categories;
    std::vector<std::u16string> tags;    // a name, or "{regex}"
    std::vector<std::u16string> efforts; // operator ("<", ">", "=") and duration
    std::vector<std::u16string> regexps; // ICU syntax, matched ignoring case

    friend bool operator==(const AgendaFilter&, const AgendaFilter&) = default;

    struct Parsed;

    bool isEmpty() const { return categories.empty() && tags.empty() && efforts.empty() && regexps.empty(); }
    // The filter as the user would type it again.
    std::u16string description() const;
    // Reads a filter line such as "+work -urgent <1:00 /plan/". A line
    // starting "++" or "+-" extends this filter; any other replaces it.
    // Words that are neither a known tag nor a known category come back in
    // `ignored`, with their signs.
    Parsed parse(std::u16string_view text, const std::set<std::u16string>& knownTags,
                 const std::set<std::u16string>& knownCategories) const;
    bool keeps(const AgendaItem& item) const;

    // "1:30", "45", "1.5h", "1h 30min", "2d" in minutes ("m" is a month).
    static std::optional<double> durationMinutes(std::u16string_view text);
    static bool hasTag(std::u16string_view name, const std::vector<std::u16string>& itemTags);
    static bool compareEffort(std::u16string_view term, const std::optional<std::u16string>& effort);
};

struct AgendaFilter::Parsed {
    AgendaFilter filter;
    std::vector<std::u16string> ignored;
};

} // namespace quivane
